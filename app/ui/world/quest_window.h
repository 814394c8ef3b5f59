#pragma once
// The quest panel: status tabs, the search and the quest tree grouped by project with
// inline entry. The detail pane beside them, where objectives are counted and quests are
// completed, is `QuestDetails` (quest_details.h); the dialog flows live in quest_dialog.cpp.
#include "base/store/db_sums.h"
#include "ui/world/quest_details.h"
#include "ui/world/world_panel.h"
#include <QAbstractItemDelegate>
#include <QTreeWidget>
#include <QVariantMap>
#include <functional>
#include <optional>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QuestWindow;

class QuestTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit QuestTree(QuestWindow *win);
    QuestWindow *win = nullptr;

    // The stored quest of a quest row; empty for any other row or a quest gone meanwhile.
    QVariantMap _quest(QTreeWidgetItem *row) const;
    void _dbl(QTreeWidgetItem *row);
    // The payload a drag of the current row carries; none unless it is a stored quest.
    std::optional<QVariantMap> drag_payload() const;
    void begin_drag();
    // The context menu for a row (built, not shown); nullptr where no menu opens.
    class QMenu *menu_for(QTreeWidgetItem *row);
    // The row whose editor is open now and that editor, or nullptr.
    QTreeWidgetItem *editing_row() const;
    QWidget *open_editor() const;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void startDrag(Qt::DropActions supported) override;
    void resizeEvent(QResizeEvent *e) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
};

class QuestWindow : public WorldPanel, private QuestPanelLink {
    Q_OBJECT
public:
    QuestWindow(Database &db, WindowManager *manager, Hub &hub, QWidget *parent);
    ~QuestWindow() override;

    // ---- list (quest_window.cpp)
    // Reads the quests of the shown status again and lists them through the search.
    void refresh() override;
    // Applies the search text now instead of after the typing pause.
    void apply_search();
    bool group_has_quests(const QString &group) const;
    void add_child_inline(std::optional<QString> group = std::nullopt);
    void add_group_inline();
    void rename_inline(QTreeWidgetItem *row);
    void commit_inline(const QString &kind, QTreeWidgetItem *row, const QString &text);
    void add_with_ai();
    void delete_quest(const QVariantMap &quest) override;
    QString _current_group() const;
    QTreeWidgetItem *_group_item(const QString &group);
    void _open_editor(QTreeWidgetItem *row, const QString &kind, const QString &text);
    void _committed(QTreeWidgetItem *row);
    void _editor_closed();
    // Selects tab i without rebuilding.
    void _select_tab(int i);
    QString status() const;

    // ---- dialog flows (quest_dialog.cpp)
    void add_quest();
    void edit_quest(const QVariantMap &quest) override;

    // ---- the detail pane's operations, run by the pane (quest_details.cpp)
    void _show(std::optional<qint64> id) { m_details->_show(id); }
    void _act(const QString &action) { m_details->_act(action); }
    bool _confirm_complete(const QVariantMap &quest) { return m_details->_confirm_complete(quest); }
    void _after_status(const QVariantMap &old, const QString &status) { m_details->_after_status(old, status); }
    void _give_rewards(const QVariantMap &quest) { m_details->_give_rewards(quest); }
    bool _record_payment(const QVariantMap &quest, bool ask = true) { return m_details->_record_payment(quest, ask); }

    int status_idx = 1;
    std::optional<qint64> current_id;  // the quest the detail pane shows
    bool _auto_tab = true;

    QuestTree *tree() const { return m_tree; }
    QLineEdit *search() const { return m_search; }
    QButtonGroup *tabs() const { return m_tabs; }
    QPushButton *add_child_button() const { return m_addChild; }
    QPushButton *add_group_button() const { return m_addGroup; }
    QPushButton *ai_button() const { return m_ai; }
    QPushButton *more_button() const { return m_more; }
    QuestDetails *details() const { return m_details; }

protected:
    void hideEvent(QHideEvent *e) override;

private:
    // What the detail pane asks of the panel.
    std::optional<qint64> &current_quest() override { return current_id; }
    void reread() override { refresh(); }
    void select_status(const QString &status) override;

    // Lists the quests read last through the search; `reread`: they were just read.
    void rebuild(bool reread);
    void later(std::function<void()> fn);

    QButtonGroup *m_tabs = nullptr;
    QLineEdit *m_search = nullptr;
    QuestTree *m_tree = nullptr;
    class QTimer *m_searchTimer = nullptr;
    QList<QuestListRow> m_quests;  // the shown status's quests as read
    // Of each of m_quests: its id, lower-case name, group (OTHER for none), label and tip.
    struct QuestRow {
        qint64 id;
        QString hay, group, label, tip;
    };
    QList<QuestRow> m_rows;
    QPushButton *m_addChild = nullptr;
    QPushButton *m_addGroup = nullptr;
    QPushButton *m_ai = nullptr;
    QPushButton *m_more = nullptr;
    QuestDetails *m_details = nullptr;
};
