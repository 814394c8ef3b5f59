/*
 * Fills the side panel's overview page: a card for the next event, today's events as painted rows,
 * and the first open to-dos above an add line. render() compares what the widgets depend on with
 * what they were last built for, rebuilds them only on a difference, then sets the rows and the
 * card texts, which a build leaves blank. Between renders catch_up() moves the same rows and card
 * along with the clock. The row list answers layout, painting and hit tests from one cached list
 * of row tops, so whatever changes text or font has to drop that cache. Events and to-dos come
 * from the schedule view's model, and edits go back through that view and its to-do panel.
 */
#include "ui/schedule/schedule_overview.h"
#include "base/core/clock.h"
#include "base/store/db.h"
#include "base/schedule/event_model.h"
#include "ui/schedule/schedule_view.h"
#include "ui/schedule/todo_panel.h"
#include "ui/theme/theme.h"
#include "ui/common/elided_label.h"
#include "ui/common/run_or_tell.h"
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

using namespace schedule;

namespace {
constexpr qsizetype SHOWN_TODOS = 5;  // the open to-dos the overview lists; the tab holds all
}  // namespace

ClickFrame::ClickFrame(std::function<void()> on_click, QWidget *parent) : QFrame(parent), m_onClick(std::move(on_click))
{
    setCursor(Qt::PointingHandCursor);
}

void ClickFrame::mouseReleaseEvent(QMouseEvent *ev)
{
    QFrame::mouseReleaseEvent(ev);
    // The widget pressed on keeps the mouse, so the release arrives even when the pointer has left
    // the frame; the rect test lets the user drag off to cancel. An empty callback is allowed.
    if (ev->button() == Qt::LeftButton && rect().contains(ev->position().toPoint()) && m_onClick) m_onClick();
}

// ---------------------------------------------------------------- today's list

namespace {
// A row as the frames of the side panel lay out: a divider line on top, 7 px above and
// below the text, 2 px at the sides, the time in 46 px and the title beside it.
constexpr int ROW_LINE = 1, ROW_PAD_V = 7, ROW_PAD_H = 2, TIME_W = 46, TIME_GAP = 6;
// 2 + 46 + 6 = 54 px from the left edge.
constexpr int TITLE_X = ROW_PAD_H + TIME_W + TIME_GAP;
}  // namespace

bool TodayList::Row::operator==(const Row &o) const
{
    // Cheap fields go first. Two maps that share their data are equal without a look inside, so
    // the deep comparison runs only for entries that were read or built separately.
    return grey == o.grey && time == o.time && title == o.title && (entry.isSharedWith(o.entry) || entry == o.entry);
}

TodayList::TodayList(QWidget *parent) : QWidget(parent)
{
    setObjectName("TodayList");
    // Without tracking, moves arrive only while a button is held and no row would light up under
    // the pointer.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Drops everything derived from the font or the texts. Emptying m_advance makes _tops() sum the
// titles again and reset m_shaped with them; a width of -1 matches no width a layout asks for, so
// both cached layouts are made anew.
void TodayList::_remeasure()
{
    m_advance.clear();
    m_charAdvance.clear();
    for (Layout &l : m_layouts) l.width = -1;
    updateGeometry();
}

void TodayList::set_rows(QList<Row> rows)
{
    if (rows == m_rows) return;
    // Heights depend on the texts alone. When only the greying or the entries' other data moved,
    // the measured tops still hold and a repaint is enough.
    bool sameText = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameText && i < rows.size(); ++i)
        sameText = rows[i].title == m_rows[i].title && rows[i].time == m_rows[i].time;
    m_rows = std::move(rows);
    // The index may now mean another event, so a press begun on the old rows must not open
    // anything on release.
    m_pressed = -1;
    if (m_hover >= m_rows.size()) m_hover = -1;
    if (!sameText) _remeasure();
    update();
}

QFont TodayList::_time_font() const
{
    QFont f = font();
    f.setPointSizeF(8.5);
    return f;
}

namespace {
// Characters that take their own advance side by side whatever stands next to them:
// Latin, Hangul syllables, CJK, their punctuation and full-width forms. Marks, joining
// scripts, conjoining jamo, format characters and surrogates are left to the shaper.
bool stands_alone(char16_t c)
{
    // Control characters, the line break among them, send the title to the shaper.
    if (c < 0x20) return false;
    // U+0300 begins the combining marks, which take no place of their own.
    if (c < 0x300) return true;
    // General punctuation without its zero-width and direction marks, the line and paragraph
    // separators, the embedding controls and the invisible operators from U+2060 on.
    if (c >= 0x2000 && c <= 0x206F) return !(c >= 0x200B && c <= 0x200F) && !(c >= 0x2028 && c <= 0x202E) && c < 0x2060;
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3130 && c <= 0x318F) || (c >= 0x4E00 && c <= 0x9FFF)
           || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xFF01 && c <= 0xFF60);
}
}  // namespace

