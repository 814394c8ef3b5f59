// The schedule tab's page: layout, refresh, navigation, keys, side panel, tick and
// the bell menu. Event editing lives in schedule_edit.cpp; the side panel's AI
// secretary is a class of its own (SecretaryPanel, secretary.cpp).
#include "ui/schedule/schedule_view.h"
#include <QAbstractButton>
#include "base/platform/autostart.h"
#include "base/core/clock.h"
#include "base/store/db.h"
#include "base/store/db_sums.h"
#include "base/core/errors.h"
#include "base/platform/keys.h"
#include "ui/common/clear_button.h"
#include "ui/common/elided_label.h"
#include "ui/common/prompts.h"
#include "ui/common/run_or_tell.h"
#include "ui/common/shaped_text.h"
#include "ui/schedule/calendar_views.h"
#include "ui/schedule/event_search.h"
#include "base/schedule/reminder_settings.h"
#include "ui/schedule/schedule_overview.h"
#include "ui/schedule/toast.h"
#include "ui/schedule/todo_panel.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "ui/common/typing.h"
#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

using namespace schedule;

namespace {

const QString WEEK_HINT =
    QStringLiteral("빈 칸을 눌러 추가 · 끌어 옮기기 · N 새 일정 · ← → 이전/다음 주 · T 오늘 · M 월 보기");
const QString MONTH_HINT = QStringLiteral("날짜를 누르면 그 주로 이동 · ← → 이전/다음 달 · T 오늘 · W 주 보기");
const QString AI_LONG = QStringLiteral("✨  AI에게 맡기기");
const QString NEW_LONG = QStringLiteral("+  새 일정");

struct TabDef {
    const char *key;
    const char *label;
    int width;
};
const TabDef TABS[] = {{"overview", "개요", 300}, {"todo", "투두리스트", 330}, {"ai", "✨ AI 비서", 380}};

QPushButton *button(const QString &text, const QString &tip, QWidget *parent, const char *name = nullptr)
{
    auto *b = new ShapedButton(text, parent);
    if (name) b->setObjectName(name);
    b->setToolTip(tip);
    b->setAutoDefault(false);
    return b;
}

template <class Label = QLabel> Label *shrinking_hint(QWidget *parent)
{
    auto *l = new Label(QString(), parent);
    l->setObjectName("CardHint");
    l->setMinimumWidth(0);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

}  // namespace

const QHash<int, QString> &ScheduleView::NAV_KEYS()
{
    static const QHash<int, QString> keys{{Qt::Key_Left, "prev"},     {Qt::Key_PageUp, "prev"}, {Qt::Key_Right, "next"},
                                          {Qt::Key_PageDown, "next"}, {Qt::Key_T, "today"},     {Qt::Key_M, "month"},
                                          {Qt::Key_W, "week"}};
    return keys;
}

const QHash<int, QString> &ScheduleView::NAV_VK()
{
    static const QHash<int, QString> keys{{84, "today"}, {77, "month"}, {87, "week"}};
    return keys;
}

ScheduleView::ScheduleView(Database &db, Settings &settings, QWidget *parent)
    : QWidget(parent), m_db(db), m_settings(settings)
{
    setObjectName("ContentArea");
    m_overviewDate = clock_::today();
    _build();
    _set_tab("overview");
    _update_bell();
    qApp->installEventFilter(this);
    // The now-mark and the day's change are followed while the page is shown (showEvent).
    timer.setInterval(30000);
    connect(&timer, &QTimer::timeout, this, &ScheduleView::_tick);
    connect(&theme::notifier(), &theme::Notifier::changed, this, [this] { refresh(); });
    reload();
    QTimer::singleShot(0, this, &ScheduleView::scroll_to_morning);
}

ScheduleView::~ScheduleView()
{
    // A field still being edited (a to-do's rename) reports when it loses focus. Let it
    // do so now, while the page is whole, rather than from the children's teardown.
    if (QWidget *f = QApplication::focusWidget(); f && isAncestorOf(f)) f->clearFocus();
    if (todo_panel) todo_panel->disconnect(this);
    if (todo_panel && m_overview) todo_panel->disconnect(m_overview);
    if (todo_panel && !todo_panel->parent()) delete todo_panel;  // its tab was never shown
}

// ---------------------------------------------------------------- building

void ScheduleView::_build()
{
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(16, 12, 16, 12);
    lay->setSpacing(10);
    lay->addWidget(_build_bar());
    auto *body = new QHBoxLayout;
    body->setSpacing(12);
    body->addWidget(_build_calendar(), 1);
    body->addWidget(_build_aside());
    lay->addLayout(body, 1);

    // The search's popup and the toast float above the body.
    m_search = new EventSearch(*this, search);
    toast = new Toast(this);
}

QWidget *ScheduleView::_build_bar()
{
    auto *bar = new QWidget(this);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);

