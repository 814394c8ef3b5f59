/*
 * Builds the main window and steers everything that moves between its pages. A sidebar and header
 * stand around a stack of pages with fixed indexes; the records, work, schedule and store pages
 * start as empty slots and are built by their getters on first use. Page switches first ask the
 * records page about unsaved edits, then set header, page and sidebar mark together. The
 * store-dependent parts (tray, timers, categories) come up in store_opened, either within the
 * constructor or later. An application-wide event filter handles the panel hotkeys, and the hub
 * methods let panels and pages reach each other through the window.
 */
#include "ui/main_window/main_window.h"
#include "ui/common/link_open.h"
#include "ui/dashboard/dashboard.h"
#include "ui/main_window/startup.h"
#include <QPointer>
#include "base/store/db.h"
#include "ui/world/game_window.h"
#include "ui/theme/icons.h"
#include "base/platform/keys.h"
#include "base/platform/color_scheme.h"
#include "base/core/defaults.h"
#include "base/core/errors.h"
#include "ui/records/form_view.h"
#include "ui/main_window/agent_flows.h"
#include "ui/records/records_page.h"
#include "ui/main_window/tray.h"
#include "ui/main_window/update_check.h"
#include "ui/main_window/notices.h"
#include "ui/common/clear_button.h"
#include "ui/common/prompts.h"
#include "ui/schedule/reminders.h"
#include "ui/schedule/schedule_view.h"
#include "ui/common/typing.h"
#include "base/settings/settings.h"
#include "base/settings/settings_signals.h"
#include "ui/credit_store/store_panel.h"
#include "ui/theme/theme.h"
#include "ui/common/elided_label.h"
#include "ui/world/world_windows.h"
#include "ui/workspace/work_page.h"
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>

// Two maps for the same three letters: the first by Qt key, the second by virtual-key code, where
// 73, 75 and 81 are I, K and Q. The second is asked when the first has no entry, as when the input
// layout turns the key into another character.
const QMap<int, QString> HOTKEYS = {{Qt::Key_I, "item"}, {Qt::Key_K, "skill"}, {Qt::Key_Q, "quest"}};
const QMap<int, QString> HOTKEYS_VK = {{73, "item"}, {75, "skill"}, {81, "quest"}};

// The header, its line, the update notice and the pages in index order.
QWidget *MainWindow::_build_content(QWidget *central)
{
    auto *content = new QWidget(central);
    content->setObjectName("ContentArea");
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(_build_header(content));
    auto *line = new QFrame(content);
    line->setObjectName("HeaderLine");
    line->setFixedHeight(2);
    col->addWidget(line);
    m_noticeUpdate = new NoticeBar(content);
    col->addWidget(m_noticeUpdate);
    m_pages = new PageStack(content);
    col->addWidget(m_pages, 1);

    // the pages, in index order
    m_dashboard = new Dashboard(m_db, *this, m_pages);
    m_pages->addWidget(m_dashboard);
    // An empty widget that holds the page's index. _fill_slot puts the real page in its place
    // later, so the PAGE_ constants are right from the start; the widgets must therefore be added
    // in index order.
    m_recordsSlot = new QWidget(m_pages);
    m_pages->addWidget(m_recordsSlot);
    m_workSlot = new QWidget(m_pages);
    m_pages->addWidget(m_workSlot);
    AgentFlows::Hooks agentHooks;
    agentHooks.show_work = [this] { show_work(); };
    agentHooks.work_current = [this] { return m_pages->currentIndex() == PAGE_WORK; };
    agentHooks.grant_xp = [this](qint64 sid, qint64 xp) { grant_xp(sid, xp); };
    // The agent flows get functions instead of pages, so creating them here does not build the
    // records or work page. They must exist before _work() and _rec(), whose callbacks use
    // m_agents.
    m_agents = new AgentFlows(
        m_db, m_settings, *this, [this] { return _rec(); }, [this] { return _work(); }, this, std::move(agentHooks));
    m_scheduleSlot = new QWidget(m_pages);
    m_pages->addWidget(m_scheduleSlot);
    m_storeSlot = new QWidget(m_pages);
    m_pages->addWidget(m_storeSlot);

    return content;
}

// The window manager and the three world panels.
void MainWindow::_register_panels(QWidget *central)
{
    m_wm = new WindowManager(central);
    // Reads m_wm when the signal arrives, not now. The dashboard itself must already exist, which
    // is why the content is built before the panels are registered.
    connect(m_dashboard, &Dashboard::openQuests, this, [this] { m_wm->open_focused("quest"); });
    // The panels are built when first opened or asked for.
    m_wm->register_window(
        "item",
        [this, central]() -> GameWindow * {
            auto *items = new ItemWindow(m_db, m_wm, *this, central);
            // The panel is the context object, so the connection ends with it. The lambda passed
            // to register_window runs when the panel is built, so before that there is no
            // connection and nothing to refresh.
            connect(m_dashboard, &Dashboard::financeChanged, items, [items] { items->cash->refresh(); });
            // The position is worked out from the host's width to stand near its right edge: at
            // 1480 px the item panel starts at x 1120 and the skill panel at x 600.
            return items;
        },
        [](QWidget *h) { return QPoint(h->width() - 360, 90); });
    m_wm->register_window(
        "skill", [this, central]() -> GameWindow * { return new SkillWindow(m_db, m_wm, *this, central); },
        [](QWidget *h) { return QPoint(h->width() - 880, 120); });
    m_wm->register_window(
        "quest",
        [this, central]() -> GameWindow * {
            auto *quests = new QuestWindow(m_db, m_wm, *this, central);
            // A deleted delivery payment gives its quest the paid button back.
            connect(m_dashboard, &Dashboard::financeChanged, quests, [quests] {
                // A hidden quest panel is left alone, which spares reading the store for something
                // nobody sees.
                if (quests->isVisible()) quests->refresh();
            });
            return quests;
        },
        [](QWidget *) { return QPoint(260, 160); });
}