int TodayList::_summed_advance(const QString &title, const QFontMetrics &fm) const
{
    int sum = 0;
    for (const QChar ch : title) {
        const char16_t c = ch.unicode();
        // One character outside the listed ranges spoils the sum for the whole title; -1 makes
        // _tops() shape it. An empty title sums to 0 and stays on one line.
        if (!stands_alone(c)) return -1;
        auto it = m_charAdvance.constFind(c);
        if (it == m_charAdvance.cend()) it = m_charAdvance.insert(c, fm.horizontalAdvance(ch));
        sum += *it;
    }
    return sum;
}

// Returns the top of each row at width w, plus the total height as a last entry. The reference
// points into one of two cache slots that are overwritten in turn, so use it before asking for
// other widths. Two slots let a layout alternate between two widths without measuring again each
// time.
const QList<int> &TodayList::_tops(int w) const
{
    for (const Layout &l : m_layouts) {
        // The size test rejects a layout made for another number of rows; a change of text at the
        // same number is caught by _remeasure().
        if (l.width == w && l.tops.size() == m_rows.size() + 1) return l.tops;
    }
    const QFontMetrics fm(font());
    // m_advance and m_shaped are refilled together and stay index for index with m_rows.
    if (m_advance.size() != m_rows.size()) {
        // A whole day can hold hundreds of rows, most of them below the panel's fold:
        // each title's width is summed from its characters' (kept per character), and
        // only a title near its place or past it is shaped.
        m_advance.clear();
        m_advance.reserve(m_rows.size());
        for (const Row &r : m_rows) m_advance << _summed_advance(r.title, fm);
        m_shaped = QList<int>(m_rows.size(), UNSHAPED);
    }
    // One line unless the title may be wider than its place; only those are laid out.
    const int titleW = std::max(1, w - TITLE_X - ROW_PAD_H);
    // Kerning and ligatures can make a shaped line narrower than its characters summed,
    // hardly ever wider by more than a character.
    const int sure = titleW - fm.averageCharWidth();
    const int line = std::max(fm.height(), QFontMetrics(_time_font()).height());
    Layout &l = m_layouts[m_nextLayout];
    m_nextLayout = 1 - m_nextLayout;
    l.width = w;
    // One entry more than there are rows, so last() is valid for an empty list too and gives a
    // height of 0.
    l.tops.resize(m_rows.size() + 1);
    int y = 0;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        l.tops[i] = y;
        int h = line;
        if (m_advance[i] < 0 || m_advance[i] > sure) {
            int &shaped = m_shaped[i];
            // The shaped width does not depend on w, so it is kept for later widths. A title with
            // a line break gets -1, as a single-line width says nothing about its height.
            if (shaped == UNSHAPED) shaped = m_rows[i].title.contains(u'\n') ? -1 : fm.horizontalAdvance(m_rows[i].title);
            // The rectangle's huge height leaves the wrapped text unbounded, so the height that
            // comes back is what the text needs at this width.
            if (shaped < 0 || shaped > titleW)
                h = std::max(line,
                             fm.boundingRect(QRect(0, 0, titleW, 1 << 24), Qt::TextWordWrap, m_rows[i].title).height());
        }
        // A one-line row with a 16 px line takes 1 + 14 + 16 = 31 px, which puts the tops at 0,
        // 31, 62 and so on.
        y += ROW_LINE + 2 * ROW_PAD_V + h;
    }
    l.tops[m_rows.size()] = y;
    return l.tops;
}

int TodayList::heightForWidth(int w) const { return _tops(w).last(); }

QSize TodayList::sizeHint() const
{
    // Before a layout gave the list its width it has a widget's first 100 px, at which
    // nearly every title would wrap and be measured line by line for nothing.
    const int w = testAttribute(Qt::WA_Resized) && width() > 0 ? width() : 260;
    return {w, heightForWidth(w)};
}

QSize TodayList::minimumSizeHint() const { return {TITLE_X + 40, 0}; }

QRect TodayList::row_rect(qsizetype i) const
{
    const QList<int> &tops = _tops(width());
    // _set_hover() passes -1 for "no row"; the empty rectangle then repaints nothing.
    if (i < 0 || i >= m_rows.size()) return {};
    return QRect(0, tops[i], width(), tops[i + 1] - tops[i]);
}