    auto *prev = button(QStringLiteral("‹"), QStringLiteral("이전 (← / PgUp)"), bar, "NavArrow");
    auto *next = button(QStringLiteral("›"), QStringLiteral("다음 (→ / PgDn)"), bar, "NavArrow");
    prev->setFixedWidth(36);
    next->setFixedWidth(36);
    auto *today = button(QStringLiteral("오늘"), QStringLiteral("오늘로 이동 (T)"), bar);
    connect(prev, &QPushButton::clicked, this, [this] { step(-1); });
    connect(next, &QPushButton::clicked, this, [this] { step(1); });
    connect(today, &QPushButton::clicked, this, &ScheduleView::go_today);
    h->addWidget(prev);
    h->addWidget(next);
    h->addWidget(today);
    h->addSpacing(8);
    m_title = new QLabel(bar);
    m_title->setObjectName("SchedTitle");
    m_title->setMinimumWidth(110);
    h->addWidget(m_title);
    h->addStretch(1);

    m_monthBtn = button(QStringLiteral("월"), QStringLiteral("월 보기 (M)"), bar, "SegBtn");
    m_monthBtn->setProperty("seg", "first");
    m_weekBtn = button(QStringLiteral("주"), QStringLiteral("주 보기 (W)"), bar, "SegBtn");
    m_weekBtn->setProperty("seg", "last");
    auto *views = new QButtonGroup(bar);
    views->setExclusive(true);
    for (QPushButton *b : {m_monthBtn, m_weekBtn}) {
        b->setCheckable(true);
        views->addButton(b);
        h->addWidget(b);
    }
    h->setSpacing(6);
    connect(m_monthBtn, &QPushButton::clicked, this, [this] { set_view("month"); });
    connect(m_weekBtn, &QPushButton::clicked, this, [this] { set_view("week"); });

    h->addSpacing(6);
    search = new ShapedLineEdit(bar);
    search->setObjectName("SchedSearch");
    search->setPlaceholderText(QStringLiteral("🔍  일정 검색"));
    clear_button::on_text(search);
    search->setMinimumWidth(120);
    search->setMaximumWidth(240);
    search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    search->setToolTip(QStringLiteral("일정 검색 (Ctrl+F) · ↑↓ 결과 고르기 · Enter 열기 · Esc 지우기"));
    search->installEventFilter(this);
    h->addWidget(search, 1);

