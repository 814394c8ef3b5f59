#pragma once
// The item, skill and quest panels the main window registers and toggles.
#include "app/world/cash_bar.h"
#include "app/world/item_window.h"
#include "app/world/quest_window.h"
#include "app/world/world_panel.h"

// Skills and quests until their own panels come: a count of the table's rows.
class ListPanel : public WorldPanel {
    Q_OBJECT
public:
    ListPanel(const QString &title, const QString &hotkey, const QString &table, Database &db,
              WindowManager *wm, Hub &bridge, QWidget *parent);
    void refresh() override;
protected:
    QString m_table;
    class QLabel *m_summary;
};

class SkillWindow : public ListPanel {
    Q_OBJECT
public:
    SkillWindow(Database &db, WindowManager *wm, Hub &bridge, QWidget *parent);
};