qsizetype TodayList::row_at(const QPoint &p) const
{
    const QList<int> &tops = _tops(width());
    if (!rect().contains(p) || m_rows.isEmpty() || p.y() >= tops.last()) return -1;
    // Finds the last top at or above the point. With tops 0, 31, 62, y = 30 gives row 0 and y = 31
    // gives row 1. The check against the last entry above keeps the result below the number of
    // rows.
    return qsizetype(std::upper_bound(tops.cbegin(), tops.cend(), p.y()) - tops.cbegin()) - 1;
}

void TodayList::paintEvent(QPaintEvent *ev)
{
    QPainter p(this);
    const QList<int> &tops = _tops(width());
    const QRect area = ev->rect();
    const QFont timeFont = _time_font();
    const QColor text = theme::c("text"), muted = theme::c("text_3"), divider = theme::c("divider");
    const int line = QFontMetrics(font()).height();
    const int titleW = std::max(1, width() - TITLE_X - ROW_PAD_H);
    // Only the rows in the exposed part: the rest of a long day is never drawn.
    qsizetype i = qsizetype(std::upper_bound(tops.cbegin(), tops.cend(), area.top()) - tops.cbegin()) - 1;
    for (i = std::max<qsizetype>(0, i); i < m_rows.size() && tops[i] <= area.bottom(); ++i) {
        const Row &r = m_rows[i];
        const QRect row(0, tops[i], width(), tops[i + 1] - tops[i]);
        if (i == m_hover) p.fillRect(row, theme::c("surface_3"));
        p.fillRect(QRect(0, row.top(), width(), ROW_LINE), divider);
        const int top = row.top() + ROW_LINE + ROW_PAD_V;
        p.setPen(muted);
        p.setFont(timeFont);
        // Centred on one line of the title's font, so the time stands beside the first line of a
        // wrapped title.
        p.drawText(QRect(ROW_PAD_H, top, TIME_W, line), Qt::AlignLeft | Qt::AlignVCenter, r.time);
        p.setPen(r.grey ? muted : text);
        p.setFont(font());
        // bottom() is the last pixel inside the row, hence the + 1: in a 31 px row at 0, top is 8
        // and the height 30 - 7 - 8 + 1 = 16.
        p.drawText(QRect(TITLE_X, top, titleW, row.bottom() - ROW_PAD_V - top + 1),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, r.title);
    }
}

void TodayList::_set_hover(qsizetype i)
{
    if (i == m_hover) return;
    const qsizetype old = m_hover;
    m_hover = i;
    // Only the row left and the row entered are painted again.
    update(row_rect(old));
    update(row_rect(i));
}

void TodayList::mousePressEvent(QMouseEvent *ev)
{
    m_pressed = ev->button() == Qt::LeftButton ? row_at(ev->position().toPoint()) : -1;
}

void TodayList::mouseReleaseEvent(QMouseEvent *ev)
{
    // Cleared before any return, so one press can open at most one entry.
    const qsizetype pressed = std::exchange(m_pressed, -1);
    if (ev->button() != Qt::LeftButton || pressed < 0 || row_at(ev->position().toPoint()) != pressed) return;
    // A copy: opening the editor may render the overview and replace the rows.
    const QVariantMap entry = m_rows[pressed].entry;
    if (on_open) on_open(entry);
}

void TodayList::mouseMoveEvent(QMouseEvent *ev) { _set_hover(row_at(ev->position().toPoint())); }

void TodayList::leaveEvent(QEvent *ev)
{
    QWidget::leaveEvent(ev);
    _set_hover(-1);
}

void TodayList::changeEvent(QEvent *ev)
{
    QWidget::changeEvent(ev);
    if (ev->type() == QEvent::FontChange || ev->type() == QEvent::StyleChange) _remeasure();
}

// ---------------------------------------------------------------- the overview

ScheduleOverview::ScheduleOverview(ScheduleView &sv, QWidget *parent) : QScrollArea(parent), m_sv(sv)
{
    setObjectName("OverviewPage");
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body = new QWidget;
    m_body->setObjectName("AsideBody");
    m_lay = new QVBoxLayout(m_body);
    m_lay->setContentsMargins(16, 16, 16, 16);
    m_lay->setSpacing(18);
    setWidget(m_body);

    // The list and the input line are made once, as children of the body, and placed in the layout
    // by each _build(). That keeps half-typed text and the measured rows across rebuilds.
    m_today = new TodayList(m_body);
    m_today->on_open = [this](const QVariantMap &entry) { _open(entry); };
    m_today->hide();

    m_input = new QLineEdit(m_body);
    m_input->setObjectName("TodoAdd");
    m_input->setPlaceholderText(QStringLiteral("+ 할 일 추가 (Enter)"));
    connect(m_input, &QLineEdit::returnPressed, this, &ScheduleOverview::_add_todo);
}

