#pragma once
// The quest panel: status tabs, the quest tree grouped by project with inline entry,
// and the detail pane where objectives are counted and quests are completed.
// The detail pane's operations live in quest_details.cpp, the dialog flows in
// quest_dialog.cpp.
#include "ui/world/world_panel.h"
#include <QAbstractItemDelegate>
#include <QTreeWidget>
#include <QVariantMap>
#include <functional>
#include <optional>

class InlineText;
class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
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

class QuestWindow : public WorldPanel {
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
    void delete_quest(const QVariantMap &quest);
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
    void edit_quest(const QVariantMap &quest);

    // ---- detail pane (quest_details.cpp)
    void _on_current(QTreeWidgetItem *row, QTreeWidgetItem *previous);
    void _show(std::optional<qint64> id);
    void _act(const QString &action);
    bool _confirm_complete(const QVariantMap &quest);
    void _after_status(const QVariantMap &old, const QString &status);
    void _give_rewards(const QVariantMap &quest);
    bool _record_payment(const QVariantMap &quest, bool ask = true);
    void _bump(const QVariantMap &quest, int i, int step);
    void _edit_objective(qint64 id, int i, const QString &text);
    void _add_objective();
    void _save_field(const QString &key, const QString &value);

    int status_idx = 1;
    std::optional<qint64> current_id;
    bool _auto_tab = true;
    bool _focus_obj_add = false;

    QuestTree *tree() const { return m_tree; }
    QLineEdit *search() const { return m_search; }
    QButtonGroup *tabs() const { return m_tabs; }
    QPushButton *add_child_button() const { return m_addChild; }
    QPushButton *add_group_button() const { return m_addGroup; }
    QPushButton *ai_button() const { return m_ai; }
    QPushButton *more_button() const { return m_more; }

    // Detail pane widgets.
    QLabel *title_label() const { return m_title; }
    QLabel *meta_label() const { return m_meta; }
    QLabel *reward_label() const { return m_reward; }
    QPushButton *paid_button() const { return m_paid; }
    QPushButton *status_button() const { return m_statusBtn; }
    QLineEdit *objective_field() const { return m_objAdd; }
    QLineEdit *purpose_field() const { return m_purpose; }
    InlineText *description() const { return m_desc; }
    QWidget *objective_rows() const { return m_objBox; }
    class QScrollArea *detail_scroll() const { return m_detailScroll; }
    QList<QPushButton *> action_buttons() const { return m_actions; }

protected:
    void hideEvent(QHideEvent *e) override;

private:
    QFrame *build_details();
    // Lists the quests read last through the search; `reread`: they were just read.
    void rebuild(bool reread);
    void later(std::function<void()> fn);

    QButtonGroup *m_tabs = nullptr;
    QLineEdit *m_search = nullptr;
    QuestTree *m_tree = nullptr;
    class QTimer *m_searchTimer = nullptr;
    QList<QVariantMap> m_quests;  // the shown status's quests as read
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

    QLabel *m_title = nullptr;
    QLabel *m_meta = nullptr;
    QLabel *m_section = nullptr;
    class QScrollArea *m_detailScroll = nullptr;
    QWidget *m_objBox = nullptr;
    QVBoxLayout *m_objLayout = nullptr;
    QLineEdit *m_objAdd = nullptr;
    QLineEdit *m_purpose = nullptr;
    QLabel *m_reward = nullptr;
    QPushButton *m_paid = nullptr;
    InlineText *m_desc = nullptr;
    QPushButton *m_statusBtn = nullptr;
    QList<QPushButton *> m_actions;
};