void MainWindow::_add_shortcuts()
{
    // Binds a key to a slot without arguments. With the window context the shortcut works while
    // this window is the active one, whichever child has the focus.
    auto shortcut = [this](const QKeySequence &ks, void (MainWindow::*slot)()) {
        auto *s = new QShortcut(ks, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence::Save, &MainWindow::_shortcut_save);
    shortcut(QKeySequence::New, &MainWindow::_shortcut_new);
    shortcut(QKeySequence::Find, &MainWindow::_shortcut_find);
    shortcut(QKeySequence::Print, &MainWindow::print_preview);
    shortcut(QKeySequence(Qt::Key_F1), &MainWindow::show_about);
}

// The first-run guide, the hourly backup, the settings recovery warning and the
// new-version check.
void MainWindow::_start_timed_work()
{
    // first run
    if (m_settings.get(settings_key::onboarded).is_null()) {
        // The setting is null until it is first written. Rows in one of these three tables show
        // that the program is already in use, so the guide is marked as done and not shown.
        const bool hasData = m_db.has_rows("records") || m_db.has_rows("templates") || m_db.has_rows("wm_items");
        if (hasData) {
            // Not kept, it is found again at the next start: no reason to stop here.
            try {
                m_settings.set(settings_key::onboarded, true);
            } catch (const std::exception &) {}
        } else QTimer::singleShot(700, this, &MainWindow::show_onboarding);
    }

    // hourly backup
    m_backupTimer = new QTimer(this);
    // 3600 × 1000 ms is one hour. The timer's first tick comes an hour after the start, not at
    // once.
    m_backupTimer->setInterval(3600 * 1000);
    connect(m_backupTimer, &QTimer::timeout, this, &MainWindow::_auto_backup);
    m_backupTimer->start();

    // settings recovery warning
    if (!m_settings.load_warning().isEmpty()) {
        // Delayed because this can run inside the constructor, before the window is shown: the box
        // should open over a window and not hold up its construction.
        QTimer::singleShot(800, this, [this] {
            prompts().notice(this, QMessageBox::Warning, QStringLiteral("설정 복구"), m_settings.load_warning());
        });
    }

    // new-version check
    m_updates = new UpdateCheck(m_settings, m_noticeUpdate, this);
    m_updates->schedule();
}

// The status bar's "실행 취소" offer.
void MainWindow::_build_undo_offer()
{
    m_undoButton = new QPushButton(QStringLiteral("실행 취소"), this);
    m_undoButton->setObjectName("ToolBtn");
    m_undoButton->setCursor(Qt::PointingHandCursor);
    m_undoButton->setToolTip(QStringLiteral("실행 취소 (Ctrl+Z)"));
    m_undoButton->hide();
    statusBar()->addPermanentWidget(m_undoButton);
    m_undoTimer = new QTimer(this);
    m_undoTimer->setSingleShot(true);
    // Running out only hides the button. The stored function stays until the next offer or a
    // click, but can no longer be reached, since the Ctrl+Z branch also asks for a visible button.
    connect(m_undoTimer, &QTimer::timeout, m_undoButton, &QWidget::hide);
    connect(m_undoButton, &QPushButton::clicked, this, [this] {
        m_undoButton->hide();
        m_undoTimer->stop();
        // Taken out of the member before it runs, so one offer is carried out at most once and a
        // new offer made during the call is not overwritten. The member is cleared explicitly
        // because a moved-from std::function has no defined content.
        auto fn = std::move(m_undo);
        m_undo = nullptr;
        if (fn) {
            try {
                fn();
            } catch (const std::exception &e) {
                prompts().notice(this, QMessageBox::Warning, QStringLiteral("실행 취소"),
                                 QStringLiteral("되돌리지 못했습니다.\n") + error_text(e));
                // Leaves before the success message. The offer is used up even though it failed.
                return;
            }
        }
        statusBar()->showMessage(QStringLiteral("되돌렸습니다"), 2500);
    });
}

MainWindow::MainWindow(Database &db_, const QString &db_path_, Settings &settings_, std::optional<bool> tray,
                       FirstRead firstRead)
    : m_db(db_), m_settings(settings_), m_dbPath(db_path_)
{
    setWindowTitle(QStringLiteral("Quenlay — 육하원칙 기록 관리"));
    resize(1480, 900);

    // sidebar | content
    auto *central = new QWidget(this);
    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The order of the builders matters: _apply_work_tab below needs both the sidebar's "work"
    // button and the page stack.
    row->addWidget(_build_sidebar(central));
    row->addWidget(_build_content(central), 1);
    setCentralWidget(central);
    // Comes after _build_content because it connects to the dashboard created there.
    _register_panels(central);

    // key and click filter
    qApp->installEventFilter(this);

    // Two different events: the first repaints after a theme has been applied, the second reacts
    // to the system's light or dark setting and may in turn apply a theme.
    connect(&theme::notifier(), &theme::Notifier::changed, this, &MainWindow::_on_theme_changed);
    connect(&platform::ColorSchemeMonitor::instance(), &platform::ColorSchemeMonitor::changed, this,
            &MainWindow::_on_system_scheme);

    // Kept until store_opened. Without a value, the system is asked there whether it has a tray.
    m_trayAvailable = tray;
    _add_shortcuts();

    _apply_work_tab();
    // Another program replaced or removed the store: told once the write that found
    // it has finished, the views then read the file now open (the form keeps its edit).
    m_db.on_reopened = [this](const QString &text) {
        // The window is the context object, so a call still waiting when the window goes away is
        // dropped.
        QTimer::singleShot(0, this, [this, text] { _store_reopened(text); });
    };
    // Lets the work tab appear or vanish as soon as the setting changes, without a restart.
    connect(&settings_signals(), &SettingsSignals::changed, this, [this](const QString &key) {
        if (key == settings_key::show_work_tab) _apply_work_tab();
    });

    _build_undo_offer();

    // The tray and reminders, the timed work and the categories.
    if (firstRead == FirstRead::Now) store_opened();
    else {
        // With the reads put off, store_opened is not called here and has to follow from outside.
        // The hold must be set before show_dashboard below, which refreshes the dashboard. The
        // QPointer covers a dashboard that is gone by the time of the first paint.
        m_dashboard->hold_reads();
        startup::after_first_paint(*this, [d = QPointer<Dashboard>(m_dashboard)] {
            if (d) d->end_hold();
        });
    }
    // No records page exists yet at this point, so maybe_save agrees at once and the switch cannot
    // be refused.
    show_dashboard();
}

void MainWindow::store_opened()
{
    if (m_trayKeeper) return;  // built with the store open, or told twice
    // The tray comes first: it sets m_trayKeeper, which marks the store as opened for a second
    // call, and its reminders are what _sched() hands to the schedule.
    _build_tray(m_trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable()));
    _start_timed_work();
    _reload_templates();
}

MainWindow::~MainWindow()
{
    // The database is only referenced and can live longer than the window. Its callback captures
    // `this`, so it must be cleared here; the filter on the application is taken off for the same
    // reason.
    m_db.on_reopened = nullptr;
    qApp->removeEventFilter(this);
}

void MainWindow::_store_reopened(const QString &text)
{
    // The user is told first and the views follow once the box is closed. An error in one step
    // skips the remaining ones and ends in the second notice.
    prompts().notice(this, QMessageBox::Information, QStringLiteral("데이터 파일"), text);
    try {
        _reload_templates();
        // Pages not built yet need no reload, as they read the store when they are created. The
        // records list is refreshed only while it is shown; entering the page refreshes it anyway.
        if (m_schedule) m_schedule->reload();
        _world_changed();
        on_finance_changed();
        if (m_pages->currentIndex() == PAGE_RECORDS) _rec()->refresh_list();
    } catch (const std::exception &e) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("다시 읽기"),
                         QStringLiteral("바뀐 데이터를 화면에 다시 읽지 못했습니다.\n") + error_text(e));
    }
}

void MainWindow::set_single_server(QLocalServer *server) { m_single = server; }

// ---- sidebar ----