    m_aiBtn = button(AI_LONG, QStringLiteral("AI 비서에게 일정 정리 맡기기"), bar);
    connect(m_aiBtn, &QPushButton::clicked, this, [this] { _set_tab("ai"); });
    h->addWidget(m_aiBtn);
    m_bell = button(QStringLiteral("🔔"), QString(), bar);
    m_bell->setFixedWidth(40);
    connect(m_bell, &QPushButton::clicked, this, [this] {
        QMenu *menu = _bell_menu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_bell->mapToGlobal(m_bell->rect().bottomLeft()));
    });
    h->addWidget(m_bell);
    m_panelBtn = button(QStringLiteral("패널"),
                        QStringLiteral("오른쪽 패널(개요 · AI 비서) 접기/펴기\n창이 좁으면 자동으로 접힙니다"), bar);
    m_panelBtn->setCheckable(true);
    m_panelBtn->setChecked(true);
    connect(m_panelBtn, &QPushButton::clicked, this, [this](bool on) {
        m_asideWish = on;
        m_aside->setVisible(on);
        m_panelBtn->setChecked(!m_aside->isHidden());
        _catch_up_intro();
    });
    h->addWidget(m_panelBtn);
    m_newBtn = button(NEW_LONG, QStringLiteral("새 일정 (N)"), bar, "Primary");
    connect(m_newBtn, &QPushButton::clicked, this, &ScheduleView::new_event);
    h->addWidget(m_newBtn);
    return bar;
}

QWidget *ScheduleView::_build_calendar()
{
    auto *panel = new QFrame(this);
    panel->setObjectName("Panel");
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(1, 1, 1, 1);
    v->setSpacing(0);

    m_calStack = new QStackedWidget(panel);
    auto *week = new QWidget(m_calStack);
    auto *wv = new QVBoxLayout(week);
    wv->setContentsMargins(0, 0, 0, 0);
    wv->setSpacing(0);
    m_scroll = new QScrollArea(week);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_header = new AllDayHeader(*this, m_scroll, week);
    m_header->setFixedHeight(70);
    m_grid = new TimeGrid(*this);
    m_scroll->setWidget(m_grid);
    wv->addWidget(m_header);
    wv->addWidget(m_scroll, 1);
    m_month = new MonthView(*this, m_calStack);
    m_calStack->addWidget(week);
    m_calStack->addWidget(m_month);
    v->addWidget(m_calStack, 1);

    auto *foot = new QFrame(panel);
    foot->setObjectName("SchedFoot");
    auto *fh = new QHBoxLayout(foot);
    fh->setContentsMargins(14, 6, 14, 6);
    // Cut short with "…" rather than through a letter when the panel is narrow.
    m_hint = shrinking_hint<ElidedLabel>(foot);
    m_legend = shrinking_hint(foot);
    m_legend->setTextFormat(Qt::RichText);
    m_legend->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fh->addWidget(m_hint, 1);
    fh->addWidget(m_legend, 1);
    v->addWidget(foot);
    return panel;
}

QWidget *ScheduleView::_build_aside()
{
    m_aside = new QFrame(this);
    m_aside->setObjectName("Panel");
    auto *v = new QVBoxLayout(m_aside);
    v->setContentsMargins(1, 1, 1, 1);
    v->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    m_tabs = new QButtonGroup(m_aside);
    m_tabs->setExclusive(true);
    for (const TabDef &t : TABS) {
        auto *b = new ShapedButton(QString::fromUtf8(t.label), m_aside);
        b->setObjectName("AsideTab");
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setProperty("tab", t.key);
        // Equal widths while each label fits; a longer one ("투두리스트  (12)") takes
        // its own width and the others share the rest.
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_tabs->addButton(b);
        row->addWidget(b, 1);
        connect(b, &QPushButton::clicked, this, [this, key = QString(t.key)] { _set_tab(key); });
    }
    v->addLayout(row);
    auto *line = new QFrame(m_aside);
    line->setObjectName("Divider");
    line->setFixedHeight(1);
    v->addWidget(line);

    // The overview, the to-do list and the AI secretary take these places.
    m_asideStack = new QStackedWidget(m_aside);
    m_overview = new ScheduleOverview(*this, m_asideStack);
    // The to-do tab is whole from the start (its list, its counts, its add line), but
    // joins the panel only when it is first shown: until then it is neither styled nor
    // laid out with the page.
    todo_panel = new TodoPanel(*this);
    connect(todo_panel, &TodoPanel::changed, m_overview, &ScheduleOverview::todo_update);
    m_asideStack->addWidget(m_overview);
    v->addWidget(m_asideStack, 1);
    return m_aside;
}

