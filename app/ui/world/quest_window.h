#pragma once
// The quest panel: status tabs, the search and the quest tree grouped by project with
// inline entry. The detail pane beside them, where objectives are counted and quests are
// completed, is `QuestDetails` (quest_details.h); the dialog flows live in quest_dialog.cpp.
#include "base/store/db_sums.h"
#include "ui/world/quest_details.h"
#include "ui/world/world_panel.h"
#include <QAbstractItemDelegate>
#include <QAbstractItemModel>
#include <QFont>
#include <QHash>
#include <QPersistentModelIndex>
#include <QTreeView>
#include <QVariantMap>
#include <functional>
#include <optional>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QuestWindow;

// The quest tree's rows: the quests of the shown tab, read once, kept by the search under
// their group's row (groups by name in code-point order, "기타" last). A read or a search
// resets the model once; what a row shows (its label, the objectives' count, the tip) is
// made when the view asks for it. Inline entry
// adds, edits and removes rows of its own between two resets.
class QuestModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // `db` counts the objectives of the rows shown.
    QuestModel(const Database &db, QObject *parent);

    // Takes the quests of one read, every one of the status whose mark is `mark`; the
    // tree shows them from the next `show`.
    void set_rows(QList<QuestListRow> rows, const QString &mark);
    // Lists, in one reset, the quests whose lower-case name holds `needle` (every one for
    // none), or the row `message` when none is kept. Returns the row of quest `id` when
    // it is listed.
    QModelIndex show(const QString &needle, const QString &message, std::optional<qint64> id = std::nullopt);
    // Frees every row (a closed panel).
    void clear();

    // The group rows' count, the message row aside.
    int group_count() const { return int(m_groups.size()); }
    QModelIndex group_index(int i) const { return index(i + offset(), 0); }
    bool is_group(const QModelIndex &row) const { return group_of(row) != nullptr; }
    // The quest of a quest row; none for any other row.
    std::optional<qint64> quest_id(const QModelIndex &row) const;
    QModelIndex index_of(qint64 id) const;
    // The first top-level row whose group key is `key`.
    QModelIndex group_row(const QString &key) const;

    // ---- inline entry
    // A group row of no quests for `key` at the end; the message row goes.
    QModelIndex add_group(const QString &key);
    // An empty bold top-level row keyed by the empty text at the end, to type a group into.
    QModelIndex add_typed_group();
    // An empty row at the end of `group`'s rows, to type a quest into.
    QModelIndex add_typed_row(const QModelIndex &group);
    // Puts `row` in entry: edit kind `kind` (none: the row keeps what was typed) and `text`.
    void set_edit(const QModelIndex &row, const QString &kind, const QString &text);
    void set_kind(const QModelIndex &row, const QString &kind);
    // A typed group row becomes the group row of `key`, with no quests and no entry.
    void make_group(const QModelIndex &row, const QString &key);
    void remove(const QModelIndex &row);
    // Every row in entry or holding typed text, parents before their children.
    QList<QPersistentModelIndex> edited() const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex & = {}) const override { return 1; }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    // An editor put a changed text into a row in entry.
    void committed(const QModelIndex &row);

private:
    struct Row {
        QuestListRow q;
        QString hay;  // the name in lower case
        int group = 0;  // into m_names
        mutable std::optional<QuestCount> progress;  // counted when first shown
    };
    struct Group {
        quintptr uid = 0;  // children's internal id: stable while groups come and go
        QString key;
        int count = 0;
        bool typed = false;  // a row a group name is typed into, not yet a group
        QList<int> kept;     // into m_rows; -1 - k: the k-th typed row
    };
    struct Edit {
        QString kind, text;
    };

    int offset() const { return m_message.isEmpty() ? 0 : 1; }
    const Group *group_of(const QModelIndex &row) const;  // of a top-level group row
    const Group *parent_of(const QModelIndex &row) const;  // of a child row
    Edit *edit_of(const QModelIndex &row);
    const Edit *edit_of(const QModelIndex &row) const;
    void reindex();
    QString label(const Row &r) const;

    const Database &m_db;
    QList<Row> m_rows;
    QStringList m_names;  // the read's group names ("기타" for none), in the tree's order
    QString m_mark;
    QList<Group> m_groups;
    QHash<quintptr, int> m_groupAt;  // uid -> index into m_groups
    quintptr m_nextUid = 1;
    int m_typed = 0;  // typed rows made since the last reset
    QString m_message;
    QHash<int, Edit> m_rowEdits;        // by kept entry
    QHash<quintptr, Edit> m_groupEdits;  // by group uid
    QFont m_bold;
};

class QuestTree : public QTreeView {
    Q_OBJECT
public:
    explicit QuestTree(QuestWindow *win);
    QuestWindow *win = nullptr;

    using QTreeView::edit;
    QuestModel *quests() const { return m_model; }
    // The stored quest of a quest row; empty for any other row or a quest gone meanwhile.
    QVariantMap _quest(const QModelIndex &row) const;
    void _dbl(const QModelIndex &row);
    // The payload a drag of the current row carries; none unless it is a stored quest.
    std::optional<QVariantMap> drag_payload() const;
    void begin_drag();
    // The context menu for a row (built, not shown); nullptr where no menu opens.
    class QMenu *menu_for(const QModelIndex &row);
    // The row whose editor is open now and that editor, or none.
    QModelIndex editing_row() const;
    QWidget *open_editor() const;

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void startDrag(Qt::DropActions supported) override;
    void resizeEvent(QResizeEvent *e) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    QuestModel *m_model = nullptr;
    QPersistentModelIndex m_editing;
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
    void rename_inline(const QModelIndex &row);
    void commit_inline(const QString &kind, const QModelIndex &row, const QString &text);
    void add_with_ai();
    void delete_quest(const QVariantMap &quest) override;
    QString _current_group() const;
    QModelIndex _group_item(const QString &group);
    void _open_editor(const QModelIndex &row, const QString &kind, const QString &text);
    void _committed(const QModelIndex &row);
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
    QuestModel *m_model = nullptr;  // the tree's; holds the shown status's quests as read
    bool m_quiet = false;  // the tree's current row is being set by the panel, not chosen
    QPushButton *m_addChild = nullptr;
    QPushButton *m_addGroup = nullptr;
    QPushButton *m_ai = nullptr;
    QPushButton *m_more = nullptr;
    QuestDetails *m_details = nullptr;
};