namespace {

// The categories scroll on their own, so that however many there are, the headings and
// the world-model buttons below them stay where the user expects them.
class CategoryList : public QScrollArea {
public:
    explicit CategoryList(QWidget *parent) : QScrollArea(parent)
    {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);  // no Tab stop of its own: Tab reaches its buttons
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        viewport()->setAutoFillBackground(false);  // the sidebar's colour shows through
    }
    // QScrollArea::setWidget is not virtual, so this version runs only when called through a
    // CategoryList pointer. It adds the filter that notices when the buttons inside change.
    void setWidget(QWidget *w)
    {
        QScrollArea::setWidget(w);
        w->installEventFilter(this);
    }
    // As tall as its buttons, or `floor` px (whole rows) where there is no room for them all.
    QSize sizeHint() const override { return QSize(0, shown()); }
    // The same as the size hint, so that the column's layout cannot squeeze the list below the
    // height SideFit chose for it.
    QSize minimumSizeHint() const override { return QSize(0, shown()); }
    // Returns whether the value changed. SideFit uses that to ask for a new layout only when one
    // is needed.
    bool set_floor(int px)
    {
        if (px == m_floor) return false;
        m_floor = px;
        updateGeometry();
        return true;
    }
    int content() const { return widget() ? widget()->sizeHint().height() : 0; }
    // A floor of 0 means no limit. With 240 px of buttons, a floor of 90 shows 90 and a floor of
    // 300 shows 240.
    int shown() const { return m_floor > 0 ? std::min(content(), m_floor) : content(); }
    // The average height of a button: 8 buttons in 240 px give 30. This works because the box has
    // neither margins nor spacing. An empty list gives 0, which callers must not divide by.
    int row() const
    {
        const QLayout *lay = widget() ? widget()->layout() : nullptr;
        return lay && lay->count() ? content() / lay->count() : 0;
    }
    std::function<void()> on_change;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // Qt sends a LayoutRequest to the inner box when its buttons come, go or change size. The
        // list then announces its new height and SideFit divides the sidebar anew.
        if (o == widget() && e->type() == QEvent::LayoutRequest) {
            updateGeometry();
            if (on_change) on_change();
        }
        return QScrollArea::eventFilter(o, e);
    }

private:
    int m_floor = 0;
};

// Fits the sidebar to its height. The theme switch and the key hints stand below the
// scrolling column while the window is tall enough for them and the buttons down to
// the world-model ones; in a shorter window they join the column's end and scroll.
// The category list scrolls on its own only where the rest of the column fits beside
// at least three of its rows; otherwise it shows all its rows and the column scrolls as
// one, so that the sidebar never shows two scroll bars side by side.
class SideFit : public QObject {
public:
    // `last` is the lowest widget that must be visible for the bottom ones to stay pinned.
    // `bottom` has a fixed order, the theme switch and then the key hints, because fit() looks for
    // the hints at position 1.
    SideFit(QFrame *side, QScrollArea *scroll, CategoryList *cats, QWidget *last, QList<QWidget *> bottom)
        : QObject(side), m_side(side), m_scroll(scroll), m_cats(cats), m_last(last), m_bottom(std::move(bottom))
    {
        side->installEventFilter(this);
        cats->on_change = [this] { fit(); };
    }
    void fit()
    {
        auto *col = qobject_cast<QVBoxLayout *>(m_scroll->widget()->layout());
        auto *outer = qobject_cast<QVBoxLayout *>(m_side->layout());
        if (!col || !outer) return;
        // What the column needs above the categories and down to the world-model buttons.
        int needed = col->contentsMargins().top();
        // Adds up the items down to m_last. Hidden widgets and stretches report themselves as
        // empty and take no room; the categories are left out because their height is what is
        // being decided.
        for (int i = 0; i < col->count(); ++i) {
            QLayoutItem *it = col->itemAt(i);
            if (it->widget() == m_cats || it->isEmpty()) continue;
            needed += it->sizeHint().height();
            if (it->widget() == m_last) break;
        }
        int pinnedHeight = 0;
        for (QWidget *w : m_bottom) pinnedHeight += w->sizeHint().height();
        const int row = m_cats->row();
        // Pins the bottom widgets if two category rows still fit, or all of them when there are
        // fewer. With 150 px pinned, 400 needed and 30 px rows, a sidebar of 800 pins (650 >= 460)
        // and one of 600 does not (450 < 460).
        const bool pin = m_side->height() - pinnedHeight >= needed + std::min(m_cats->content(), 2 * row);
        bool changed = false;
        if (pin != m_pinned) {
            // The widgets change layouts only when the decision flips, so an ordinary resize does
            // not move them about.
            m_pinned = pin;
            changed = true;
            for (QWidget *w : m_bottom) {
                (pin ? static_cast<QLayout *>(col) : outer)->removeWidget(w);
                (pin ? outer : col)->addWidget(w);
                // Moving to the other layout gives the widget a new parent, and Qt hides a widget
                // when its parent changes.
                w->show();
            }
            if (auto *hints = qobject_cast<QLabel *>(m_bottom.value(1))) {
                // The full text is remembered once, before it is first narrowed, so that pinning
                // again can restore the original lines.
                if (m_hints.isEmpty()) m_hints = hints->text();
                hints->setText(pin ? m_hints : narrow(hints));
            }
        }
        // The whole column but the categories.
        int rest = col->contentsMargins().top() + col->contentsMargins().bottom();
        // Counted after the move above, so unpinned bottom widgets are now part of the column.
        // That is why their height is taken off separately only when they are pinned.
        for (int i = 0; i < col->count(); ++i) {
            QLayoutItem *it = col->itemAt(i);
            if (it->widget() != m_cats && !it->isEmpty()) rest += it->sizeHint().height();
        }
        const int room = m_side->height() - (pin ? pinnedHeight : 0) - rest;
        const int content = m_cats->content();
        int floor = content;
        // Rounds down to whole rows if at least three fit. With 30 px rows and 240 px of content,
        // room for 130 gives 120, a list of four rows; room for 80 is under 90, so the list keeps
        // its 240 and the column scrolls.
        if (row > 0 && room >= std::min(content, 3 * row)) floor = std::min(content, room / row * row);
        // The |= always evaluates its right side, so the floor is set even if the pinning has
        // already changed.
        changed |= m_cats->set_floor(floor);
        // The scroll area sizes its column anew only when asked.
        if (changed) QCoreApplication::postEvent(m_scroll, new QEvent(QEvent::LayoutRequest));
    }

protected:
    // The key hints as they fit the column beside its scroll bar: a line too long breaks
    // after its last " · " that fits. (A wrapping label would make the whole column as
    // tall as it likes, so the category list could no longer give way.)
    QString narrow(QLabel *hints) const
    {
        const QFontMetrics fm = hints->fontMetrics();
        int widest = 0;
        for (const QString &line : m_hints.split(QLatin1Char('\n')))
            widest = std::max(widest, fm.horizontalAdvance(line));
        // The width left for text: the sidebar less the scroll bar, the label's own padding (its
        // size hint less its widest line) and 2 px of slack. With 230, a 14 px bar and 36 px of
        // padding, that leaves 178.
        const int room = m_side->width() - m_scroll->verticalScrollBar()->sizeHint().width()
                         - (hints->sizeHint().width() - widest) - 2;
        const QString dot = QStringLiteral(" · ");
        QStringList out;
        for (QString line : m_hints.split(QLatin1Char('\n'))) {
            while (fm.horizontalAdvance(line) > room) {
                // Starts at the last separator and steps left until the part before it fits. If
                // none is found the line stays too long and the loop ends, so it cannot run
                // forever.
                qsizetype at = line.lastIndexOf(dot);
                while (at > 0 && fm.horizontalAdvance(line.left(at)) > room) at = line.lastIndexOf(dot, at - 1);
                if (at <= 0) break;
                out << line.left(at).trimmed();
                // What follows the separator goes through the loop again and may break once more.
                // Trimming removes the extra blanks left where a separator was written with two on
                // each side.
                line = line.mid(at + dot.size()).trimmed();
            }
            out << line;
        }
        return out.join(QLatin1Char('\n'));
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // Each change of the sidebar's size decides the division anew. Changes in the categories
        // arrive by the on_change callback instead.
        if (o == m_side && e->type() == QEvent::Resize) fit();
        return QObject::eventFilter(o, e);
    }

private:
    QFrame *m_side;
    QScrollArea *m_scroll;
    CategoryList *m_cats;
    QWidget *m_last;
    QList<QWidget *> m_bottom;  // the theme switch and the key hints
    QString m_hints;
    // Starts as true because _build_sidebar puts the bottom widgets into the outer layout; the two
    // must agree, or the first fit() would take them from the wrong one.
    bool m_pinned = true;
};

}  // namespace

