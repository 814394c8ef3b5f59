#pragma once
// The item, skill and quest panels. Their lists and editing live in their own screens;
// here they are the floating panels the main window registers and toggles.
#include "app/world/game_window.h"

class Database;
class Hub;

class WorldPanel : public GameWindow {
    Q_OBJECT
public:
    WorldPanel(const QString &title, const QString &hotkey, const QString &table, Database &db,
               WindowManager *wm, Hub &bridge, QWidget *parent);
    void refresh() override;
    Hub &bridge;
protected:
    Database &m_db;
    QString m_table;
    class QLabel *m_summary;
};

class ItemWindow : public WorldPanel {
    Q_OBJECT
public:
    ItemWindow(Database &db, WindowManager *wm, Hub &bridge, QWidget *parent);
    void cash() { refresh(); }
};

class SkillWindow : public WorldPanel {
    Q_OBJECT
public:
    SkillWindow(Database &db, WindowManager *wm, Hub &bridge, QWidget *parent);
};

class QuestWindow : public WorldPanel {
    Q_OBJECT
public:
    QuestWindow(Database &db, WindowManager *wm, Hub &bridge, QWidget *parent);
};