QList<QVariantMap> ScheduleOverview::_today() const { return m_sv.model()._on(clock_::today(), true); }

// Empties a layout, nested ones included. takeAt() hands over ownership, so each item is deleted
// here, which for a nested layout deletes the layout itself; spacers need nothing more.
void ScheduleOverview::_clear(QLayout *lay)
{
    while (QLayoutItem *it = lay->takeAt(0)) {
        if (QWidget *w = it->widget()) {
            if (w != m_input && w != m_today) {
                // Deletion waits for the event loop because a rebuild can start from a signal or
                // click of one of these widgets. Hiding them at once keeps them from showing over
                // the new ones until then.
                w->hide();
                w->deleteLater();
            }
        } else if (QLayout *inner = it->layout()) {
            _clear(inner);
        }
        delete it;
    }
}

void ScheduleOverview::_open(const QVariantMap &entry)
{
    // Looks the event up again by id, so the editor gets its present state; if it is gone, nothing
    // opens.
    if (const auto ev = m_sv._real(entry.value(u"id"_s))) m_sv.open_edit(ev, clock_::today());
}

void ScheduleOverview::render()
{
    m_renderQueued = false;
    const QDate today = clock_::today();
    const double now = now_hours();
    const QList<QVariantMap> items = _today();
    const QList<QVariantMap> open = open_todos(m_sv.model().todos);
    // The full count is part of the shape, because a sixth open to-do changes the heading and the
    // remainder line but not the five shown.
    Shape shape{today, items.isEmpty(), open.mid(0, SHOWN_TODOS), open.size()};
    if (!m_shape || *m_shape != shape) {
        _build(shape);
        m_shape = std::move(shape);
    }
    _set_rows(items, now);
    _show_card(items, now);
}

void ScheduleOverview::catch_up()
{
    const double now = now_hours();
    const QList<QVariantMap> items = _today();
    // Until the next end is reached no row can change its grey. With ends at 10.5 and 14, the rows
    // are left alone before 10.5, set then, and left again until 14.
    if (now >= m_greyUntil) _set_rows(items, now);
    _show_card(items, now);
}

void ScheduleOverview::_set_rows(const QList<QVariantMap> &items, double now)
{
    QList<TodayList::Row> rows;
    rows.reserve(items.size());
    // Stays infinite when no timed event is still to end, so catch_up() leaves the rows alone from
    // then on.
    m_greyUntil = std::numeric_limits<double>::infinity();
    for (const QVariantMap &e : items) {
        const bool allDay = e.value(u"all_day"_s).toBool();
        const double end = e.value(u"end"_s).toDouble();
        if (!allDay && end > now) m_greyUntil = std::min(m_greyUntil, end);
        rows << TodayList::Row{e, allDay ? QStringLiteral("종일") : fmt(e.value(u"start"_s).toDouble()),
                               e.value(u"title"_s).toString(), !allDay && end <= now};
    }
    m_today->set_rows(std::move(rows));
    m_today->setVisible(!items.isEmpty());
}

void ScheduleOverview::_show_card(const QList<QVariantMap> &items, double now)
{
    // The labels exist only after the first _build(), and catch_up() may be called before it.
    if (!m_kicker || !m_cardTitle || !m_cardMeta) return;
    // Kept for the card's click, which opens whatever event the card shows at that moment.
    m_next = next_of(items, now);
    const CardText ct = card_text(m_next, now);
    m_kicker->setText(ct.kicker);
    m_cardTitle->setText(ct.title);
    m_cardMeta->setText(ct.meta);
}

