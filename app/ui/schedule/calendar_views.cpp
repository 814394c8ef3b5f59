/*
 * Paints the all-day header, the week's time grid and the month grid, and turns mouse input on
 * them into calls on the ScheduleView. The widgets read days, entries, hover and drag state from
 * that view. While painting they record hit rectangles, and the mouse handlers search those, so a
 * press is answered from the last drawn layout. The header and the time grid draw through a cache
 * keyed by a Look; a new input to their drawing has to join that Look, or the old picture stays.
 */
#include "ui/schedule/calendar_views.h"
#include "ui/common/restyle.h"
#include "base/core/clock.h"
#include "base/schedule/event_model.h"
#include "ui/schedule/schedule_view.h"
#include "base/schedule/view_metrics.h"
#include "ui/theme/theme.h"
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

using namespace Qt::StringLiterals;

using namespace schedule;

namespace schedule {

// A given alpha, from 0 to 1, replaces the one of the theme colour; without it the colour keeps
// its own.
QColor _col(const QString &token, std::optional<double> alpha)
{
    QColor c = theme::c(token);
    if (alpha) c.setAlphaF(float(*alpha));
    return c;
}

// The ground of a painting: whole pixels look the same without antialiasing, which
// fills them at once (antialiased, Qt 6.4 hands a tall fill to its paint threads).
void fill_ground(QPainter &p, const QRect &r, const QColor &c)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, c);
    p.restore();
}

// A translucent fill of a tall column, a band of rows at a time: Qt 6.4 hands a fill of
// more than 96 spans to its paint threads and waits for them. Each band fills the whole
// column clipped to its rows, so that every pixel gets the coverage one fill gives it
// (a column cut into shorter ones would have edges of its own between the bands).
void fill_column(QPainter &p, const QRectF &r, const QColor &c)
{
    constexpr int BAND = 24;  // three spans a row stay under the threads' threshold
    const QRect bounds = r.toAlignedRect();
    // QRect::bottom() is the last row inside, hence the <= here and the + 1 below. A column 60
    // rows tall is filled in bands of 24, 24 and 12.
    for (int y = bounds.top(); y <= bounds.bottom(); y += BAND) {
        p.save();
        // Intersecting keeps a clip the caller has set. The save and restore around each band are
        // needed as well: without them the next band would intersect with this one and nothing
        // would be left to fill.
        p.setClipRect(QRect(bounds.left(), y, bounds.width(), std::min(BAND, bounds.bottom() + 1 - y)),
                      Qt::IntersectClip);
        p.fillRect(r, c);
        p.restore();
    }
}

// Starts from the widget's own font, so the family follows the application; size is in points.
QFont _font(const QWidget *w, double size, bool bold, bool italic)
{
    QFont f = w->font();
    f.setPointSizeF(size);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// The ghosts "add" and "to" take a dashed style whatever their kind. "from" and "del" fall through
// to the style of their kind, and the painting code fades them.
EventStyle _event_style(const QVariantMap &e)
{
    const QString ghost = e.value(u"ghost"_s).toString();
    if (ghost == u"add" || ghost == u"to") return {_col("surface", 0.85), _col("accent_text"), true, _col("text")};
    const QString kind = e.value(u"kind"_s).toString();
    if (kind == u"holiday") return {_col("surface_3"), _col("border_strong"), false, _col("text_2")};
    if (kind == u"work") return {_col("accent_soft"), _col("accent"), false, _col("text")};
    return {_col("hue_sched", 0.16), _col("hue_sched"), false, _col("text")};
}

}  // namespace schedule

namespace {

bool is_red(const QDate &d, const HolidaySet &hol) { return dow(d) == 0 || hol.contains(d); }

QPen outline(const QColor &c, double width, bool dashed)
{
    QPen pen(c, width);
    if (dashed) pen.setStyle(Qt::DashLine);
    return pen;
}

// Column of x in a week layout, or none in the gutter or past the last day.
std::optional<int> column_at(double x, double cw, int nDays)
{
    // The width is zero or less when the widget is no wider than the gutter, and the division
    // below would then give no usable column.
    if (x < GUTTER || cw <= 0) return std::nullopt;
    // x at GUTTER + 2.5 * cw gives column 2. With seven days the strip beyond the last column
    // gives 7 or more, which the next test turns into no column.
    const int i = int(std::floor((x - GUTTER) / cw));
    if (i < 0 || i >= nDays) return std::nullopt;
    return i;
}

void show_tip(QWidget *w, const QPointF &pos, const QString &html)
{
    QToolTip::showText(w->mapToGlobal(pos.toPoint()), html, w);
}

}  // namespace

// ---------------------------------------------------------------- all-day header

namespace {
constexpr int ALLDAY_TOP = 44;   // the first entry's top
constexpr int ALLDAY_STEP = 22;  // from one entry to the next
}  // namespace