SecretaryPanel *ScheduleView::secretary() const
{
    if (!m_secretary) {
        // Made in place, third in the stack as its tab is; it shows the chat and
        // counts what it reads at once. A chat already in the model stays: the tab
        // starts one only where there is none.
        auto *self = const_cast<ScheduleView *>(this);
        self->_place_todo();
        const QVariantList chat = m_model.msgs;
        m_secretary = new SecretaryPanel(*self, m_asideStack);
        if (!chat.isEmpty()) self->m_model.msgs = chat;
        m_asideStack->insertWidget(2, m_secretary);
        m_secretary->_render_ai();
    }
    return m_secretary;
}

void ScheduleView::_place_todo()
{
    if (m_asideStack->indexOf(todo_panel) < 0) m_asideStack->insertWidget(1, todo_panel);
}

void ScheduleView::_catch_up_intro()
{
    if (m_secretary && m_secretary->intro_stale()) m_secretary->_update_intro();
}

void ScheduleView::_render_ai()
{
    // Without the tab there is no chat to show, and its label stands as it was made.
    if (m_secretary || !m_model.msgs.isEmpty()) secretary()->_render_ai();
}

QPushButton *ScheduleView::tab_button(const QString &key) const
{
    for (QAbstractButton *b : m_tabs->buttons()) {
        if (b->property("tab").toString() == key) return static_cast<QPushButton *>(b);
    }
    return nullptr;
}

// ---------------------------------------------------------------- refresh

void ScheduleView::activate()
{
    // Shown again: what changed in the store since the last read appears. The events
    // are read again only when the store says they changed, which keeps a large
    // schedule quick to open; the to-dos likewise when the store's change count moved.
    if (m_db.ev_version() != m_readVersion) {
        reload();
        return;
    }
    const quint64 changes = store::change_count(m_db);
    Entries todos = changes == m_todoChanges ? m_model.todos : m_db.todo_list();
    m_todoChanges = changes;
    if (todos == m_model.todos && m_overviewDate == clock_::today() && _shows_current()) {
        // Nothing the calendar draws has moved since it was last drawn (the first open
        // right after the page was built, or a visit without a change). Only the clock
        // and the quests of other pages can have: today's list greys what has ended (the
        // widgets stay) and the secretary's note counts the open quests (in SQL, after a
        // change only).
        m_overview->catch_up();
        if (m_secretary) m_secretary->_render_note();
        return;
    }
    m_model.todos = std::move(todos);
    refresh();
}

bool ScheduleView::_shows_current() const
{
    return m_refreshes > 0 && m_shownAnchor == m_model.anchor && m_shownView == m_model.view;
}

void ScheduleView::reload()
{
    _read_events(true);
    m_model.todos = m_db.todo_list();
    m_todoChanges = store::change_count(m_db);
    refresh();
}

QList<QPair<QDate, QDate>> ScheduleView::_spans() const
{
    QList<QPair<QDate, QDate>> out{month_span(m_model.anchor)};
    const auto today = month_span(clock_::today());
    if (today != out.first()) out << today;
    return out;
}

void ScheduleView::_read_events(bool always)
{
    const QList<QPair<QDate, QDate>> spans = _spans();
    const quint64 version = m_db.ev_version();
    if (!always && version == m_readVersion && spans == m_readSpans) return;
    // What did not change since the last read stays the same maps, so that neither the
    // read nor the model's parsed rules are made again for it. Only the events the
    // shown days can need are read: a large store costs what the month holds.
    m_readRows = m_db.ev_shown(spans, m_readRows, m_readVersion);
    m_readVersion = version;
    m_readSpans = spans;
    m_model.events = m_readRows;
}

QListWidget *ScheduleView::search_pop() const { return m_search->popup(); }