void ScheduleOverview::_build(const Shape &shape)
{
    ++m_builds;
    // Must come first: it also takes the list and the input line out of the old layout, so that
    // they can be added to the new one below.
    _clear(m_lay);

    // Next-event card; its texts are set after.
    m_card = new ClickFrame(
        [this] {
            if (m_next) _open(*m_next);
        },
        m_body);
    m_card->setObjectName("NextCard");
    auto *cv = new QVBoxLayout(m_card);
    cv->setContentsMargins(14, 12, 14, 12);
    cv->setSpacing(3);
    m_kicker = plain_label(QString(), "NextKicker", m_card);
    m_cardTitle = plain_label(QString(), "NextTitle", m_card, true);
    m_cardMeta = plain_label(QString(), "CardHint", m_card, true);
    cv->addWidget(m_kicker);
    cv->addWidget(m_cardTitle);
    cv->addWidget(m_cardMeta);
    m_lay->addWidget(m_card);

    // Today; the rows are set after.
    auto *todayBox = new QVBoxLayout;
    todayBox->setSpacing(0);
    todayBox->addWidget(plain_label(QStringLiteral("오늘 · ") + lbl(shape.today), "SchedSection", m_body));
    todayBox->addSpacing(6);
    // This line exists or not from the build on, which is why noEvents belongs to the shape.
    if (shape.noEvents) todayBox->addWidget(plain_label(QStringLiteral("오늘 일정이 없습니다."), "CardHint", m_body));
    todayBox->addWidget(m_today);
    m_lay->addLayout(todayBox);

    // To-dos.
    auto *todoBox = new QVBoxLayout;
    todoBox->setSpacing(0);
    auto *head = new QHBoxLayout;
    const qsizetype remaining = shape.openTodos;
    const QList<QVariantMap> &open = shape.shownTodos;
    head->addWidget(plain_label(QStringLiteral("할 일 · %1개 남음").arg(remaining), "SchedSection", m_body));
    head->addStretch(1);
    auto *all = new QPushButton(QStringLiteral("전체 보기 →"), m_body);
    all->setObjectName("LinkBtn");
    all->setCursor(Qt::PointingHandCursor);
    all->setAutoDefault(false);
    all->setToolTip(QStringLiteral("투두리스트 탭에서 마감일·중요 표시·완료 항목까지 관리"));
    connect(all, &QPushButton::clicked, this, [this] { m_sv._set_tab("todo"); });
    head->addWidget(all);
    todoBox->addLayout(head);
    todoBox->addSpacing(6);
    for (qsizetype i = 0; i < open.size(); ++i) {
        const QVariantMap td = open[i];
        auto *row = new QFrame(m_body);
        row->setObjectName("TodoRow");
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(2, 4, 0, 4);
        const QString star = td.value(u"star"_s).toBool() ? QStringLiteral("★ ") : QString();
        // The user's text shows as typed ("&" included), elided to the panel's width with
        // the whole of it in the tool tip; the to-do tab shows it whole.
        auto *box = new Elided<QCheckBox>(star + td.value(u"text"_s).toString(), row);
        // Captures a copy of the to-do, as the model's list may be replaced before the box is
        // ticked.
        connect(box, &QCheckBox::toggled, this, [this, td](bool on) { m_sv.todo_panel->set_done(td, on); });
        h->addWidget(box, 1);
        const DueLabel dl = due_label(td.value(u"due"_s).toString());
        if (!dl.label.isEmpty()) {
            QLabel *due = plain_label(dl.label, "TodoDueText", row);
            due->setProperty("state", dl.state);
            h->addWidget(due);
        }
        todoBox->addWidget(row);
    }
    // With 8 open and 5 listed, the line tells of 3 more.
    if (remaining > open.size())
        todoBox->addWidget(plain_label(QStringLiteral("…외 %1개").arg(remaining - open.size()), "CardHint", m_body));
    todoBox->addSpacing(8);
    todoBox->addWidget(m_input);
    m_lay->addLayout(todoBox);
    m_lay->addStretch(1);
}

void ScheduleOverview::todo_update()
{
    // The model gets the new to-dos at once, since _todo_label() below counts them there; only the
    // widgets wait.
    m_sv.model().todos = m_sv.db().todo_list();
    // Several changes within one turn of the event loop lead to a single render.
    if (!m_renderQueued) {
        m_renderQueued = true;
        QTimer::singleShot(0, this, [this] {
            if (m_renderQueued) render();
        });
    }
    m_sv._todo_label();
}

void ScheduleOverview::_add_todo()
{
    const QString text = m_input->text().trimmed();
    if (text.isEmpty()) return;
    // On a failed save the method returns before the input is cleared, so the typed text stays for
    // another try.
    if (!run_or_tell(this, QStringLiteral("할 일"), QStringLiteral("할 일을 저장하지 못했습니다."), [&] {
            m_sv.db().todo_save({{"text", text}, {"done", false}, {"due", QString()}, {"star", false}});
        }))
        return;
    m_input->clear();
    m_sv.todo_panel->refresh();
    todo_update();
    QTimer::singleShot(0, m_input, [input = m_input] { input->setFocus(); });
}