AllDayHeader::AllDayHeader(ScheduleView &view, QScrollArea *scroll, QWidget *parent)
    : QWidget(parent), sv(view), body_scroll(scroll)
{
    // Moves then arrive with no button held, which the tool tips and the cursor shape depend on.
    setMouseTracking(true);
    // Paints its whole rectangle: the half-minute repaint of the now mark need not
    // repaint the page and window behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_bar = new QScrollBar(Qt::Vertical, this);
    m_bar->setSingleStep(ALLDAY_STEP);
    m_bar->hide();
    connect(m_bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
}

// One row gives 48 + 22 = 70, which is also the floor, so an empty header is as tall as one with a
// single entry. Each further row adds 22 px until MAX_ROWS; beyond that the scroll bar takes over.
int AllDayHeader::height_for(qsizetype rows)
{
    return int(std::max<qsizetype>(70, 48 + ALLDAY_STEP * std::min<qsizetype>(rows, MAX_ROWS)));
}

void AllDayHeader::set_rows(qsizetype rows)
{
    // The height goes first, because the scroll range and _band below are worked out from
    // height().
    setFixedHeight(height_for(rows));
    // The entries of the fullest day end 7 px above the bottom, as when the header grows.
    const int content = int(ALLDAY_TOP + ALLDAY_STEP * rows - 3 + 7);
    // An entry is 19 px tall in a 22 px step, hence the 3 taken off. content comes to 48 + 22 *
    // rows, the sum height_for uses before its limit, so the range is 0 up to MAX_ROWS rows and
    // grows by 22 for each row beyond.
    m_bar->setRange(0, std::max(0, content - height()));
    m_bar->setPageStep(std::max(ALLDAY_STEP, int(_band().height())));
    m_bar->setVisible(m_bar->maximum() > 0);
    _place_bar();
}

// The part of the header where entries show; it clips painting and hits and places the scroll bar.
// In a header 114 px tall it runs from 42 to 110: the third entry ends at 107 and a fourth would
// start at 110, just outside.
QRectF AllDayHeader::_band() const
{
    // From just above the first entry to just below the last whole row.
    return QRectF(GUTTER, ALLDAY_TOP - 2, width() - GUTTER, height() - ALLDAY_TOP - 2);
}

void AllDayHeader::_place_bar()
{
    // In the strip above the grid's own scroll bar, so that no day column narrows.
    int w = body_scroll ? body_scroll->width() - body_scroll->viewport()->width() : 0;
    // The difference is small or zero when the grid shows no bar of its own, or there is no scroll
    // area; the style's usual bar width is used then.
    if (w < 8) w = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QRect band = _band().toAlignedRect();
    m_bar->setGeometry(width() - w, band.top(), w, band.height());
}

void AllDayHeader::resizeEvent(QResizeEvent *ev)
{
    QWidget::resizeEvent(ev);
    // Page step and position depend on the size and are renewed here. The range depends on the
    // number of rows and is left to set_rows.
    m_bar->setPageStep(std::max(ALLDAY_STEP, int(_band().height())));
    _place_bar();
}

void AllDayHeader::wheelEvent(QWheelEvent *ev)
{
    // isHidden asks for the bar's own state, as set_rows left it, whether or not the window is on
    // screen. The ignored event goes on to the parent, so the wheel is not swallowed over a header
    // with nothing to scroll.
    if (m_bar->isHidden()) {
        ev->ignore();
        return;
    }
    QApplication::sendEvent(m_bar, ev);
}

// The pad is what the grid's scroll area gives up to its bar and frame. Taking it off makes these
// columns as wide as those of TimeGrid, which has no such strip inside its own width. The divisor
// is at least 1, so an empty day list does not divide by zero.
double AllDayHeader::col_w() const
{
    const int pad = body_scroll ? body_scroll->width() - body_scroll->viewport()->width() : 0;
    return double(width() - GUTTER - pad) / std::max<qsizetype>(1, sv.days().size());
}

std::optional<QDate> AllDayHeader::day_at(const QPointF &p) const
{
    const auto i = column_at(p.x(), col_w(), int(sv.days().size()));
    if (!i) return std::nullopt;
    return sv.days().at(*i);
}

// isSharedWith asks whether both lists use the same data block, which costs nothing even with many
// events. The Look holds a copy, so a change to the model's list detaches it and shows up here; an
// equal list in another block merely causes one more drawing.
bool AllDayHeader::Look::operator==(const Look &o) const
{
    return size == o.size && dpr == o.dpr && days == o.days && events.isSharedWith(o.events) && hol == o.hol
           && today == o.today && hover == o.hover && scrolled == o.scrolled && colW == o.colW && theme == o.theme
           && font == o.font;
}

void AllDayHeader::paintEvent(QPaintEvent *ev)
{
    // From the cache while nothing it shows moved, as the grid below.
    Look look{size(),      devicePixelRatioF(), sv.days(), sv.model()._view_events, sv.hol(), clock_::today(),
              sv.hover_op, m_bar->isHidden() ? 0 : m_bar->value(), col_w(), theme::current_name(), font()};
    // The missing region is not used: when the cache asks for a drawing, the whole header is
    // drawn.
    m_cache.paint(this, ev->rect(), std::move(look), [this](QPainter &p, const QRegion &) { _paint(p); });
}

void AllDayHeader::_paint(QPainter &p)
{
    // Counts actual drawings; a paint event served from the cache does not raise it.
    ++m_draws;
    p.setRenderHint(QPainter::Antialiasing);
    fill_ground(p, rect(), _col("surface"));
    // The hits are rebuilt with each drawing. A paint from the cache leaves them as they are, and
    // they still fit, because the Look they were made for has not changed.
    m_hits.clear();

    p.setFont(_font(this, 8.5));
    p.setPen(_col("text_3"));
    p.drawText(QRectF(0, height() - 22, GUTTER - 8, 16), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("종일"));

    const double cw = col_w();
    const QDate today = clock_::today();
    const QList<QDate> &days = sv.days();
    const HolidaySet &hol = sv.hol();
    const QRectF band = _band();
    const int scrolled = m_bar->isHidden() ? 0 : m_bar->value();
    for (int i = 0; i < days.size(); ++i) {
        const QDate &d = days[i];
        const double x = GUTTER + i * cw;
        if (d == today) fill_column(p, QRectF(x, 0, cw, height()), _col("accent_soft", 0.55));
        p.setPen(QPen(_col("divider"), 1));
        p.drawLine(QPointF(x, 0), QPointF(x, height()));
        const bool red = is_red(d, hol);
        p.setFont(_font(this, 8.5));
        p.setPen(red ? _col("danger") : _col("text_2"));
        p.drawText(QRectF(x + 9, 8, 24, 24), Qt::AlignLeft | Qt::AlignBottom, DOW.at(dow(d)));
        const QFont numFont = _font(this, 16, true);
        p.setFont(numFont);
        p.setPen(d == today ? _col("accent_text") : red ? _col("danger") : _col("text"));
        const QString num = QString::number(d.day());
        p.drawText(QRectF(x + 26, 4, 44, 30), Qt::AlignLeft | Qt::AlignBottom, num);
        if (d == today)
            p.fillRect(QRectF(x + 26, 36, QFontMetricsF(numFont).horizontalAdvance(num), 2), _col("accent"));

        const Entries all = sv.allday_of(d);
        p.save();
        // Keeps an entry that is scrolled halfway out from covering the day numbers above or the
        // line at the bottom.
        p.setClipRect(band);
        for (int j = 0; j < all.size(); ++j) {
            const QVariantMap &e = all[j];
            const QRectF r(x + 4, ALLDAY_TOP + ALLDAY_STEP * j - scrolled, cw - 8, 19);
            // Scrolled by 22, the first entry lies from 22 to 41, above the band that begins at
            // 42, so it is neither drawn nor recorded as a hit.
            if (!r.intersects(band)) continue;
            const QString ghost = e.value(u"ghost"_s).toString();
            const EventStyle st = _event_style(e);
            // The test for an empty hover_op is needed because an entry with an empty oid would
            // otherwise light up while nothing is hovered.
            const bool hot = e.contains(u"oid"_s) && !sv.hover_op.isEmpty() && e.value(u"oid"_s).toString() == sv.hover_op;
            p.save();
            // The opacity covers box and text alike and ends with the restore below.
            if (ghost == u"from" || ghost == u"del") p.setOpacity(0.45);
            p.setBrush(st.background);
            p.setPen(hot ? outline(_col("accent"), 2, st.dashed) : outline(st.border, 1, st.dashed));
            p.drawRoundedRect(r, 4, 4);
            QFont f = _font(this, 8.5);
            f.setStrikeOut(ghost == u"del");
            p.setFont(f);
            p.setPen(st.text);
            const QRectF tr = r.adjusted(7, 0, -4, 0);
            // The text is cut to r.width() - 11, the 7 and 4 px that tr leaves free at the sides.
            p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(f).elidedText(e.value(u"title"_s).toString(), Qt::ElideRight, r.width() - 11));
            p.restore();
            // Only the part in view can be pressed.
            m_hits.append({r & band, e});
        }
        p.restore();
    }
    p.setPen(QPen(_col("border"), 1));
    p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

void AllDayHeader::mousePressEvent(QMouseEvent *ev)
{
    if (ev->button() != Qt::LeftButton) return;
    const QPointF pos = ev->position();
    // The first match is enough: entries are 19 px tall in steps of 22 and stay inside their own
    // column, so no two hits overlap.
    for (const Hit &h : m_hits) {
        if (h.rect.contains(pos)) {
            const auto d = day_at(pos);
            // A copy: the click may reload the page and repaint these hits.
            const QVariantMap entry = h.entry;
            // The day of the pressed column is passed on; the entry's own date steps in if the
            // position gives no column.
            sv.event_clicked(entry, d.value_or(pk(entry.value(u"date"_s).toString())));
            return;
        }
    }
    // A press beside the entries counts for the day of its column. In the gutter or the strip at
    // the scroll bar day_at finds no day and nothing happens.
    if (const auto d = day_at(pos)) sv.open_new(*d, 9, true);
}

void AllDayHeader::mouseMoveEvent(QMouseEvent *ev)
{
    const QPointF pos = ev->position();
    for (const Hit &h : m_hits) {
        if (h.rect.contains(pos)) {
            setCursor(Qt::PointingHandCursor);
            show_tip(this, pos, sv.tooltip(h.entry));
            return;
        }
    }
    setCursor(day_at(pos) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QToolTip::hideText();
}

// ---------------------------------------------------------------- time grid

TimeGrid::TimeGrid(ScheduleView &view, QWidget *parent) : QWidget(parent), sv(view)
{
    setMouseTracking(true);
    setFixedHeight(int(TOP + (H1 - H0) * HOUR_H + 8));
    setAttribute(Qt::WA_OpaquePaintEvent);  // as the header: it paints its whole rectangle
}

// H0 lies at TOP and each hour is HOUR_H further down; fractions count in proportion, so half an
// hour is half of HOUR_H.
double TimeGrid::y_of(double h) { return TOP + (h - H0) * HOUR_H; }

// Width of one day column. The divisor is at least 1, so an empty day list does not divide by
// zero.
double TimeGrid::col_w() const { return double(width() - GUTTER) / std::max<qsizetype>(1, sv.days().size()); }

void TimeGrid::update_now_mark()
{
    // Only the mark moves: its old and new strip are painted again, not a day of blocks.
    const qsizetype ti = sv.days().indexOf(clock_::today());
    // m_nowY is -1 when the last paint drew no mark. If today is not among the days either, there
    // is nothing to erase or draw.
    if (ti < 0 && m_nowY < 0) return;
    // When today has left the view, y falls back to the old mark, so its strip is still repainted
    // and the mark disappears.
    const double y = ti >= 0 ? y_of(now_hours()) : m_nowY;
    const double y0 = m_nowY < 0 ? y : m_nowY;
    // The 6 px on either side cover the dot, whose radius is 4. A mark that moves from 300 to 301
    // renews the rows from 294 to 307.
    update(QRectF(0, std::min(y, y0) - 6, width(), std::abs(y - y0) + 12).toAlignedRect());
}

// Holidays are absent, as the grid's drawing does not read them. The drag is absent too, although
// it changes the blocks; paintEvent clears the cache for it instead.
bool TimeGrid::Look::operator==(const Look &o) const
{
    return size == o.size && dpr == o.dpr && days == o.days && events.isSharedWith(o.events) && today == o.today
           && hover == o.hover && theme == o.theme && font == o.font;
}

void TimeGrid::paintEvent(QPaintEvent *ev)
{
    // Everything but the now mark comes from the cache while nothing it shows moved; a
    // drag draws every frame.
    Look look{size(), devicePixelRatioF(), sv.days(), sv.model()._view_events, clock_::today(), sv.hover_op,
              theme::current_name(), font()};
    // m_dragged tells whether the previous paint had a drag, so it is read before the next line
    // renews it. That gives one more full drawing after the drag ends, which removes the shadow of
    // the dragged block.
    if (sv.drag() || m_dragged) m_cache.clear();
    m_dragged = sv.drag().has_value();
    // The bounding rectangle of what the cache lacks goes to _paint, which skips painting the
    // blocks outside it.
    m_cache.paint(this, ev->rect(), std::move(look),
                  [this](QPainter &p, const QRegion &missing) { _paint(p, missing.boundingRect()); });

    // The now mark goes on top of the cached picture in every paint event, so it can move without
    // the blocks being drawn again.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double now = now_hours();
    const qsizetype ti = sv.days().indexOf(clock_::today());
    // Cleared before the test, so that when no mark is drawn update_now_mark finds -1 and not an
    // old position.
    m_nowY = -1;
    if (ti >= 0 && now >= 0 && now <= 24) {
        const double cw = col_w(), x = GUTTER + ti * cw, y = y_of(now);
        m_nowY = y;
        p.setPen(Qt::NoPen);
        p.setBrush(_col("danger"));
        p.drawEllipse(QPointF(x + 1, y), 4, 4);
        p.fillRect(QRectF(x, y - 0.75, cw, 1.5), _col("danger"));
    }
}

// Returns the style of a kind, working it out at the first request since _paint emptied the list.
// The reference is meant for the block being drawn: a request for another kind may append to
// m_styles.
const EventStyle &TimeGrid::_plain_style(const QString &kind)
{
    for (const auto &[k, st] : m_styles)
        if (k == kind) return st;
    return m_styles.emplace_back(kind, _event_style({{QStringLiteral("kind"), kind}})).second;
}

void TimeGrid::_paint(QPainter &p, const QRectF &exposed)
{
    ++m_draws;
    // The styles hold theme colours, so they are dropped at each drawing and cannot outlive a
    // change of theme.
    m_styles.clear();
    p.setRenderHint(QPainter::Antialiasing);
    fill_ground(p, rect(), _col("surface"));
    // All hits are dropped even when just a part is exposed, so the loops below have to pass every
    // block to _block, which records those it does not paint.
    m_hits.clear();
    p.setFont(_font(this, 8.5));

    // Draws 25 lines, for hours 0 to 24, but labels just 1 to 23; the two outermost lines have
    // none.
    for (int h = 0; h <= 24; ++h) {
        const double y = y_of(h);
        p.setPen(QPen(_col("divider"), 1));
        p.drawLine(QPointF(GUTTER, y), QPointF(width(), y));
        if (h >= 1 && h <= 23) {
            p.setPen(_col("text_3"));
            p.drawText(QRectF(0, y - 8, GUTTER - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
                       QString::asprintf("%02d", h) + QStringLiteral("시"));
        }
    }
    const double cw = col_w();
    const QDate today = clock_::today();
    const QList<QDate> &days = sv.days();
    for (int i = 0; i < days.size(); ++i) {
        const double x = GUTTER + i * cw;
        if (days[i] == today) fill_column(p, QRectF(x, y_of(0), cw, 24 * HOUR_H), _col("accent_soft", 0.45));
        p.setPen(QPen(_col("divider"), 1));
        p.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
    // A second pass over the days: the tints and lines of all columns are finished first, so none
    // of them is drawn over a block.
    for (int i = 0; i < days.size(); ++i) {
        const double x = GUTTER + i * cw;
        for (const ScheduleModel::Timed &t : sv.model().timed_lanes_of(days[i]))
            _block(p, t.entry, t.lane, days[i], x, cw, exposed);
    }
}

void TimeGrid::_block(QPainter &p, const QVariantMap &e, const Lane &at, const QDate &day, double x, double cw,
                      const QRectF &exposed)
{
    // Guards the divisions by n below against a lane count of zero.
    const int n = std::max(1, at.n);
    const int lane = at.lane;
    const double start = e.value(u"start"_s).toDouble(), end = e.value(u"end"_s).toDouble();
    const double dur = end - start;
    // With a column 140 px wide and two lanes, lane 1 starts 73 px into the column and is 64 px
    // wide. The height is at least 14, so a very short entry can still be seen and pressed, though
    // its box may then reach past its end time.
    const QRectF r(x + lane * cw / n + 3, y_of(start) + 2, cw / n - 6, std::max(14.0, dur * HOUR_H - 4));
    // Every block is a hit, also where nothing of it is painted: outside the exposed
    // part, or in a lane too narrow to show (hundreds of overlapping events).
    if (r.width() <= 0 || !r.adjusted(-2, -2, 2, 5).intersects(exposed)) {
        // The rectangle tested above is widened by the outline and, downwards, by the shadow of a
        // dragged block, so a block just outside the exposed part is still painted when its edge
        // reaches in.
        m_hits.append({r, e, day});
        return;
    }
    const QString ghost = e.value(u"ghost"_s).toString();
    // Ghosts are not marked as overlapping, even when they share lanes with other entries.
    const bool overlapping = n > 1 && ghost.isEmpty();
    const bool dragged = sv.drag() && same_id(e.value(u"id"_s), sv.drag()->id);
    const bool hot = !ghost.isEmpty() && !sv.hover_op.isEmpty() && e.value(u"oid"_s).toString() == sv.hover_op;
    // A crowded week paints hundreds of blocks: the plain ones of a kind share one
    // style, worked out from the theme once per paint.
    std::optional<EventStyle> own;
    // A ghost's style depends on more than its kind, so it is not shared. own is declared outside
    // the expression to keep alive the style that st refers to.
    const EventStyle &st = ghost.isEmpty() ? _plain_style(e.value(u"kind"_s).toString()) : own.emplace(_event_style(e));

    p.save();
    p.setOpacity(ghost == u"from" ? 0.35 : ghost == u"del" ? 0.5 : 1.0);
    if (dragged) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 45));
        p.drawRoundedRect(r.translated(0, 3), 5, 5);
    }
    p.setBrush(st.background);
    // The hover outline comes first, then the overlap colour, then the border of the style.
    p.setPen(outline(hot ? _col("accent") : overlapping ? _col("accent_text") : st.border, hot ? 2 : 1, st.dashed));
    p.drawRoundedRect(r, 5, 5);

    // Holds until the restore, so no text runs into the neighbouring lane or below the block.
    p.setClipRect(r);
    const QRectF area = r.adjusted(7, 3, -5, -2);
    if (area.width() < 1) {  // no room for a letter
        // Leaving early still has to undo the save above and record the hit, as the normal way out
        // does.
        p.restore();
        m_hits.append({r, e, day});
        return;
    }
    QFont tf = _font(this, 8.5, true);
    tf.setStrikeOut(ghost == u"del");
    const QFont timeFont = _font(this, 8.5);
    const QFontMetricsF tm(tf), mm(timeFont);
    const QString title = e.value(u"title"_s).toString();
    const QString time = fmt(start) + QChar(0x2013) + fmt(end) + (overlapping ? QStringLiteral(" · 겹침") : QString());

    // Half an hour or less: title and time share one line, the title taking at most 60 percent. In
    // an area 100 px wide an 80 px title is cut to 60, the time starts at 66 and has 34 px left.
    if (dur <= 0.5) {
        const double tw = std::min(tm.horizontalAdvance(title), area.width() * 0.6);
        const QRectF line(area.left(), r.top(), area.width(), r.height());
        p.setFont(tf);
        p.setPen(st.text);
        p.drawText(QRectF(line.left(), line.top(), tw, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(title, Qt::ElideRight, tw));
        p.setFont(timeFont);
        p.setPen(_col("accent_text"));
        const double tx = line.left() + tw + 6;
        p.drawText(QRectF(tx, line.top(), std::max(0.0, area.right() - tx), line.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   mm.elidedText(time, Qt::ElideRight, std::max(0.0, area.right() - tx)));
    } else if ((dur < 1.5 || n > 1) && area.height() < tm.height() + 1 + mm.height()) {
        // Too short for two full lines of the font (a 45-minute block): the title and the
        // time share the block's height in two halves, each centred in its half, so both
        // stay whole lines; a CJK font's line box is much taller than its glyphs.
        const double half = (r.height() - 2) / 2;
        // A block 32 px tall gives halves of 15 px, starting 1 and 16 px below its top.
        p.setFont(tf);
        p.setPen(st.text);
        p.drawText(QRectF(area.left(), r.top() + 1, area.width(), half), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(title, Qt::ElideRight, area.width()));
        p.setFont(timeFont);
        p.setPen(_col("accent_text"));
        p.drawText(QRectF(area.left(), r.top() + 1 + half, area.width(), half), Qt::AlignLeft | Qt::AlignVCenter,
                   mm.elidedText(time, Qt::ElideRight, area.width()));
    } else {
        const double lh = tm.height();
        const QRectF box(area.left(), area.top(), area.width(), 2 * lh + 2);
        double y;
        p.setFont(tf);
        p.setPen(st.text);
        // A block under an hour and a half, or one sharing its column, gets a title of one line. A
        // longer block on its own may wrap the title to two.
        if (dur < 1.5 || n > 1) {
            p.drawText(QRectF(box.left(), box.top(), box.width(), lh), Qt::AlignLeft | Qt::AlignTop,
                       tm.elidedText(title, Qt::ElideRight, box.width()));
            y = box.top() + lh + 1;
        } else {
            // Measured with practically unlimited height, so need tells what the whole wrapped
            // title takes. The time then follows right below a title of one line, while a title of
            // three lines is cut to the box and the time starts beneath that.
            const QRectF need = tm.boundingRect(QRectF(box.left(), box.top(), box.width(), 1e6),
                                                Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, title);
            p.save();
            p.setClipRect(box.intersected(r));
            p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, title);
            p.restore();
            y = box.top() + std::min(need.height(), box.height()) + 1;
        }
        const double ml = mm.height();
        p.setFont(timeFont);
        p.setPen(_col("accent_text"));
        p.drawText(QRectF(area.left(), y, area.width(), ml), Qt::AlignLeft | Qt::AlignTop,
                   mm.elidedText(time, Qt::ElideRight, area.width()));
        y += ml;
        const QString place = e.value(u"place"_s).toString();
        // The place is shown for entries of an hour and a half or longer, whatever the number of
        // lanes.
        if (dur >= 1.5 && !place.isEmpty()) {
            p.setPen(_col("text_2"));
            p.drawText(QRectF(area.left(), y, area.width(), ml), Qt::AlignLeft | Qt::AlignTop,
                       mm.elidedText(place, Qt::ElideRight, area.width()));
            y += ml;
        }
        QString badge;
        if (ghost == u"add") badge = QStringLiteral("AI 제안 · 추가");
        else if (ghost == u"to") badge = QStringLiteral("AI 제안 · 이동");
        else if (ghost == u"del") badge = QStringLiteral("AI 제안 · 삭제");
        const QFont bf = _font(this, 8.5, true);
        const double bh = QFontMetricsF(bf).height();
        // The badge is left out unless its whole line fits in the block, while the lines above may
        // be cut by the clip.
        if (!badge.isEmpty() && y + bh <= r.bottom()) {
            p.setFont(bf);
            p.setPen(_col("accent_text"));
            p.drawText(QRectF(area.left(), y, area.width(), bh), Qt::AlignLeft | Qt::AlignTop, badge);
        }
    }
    p.restore();
    m_hits.append({r, e, day});
}

// Searches from the end, because hits are recorded in drawing order and the last one drawn lies on
// top. The pointer leads into m_hits and is good until the next drawing clears that list.
const TimeGrid::Hit *TimeGrid::hit_at(const QPointF &pos) const
{
    for (qsizetype i = m_hits.size() - 1; i >= 0; --i) {
        if (m_hits[i].rect.contains(pos)) return &m_hits[i];
    }
    return nullptr;
}

std::optional<std::pair<QDate, double>> TimeGrid::slot_at(const QPointF &pos) const
{
    const auto i = column_at(pos.x(), col_w(), int(sv.days().size()));
    if (!i) return std::nullopt;
    // Rounds down to half hours: 2.8 hours below TOP gives floor(5.6) / 2 = 2.5. The clamp on the
    // next line turns the margin above the grid into 0 and anything later than 23 into 23.
    const double h = std::floor((pos.y() - TOP) / HOUR_H * 2) / 2;
    return std::make_pair(sv.days().at(*i), std::clamp(h, 0.0, 23.0));
}

void TimeGrid::mousePressEvent(QMouseEvent *ev)
{
    if (ev->button() != Qt::LeftButton) return;
    const QPointF pos = ev->position();
    if (const Hit *h = hit_at(pos)) {
        // Entry and day are copied, because a repaint during the calls below would rebuild m_hits
        // and leave h dangling.
        const QVariantMap entry = h->entry;
        const QDate day = h->day;
        // A ghost goes to focus_op and a stored entry starts a drag. Any other entry does nothing,
        // yet the return still keeps the press from opening a new entry underneath it.
        if (entry.contains(u"ghost"_s)) sv.focus_op(entry.value(u"oid"_s).toString());
        else if (is_stored_id(entry.value(u"id"_s))) sv.drag_start(entry, day, pos, col_w());
        return;
    }
    // The slot is just remembered here; opening waits for the release and uses the place of the
    // press, even if the mouse has moved on since.
    _press = slot_at(pos);
}

void TimeGrid::mouseMoveEvent(QMouseEvent *ev)
{
    const QPointF pos = ev->position();
    // A running drag takes the move first, so no tool tip or cursor change from the blocks
    // underneath interferes.
    if (sv.drag_state) {
        sv.drag_move(pos);
        return;
    }
    if (const Hit *h = hit_at(pos)) {
        setCursor(h->entry.contains(u"ghost"_s) ? Qt::PointingHandCursor : Qt::OpenHandCursor);
        show_tip(this, pos, sv.tooltip(h->entry));
        return;
    }
    setCursor(pos.x() >= GUTTER ? Qt::CrossCursor : Qt::ArrowCursor);
    QToolTip::hideText();
}

void TimeGrid::mouseReleaseEvent(QMouseEvent *ev)
{
    if (sv.drag_state) {
        sv.drag_end();
        return;
    }
    // Taken out and cleared before open_new runs, and for any button, so one press opens at most
    // one entry and a release without a press opens none.
    const auto press = _press;
    _press.reset();
    if (press && ev->button() == Qt::LeftButton) sv.open_new(press->first, press->second);
}

// ---------------------------------------------------------------- month view

MonthView::MonthView(ScheduleView &view, QWidget *parent) : QWidget(parent), sv(view) { setMouseTracking(true); }

// Reads the cells of the last paint, so before the first one there is no day anywhere.
// QRectF::contains counts the edges as inside; on a shared border the earlier cell wins.
std::optional<QDate> MonthView::day_at(const QPointF &p) const
{
    for (const Cell &c : m_cells) {
        if (c.rect.contains(p)) return c.day;
    }
    return std::nullopt;
}

namespace {

// Any kind other than holiday and work takes the schedule hue, the same split as in _event_style.
void kind_dot(QPainter &p, const QPointF &centre, const QString &kind)
{
    const QColor c = kind == u"holiday" ? _col("text_3") : kind == u"work" ? _col("accent") : _col("hue_sched");
    p.setPen(QPen(c, 1.5));
    p.setBrush(c);
    p.drawEllipse(centre, 3.2, 3.2);
}

}  // namespace

void MonthView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fill_ground(p, rect(), _col("surface"));
    const MonthGrid g = sv.month_grid();
    const double cellW = width() / 7.0;
    // The weekday row takes 28 px and the rest is shared by the weeks; the divisor is at least 1
    // even for a grid without rows.
    const double cellH = (height() - 28.0) / std::max(1, g.rows);
    m_cells.clear();

    p.setFont(_font(this, 8.5, true));
    for (int i = 0; i < 7; ++i) {
        p.setPen(i == 0 ? _col("danger") : _col("text_3"));
        // The weekday names come from the dates of the first row, so they stay right whichever day
        // the grid begins with.
        p.drawText(QRectF(i * cellW + 12, 0, cellW, 28), Qt::AlignLeft | Qt::AlignVCenter,
                   DOW.at(dow(g.first.addDays(i))));
    }
    p.setPen(QPen(_col("border"), 1));
    p.drawLine(QPointF(0, 28), QPointF(width(), 28));

    const QDate today = clock_::today();
    const HolidaySet &hol = sv.hol();
    const QFont lineFont = _font(this, 8.5);
    const QFontMetricsF lm(lineFont);
    const double lineH = lm.height() + 3;
    for (int k = 0; k < g.rows * 7; ++k) {
        const QDate day = g.first.addDays(k);
        // k counts the cells row by row: k = 9 is column 2 of row 1.
        const QRectF cell((k % 7) * cellW, 28 + (k / 7) * cellH, cellW, cellH);
        m_cells.append({cell, day});
        if (sv.hover_day && *sv.hover_day == day) p.fillRect(cell, _col("accent_soft", 0.5));
        p.setPen(QPen(_col("divider"), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(cell);

        const QRectF numBox(cell.left() + 8, cell.top() + 6, 26, 26);
        const bool outside = day.month() != g.month;
        if (day == today) {
            p.setPen(QPen(_col("accent"), 1.5));
            p.drawEllipse(numBox.adjusted(1, 1, -1, -1));
        }
        p.setFont(_font(this, 10, day == today));
        // Belonging to another month outweighs being a holiday, so those days keep the muted
        // colour.
        p.setPen(outside ? _col("text_3") : is_red(day, hol) ? _col("danger") : _col("text"));
        p.drawText(numBox, Qt::AlignCenter, QString::number(day.day()));

        const Entries items = sv.items_of(day);
        if (items.isEmpty()) continue;
        double y = numBox.bottom() + 4;
        // Whole lines that fit below the day number. With 70 px left and lines of 17 px that is 4:
        // five entries do not fit, so three are shown and the last line reads "+2개 더". With no
        // room at all shown is 0 and the count line alone is drawn.
        const int room = std::max(0, int(std::floor((cell.bottom() - y) / lineH)));
        const bool fits = items.size() <= room;
        const int shown = fits ? int(items.size()) : std::max(0, room - 1);
        p.setFont(lineFont);
        for (int i = 0; i < shown; ++i) {
            const QVariantMap &e = items[i];
            kind_dot(p, QPointF(cell.left() + 13, y + lineH / 2), e.value(u"kind"_s).toString());
            double tx = cell.left() + 22;
            if (!e.value(u"all_day"_s).toBool()) {
                const QString t = fmt(e.value(u"start"_s).toDouble());
                p.setPen(_col("text_3"));
                p.drawText(QRectF(tx, y, 40, lineH), Qt::AlignLeft | Qt::AlignVCenter, t);
                // The title follows the measured width of the time and not the 40 px box it is
                // drawn in, so the gap is 5 px for any time text.
                tx += lm.horizontalAdvance(t) + 5;
            }
            const double tw = std::max(0.0, cell.right() - 4 - tx);
            p.setPen(outside ? _col("text_3") : _col("text"));
            p.drawText(QRectF(tx, y, tw, lineH), Qt::AlignLeft | Qt::AlignVCenter,
                       lm.elidedText(e.value(u"title"_s).toString(), Qt::ElideRight, tw));
            y += lineH;
        }
        if (!fits) {
            p.setPen(_col("accent_text"));
            p.drawText(QRectF(cell.left() + 10, y, cellW - 14, lineH), Qt::AlignLeft | Qt::AlignVCenter,
                       "+" + QString::number(items.size() - shown) + QStringLiteral("개 더"));
        }
    }
}

void MonthView::mouseMoveEvent(QMouseEvent *ev)
{
    const auto d = day_at(ev->position());
    setCursor(d ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Repaints when the day under the mouse changes and not on each move, since this view is drawn
    // in full every time. The hovered day lives in the ScheduleView, where paintEvent reads it.
    if (d != sv.hover_day) {
        sv.hover_day = d;
        update();
    }
}

void MonthView::leaveEvent(QEvent *ev)
{
    // Without this the last hovered cell would stay tinted after the mouse has left the widget.
    sv.hover_day.reset();
    update();
    QWidget::leaveEvent(ev);
}

void MonthView::mousePressEvent(QMouseEvent *ev)
{
    if (ev->button() != Qt::LeftButton) return;
    if (const auto d = day_at(ev->position())) sv.goto_week(*d);
}