const EventRows &ScheduleView::all_events() const
{
    const quint64 version = m_db.ev_version();
    if (version != m_allVersion) {
        m_allRows = m_db.ev_rows(m_allRows, m_allVersion);
        m_allVersion = version;
    }
    return m_allRows;
}

ScheduleModel ScheduleView::full_model() const
{
    // The holiday-kind events are read with the shown ones, so the days off stay.
    ScheduleModel m = m_model;
    const EventRows &rows = all_events();
    if (m_allMapsVersion != m_allVersion) {
        m_allMaps = event_maps(rows);
        m_allMapsVersion = m_allVersion;
    }
    m.events = m_allMaps;
    return m;
}

Entries ScheduleView::_on_day(const QDate &day, bool real_only) const
{
    for (const auto &[from, to] : m_readSpans)
        if (from <= day && day <= to) return m_model._on(day, real_only);
    if (!day.isValid()) return {};
    ScheduleModel other = m_model;
    other.anchor = day;
    other.drag.reset();
    try {
        other.events = m_db.ev_shown({month_span(day)});
    } catch (const std::exception &) {
        return {};  // a hint only (the conflicts of a day): none rather than a box over the dialog
    }
    other.refresh_model();
    return other._on(day, real_only);
}

QString ScheduleView::_title_text() const
{
    const QDate a = m_model.anchor;
    if (m_model.view == u"month") return QStringLiteral("%1년 %2월").arg(a.year()).arg(a.month());
    const QDate first = m_model.days.first(), last = m_model.days.last();
    const QString dash = QStringLiteral(" – ");
    if (first.year() == last.year() && first.month() == last.month())
        return QStringLiteral("%1년 %2월 %3일").arg(first.year()).arg(first.month()).arg(first.day()) + dash
               + QStringLiteral("%1일").arg(last.day());
    return QStringLiteral("%1월 %2일").arg(first.month()).arg(first.day()) + dash
           + QStringLiteral("%1월 %2일").arg(last.month()).arg(last.day());
}

void ScheduleView::refresh()
{
    try {
        _read_events(false);
    } catch (const std::exception &) {
        // The model keeps what it read before; the next refresh reads again.
        tell_failure(this, QStringLiteral("일정"), QStringLiteral("일정을 읽지 못했습니다."));
    }
    ++m_refreshes;
    m_shownAnchor = m_model.anchor;
    m_shownView = m_model.view;
    m_model.refresh_model();
    refresh_calendar_only();
    m_month->update();

    const bool week = m_model.view != u"month";
    m_hint->set_full_text(week ? WEEK_HINT : MONTH_HINT);
    m_overviewDate = clock_::today();

    const QString gap = QStringLiteral(" &nbsp; ");
    auto dot = [](const QString &token, const QString &label) {
        return QStringLiteral("<span style=\"color:%1\">●</span>%2").arg(theme::c(token).name(), label);
    };
    m_legend->setText(dot("accent", QStringLiteral(" 업무")) + gap + dot("hue_sched", QStringLiteral(" 개인")) + gap
                      + dot("text_3", QStringLiteral(" 공휴일")));

    // The AI secretary's chat renders here too.
    m_overview->render();
    // The to-dos read at the store's present change count are the tab's too.
    todo_panel->refresh_if_changed(store::change_count(m_db) == m_todoChanges ? &m_model.todos : nullptr);
    _todo_label();
}

void ScheduleView::_todo_label()
{
    qsizetype open = 0;
    for (const QVariantMap &t : m_model.todos) open += t.value(u"done"_s).toBool() ? 0 : 1;
    tab_button("todo")->setText(open ? QStringLiteral("투두리스트  (%1)").arg(open) : QStringLiteral("투두리스트"));
    _render_ai();
}

