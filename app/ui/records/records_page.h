#pragma once
// The records page: the list with its status filter, the record form with the AI
// assistant beside it, the edit toolbar that folds by width, the record flows and
// the exports. It reaches the window only through the hub and the hooks it is given.
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QVariantMap>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>

class Database;
class Settings;
class Hub;
class FormView;
class RecordsModel;
class EditPanel;
class ElidedLabel;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QTableView;

class RecordsPage : public QWidget {
    Q_OBJECT
public:
    // What the page needs of the window around it.
    struct Hooks {
        std::function<bool()> is_current;                  // the page is the one shown
        std::function<void(std::optional<qint64>)> enter;  // make it current with that category filter
        std::function<QString()> search_text;              // the header's search box as typed
        std::function<void()> add_sample;                  // the empty list's sample button
        std::function<void()> world_changed;               // the AI panel saved world-model rows
        std::function<void(qint64 skill_id, qint64 xp)> grant_xp;
        std::function<void()> convert_to_agent;  // the window's agent flows
    };

    static constexpr int AI_AUTO_HIDE = 820;

    RecordsPage(Database &db, Settings &settings, Hub &hub, Hooks hooks, QWidget *parent = nullptr);

    // Categories as the store returns them; a filter on one that is gone is dropped.
    void set_templates(const QList<QVariantMap> &templates);
    const QList<QVariantMap> &templates() const { return m_templates; }
    const QMap<qint64, QVariantMap> &tmap() const { return m_tmap; }

    std::optional<qint64> filter_tid() const { return m_filterTid; }
    void set_filter_tid(std::optional<qint64> tid) { m_filterTid = tid; }
    std::optional<qint64> current_id() const { return m_currentId; }
    void set_list_title(const QString &text);
    // Category and status filters back to everything, without a refresh.
    void clear_filters();
    // The form is no longer taken for a stored record (the next save makes a new one).
    void forget_current();
    // Selects the first row, or starts a new record in that category when the list is empty.
    void show_first(std::optional<qint64> tid);
    // A world-model entity put into the form, with the status line saying so.
    void insert_entity(const QVariantMap &payload);

    // Record flows.
    bool maybe_save();
    void new_record(std::optional<qint64> tid = std::nullopt, bool ask = true);
    bool save_record();
    void refresh_list(std::optional<qint64> select_id = std::nullopt);
    void duplicate_record();
    void delete_record();
    void undo_external();
    void convert_to_agent();
    void _load(qint64 rid);

    // Exports.
    void print_preview();
    void export_csv();
    void export_pdf();