QLabel *MainWindow::_side_heading(const SideColumn &c, const QString &text)
{
    auto *l = new QLabel(text.toUpper(), c.inner);
    l->setObjectName("SideSection");
    c.col->addWidget(l);
    return l;
}

QPushButton *MainWindow::_side_button(const SideColumn &c, const QString &text, const QString &tile, bool nav)
{
    auto *b = new QPushButton(QStringLiteral("  ") + text, c.inner);
    b->setObjectName(nav ? "NavBtn" : "SideBtn");
    b->setCursor(Qt::PointingHandCursor);
    // Navigation entries can be checked and share m_navGroup, so one of them marks the current
    // page. The others are plain buttons that start an action.
    if (nav) {
        b->setCheckable(true);
        m_navGroup->add(b);
    }
    // Only noted here: _apply_nav_icons draws the icons, once after the sidebar is built and again
    // after each theme change.
    if (!tile.isEmpty()) m_tiled.append({b, tile});
    c.col->addWidget(b);
    return b;
}

QWidget *MainWindow::_build_brand(QWidget *parent)
{
    auto *brand = new QWidget(parent);
    auto *bl = new QVBoxLayout(brand);
    bl->setContentsMargins(18, 0, 18, 12);
    bl->setSpacing(2);
    auto *brow = new QHBoxLayout;
    brow->setSpacing(8);
    auto *mark = new icons::TileLabel("brand", 26, brand);
    mark->setObjectName("BrandMark");
    auto *btitle = new QLabel("Quenlay", brand);
    btitle->setObjectName("BrandTitle");
    brow->addWidget(mark);
    brow->addWidget(btitle);
    brow->addStretch(1);
    bl->addLayout(brow);
    auto *bsub = new QLabel(QStringLiteral("프리랜서 의뢰·일정·할 일"), brand);
    bsub->setObjectName("BrandSub");
    bl->addWidget(bsub);

    return brand;
}

void MainWindow::_build_menu_section(const SideColumn &c)
{
    _side_heading(c, QStringLiteral("메뉴"));
    // The keys of m_nav are the names _sync_nav looks up for a page, so a changed key must be
    // changed there too.
    m_nav["dash"] = _side_button(c, QStringLiteral("대시보드"), "dash", true);
    connect(m_nav["dash"], &QPushButton::clicked, this, &MainWindow::show_dashboard);
    m_nav["sched"] = _side_button(c, QStringLiteral("일정"), "sched", true);
    connect(m_nav["sched"], &QPushButton::clicked, this, &MainWindow::show_schedule);
    m_nav["work"] = _side_button(c, QStringLiteral("작업"), "work", true);
    connect(m_nav["work"], &QPushButton::clicked, this, &MainWindow::show_work);
    m_nav["records"] = _side_button(c, QStringLiteral("전체 기록"), "records", true);
    // No category means all records.
    connect(m_nav["records"], &QPushButton::clicked, this, [this] { show_category(std::nullopt); });
}

void MainWindow::_build_category_section(const SideColumn &c)
{
    m_categoryHeading = _side_heading(c, QStringLiteral("분류"));
    auto *cats = new CategoryList(c.inner);
    m_categoryList = cats;
    cats->setObjectName("SideCategories");
    auto *catBox = new QWidget(cats->viewport());
    catBox->setObjectName("SideCategoryBox");
    m_categoryBox = new QVBoxLayout(catBox);
    // Zero margins and spacing are needed by CategoryList::row(), which divides the whole height
    // by the number of buttons.
    m_categoryBox->setContentsMargins(0, 0, 0, 0);
    m_categoryBox->setSpacing(0);
    cats->setWidget(catBox);
    c.col->addWidget(cats);
}

void MainWindow::_build_world_section(const SideColumn &c)
{
    _side_heading(c, QStringLiteral("세계모델"));
    const QList<std::tuple<QString, QString, QString, QString>> toggles = {
        {"item", QStringLiteral("아이템"), "I", QStringLiteral("아이템 창 열기/닫기 (I)")},
        {"skill", QStringLiteral("스킬"), "K", QStringLiteral("스킬 창 열기/닫기 (K)")},
        {"quest", QStringLiteral("퀘스트"), "Q", QStringLiteral("퀘스트 창 열기/닫기 (Q)")},
    };
    for (const auto &[name, text, key, tip] : toggles) {
        QPushButton *b = _side_button(c, text, name, false);
        b->setToolTip(tip);
        auto *kl = new QLabel(key, b);
        kl->setObjectName("SideKey");
        // The letter lies on top of the button. Without this attribute it would take the clicks
        // made on it.
        kl->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *kr = new QHBoxLayout(b);
        kr->setContentsMargins(0, 0, 22, 0);
        kr->addStretch(1);
        kr->addWidget(kl, 0, Qt::AlignVCenter);
        // _build_sidebar later takes the "quest" button from this map as the last widget that has
        // to stay visible.
        m_panelToggles[name] = b;
        // The lambda needs a name of its own, since the list it comes from ends with this method.
        const QString n = name;
        connect(b, &QPushButton::clicked, this, [this, n] { m_wm->toggle(n); });
    }
}

void MainWindow::_build_admin_section(const SideColumn &c)
{
    _side_heading(c, QStringLiteral("관리"));
    m_nav["store"] = _side_button(c, QStringLiteral("상점"), "store", true);
    m_nav["store"]->setToolTip(QStringLiteral("AI 크레딧 충전 · 사용 내역"));
    connect(m_nav["store"], &QPushButton::clicked, this, &MainWindow::show_store);
    connect(_side_button(c, QStringLiteral("분류 관리"), "category", false), &QPushButton::clicked, this,
            &MainWindow::manage_templates);
    connect(_side_button(c, QStringLiteral("AI 설정"), "ai", false), &QPushButton::clicked, this,
            &MainWindow::open_ai_settings);
    connect(_side_button(c, QStringLiteral("목록 CSV 내보내기"), "export", false), &QPushButton::clicked, this,
            &MainWindow::export_csv);
    QPushButton *folder = _side_button(c, QStringLiteral("데이터 폴더 열기"), "folder", false);
    // Worked out once from the database path: for "/a/b/x.db" it is "/a/b". The tool tip and the
    // click use the same folder.
    const QString dataFolder = QFileInfo(m_dbPath).absolutePath();
    folder->setToolTip(QStringLiteral("DB·설정 파일이 있는 폴더 (백업할 때 이 폴더를 복사하세요)\n") + dataFolder);
    connect(folder, &QPushButton::clicked, this,
            [dataFolder] { open_local(dataFolder); });
    QPushButton *about = _side_button(c, QStringLiteral("정보 · 백업"), "about", false);
    about->setToolTip(QStringLiteral("버전 · 이용약관 · 오픈소스 고지 · 지원 연락처 · 백업에서 복원 (F1)"));
    connect(about, &QPushButton::clicked, this, &MainWindow::show_about);
}