void ScheduleView::refresh_calendar_only()
{
    const bool week = m_model.view != u"month";
    m_calStack->setCurrentIndex(week ? 0 : 1);
    (week ? m_weekBtn : m_monthBtn)->setChecked(true);
    m_title->setText(_title_text());

    qsizetype most = 0;
    for (const QDate &d : m_model.days) most = std::max(most, m_model.allday_of(d).size());
    // Grows with the entries up to a few rows; beyond them the header scrolls, so the
    // page never asks for more height than a screen has.
    m_header->set_rows(most);
    m_header->update();
    m_grid->update();
}

// ---------------------------------------------------------------- navigation

void ScheduleView::step(int n)
{
    if (m_model.view == u"month") {
        const QDate a = m_model.anchor;
        m_model.anchor = QDate(a.year(), a.month(), 1).addMonths(n);
    } else {
        m_model.anchor = m_model.anchor.addDays(7 * n);
    }
    refresh();
}

void ScheduleView::go_today()
{
    m_model.anchor = clock_::today();
    refresh();
    if (m_model.view != u"month") {
        const double now = now_hours();
        const double h = now < 9 ? 8 : now - 1;
        m_scroll->verticalScrollBar()->setValue(int(TimeGrid::y_of(h)));
    }
}

void ScheduleView::set_view(const QString &v)
{
    m_model.view = v == u"month" ? QStringLiteral("month") : QStringLiteral("week");
    if (!_shows_current()) refresh();
    if (m_model.view == u"week") QTimer::singleShot(0, this, &ScheduleView::scroll_to_morning);
}

void ScheduleView::goto_week(const QDate &d)
{
    m_model.anchor = d;
    set_view("week");
}

void ScheduleView::scroll_to_morning() { m_scroll->verticalScrollBar()->setValue(int(TimeGrid::y_of(8) - 4)); }

void ScheduleView::_set_tab(const QString &key, bool focus_page)
{
    if (m_aside->isHidden()) {
        m_asideWish = true;
        m_aside->show();
        m_panelBtn->setChecked(true);
    }
    for (int i = 0; i < int(std::size(TABS)); ++i) {
        if (key != QLatin1String(TABS[i].key)) continue;
        if (key == u"todo") _place_todo();
        if (key == u"ai") secretary();
        m_tab = key;
        tab_button(key)->setChecked(true);
        m_asideStack->setCurrentIndex(i);
        m_aside->setFixedWidth(TABS[i].width);
        _catch_up_intro();
        if (key != u"overview" && focus_page) {
            QWidget *page = m_asideStack->widget(i);
            QTimer::singleShot(0, page, [page] {
                if (QWidget *input = page->focusProxy()) input->setFocus();
            });
        }
        return;
    }
}

QString ScheduleView::tooltip(const QVariantMap &e) const
{
    QStringList lines;
    lines << "<b>" + e.value(u"title"_s).toString().toHtmlEscaped() + "</b>";
    lines << when(e).toHtmlEscaped();
    const QString place = e.value(u"place"_s).toString();
    if (!place.isEmpty()) lines << place.toHtmlEscaped();
    if (repeats(e)) lines << QStringLiteral("반복: ") + rep_label(e.value(u"rep"_s).toString()).toHtmlEscaped();
    if (e.contains(u"ghost"_s)) lines << QStringLiteral("<i>AI 제안 — 누르면 AI 비서에서 확인</i>");
    return lines.join("<br>");
}

std::optional<QVariantMap> ScheduleView::_real(const QVariant &eid) const
{
    if (!is_stored_id(eid)) return std::nullopt;
    for (const QVariantMap &e : m_model.events) {
        if (same_id(e.value(u"id"_s), eid)) return e;
    }
    // An event the shown days do not hold (a search hit, a proposal's target).
    QVariantMap row;
    try {
        row = m_db.ev_get(eid.toLongLong());
    } catch (const std::exception &) {
        // unreadable now: as if it were gone, which the callers already expect
    }
    if (row.isEmpty()) return std::nullopt;
    return row;
}