    // Widgets tests reach.
    FormView *form() const { return m_form; }
    QWidget *ai_panel() const { return m_aiPanel; }
    QScrollArea *ai_scroll() const { return m_aiScroll; }
    // The least width of the title column while the page has room for it.
    static constexpr int TITLE_MIN = 120;
    // The least width of the list panel before the form starts to scroll sideways (the
    // list's squeezed width, _list_least(), when that is wider).
    static constexpr int LIST_LEAST = 200;
    // The least width of the form beside a shown AI panel: its labels and a good part
    // of each field; the window holds that much before it narrows further.
    static constexpr int FORM_LEAST = 380;
    // The widest the category column grows to its contents.
    static constexpr int CATEGORY_MAX = 110;
    EditPanel *edit_panel() const { return m_editPanel; }
    QTableView *records_table() const { return m_table; }
    RecordsModel *records_model() const { return m_model; }
    QComboBox *status_filter() const { return m_statusFilter; }
    QWidget *empty_block() const { return m_emptyBlock; }
    QLabel *count_label() const { return m_countLabel; }
    ElidedLabel *list_title() const { return m_listTitle; }
    QLabel *edit_state() const { return m_editState; }
    QPushButton *ai_toggle() const { return m_aiToggle; }
    QPushButton *save_button() const { return m_saveButton; }
    QPushButton *dup_button() const { return m_dupButton; }
    QPushButton *del_button() const { return m_delButton; }
    QPushButton *more_button() const { return m_moreButton; }

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    // Shares the width out: the list keeps a readable title column while the form (and
    // the AI panel when shown) fit beside it; on narrower pages the list yields first.
    void _fit_split();
    // The list's width with every fitted column at its contents and the title at TITLE_MIN.
    int _list_floor() const;
    // The list's least width: the fitted columns given way to their headings, the title
    // at TITLE_MIN.
    int _list_least() const;
    // The fitted columns at their contents (the category up to CATEGORY_MAX); short of
    // room they give way, eliding, before the title: never wider than the title column.
    void _fit_columns();
    void _put_row(qint64 id);
    // The edit panel's width that holds the form and the AI panel side by side.
    int _ai_room() const;
    // The edit panel's least width: its folded toolbar without a button cut.
    int _toolbar_floor() const;
    QWidget *_build_list_panel();
    QWidget *_build_edit_panel();
    bool _is_current() const { return m_hooks.is_current && m_hooks.is_current(); }
    void _select_id(std::optional<qint64> rid);
    void _on_table_select();
    void _restore_record(const QVariantMap &row);
    void _update_edit_state();
    void _fit_edit_toolbar();
    void _on_entity_dropped(const QVariantMap &payload);
    void _save_failed(const QString &title, const QString &path, const std::exception &err);
    // The form's record as it stands, saved or not, with the id it is stored under.
    QVariantMap _form_record(QVariantMap *tpl) const;

    Database &m_db;
    Settings &m_settings;
    Hub &m_hub;
    Hooks m_hooks;

    QList<QVariantMap> m_templates;
    QMap<qint64, QVariantMap> m_tmap;
    std::optional<qint64> m_filterTid;
    // What the list last read: the store's change count and the filters. A visit that
    // would read the same again reads nothing.
    struct ListRead {
        quint64 changes = 0;
        quint64 templates = 0;
        std::optional<qint64> tid;
        QString status, search;
        bool operator==(const ListRead &) const = default;
    };
    std::optional<ListRead> m_listRead;
    quint64 m_templatesSet = 0;  // moves with every set_templates
    std::optional<qint64> m_currentId;
    QSet<QPair<QString, qint64>> m_rewarded;  // (record id or "new", skill id) given their experience
    std::optional<bool> m_aiPref;             // the user's own AI toggle; none follows the width
    QVariantMap m_newBase;                    // what a new record was started from; Discard goes back to it
    bool m_selecting = false;                 // selection set by the program, not by the user
    bool m_autoAi = false;                    // the AI toggle is being set by the width
    int m_want[5] = {};                       // each fitted column's contents width
    int m_fitPaper = -1;                      // the form's least width the split was last fitted to

    FormView *m_form = nullptr;
    QWidget *m_aiPanel = nullptr;
    QScrollArea *m_aiScroll = nullptr;
    EditPanel *m_editPanel = nullptr;
    class QSplitter *m_split = nullptr;
    class QSplitter *m_innerSplit = nullptr;
    QWidget *m_listPanel = nullptr;
    ElidedLabel *m_listTitle = nullptr;
    QComboBox *m_statusFilter = nullptr;
    QTableView *m_table = nullptr;
    RecordsModel *m_model = nullptr;
    QWidget *m_emptyBlock = nullptr;
    QLabel *m_countLabel = nullptr;
    QLabel *m_editState = nullptr;
    QWidget *m_editToolbar = nullptr;
    QPushButton *m_aiToggle = nullptr;
    QPushButton *m_agentButton = nullptr;
    QPushButton *m_undoExtButton = nullptr;
    QPushButton *m_dupButton = nullptr;
    QPushButton *m_delButton = nullptr;
    QPushButton *m_printButton = nullptr;
    QPushButton *m_pdfButton = nullptr;
    QPushButton *m_moreButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QMenu *m_moreMenu = nullptr;
};
