#pragma once
// The one top-level window: sidebar, header, page stack, floating world panels and the hub
// operations the other screens call.
#include "app/message_box.h"
#include "app/hub.h"
#include <QMainWindow>
#include <QMessageBox>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <optional>

class Database;
class Settings;
class Dashboard;
class WorkPage;
class ScheduleView;
class StorePanel;
class WindowManager;
class QStackedWidget;
class QPushButton;
class QButtonGroup;
class QLineEdit;
class QLabel;
class QTimer;
class QVBoxLayout;
class QLocalServer;
class QComboBox;
class QTableView;
class QScrollArea;
class QMenu;
class QAction;
class FormView;
class RecordsModel;
class EditPanel;
namespace icons { class TileLabel; }

inline constexpr int PAGE_DASH = 0;
inline constexpr int PAGE_RECORDS = 1;
inline constexpr int PAGE_WORK = 2;
inline constexpr int PAGE_SCHEDULE = 3;
inline constexpr int PAGE_STORE = 4;

// Qt key → panel name, and the same by Windows virtual-key code.
extern const QMap<int, QString> HOTKEYS;
extern const QMap<int, QString> HOTKEYS_VK;
inline constexpr int VK_N = 78;

class MainWindow : public QMainWindow, public Hub {
    Q_OBJECT
public:
    MainWindow(Database &db, const QString &db_path, Settings &settings);
    ~MainWindow() override;

    Database &db;
    Settings &settings;
    const QString db_path;

    QList<QVariantMap> templates;
    QMap<qint64, QVariantMap> tmap;
    std::optional<qint64> filter_tid;
    std::optional<qint64> current_id;
    QSet<QPair<QString, qint64>> rewarded;

    Dashboard *dashboard = nullptr;
    QWidget *records_page = nullptr;
    WorkPage *work = nullptr;
    ScheduleView *schedule = nullptr;
    StorePanel *store = nullptr;
    WindowManager *wm = nullptr;
    QObject *tray = nullptr;  // no tray icon yet
    QStackedWidget *pages = nullptr;
    QPointer<QLocalServer> _single;

    void show_dashboard();
    void show_category(std::optional<qint64> tid);
    void show_work();
    void show_schedule();
    void show_store();
    void show_from_tray();
    void set_theme(const QString &mode);
    void _reload_templates();
    void _sync_nav(bool force = false);
    void _update_header();
    void _header_tools(bool visible);
    void _apply_nav_icons();
    void _apply_work_tab();
    static QIcon _dot_icon(const QString &color);
    bool _typing() const;

    // Records flows.
    bool maybe_save();
    void new_record(std::optional<qint64> tid = std::nullopt, bool ask = true);
    bool save_record();
    void print_preview();
    void export_csv();
    void export_pdf();
    void _save_failed(const QString &title, const QString &path, const std::exception &err);
    // The save dialog of the exports: (parent, title, suggested name, filter) -> path,
    // empty when cancelled. Tests set it to answer without a modal dialog.
    using SaveDialogHook = std::function<QString(QWidget *parent, const QString &title, const QString &suggested,
                                                 const QString &filter)>;
    static inline SaveDialogHook save_dialog_hook;
    void refresh_list(std::optional<qint64> select_id = std::nullopt);
    void duplicate_record();
    void delete_record();
    void undo_external();
    void _select_id(std::optional<qint64> rid);
    void _on_table_select();
    void _load(qint64 rid);
    void _restore_record(const QVariantMap &row);
    void _update_edit_state();
    void _fit_edit_toolbar();
    void _on_entity_dropped(const QVariantMap &payload);
    void grant_xp(qint64 skill_id, qint64 xp);
    void convert_to_agent();

    // Every question and notice box of the record flows goes through here; tests set
    // `message_hook` to answer without a modal loop.
    using MessageHook = ::MessageHook;
    static inline MessageHook message_hook;
    QMessageBox::StandardButton _ask(QMessageBox::Icon icon, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                     QMessageBox::StandardButton def = QMessageBox::NoButton);