void ScheduleView::focus_search()
{
    search->setFocus(Qt::ShortcutFocusReason);
    search->selectAll();
}

// ---------------------------------------------------------------- events of the page

void ScheduleView::resizeEvent(QResizeEvent *ev)
{
    QWidget::resizeEvent(ev);
    const bool compact = width() < COMPACT_W;
    m_aiBtn->setText(compact ? QStringLiteral("✨") : AI_LONG);
    m_newBtn->setText(compact ? QStringLiteral("+") : NEW_LONG);
    const bool narrow = width() < ASIDE_AUTO_W;
    if (narrow != m_narrow) {
        m_narrow = narrow;
        if (narrow) m_aside->hide();
        else if (m_asideWish) m_aside->show();
        _catch_up_intro();
    }
    m_panelBtn->setChecked(!m_aside->isHidden());
    if (toast->isVisible()) toast->reposition();
    if (m_search->showing()) m_search->place();
}

void ScheduleView::showEvent(QShowEvent *ev)
{
    QWidget::showEvent(ev);
    // A hidden page has nothing to mark: the tick runs while it is shown, and catches up
    // (a new day, the now-mark) as it comes back.
    if (!timer.isActive()) {
        timer.start();
        _tick();
    }
}

void ScheduleView::hideEvent(QHideEvent *ev)
{
    m_search->hide();
    timer.stop();
    QWidget::hideEvent(ev);
}

bool ScheduleView::_typing() const
{
    QWidget *f = QApplication::focusWidget();
    return user_typing() || qobject_cast<QAbstractItemView *>(f) || qobject_cast<QComboBox *>(f);
}

