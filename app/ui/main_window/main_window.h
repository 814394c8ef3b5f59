#pragma once
// The one top-level window: sidebar, header, page stack, status bar, floating world
// panels and the hub operations the other screens call.
#include "ui/common/hub.h"
#include "ui/common/exclusive_buttons.h"
#include "ui/common/page_stack.h"
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QVariantMap>
#include <optional>

class Database;
class Settings;
class Dashboard;
class RecordsPage;
class WorkPage;
class ScheduleView;
class StorePanel;
class WindowManager;
class QPushButton;
class QButtonGroup;
class QLineEdit;
class QLabel;
class QTimer;
class QVBoxLayout;
class QScrollArea;
class QLocalServer;
class QSystemTrayIcon;
class NoticeBar;
class Tray;
class UpdateCheck;
class AgentFlows;
namespace icons {
class TileLabel;
}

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
    // When the window first reads the store: at once; or, for a store still being
    // checked while the window is built (start-up), not before store_opened(), and the
    // dashboard's sums, which grow with the store, only on the turn after the window's
    // first paint.
    enum class FirstRead { Now, AfterOpen };
    // `tray`: whether the desktop offers a tray; none asks the system.
    MainWindow(Database &db, const QString &db_path, Settings &settings, std::optional<bool> tray = std::nullopt,
               FirstRead firstRead = FirstRead::Now);
    ~MainWindow() override;

    // With FirstRead::AfterOpen, once the store is open: reads the categories and
    // starts the tray, the reminders and the timed work, as the constructor does
    // otherwise. Nothing of the window reads the store or starts a timer before.
    void store_opened();

    Database &database() const { return m_db; }
    QSystemTrayIcon *tray() const;  // none where the desktop has no tray
    Tray *tray_keeper() const { return m_trayKeeper; }
    // Start-up's single-instance server, kept exactly as long as the window.
    void set_single_server(QLocalServer *server);

    // Navigation.
    void show_dashboard();
    void show_category(std::optional<qint64> tid);
    void show_work();
    void show_schedule();
    void show_store();
    void show_from_tray();
    void set_theme(const QString &mode);
    void _reload_templates();

    // The records page's commands, reached from the sidebar, the header and the shortcuts.
    bool maybe_save();
    void new_record(std::optional<qint64> tid = std::nullopt, bool ask = true);
    bool save_record();
    void print_preview();
    void export_csv();
    void export_pdf();

    void grant_xp(qint64 skill_id, qint64 xp);

    // Dialog glue.
    void manage_templates();
    void show_about();
    void show_onboarding();
    void _add_sample();
    void _reload_views();  // reloads every view after the data changed underneath
    void _store_reopened(const QString &text);  // another program replaced or removed the store
    void _auto_backup();
    void quit_app();
    void _check_update();
    void _show_update(const std::optional<QVariantMap> &answer);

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
    Settings &hub_settings() override { return m_settings; }
    WindowManager *hub_wm() override { return m_wm; }

    // Parts tests reach.
    RecordsPage *records() { return _rec(); }  // built on first use
    PageStack *pages() const { return m_pages; }
    // "dash", "sched", "work", "records", "store"
    QPushButton *nav(const QString &key) const { return m_nav.value(key); }
    const QMap<qint64, QPushButton *> &category_buttons() const { return m_categoryButtons; }
    // "system", "light", "dark"
    QPushButton *theme_button(const QString &mode) const { return m_themeButtons.value(mode); }
    QPushButton *undo_button() const { return m_undoButton; }  // status-bar "실행 취소"
    QLineEdit *search_box() const { return m_searchBox; }
    QPushButton *new_button() const { return m_newButton; }
    QLabel *page_title() const { return m_pageTitle; }
    QLabel *page_sub() const { return m_pageSub; }
    NoticeBar *notice_update() const { return m_noticeUpdate; }
    UpdateCheck *update_check() const { return m_updates; }
    AgentFlows *agent_flows() const { return m_agents; }
    WorkPage *work() { return _work(); }  // built on first use

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void _on_search();
    void _shortcut_save();
    void _shortcut_new();
    void _shortcut_find();
    void _on_system_scheme();
    void _on_theme_changed(const QString &name);

