#pragma once
// The schedule tab: a top bar, the week or month calendar with a footer line and a
// side panel (overview, to-dos, AI secretary). It owns the view model that the
// calendar views paint, and every change the user makes to events passes through it.
// The page is schedule_view.cpp and, for editing, schedule_edit.cpp.
#include "base/core/json.h"
#include "base/schedule/event_model.h"
#include "base/store/event_row.h"
#include "ui/schedule/secretary.h"
#include <QDate>
#include <QHash>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class AllDayHeader;
class Database;
class EventSearch;
class MonthView;
class QButtonGroup;
class QFrame;
class ElidedLabel;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class ScheduleOverview;
class Settings;
class TimeGrid;
class Toast;
class TodoPanel;

class ScheduleView : public QWidget {
    Q_OBJECT
public:
    static constexpr int ASIDE_AUTO_W = 1000;
    static constexpr int COMPACT_W = 1000;
    static const QHash<int, QString> &NAV_KEYS();  // key code → action
    static const QHash<int, QString> &NAV_VK();    // Windows virtual-key code → action

    ScheduleView(Database &db, Settings &settings, QWidget *parent = nullptr);
    ~ScheduleView() override;

    Database &db() const { return m_db; }
    Settings &settings() const { return m_settings; }

    // Hooks the main window sets.
    std::function<void()> on_quests_changed;
    std::function<void()> reminder_test;

    // ---- page, navigation, side panel
    void activate();
    void reload();
    void refresh();
    void step(int n);
    void go_today();
    void set_view(const QString &v);
    void goto_week(const QDate &d);
    void scroll_to_morning();
    // Shows a side tab; with `focus_page` a tab with a field of its own focuses that field.
    void _set_tab(const QString &key, bool focus_page = true);
    void _todo_label();  // the to-do tab's label from `todos`
    QString tooltip(const QVariantMap &e) const;
    std::optional<QVariantMap> _real(const QVariant &eid) const;
    // Every stored event, for what looks past the shown days (the search, the
    // secretary, the undo's snapshot): read when first asked for, then again only what
    // changed. The model holds only the events the shown days can need.
    const EventRows &all_events() const;
    // The model with every stored event, for the secretary's planners and requests.
    schedule::ScheduleModel full_model() const;
    void focus_search();
    QMenu *_bell_menu();  // built anew from the settings; the caller shows it

    // ---- the view model, as the calendar views read it
    schedule::ScheduleModel &model() { return m_model; }
    const schedule::ScheduleModel &model() const { return m_model; }
    const QList<QDate> &days() const { return m_model.days; }
    const schedule::HolidaySet &hol() const { return m_model.hol; }
    schedule::Entries allday_of(const QDate &d) const { return m_model.allday_of(d); }
    schedule::Entries timed_of(const QDate &d) const { return m_model.timed_of(d); }
    schedule::Entries items_of(const QDate &d) const { return m_model.items_of(d); }
    schedule::MonthGrid month_grid() const { return m_model.month_grid(); }
    const std::optional<schedule::DragPreview> &drag() const { return m_model.drag; }
    QDate anchor() const { return m_model.anchor; }
    QString view() const { return m_model.view; }
    QString tab() const { return m_tab; }
    int refresh_count() const { return m_refreshes; }  // full refreshes since the page was built
    QString hover_op;                                  // the AI proposal under the pointer, empty for none
    std::optional<QDate> hover_day;                    // the month-view day under the pointer

    // ---- editing
    struct DragState {
        QVariantMap ev;
        QDate occ;
        QPointF p;
        double colW = 0;
        bool moved = false;
    };
    std::optional<DragState> drag_state;

    // Told when the events could not be read for the undo: the change is not made.
    static inline const QString UNREAD_SNAPSHOT = QStringLiteral("일정을 읽지 못해 바꾸지 않았습니다.");
    struct Snapshot {
        EventRows events;
        QHash<QString, QString> status;  // proposal oid → status
    };

    void new_event();
    void open_new(const QDate &day, double start, bool all_day = false);
    void event_clicked(const QVariantMap &entry, const QDate &occurrence);
    void open_edit(const std::optional<QVariantMap> &event, const QDate &occurrence = {});
    schedule::Entries conflicts_for(const QVariantMap &event) const;
    void drag_start(const QVariantMap &entry, const QDate &occurrence, const QPointF &point, double colW);
    void drag_move(const QPointF &point);
    void drag_end();
    int _shift_days(const schedule::DragPreview &preview) const { return m_model._shift_days(preview); }
    Snapshot _snapshot() const;
    void toast_msg(const QString &message, const std::optional<Snapshot> &snapshot = std::nullopt);
    void _restore(const Snapshot &snapshot);
    QStringList place_names() const;
    // ---- AI secretary: the side panel's third tab (SecretaryPanel, secretary.cpp)
    // does the work; the page passes these on. The tab is made when it is first shown
    // or asked for: until then there is no chat and nothing it holds.
    SecretaryPanel *secretary() const;
    bool secretary_built() const { return m_secretary != nullptr; }
    void send(const std::optional<QString> &text = std::nullopt, const QString &local = {})
    {
        secretary()->send(text, local);
    }
    void apply_ops(const QStringList &oids) { secretary()->apply_ops(oids); }
    void reject_ops(const QStringList &oids) { secretary()->reject_ops(oids); }
    void focus_op(const QString &oid) { secretary()->focus_op(oid); }
    void set_hover_op(const QString &oid, bool reveal = false) { secretary()->set_hover_op(oid, reveal); }
    std::optional<QString> chat_text() const { return secretary()->chat_text(); }
    void _render_ai();
    void _ai_done(const QVariantMap &plan) { secretary()->_ai_done(plan); }
    bool maybe_close() { return !m_secretary || m_secretary->maybe_close(); }
    // Only the calendar: stack page, view buttons, title, all-day header.
    void refresh_calendar_only();
    // Brings the model's events up to the store and the shown spans; `always` reads
    // again even when neither moved.
    void _read_events(bool always);
    // The repeat-scope question and the series cut, for the dialog and the secretary.
    std::optional<QString> _ask_scope(const QVariantMap &event, const QDate &occurrence, const QString &verb);
    void _cut_series(const QVariantMap &series, const QDate &occurrence, const QString &scope,
                     const std::optional<QVariantMap> &replacement);