// The theme switch, kept below the scrolling part with the key hints while there is room.
QWidget *MainWindow::_build_theme_switch(QWidget *side)
{
    auto *sw = new QFrame(side);
    sw->setObjectName("ThemeSwitch");
    auto *swl = new QHBoxLayout(sw);
    swl->setContentsMargins(3, 3, 3, 3);
    swl->setSpacing(0);
    m_themeGroup = new QButtonGroup(this);
    m_themeGroup->setExclusive(true);
    QString mode = m_settings.get_str(settings_key::theme);
    // With nothing stored the system mode counts as chosen, as it does in _on_system_scheme.
    if (mode.isEmpty()) mode = "system";
    const QList<QPair<QString, QString>> modes = {{"system", QStringLiteral("🖥 시스템")},
                                                  {"light", QStringLiteral("☀ 라이트")},
                                                  {"dark", QStringLiteral("🌙 다크")}};
    for (const auto &[m, text] : modes) {
        auto *b = new QPushButton(text, sw);
        b->setObjectName("ThemeBtn");
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setChecked(m == mode);
        m_themeGroup->addButton(b);
        swl->addWidget(b);
        m_themeButtons[m] = b;
        const QString mm = m;
        connect(b, &QPushButton::clicked, this, [this, mm] { set_theme(mm); });
    }
    auto *swWrap = new QWidget(side);
    auto *swWrapL = new QVBoxLayout(swWrap);
    // The switch's own style margin insets it; the wrapper adds little, so that the
    // switch also fits the scrolling column beside its scroll bar.
    swWrapL->setContentsMargins(10, 8, 10, 8);
    swWrapL->addWidget(sw);

    return swWrap;
}

QWidget *MainWindow::_build_sidebar(QWidget *parent)
{
    auto *side = new QFrame(parent);
    side->setObjectName("Sidebar");
    // The width is fixed, so only the height is left for SideFit to manage; its line breaking for
    // the key hints starts from this width.
    side->setFixedWidth(230);
    auto *outer = new QVBoxLayout(side);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scroll = new QScrollArea(side);
    scroll->setObjectName("SideScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to its buttons, which it scrolls into view
    outer->addWidget(scroll, 1);
    auto *inner = new QWidget(scroll->viewport());
    inner->setObjectName("SideInner");
    scroll->setWidget(inner);
    auto *col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 20, 0, 0);
    col->setSpacing(0);

    col->addWidget(_build_brand(inner));
    // Must exist before the sections are built, because _side_button adds the navigation entries
    // to it.
    m_navGroup = new ExclusiveButtons(this);
    const SideColumn c{inner, col};
    _build_menu_section(c);
    _build_category_section(c);
    _build_world_section(c);
    _build_admin_section(c);
    col->addStretch(1);

    QWidget *swWrap = _build_theme_switch(side);
    outer->addWidget(swWrap);
    auto *footer = new QLabel(QStringLiteral("I 아이템 · K 스킬 · Q 퀘스트 · Esc 닫기\n"
                                             "Ctrl+N 새 기록  ·  Ctrl+S 저장\n"
                                             "Ctrl+F 검색  ·  Ctrl+P 인쇄\n"
                                             "N 새 일정 (일정 탭)"),
                              side);
    footer->setObjectName("SideFooter");
    outer->addWidget(footer);
    // The cast holds because _build_category_section has just stored a CategoryList there. SideFit
    // is a child of the sidebar and is deleted with it.
    new SideFit(side, scroll, static_cast<CategoryList *>(m_categoryList), m_panelToggles["quest"], {swWrap, footer});

    // Called last, when the sections have all entered their buttons in m_tiled.
    _apply_nav_icons();
    return side;
}

void MainWindow::_apply_nav_icons()
{
    for (const auto &[b, key] : m_tiled) {
        if (!b) continue;
        b->setIcon(icons::tile_icon(key, 22));
        b->setIconSize(QSize(22, 22));
    }
}

QIcon MainWindow::_dot_icon(const QString &color)
{
    // A 10 px circle with a 1 px clear border on each side, which leaves room for the smoothed
    // edge.
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(color));
    p.drawEllipse(QRectF(1, 1, 10, 10));
    return QIcon(pm);
}

void MainWindow::_reload_templates()
{
    m_templates = m_db.templates();
    // A records page built later gets the same list from _rec(), so here only an existing one
    // needs telling.
    if (m_records) m_records->set_templates(m_templates);
    const QList<QVariantMap> &templates = m_templates;
    for (QPushButton *b : std::as_const(m_categoryButtons)) {
        m_navGroup->remove(b);
        b->hide();
        // Deleted later, not at once, since a reload may be running inside a signal of one of
        // these buttons. Hiding them takes them off the screen and out of the layout's count right
        // away.
        b->deleteLater();
    }
    m_categoryButtons.clear();
    for (const auto &t : templates) {
        const qint64 tid = t.value("id").toLongLong();
        // A long name is elided to the sidebar's width, the whole name in the tool tip.
        auto *b = new Elided<QPushButton>(QStringLiteral("   ") + t.value("name").toString());
        b->setObjectName("NavBtn");
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        m_navGroup->add(b);
        m_categoryBox->addWidget(b);
        // The dot stands where the other entries' 22 px tiles stand, in their room less
        // the third blank of a category's text, so that the names start with theirs.
        b->ensurePolished();  // measured in the sidebar's font
        const int room = 22 - b->fontMetrics().horizontalAdvance(QLatin1Char(' '));
        QPixmap tile(room, 22);
        tile.fill(Qt::transparent);
        {
            QPainter p(&tile);
            // The dot is 12 px wide, and room - 12 keeps it inside the tile. With a blank of 4 px
            // the room is 18 and the dot stands at 5; with one of 6 px the room is 16 and it moves
            // to 4.
            p.drawPixmap(std::min(5, room - 12), 5,
                         _dot_icon(defaults::category_color(t.value("color").toString())).pixmap(12, 12));
        }
        b->setIconSize(QSize(room, 22));
        b->setIcon(QIcon(tile));
        m_categoryButtons.insert(tid, b);
        connect(b, &QPushButton::clicked, this, [this, tid] { show_category(tid); });
    }
    // Made after the rest of the sidebar, they would come last by Tab: they go where
    // they stand, after "전체 기록".
    QWidget *prev = m_nav["records"];
    for (const auto &t : templates)
        if (QPushButton *b = m_categoryButtons.value(t.value("id").toLongLong())) {
            QWidget::setTabOrder(prev, b);
            prev = b;
        }
    // Without categories the heading goes too. Hidden items count as empty in SideFit, so they
    // claim no height.
    m_categoryHeading->setVisible(!templates.isEmpty());
    m_categoryList->setVisible(!templates.isEmpty());
    m_categoryList->updateGeometry();
}

// ---- header ----