private:
    // Built inside their parent: a widget moved under the style sheet later is styled twice.
    QWidget *_build_sidebar(QWidget *parent);
    // The sidebar's scrolling column, which each section fills in turn.
    struct SideColumn {
        QWidget *inner;
        QVBoxLayout *col;
    };
    QLabel *_side_heading(const SideColumn &c, const QString &text);
    QPushButton *_side_button(const SideColumn &c, const QString &text, const QString &tile, bool nav);
    QWidget *_build_brand(QWidget *parent);
    void _build_menu_section(const SideColumn &c);
    void _build_category_section(const SideColumn &c);
    void _build_world_section(const SideColumn &c);
    void _build_admin_section(const SideColumn &c);
    QWidget *_build_theme_switch(QWidget *side);
    QWidget *_build_content(QWidget *central);
    void _register_panels(QWidget *central);
    void _add_shortcuts();
    void _start_timed_work();
    void _build_undo_offer();
    QWidget *_build_header(QWidget *parent);
    void _set_header(const QString &tile, const QString &title, const QString &sub);
    void _sync_nav(bool force = false);
    void _update_header();
    void _header_tools(bool visible);
    void _apply_nav_icons();
    void _apply_work_tab();
    void _build_tray(bool available);
    static QIcon _dot_icon(const QString &color);
    bool _typing() const;
    bool _on_records() const;
    // The records page is built when first needed: the first screen does not show it.
    RecordsPage *_rec();
    // Pages the first screen does not show are built when first needed; `slot`
    // holds the page's place in the stack until then.
    void _fill_slot(QWidget *&slot, int index, QWidget *page);
    WorkPage *_work();
    ScheduleView *_sched();
    StorePanel *_store_page();
    // Makes the records page current with that category filter and a fresh list.
    void _enter_records(std::optional<qint64> tid);
    void _world_changed();

    Database &m_db;
    Settings &m_settings;
    const QString m_dbPath;

    Dashboard *m_dashboard = nullptr;
    RecordsPage *m_records = nullptr;
    QWidget *m_recordsSlot = nullptr;  // holds the page's place until it is built
    QList<QVariantMap> m_templates;
    WorkPage *m_work = nullptr;
    QWidget *m_workSlot = nullptr;
    ScheduleView *m_schedule = nullptr;
    QWidget *m_scheduleSlot = nullptr;
    StorePanel *m_store = nullptr;
    QWidget *m_storeSlot = nullptr;
    WindowManager *m_wm = nullptr;
    Tray *m_trayKeeper = nullptr;
    std::optional<bool> m_trayAvailable;  // as given; asked of the system when built
    NoticeBar *m_noticeUpdate = nullptr;
    UpdateCheck *m_updates = nullptr;
    AgentFlows *m_agents = nullptr;
    PageStack *m_pages = nullptr;
    QPointer<QLocalServer> m_single;

    QLineEdit *m_searchBox = nullptr;
    QPushButton *m_newButton = nullptr;
    QLabel *m_pageTitle = nullptr;
    QLabel *m_pageSub = nullptr;
    icons::TileLabel *m_pageTile = nullptr;
    QMap<QString, QPushButton *> m_nav;
    QMap<QString, QPushButton *> m_panelToggles;  // "item", "skill", "quest"
    QMap<qint64, QPushButton *> m_categoryButtons;
    QMap<QString, QPushButton *> m_themeButtons;
    QPushButton *m_undoButton = nullptr;

    ExclusiveButtons *m_navGroup = nullptr;  // every page button its own Tab stop
    QButtonGroup *m_themeGroup = nullptr;
    QList<QPair<QPushButton *, QString>> m_tiled;
    QLabel *m_categoryHeading = nullptr;
    QVBoxLayout *m_categoryBox = nullptr;
    QScrollArea *m_categoryList = nullptr;  // the category buttons' own scrolling list
    QTimer *m_searchTimer = nullptr;
    QTimer *m_backupTimer = nullptr;
    std::function<void()> m_undo;
    int m_undoGen = 0;
    QTimer *m_undoTimer = nullptr;
};