    // ---- parts of the page
    Toast *toast = nullptr;
    TodoPanel *todo_panel = nullptr;
    QLineEdit *search = nullptr;
    QListWidget *search_pop() const;  // the search's popup, made when first asked for
    QTimer timer;

    AllDayHeader *header() const { return m_header; }
    TimeGrid *grid() const { return m_grid; }
    MonthView *month_view() const { return m_month; }
    QScrollArea *grid_scroll() const { return m_scroll; }
    QLabel *title_label() const { return m_title; }
    ElidedLabel *hint_label() const { return m_hint; }
    QPushButton *bell() const { return m_bell; }
    QPushButton *panel_button() const { return m_panelBtn; }
    QPushButton *ai_button() const { return m_aiBtn; }
    QPushButton *new_button() const { return m_newBtn; }
    QFrame *aside() const { return m_aside; }
    ScheduleOverview *overview() const { return m_overview; }
    QPushButton *tab_button(const QString &key) const;

protected:
    void resizeEvent(QResizeEvent *ev) override;
    bool eventFilter(QObject *obj, QEvent *ev) override;
    void showEvent(QShowEvent *ev) override;
    void hideEvent(QHideEvent *ev) override;

private:
    void _build();
    void _place_todo();  // the to-do tab into the side panel, second as its tab is
    void _catch_up_intro();  // the secretary's greeting, where its tab was made and is stale
    QWidget *_build_bar();
    QWidget *_build_calendar();
    QWidget *_build_aside();
    void _update_bell();
    int _lead() const;
    void _toggle_autostart(bool on);
    // Stores one setting from a menu; false after telling why it could not be written.
    bool _store_setting(const QString &key, const ojson &value);
    void _tick();
    bool _typing() const;
    bool _nav_key(class QKeyEvent *ke);
    QString _title_text() const;
    bool _shows_current() const;  // the last refresh showed this anchor and view
    // The month grids the page shows: the anchor's, and today's for the overview.
    QList<QPair<QDate, QDate>> _spans() const;
    // The entries of a day as the model gives them, for a day outside the spans too.
    schedule::Entries _on_day(const QDate &day, bool real_only) const;
    void _edit(const QVariantMap &event, bool is_new, const QDate &occurrence);

    Database &m_db;
    Settings &m_settings;
    schedule::ScheduleModel m_model;
    QString m_tab = "overview";
    bool m_asideWish = true;
    bool m_narrow = false;
    QDate m_overviewDate;
    int m_refreshes = 0;
    // What the last full refresh showed: a set_view or activate that would show the
    // same again draws nothing anew.
    QDate m_shownAnchor;
    QString m_shownView;
    quint64 m_readVersion = ~quint64(0);     // the store's event version of the last read
    schedule::Entries m_readRows;            // the events as that read gave them
    QList<QPair<QDate, QDate>> m_readSpans;  // the days that read covers
    mutable quint64 m_allVersion = ~quint64(0);
    mutable EventRows m_allRows;
    mutable quint64 m_allMapsVersion = ~quint64(0);
    mutable schedule::Entries m_allMaps;  // m_allRows as maps, for the full model
    // The store's change count when the to-dos were last read: a visit without a
    // change reads nothing.
    quint64 m_todoChanges = ~quint64(0);

    QLabel *m_title = nullptr;
    ElidedLabel *m_hint = nullptr;
    QLabel *m_legend = nullptr;
    QPushButton *m_monthBtn = nullptr;
    QPushButton *m_weekBtn = nullptr;
    QPushButton *m_aiBtn = nullptr;
    QPushButton *m_bell = nullptr;
    QPushButton *m_panelBtn = nullptr;
    QPushButton *m_newBtn = nullptr;
    QStackedWidget *m_calStack = nullptr;
    AllDayHeader *m_header = nullptr;
    QScrollArea *m_scroll = nullptr;
    TimeGrid *m_grid = nullptr;
    MonthView *m_month = nullptr;
    QFrame *m_aside = nullptr;
    QButtonGroup *m_tabs = nullptr;
    QStackedWidget *m_asideStack = nullptr;
    ScheduleOverview *m_overview = nullptr;
    EventSearch *m_search = nullptr;
    mutable SecretaryPanel *m_secretary = nullptr;
};