QWidget *MainWindow::_build_header(QWidget *parent)
{
    auto *header = new QFrame(parent);
    header->setObjectName("Header");
    header->setFixedHeight(72);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(28, 10, 28, 10);
    m_pageTile = new icons::TileLabel("dash", 34, header);
    row->addWidget(m_pageTile);
    row->addSpacing(10);
    auto *col = new QVBoxLayout;
    col->setSpacing(0);
    m_pageTitle = new QLabel(header);
    m_pageTitle->setObjectName("PageTitle");
    // Category names and descriptions are shown here, so markup in them must appear as typed text.
    m_pageTitle->setTextFormat(Qt::PlainText);
    m_pageSub = new QLabel(header);
    m_pageSub->setObjectName("PageSub");
    m_pageSub->setTextFormat(Qt::PlainText);
    col->addWidget(m_pageTitle);
    col->addWidget(m_pageSub);
    row->addLayout(col, 1);  // the titles take the free width, so a long subtitle is not cut
    m_searchBox = new QLineEdit(header);
    m_searchBox->setObjectName("SearchBox");
    m_searchBox->setPlaceholderText(QStringLiteral("🔍  제목, 5W2H 내용, 태그 검색…"));
    clear_button::on_text(m_searchBox);
    m_searchBox->setMinimumWidth(320);
    row->addWidget(m_searchBox);
    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    // Each change of the text starts the 250 ms again, so the search runs once after a pause in
    // typing and not for every letter.
    m_searchTimer->setInterval(250);
    connect(m_searchBox, &QLineEdit::textChanged, m_searchTimer, qOverload<>(&QTimer::start));
    connect(m_searchTimer, &QTimer::timeout, this, &MainWindow::_on_search);
    m_newButton = new QPushButton(QStringLiteral("+  새 기록"), header);
    m_newButton->setObjectName("Primary");
    m_newButton->setCursor(Qt::PointingHandCursor);
    // The lambda drops the click's checked flag, so new_record runs with its default arguments.
    connect(m_newButton, &QPushButton::clicked, this, [this] { new_record(); });
    row->addWidget(m_newButton);
    return header;
}

void MainWindow::_header_tools(bool visible)
{
    m_searchBox->setVisible(visible);
    m_newButton->setVisible(visible);
}

void MainWindow::_set_header(const QString &tile, const QString &title, const QString &sub)
{
    m_pageTile->set_section(tile);
    m_pageTitle->setText(title);
    m_pageSub->setText(sub);
}

void MainWindow::_update_header()
{
    m_pageTile->set_section("records");
    // A filter whose category is not in the page's map gets the same heading as no filter at all.
    const std::optional<qint64> tid = _rec()->filter_tid();
    if (tid && _rec()->tmap().contains(*tid)) {
        const QVariantMap t = _rec()->tmap().value(*tid);
        m_pageTitle->setText(t.value("name").toString());
        const QString desc = t.value("description").toString();
        m_pageSub->setText(desc.isEmpty() ? QStringLiteral("분류별 5W2H 기록") : desc);
        _rec()->set_list_title(t.value("name").toString() + QStringLiteral(" 기록"));
    } else {
        m_pageTitle->setText(QStringLiteral("전체 기록"));
        m_pageSub->setText(QStringLiteral("육하원칙(5W2H) 기반 기록 데이터베이스"));
        _rec()->set_list_title(QStringLiteral("전체 기록"));
    }
}

void MainWindow::_sync_nav(bool force)
{
    const int idx = m_pages->currentIndex();
    // With `force` the page map is passed over and the records entries are used directly.
    // Otherwise a page that has its own entry is marked and the method ends there.
    if (!force) {
        const QMap<int, QString> byPage = {
            {PAGE_DASH, "dash"}, {PAGE_WORK, "work"}, {PAGE_SCHEDULE, "sched"}, {PAGE_STORE, "store"}};
        if (byPage.contains(idx)) {
            m_nav[byPage[idx]]->setChecked(true);
            return;
        }
    }
    // A category without a button falls back to the entry for all records, so some entry is always
    // marked.
    const std::optional<qint64> tid = m_records ? m_records->filter_tid() : std::nullopt;
    if (tid && m_categoryButtons.contains(*tid)) m_categoryButtons[*tid]->setChecked(true);
    else m_nav["records"]->setChecked(true);
}

// ---- page switching ----

void MainWindow::show_dashboard()
{
    // The click has already checked the new button. If the user refuses to leave, _sync_nav puts
    // the mark back on the page that is still shown. Unlike the other switches, this one asks
    // whatever the current page is.
    if (!maybe_save()) {
        _sync_nav();
        return;
    }
    _set_header("dash", QStringLiteral("대시보드"), QStringLiteral("재무 현황 · 프로젝트 현황"));
    _header_tools(true);
    m_dashboard->refresh();
    m_pages->setCurrentIndex(PAGE_DASH);
    _sync_nav();
}

void MainWindow::_enter_records(std::optional<qint64> tid)
{
    // The filter comes first because the sidebar mark, the heading and the list all read it.
    // Nothing here asks about unsaved edits: show_category does so before calling.
    _rec()->set_filter_tid(tid);
    _header_tools(true);
    m_pages->setCurrentIndex(PAGE_RECORDS);
    _sync_nav(true);
    _update_header();
    _rec()->refresh_list();
}

void MainWindow::show_category(std::optional<qint64> tid)
{
    // Edits are at stake only when the records page is the one being left or reloaded, so coming
    // from another page asks nothing.
    if (_on_records() && !maybe_save()) {
        _sync_nav();
        return;
    }
    _enter_records(tid);
    _rec()->show_first(tid);
}

void MainWindow::show_work()
{
    if (_on_records() && !maybe_save()) {
        _sync_nav();
        return;
    }
    _set_header("work", QStringLiteral("작업"), QStringLiteral("파일 탐색기 · 문서/코드 편집기 · Claude Code"));
    _header_tools(false);
    // Builds the page if needed before the index is shown; otherwise the user would see the empty
    // slot.
    _work();
    m_pages->setCurrentIndex(PAGE_WORK);
    _sync_nav();
}

void MainWindow::show_schedule()
{
    if (_on_records() && !maybe_save()) {
        _sync_nav();
        return;
    }
    _set_header("sched", QStringLiteral("일정"), QStringLiteral("주 · 월 캘린더 · 오늘과 할 일 · AI 비서"));
    _header_tools(false);
    // The getter builds the view on first use, and it is activated before it is shown.
    _sched()->activate();
    m_pages->setCurrentIndex(PAGE_SCHEDULE);
    _sync_nav();
}

void MainWindow::show_store()
{
    if (_on_records() && !maybe_save()) {
        _sync_nav();
        return;
    }
    _set_header("store", QStringLiteral("상점"), QStringLiteral("AI 크레딧 · 사용 내역"));
    _header_tools(false);
    _store_page();
    m_pages->setCurrentIndex(PAGE_STORE);
    _sync_nav();
    m_store->activate();
}

// Null until store_opened has built the tray keeper.
QSystemTrayIcon *MainWindow::tray() const { return m_trayKeeper ? m_trayKeeper->icon() : nullptr; }