bool ScheduleView::_nav_key(QKeyEvent *ke)
{
    if (!isVisible()) return false;
    // An open menu or pop-up owns its keys (→ opens a submenu there).
    if (QApplication::activePopupWidget()) return false;
    QWidget *active = QApplication::activeWindow();
    if (active && active != window()) return false;
    if (ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier)) return false;
    if (ke->isAutoRepeat() || _typing()) return false;
    // On the focused side tab row the arrows move between its tabs; the focus stays on the row.
    if (auto *tab = qobject_cast<QAbstractButton *>(QApplication::focusWidget()); tab && m_tabs->buttons().contains(tab)) {
        const int step = ke->key() == Qt::Key_Left || ke->key() == Qt::Key_Up     ? -1
                         : ke->key() == Qt::Key_Right || ke->key() == Qt::Key_Down ? 1
                                                                                    : 0;
        if (step) {
            const int n = int(std::size(TABS));
            int at = 0;
            while (at < n && tab->property("tab").toString() != QLatin1String(TABS[at].key)) ++at;
            const QString key = QString::fromLatin1(TABS[((at + step) % n + n) % n].key);
            _set_tab(key, false);
            tab_button(key)->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    QString action = NAV_KEYS().value(ke->key());
    if (action.isEmpty()) action = NAV_VK().value(platform::virtual_key(ke));
    if (action.isEmpty()) return false;
    if (action == u"prev") step(-1);
    else if (action == u"next") step(1);
    else if (action == u"today") go_today();
    else set_view(action);
    return true;
}

bool ScheduleView::eventFilter(QObject *obj, QEvent *ev)
{
    // The search box's own keys belong to the search.
    if (obj == search) return m_search->box_event(ev);
    if (ev->type() == QEvent::MouseButtonPress) m_search->mouse_press(obj);
    if (ev->type() == QEvent::KeyPress) return _nav_key(static_cast<QKeyEvent *>(ev));
    return false;
}

// ---------------------------------------------------------------- tick and bell

void ScheduleView::_tick()
{
    if (clock_::today() != m_overviewDate) {
        refresh();
        return;
    }
    m_grid->update_now_mark();
    m_header->update();
    if (isVisible()) m_overview->catch_up();
}

int ScheduleView::_lead() const { return schedule::remind_lead(m_settings); }

void ScheduleView::_update_bell()
{
    if (m_settings.get_bool(settings_key::remind_enabled)) {
        m_bell->setText(QStringLiteral("🔔"));
        m_bell->setToolTip(QStringLiteral("일정 알림: 시작 %1분 전").arg(_lead()));
    } else {
        m_bell->setText(QStringLiteral("🔕"));
        m_bell->setToolTip(QStringLiteral("일정 알림 꺼짐"));
    }
}

QMenu *ScheduleView::_bell_menu()
{
    auto *menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    auto checkable = [menu](const QString &text, bool on, const QString &tip = {}) {
        QAction *a = menu->addAction(text);
        a->setCheckable(true);
        a->setChecked(on);
        if (!tip.isEmpty()) a->setToolTip(tip);
        return a;
    };
    QAction *enabled = checkable(QStringLiteral("일정 알림 받기"), m_settings.get_bool(settings_key::remind_enabled));
    connect(enabled, &QAction::toggled, this, [this](bool on) {
        _store_setting(settings_key::remind_enabled, on);
        _update_bell();
    });
    QMenu *leads = menu->addMenu(QStringLiteral("미리 알림"));
    auto *group = new QActionGroup(leads);
    const int current = _lead();
    for (int lead : schedule::LEADS) {
        QAction *a = leads->addAction(lead < 60 ? QStringLiteral("%1분 전").arg(lead) : QStringLiteral("1시간 전"));
        a->setCheckable(true);
        a->setChecked(lead == current);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, lead] {
            _store_setting(settings_key::remind_lead, lead);
            _update_bell();
        });
    }
    QAction *sound = checkable(QStringLiteral("효과음"), m_settings.get_bool(settings_key::remind_sound));
    connect(sound, &QAction::toggled, this, [this](bool on) { _store_setting(settings_key::remind_sound, on); });
    QAction *tray =
        checkable(QStringLiteral("창을 닫아도 트레이에서 계속 실행"), m_settings.get_bool(settings_key::close_to_tray),
                  QStringLiteral("끄면 창을 닫을 때 앱이 종료되어 알림을 받을 수 없습니다"));
    connect(tray, &QAction::toggled, this, [this](bool on) { _store_setting(settings_key::close_to_tray, on); });
    QAction *autorun = checkable(QStringLiteral("Windows 시작 시 자동 실행 (트레이로)"), autostart::is_enabled(),
                                 QStringLiteral("PC를 켜면 Quenlay가 창 없이 트레이에서 시작되어 알림을 보냅니다"));
    connect(autorun, &QAction::toggled, this, &ScheduleView::_toggle_autostart);
    menu->addSeparator();
    QAction *test = menu->addAction(QStringLiteral("알림 테스트"));
    connect(test, &QAction::triggered, this, [this] {
        if (!reminder_test) return;
        run_or_tell(this, QStringLiteral("알림 테스트"), QStringLiteral("알림을 보이지 못했습니다."), reminder_test);
    });
    return menu;
}

bool ScheduleView::_store_setting(const QString &key, const ojson &value)
{
    // A menu entry's slot: a failed write is told here and goes no further.
    return run_or_tell(this, QStringLiteral("일정 알림"), QStringLiteral("설정을 저장하지 못했습니다."),
                       [&] { m_settings.set(key, value); });
}

void ScheduleView::_toggle_autostart(bool on)
{
    try {
        autostart::set_enabled(on);
    } catch (const std::exception &e) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("자동 실행"),
                         QStringLiteral("설정하지 못했습니다.\n") + error_text(e));
        return;
    }
    if (on && !m_settings.get_bool(settings_key::close_to_tray) && !_store_setting(settings_key::close_to_tray, true))
        return;
    toast_msg(on ? QStringLiteral("PC를 켜면 Quenlay가 트레이에서 시작됩니다.")
                 : QStringLiteral("자동 실행을 껐습니다."));
}