    static constexpr int AI_AUTO_HIDE = 820;

    // Records page widgets.
    FormView *form = nullptr;
    QWidget *ai_panel = nullptr;
    QScrollArea *ai_scroll = nullptr;
    EditPanel *edit_panel = nullptr;
    QLabel *list_title = nullptr;
    QComboBox *status_filter = nullptr;
    QTableView *records_table = nullptr;
    RecordsModel *records_model = nullptr;
    QWidget *empty_block = nullptr;
    QLabel *count_label = nullptr;
    QLabel *edit_state = nullptr;
    QWidget *edit_toolbar = nullptr;
    QPushButton *ai_toggle = nullptr;
    QPushButton *agent_button = nullptr;
    QPushButton *undo_ext_button = nullptr;
    QPushButton *dup_button = nullptr;
    QPushButton *del_button = nullptr;
    QPushButton *print_button = nullptr;
    QPushButton *pdf_button = nullptr;
    QPushButton *more_button = nullptr;
    QPushButton *save_button = nullptr;
    QMenu *more_menu = nullptr;
    std::optional<bool> ai_pref;

    // Dialog glue that later screens provide.
    void manage_templates();
    void show_about();
    void show_onboarding();
    void _add_sample();
    void _after_restore();  // reloads every view after the data changed underneath
    void _auto_backup();

    // Hub
    void wm_insert(const QVariantMap &payload) override;
    void wm_drag_hint(const QString &target) override;
    void wm_attach_agent(qint64 skill_id) override;
    void wm_edit_agent(qint64 skill_id) override;
    void wm_install_agent(qint64 skill_id) override;
    void wm_install_samples() override;
    void open_record(qint64 record_id) override;
    void offer_undo(const QString &message, std::function<void()> undo, int ms = 8000) override;
    void on_finance_changed() override;
    void open_ai_settings() override;
    void show_status(const QString &message, int ms) override;
    QWidget *celebration_host() override;
    Settings &hub_settings() override { return settings; }
    WindowManager *hub_wm() override { return wm; }

    void _world_changed();

    // Widgets tests reach.
    QLineEdit *search_box = nullptr;
    QPushButton *new_button = nullptr;
    QLabel *page_title = nullptr;
    QLabel *page_sub = nullptr;
    icons::TileLabel *page_tile = nullptr;
    QMap<QString, QPushButton *> nav;          // "dash", "sched", "work", "records", "store"
    QMap<QString, QPushButton *> panel_toggles; // "item", "skill", "quest"
    QMap<qint64, QPushButton *> category_buttons;
    QMap<QString, QPushButton *> theme_buttons; // "system", "light", "dark"
    QPushButton *undo_button = nullptr;        // status-bar "실행 취소"

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;

private slots:
    void _on_search();
    void _shortcut_save();
    void _shortcut_new();
    void _shortcut_find();
    void _on_system_scheme();
    void _on_theme_changed(const QString &name);

private:
    QWidget *_build_sidebar();
    QWidget *_build_header();
    QWidget *_build_records_page();
    void _set_header(const QString &tile, const QString &title, const QString &sub);
    // Makes the records page current with that category filter and a fresh list.
    void _enter_records(std::optional<qint64> tid);

    QButtonGroup *m_navGroup = nullptr;
    QButtonGroup *m_themeGroup = nullptr;
    QList<QPair<QPushButton *, QString>> m_tiled;
    QLabel *m_categoryHeading = nullptr;
    QVBoxLayout *m_categoryBox = nullptr;
    QTimer *m_searchTimer = nullptr;
    QTimer *m_backupTimer = nullptr;
    std::function<void()> m_undo;
    int m_undoGen = 0;
    QTimer *m_undoTimer = nullptr;
    QWidget *_make_ai_panel();
    QVariantMap m_newBase;       // what a new record was started from; Discard goes back to it
    bool m_selecting = false;    // selection set by the program, not by the user
};