void MainWindow::_build_tray(bool available)
{
    m_trayKeeper = new Tray(*this, m_db, m_settings, available, [this] {
        // Asks the records, work and schedule pages in turn whether closing is all right, and
        // stops at the first refusal. A page that was never built has nothing to lose and is
        // skipped.
        return maybe_save() && (!m_work || m_work->maybe_close()) && (!m_schedule || m_schedule->maybe_close());
    });
}

void MainWindow::quit_app()
{
    // Without a tray keeper the store was never opened, so the application can simply end.
    if (m_trayKeeper) m_trayKeeper->quit_app();
    else QCoreApplication::quit();
}
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_trayKeeper) m_trayKeeper->on_close(event);
    else QMainWindow::closeEvent(event);  // never shown: the store did not open
}
void MainWindow::_check_update() { m_updates->check(); }
void MainWindow::_show_update(const std::optional<QVariantMap> &answer) { m_updates->show_answer(answer); }

void MainWindow::show_from_tray()
{
    // showNormal brings back a hidden or minimised window; raising and activating then put it on
    // top and give it the keyboard.
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::_apply_work_tab()
{
    const bool on = m_settings.get_bool(settings_key::show_work_tab);
    m_nav["work"]->setVisible(on);
    // A hidden tab must not leave its page on screen, so the window changes to the dashboard.
    if (!on && m_pages && m_pages->currentIndex() == PAGE_WORK) show_dashboard();
}

// ---- theme ----

void MainWindow::set_theme(const QString &mode)
{
    try {
        m_settings.set(settings_key::theme, mode.toStdString());
    } catch (const AppError &e) {
        // A setting that cannot be stored is only reported. The theme is still applied below and
        // holds for this run.
        statusBar()->showMessage(e.message(), 5000);
    }
    // Sets the buttons from the mode itself, so they are right even when the call did not come
    // from a click on one of them.
    for (auto it = m_themeButtons.begin(); it != m_themeButtons.end(); ++it) it.value()->setChecked(it.key() == mode);
    theme::apply(*qApp, mode);
}

void MainWindow::_on_system_scheme()
{
    const QString mode = m_settings.get_str(settings_key::theme);
    // A theme the user has fixed as light or dark ignores the system's change.
    if (mode.isEmpty() || mode == "system") theme::apply(*qApp, "system");
}

void MainWindow::_on_theme_changed(const QString &)
{
    // The tiles are drawn as images, so they have to be made again for the new theme.
    _apply_nav_icons();
    if (m_pages->currentIndex() == PAGE_DASH) m_dashboard->refresh();
    _world_changed();
    // Only schedules repaints, for widgets that draw themselves with theme colours.
    for (QWidget *w : findChildren<QWidget *>()) w->update();
}

// ---- search and shortcuts ----

void MainWindow::_on_search()
{
    // A search from another page opens all records, and that refreshes the list with the search
    // text through the page's hook. On the records page the chosen category stays in force.
    if (!_on_records()) show_category(std::nullopt);
    else _rec()->refresh_list();
}

void MainWindow::_shortcut_save()
{
    // The work page can be used directly: its index becomes current only in show_work, which
    // builds it first. The same holds for the schedule in the two methods below.
    if (m_pages->currentIndex() == PAGE_WORK) m_work->editor->save_current();
    else save_record();
}

void MainWindow::_shortcut_new()
{
    if (m_pages->currentIndex() == PAGE_WORK) m_work->editor->new_file();
    else if (m_pages->currentIndex() == PAGE_SCHEDULE) m_schedule->new_event();
    else new_record();
}

void MainWindow::_shortcut_find()
{
    const int idx = m_pages->currentIndex();
    // The schedule has its own search field. The header's box is hidden on the work and store
    // pages, so the shortcut does nothing there.
    if (idx == PAGE_SCHEDULE) m_schedule->focus_search();
    else if (idx == PAGE_DASH || idx == PAGE_RECORDS) {
        m_searchBox->setFocus();
        m_searchBox->selectAll();
    }
}

// ---- key and click filter ----

bool MainWindow::_typing() const { return user_typing(); }

bool MainWindow::eventFilter(QObject *obj, QEvent *ev)
{
    if (ev->type() == QEvent::KeyPress && QApplication::activeWindow() == this) {
        // An open menu or drop-down list is the topmost thing and takes its own keys:
        // Esc closes it before any panel behind it, and letters pick its entries.
        if (QApplication::activePopupWidget()) return false;
        auto *ke = static_cast<QKeyEvent *>(ev);
        if (ke->key() == Qt::Key_Escape) {
            // While the user types, Esc is left to the field. The key is consumed only if a panel
            // was really closed.
            if (!_typing() && m_wm->close_front()) return true;
            return false;
        }
        // The status bar's offer by its key, where no field or editor of its own takes
        // Ctrl+Z (their shortcuts come before this key press).
        if (ke->matches(QKeySequence::Undo) && m_undoButton->isVisible() && !_typing()) {
            m_undoButton->click();
            return true;
        }
        const auto mods = ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // A held key repeats, and each repeat would open and close the panel again.
        if (mods == Qt::NoModifier && !ke->isAutoRepeat() && !_typing()) {
            const int vk = platform::virtual_key(ke);
            QString name = HOTKEYS.value(ke->key());
            if (name.isEmpty()) name = HOTKEYS_VK.value(vk);
            if (!name.isEmpty()) {
                m_wm->toggle(name);
                return true;
            }
            // N alone makes a new event, but only on the schedule page; the virtual-key code
            // covers other input layouts, as for the panel letters.
            if (m_pages->currentIndex() == PAGE_SCHEDULE && (ke->key() == Qt::Key_N || vk == VK_N)) {
                m_schedule->new_event();
                return true;
            }
        }
        return false;
    }
    if (ev->type() == QEvent::MouseButtonPress) {
        if (auto *w = qobject_cast<QWidget *>(obj)) {
            GameWindow *g = WindowManager::window_of(w);
            // A press anywhere inside a panel brings it to the front. The event is not consumed,
            // so the widget under the mouse still gets its click. Panels of another manager are
            // left alone.
            if (g && g->isVisible() && g->manager() == m_wm) m_wm->front(g);
        }
    }
    return QMainWindow::eventFilter(obj, ev);
}

bool MainWindow::_on_records() const { return m_pages->currentIndex() == PAGE_RECORDS; }

void MainWindow::_fill_slot(QWidget *&slot, int index, QWidget *page)
{
    // Inserting before removing keeps the indexes right: a page put at 2 pushes the slot to 3, and
    // taking the slot out moves the later pages back to their places. The reference lets the
    // caller's pointer be cleared.
    m_pages->insertWidget(index, page);
    m_pages->removeWidget(slot);
    slot->deleteLater();
    slot = nullptr;
}

WorkPage *MainWindow::_work()
{
    // Built once, then returned as it is; the other three getters work the same way.
    if (m_work) return m_work;
    m_work = new WorkPage(m_settings, m_pages);
    m_work->claude->agent_resolver = [this](qint64 sid) -> std::optional<QPair<QVariantMap, QString>> {
        // The pane wants the definition as a map, while the flows keep it as JSON; a skill that is
        // no agent gives none in both forms.
        const auto a = m_agents->_resolve_agent(sid);
        if (!a) return std::nullopt;
        return QPair<QVariantMap, QString>(json::to_variant(a->first).toMap(), a->second);
    };
    m_work->claude->item_sink = [this](const QVariantList &items) { return m_agents->_register_items(items); };
    // Runs inside the pane's signal, since the slot reads the agent and skill id from the pane
    // itself instead of getting them as arguments.
    connect(m_work->claude, &ClaudePane::turnFinished, m_agents, &AgentFlows::_on_claude_turn, Qt::DirectConnection);
    _fill_slot(m_workSlot, PAGE_WORK, m_work);
    return m_work;
}

ScheduleView *MainWindow::_sched()
{
    if (m_schedule) return m_schedule;
    m_schedule = new ScheduleView(m_db, m_settings, m_pages);
    m_schedule->on_quests_changed = [this] { _world_changed(); };
    // The reminders belong to the tray keeper, so store_opened must have run before the schedule
    // is first asked for.
    Reminders *reminders = m_trayKeeper->reminders();
    m_schedule->reminder_test = [reminders] { reminders->test(); };
    _fill_slot(m_scheduleSlot, PAGE_SCHEDULE, m_schedule);
    return m_schedule;
}

StorePanel *MainWindow::_store_page()
{
    if (m_store) return m_store;
    m_store = new StorePanel(m_settings, m_pages);
    _fill_slot(m_storeSlot, PAGE_STORE, m_store);
    return m_store;
}

RecordsPage *MainWindow::_rec()
{
    if (m_records) return m_records;
    RecordsPage::Hooks hooks;
    hooks.is_current = [this] { return _on_records(); };
    hooks.enter = [this](std::optional<qint64> tid) { _enter_records(tid); };
    hooks.search_text = [this] { return m_searchBox->text(); };
    hooks.add_sample = [this] { _add_sample(); };
    hooks.world_changed = [this] { _world_changed(); };
    hooks.grant_xp = [this](qint64 sid, qint64 xp) { grant_xp(sid, xp); };
    hooks.convert_to_agent = [this] { m_agents->convert_to_agent(); };
    m_records = new RecordsPage(m_db, m_settings, *this, std::move(hooks), m_pages);
    // The categories may have been read before this page existed; from now on _reload_templates
    // passes on new ones itself.
    m_records->set_templates(m_templates);
    _fill_slot(m_recordsSlot, PAGE_RECORDS, m_records);
    return m_records;
}

// ---- the records page's commands ----

bool MainWindow::maybe_save() { return !m_records || m_records->maybe_save(); }
// These commands build the records page if it is not there yet. maybe_save does not: without a
// page there can be no unsaved edits.
void MainWindow::new_record(std::optional<qint64> tid, bool ask) { _rec()->new_record(tid, ask); }
bool MainWindow::save_record() { return _rec()->save_record(); }
void MainWindow::print_preview() { _rec()->print_preview(); }
void MainWindow::export_csv() { _rec()->export_csv(); }
void MainWindow::export_pdf() { _rec()->export_pdf(); }

// ---- hub ----

void MainWindow::open_record(qint64 rid)
{
    QVariantMap r;
    try {
        r = m_db.record(rid);
    } catch (const std::exception &) {
        return;
    }
    // A record that cannot be read or no longer exists changes nothing: this is settled before
    // filters or page are touched.
    if (r.isEmpty()) return;
    // Asked before the filters and the search text are cleared, so a refusal leaves the page
    // exactly as it was.
    if (_on_records() && !maybe_save()) return;
    _rec()->clear_filters();
    {
        // Without the blocker, clearing the text would start the search timer and refresh the list
        // once more 250 ms later.
        QSignalBlocker b(m_searchBox);
        m_searchBox->clear();
    }
    _rec()->forget_current();
    show_category(std::nullopt);
    // show_category ends by showing the first record of the list, so the wanted one has to be
    // selected and loaded after it.
    _rec()->refresh_list(rid);
    _rec()->_load(rid);
}

void MainWindow::wm_insert(const QVariantMap &payload)
{
    // Entering with the filter already set keeps the user's category; the insertion then goes to
    // the page's form.
    if (!_on_records()) _enter_records(_rec()->filter_tid());
    _rec()->insert_entity(payload);
}

void MainWindow::wm_attach_agent(qint64 skill_id) { m_agents->wm_attach_agent(skill_id); }
void MainWindow::wm_edit_agent(qint64 skill_id) { m_agents->wm_edit_agent(skill_id); }
void MainWindow::wm_install_agent(qint64 skill_id) { m_agents->wm_install_agent(skill_id); }

void MainWindow::wm_drag_hint(const QString &target)
{
    // A hint during a drag must not build the page, so without a visible records page it is
    // ignored.
    if (!_on_records() || !m_records) return;
    m_records->form()->set_drop_hint(target);
}

void MainWindow::grant_xp(qint64 skill_id, qint64 xp)
{
    QVariantMap g;
    try {
        g = m_db.skill_gain(skill_id, xp);
    } catch (const std::exception &e) {
        statusBar()->showMessage(QStringLiteral("경험치를 기록하지 못했습니다: ") + error_text(e), 5000);
        return;
    }
    // An empty answer means there is nothing to report, so neither a message nor a refresh
    // follows.
    if (g.isEmpty()) return;
    const QString name = g.value("name").toString();
    const qint64 oldLevel = g.value("old_level").toLongLong();
    const qint64 level = g.value("level").toLongLong();
    // A rise in level gets the celebration, for example "Lv.2 → Lv.3"; otherwise the status bar
    // shows the points gained and the progress to the next level.
    if (level > oldLevel)
        celebrate(centralWidget(), QStringLiteral("⬆  레벨 업!"),
                  QStringLiteral("📘 %1   Lv.%2 → Lv.%3").arg(name).arg(oldLevel).arg(level));
    else
        statusBar()->showMessage(QStringLiteral("📘 '%1' +%2 EXP  (%3/%4)")
                                     .arg(name)
                                     .arg(xp)
                                     .arg(g.value("exp").toLongLong())
                                     .arg(defaults::EXP_PER_LEVEL),
                                 3500);
    if (GameWindow *s = m_wm->built("skill"); s && s->isVisible()) s->refresh();
}

void MainWindow::offer_undo(const QString &message, std::function<void()> undo, int ms)
{
    // A newer offer replaces the older one, and only the newest may time out the button.
    m_undo = std::move(undo);
    ++m_undoGen;
    m_undoButton->show();
    statusBar()->showMessage(message, ms);
    // Starting a running timer again cancels its old end, so the button gets the full time of the
    // newest offer, the same as the message beside it.
    m_undoTimer->start(ms);
}

void MainWindow::show_status(const QString &message, int ms) { statusBar()->showMessage(message, ms); }
QWidget *MainWindow::celebration_host() { return centralWidget(); }

void MainWindow::_world_changed()
{
    // built() gives null for a panel that has not been opened yet, so a refresh never creates one.
    for (const QString &n : m_wm->names())
        if (GameWindow *g = m_wm->built(n); g && g->isVisible()) g->refresh();
}

void MainWindow::on_finance_changed()
{
    // The cash part is refreshed even while the item panel is hidden. The dashboard is refreshed
    // only when shown, because show_dashboard does it on the way in.
    if (auto *items = qobject_cast<ItemWindow *>(m_wm->built("item"))) items->cash->refresh();
    if (m_pages->currentIndex() == PAGE_DASH) m_dashboard->refresh();
}
