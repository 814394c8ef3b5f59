/*
 * Draws a grouped income and expense bar chart per month and a horizontal bar list per category,
 * with hover bands and tool tips. Data enters through each widget's set_data(), which stores it,
 * drops a hover index that no longer fits and schedules a repaint. Rectangles are computed afresh
 * from the data and the current widget size whenever they are needed, so painting and hit testing
 * must keep to the same offsets. Mouse events only move the hover index and the tool tip. Paint
 * events hand the cache a key of everything the drawing depends on, and the drawing routine runs
 * when that key has changed.
 */
#include "ui/dashboard/charts.h"
#include "base/core/finance.h"
#include "ui/theme/theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

QPainterPath _bar_path(qreal x, qreal y_top, qreal w, qreal y_base, qreal radius)
{
    // The radius shrinks for a small bar, so the two curves never cross or dip under the base
    // line: a bar 22 wide and 3 high with radius 4 gets 3, and one without height gets 0.
    const qreal r = std::min({radius, w / 2, std::max<qreal>(0, y_base - y_top)});
    QPainterPath path;
    path.moveTo(x, y_base);
    path.lineTo(x, y_top + r);
    path.quadTo(x, y_top, x + r, y_top);
    path.lineTo(x + w - r, y_top);
    path.quadTo(x + w, y_top, x + w, y_top + r);
    path.lineTo(x + w, y_base);
    path.closeSubpath();
    return path;
}

// Finds the largest power of ten not above v, then takes the first step at or above v. For 37 the
// power is 10 and the steps 10, 12, 15, 20, 25 and 30 fall short, so the axis ends at 40.
qint64 _nice_max(qint64 v)
{
    // The result is a divisor when bar heights are scaled, so it must be at least 1 even without
    // data.
    if (v <= 0) return 1;
    // Integer steps: a logarithm in floating point can land just under a power of ten.
    __int128 e = 1;
    while (e * 10 <= v) e *= 10;
    // Tenths keep steps such as 1.2 and 2.5 in whole numbers. The last step is ten times the
    // power, which the loop above left greater than v, so a step is always found.
    for (const int tenths : {10, 12, 15, 20, 25, 30, 40, 50, 60, 80, 100}) {
        const __int128 cand = e * tenths / 10;
        // For v above 8e18 the next step is 1e19, which no longer fits in 64 bits; v itself then
        // becomes the top of the axis. The 128-bit arithmetic makes this comparison possible.
        if (cand >= v) return cand > std::numeric_limits<qint64>::max() ? v : qint64(cand);
    }
    return v;
}

namespace chart {
QColor INCOME() { return theme::c(QStringLiteral("chart_income")); }
QColor EXPENSE() { return theme::c(QStringLiteral("chart_expense")); }
QColor INK() { return theme::c(QStringLiteral("text")); }
QColor INK_2() { return theme::c(QStringLiteral("text_3")); }
QColor GRID() { return theme::c(QStringLiteral("chart_grid")); }
QColor HOVER_BAND() { return theme::c(QStringLiteral("chart_hover")); }
QColor AXIS() { return theme::c(QStringLiteral("chart_axis")); }

// Quarters are cut to whole units: a vmax of 15 gives the amounts 0, 3, 7, 11 and 15 before
// formatting. The product is taken in 128 bits because vmax may be close to the 64-bit limit.
QStringList axis_labels(qint64 vmax)
{
    QStringList out;
    for (int k = 0; k <= 4; ++k) out << won_short(qint64((__int128(vmax) * k) / 4));
    return out;
}
}  // namespace chart

namespace {

QString hex(const QColor &c) { return c.name(QColor::HexRgb); }

// Works on a copy of the font, so the widget's own font, which is part of the cache key, stays as
// it is.
QFont sized(QFont f, qreal pt)
{
    f.setPointSizeF(pt);
    return f;
}

}  // namespace

// ---- monthly chart ----

MonthlyChart::MonthlyChart(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(230);
    setMouseTracking(true);
}

void MonthlyChart::set_data(const QList<MonthTotal> &list)
{
    data = list;
    // A hover index still inside the new list is kept, since the pointer may be resting there.
    if (hover >= data.size()) hover = -1;
    update();
}

// Hides QWidget::geometry() for callers that hold a MonthlyChart. The result follows the current
// size and data, so it must not be kept across a resize or set_data().
MonthlyChart::Geometry MonthlyChart::geometry() const
{
    Geometry g;
    // The margins hold the axis labels on the left, the value labels above and the month names
    // below. A widget smaller than its margins gets an empty plot, not a negative one.
    g.plot = QRectF(58, 18, std::max(0, width() - 58 - 12), std::max(0, height() - 18 - 30));
    // At least one group, so an empty list does not divide by zero.
    const int n = std::max<int>(1, data.size());
    qint64 top = 0;
    for (const MonthTotal &m : data) top = std::max({top, m.income, m.expense});
    g.vmax = _nice_max(top);
    g.group = g.plot.width() / n;
    g.bar = std::clamp(g.group * 0.26, 6.0, 22.0);
    auto bar = [&](qreal x, qint64 value) {
        // A null rectangle still takes its place in the list, which keeps income and expense
        // indexed by month.
        if (value <= 0) return QRectF();
        const qreal h = g.plot.height() * double(value) / double(g.vmax);
        return QRectF(x, g.plot.bottom() - h, g.bar, h);
    };
    for (int i = 0; i < data.size(); ++i) {
        // The pair stands around the middle of its month with 2 px between. A plot 600 wide with
        // six months gives groups of 100 and bars capped at 22; the first centre is at 108, so
        // income covers 85 to 107 and expense 109 to 131.
        const qreal cx = g.plot.left() + g.group * (i + 0.5);
        g.income << bar(cx - g.bar - 1, data[i].income);
        g.expense << bar(cx + 1, data[i].expense);
    }
    return g;
}

// Places the labels in three steps: centred over their bars, moved off a taller neighbouring bar,
// then moved apart from each other. g must come from geometry() for the present data, because its
// lists are indexed by the last month.
QPair<QRectF, QRectF> MonthlyChart::value_label_rects(const Geometry &g) const
{
    if (data.isEmpty()) return {};
    const int i = int(data.size()) - 1;
    // The same size as in _paint(), otherwise the measured widths would not fit the drawn text.
    const QFontMetricsF fm(sized(font(), 8.5));
    constexpr qreal H = 14, GAP = 6;
    auto box = [&](const QRectF &bar, qint64 value) {
        if (bar.isNull()) return QRectF();
        const qreal w = fm.horizontalAdvance(won_short(value)) + 4;
        return QRectF(bar.center().x() - w / 2, bar.y() - H - 2, w, H);
    };
    QRectF in = box(g.income[i], data[i].income), out = box(g.expense[i], data[i].expense);
    // A label wider than its bar and lower than the bar beside it moves off that bar.
    if (!in.isNull() && !g.expense[i].isNull() && in.bottom() > g.expense[i].top())
        in.translate(std::min<qreal>(0, g.expense[i].left() - 2 - in.right()), 0);
    // The mirror case: the expense label moves only to the right, and by 0 when it already clears
    // the income bar.
    if (!out.isNull() && !g.income[i].isNull() && out.bottom() > g.income[i].top())
        out.translate(std::max<qreal>(0, g.income[i].right() + 2 - out.left()), 0);
    if (in.isNull() || out.isNull()) return {in, out};
    // Labels at different heights may overlap sideways without touching, so only a shared vertical
    // range counts.
    const bool sameLine = in.top() < out.bottom() && out.top() < in.bottom();
    // Two labels 40 wide over equally high bars of 22 have centres 24 apart, so they lack 40 + 6 -
    // 24 = 22 px and each moves 11.
    const qreal short_by = in.right() + GAP - out.left();
    if (sameLine && short_by > 0) {
        // Each moves away from the other bar by half; the pair stays inside the widget.
        in.translate(-short_by / 2, 0);
        out.translate(short_by / 2, 0);
        // Both labels shift by the same amount, so the gap just made between them survives at the
        // right edge.
        const qreal past = out.right() - width();
        if (past > 0) {
            in.translate(-past, 0);
            out.translate(-past, 0);
        }
    }
    return {in, out};
}

QString MonthlyChart::tip(int i) const
{
    if (i < 0 || i >= data.size()) return {};
    const MonthTotal &m = data[i];
    // A month is stored as "yyyy-MM"; a first day is added so that it parses as a date, and the
    // numbers then print without a leading zero.
    const QDate d = QDate::fromString(m.month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    // The sign is written separately below, so the amount is passed on without its own.
    const qint64 net = m.income - m.expense;
    return QStringLiteral("<b>%1년 %2월</b><br>"
                          "<span style=\"color:%3\">■</span> 수입 %4<br>"
                          "<span style=\"color:%5\">■</span> 지출 %6<br>"
                          "순수익 %7%8")
        .arg(QString::number(d.year()), QString::number(d.month()), hex(chart::INCOME()),
             won_text(m.income, WonGap::None), hex(chart::EXPENSE()), won_text(m.expense, WonGap::None),
             net >= 0 ? QStringLiteral("+") : QStringLiteral("\u2212"), won_text(net >= 0 ? net : -net, WonGap::None));
}

void MonthlyChart::paintEvent(QPaintEvent *ev)
{
    // Whatever _paint() reads has to be part of this key, or a change of it would leave the old
    // picture standing. The theme name stands for all the colours.
    m_cache.paint(this, ev->rect(), {size(), devicePixelRatioF(), data, hover, theme::current_name(), font()},
                  [this](QPainter &p, const QRegion &) { _paint(p); }, true);
}

void MonthlyChart::_paint(QPainter &p)
{
    ++m_draws;
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(sized(font(), 8.5));
    // Months that are present but all zero count as no data, so the message replaces an axis
    // without bars.
    const bool any = std::any_of(data.begin(), data.end(), [](const MonthTotal &m) { return m.income || m.expense; });
    if (!any) {
        p.setPen(chart::INK_2());
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("최근 6개월 거래 내역이 없습니다"));
        return;
    }
    const Geometry g = geometry();
    const QRectF &plot = g.plot;
    const QStringList labels = chart::axis_labels(g.vmax);
    for (int k = 0; k <= 4; ++k) {
        const qreal y = plot.bottom() - plot.height() * k / 4;
        p.setPen(QPen(chart::GRID(), 1));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(chart::INK_2());
        p.drawText(QRectF(0, y - 8, plot.left() - 8, 16), Qt::AlignRight | Qt::AlignVCenter, labels[k]);
    }
    const QColor income = chart::INCOME(), expense = chart::EXPENSE();
    const auto [incomeLabel, expenseLabel] = value_label_rects(g);
    for (int i = 0; i < data.size(); ++i) {
        const qreal cx = plot.left() + g.group * (i + 0.5);
        // The band goes over the grid but before the bars, which would otherwise be covered by it.
        if (i == hover)
            p.fillRect(QRectF(cx - g.group / 2 + 2, plot.top(), g.group - 4, plot.height()), chart::HOVER_BAND());
        const bool last = i == data.size() - 1;
        for (const auto &[r, colour, value, label] :
             {std::tuple{g.income[i], income, data[i].income, incomeLabel},
              std::tuple{g.expense[i], expense, data[i].expense, expenseLabel}}) {
            if (r.isNull()) continue;
            p.fillPath(_bar_path(r.x(), r.y(), r.width(), r.bottom(), 4.0), colour);
            // Only the latest month carries its values in the chart; the others show theirs in the
            // tool tip.
            if (last) {
                p.setPen(chart::INK());
                p.drawText(label, Qt::AlignCenter, won_short(value));
            }
        }
        p.setPen(chart::INK_2());
        p.drawText(QRectF(cx - g.group / 2, plot.bottom() + 6, g.group, 18), Qt::AlignCenter,
                   QString::number(data[i].month.mid(5).toInt()) + QStringLiteral("월"));
    }
    // Drawn last so the axis line stays visible across the feet of the bars.
    p.setPen(QPen(chart::AXIS(), 1));
    p.drawLine(QPointF(plot.left(), plot.bottom()), QPointF(plot.right(), plot.bottom()));
}

void MonthlyChart::mouseMoveEvent(QMouseEvent *e)
{
    const Geometry g = geometry();
    const QPointF pos = e->position();
    // The group width is checked before it is used as a divisor below.
    if (data.isEmpty() || !g.plot.contains(pos) || g.group <= 0) {
        if (hover != -1) {
            hover = -1;
            update();
        }
        QToolTip::hideText();
        return;
    }
    // The right edge belongs to the plot, so a pointer exactly there gives an index one past the
    // end: 600 / 100 is 6 for six months, clamped to 5.
    const int i = std::clamp(int((pos.x() - g.plot.left()) / g.group), 0, int(data.size()) - 1);
    if (i != hover) {
        hover = i;
        update();
    }
    QToolTip::showText(e->globalPosition().toPoint(), tip(i), this);
}

// No move event arrives once the pointer is outside, so the band and the tip have to be cleared
// here.
void MonthlyChart::leaveEvent(QEvent *)
{
    hover = -1;
    QToolTip::hideText();
    update();
}

// ---- category bars ----

namespace {
// Names are right-aligned in the first 70 px, which leaves 8 px before the bars.
constexpr int LABEL_COL = 78;

// Looks at every row because the folded last row can exceed the first. Without a positive value it
// returns 1, since callers divide by it.
qint64 largest(const QList<QPair<QString, qint64>> &rows)
{
    qint64 m = 0;
    for (const auto &r : rows) m = std::max(m, r.second);
    return m ? m : 1;
}

qint64 sum_of(const QList<QPair<QString, qint64>> &rows)
{
    qint64 s = 0;
    for (const auto &r : rows) s += r.second;
    return s ? s : 1;
}
// As wide as the widest value text plus 8 px.
qreal value_column(const CategoryBars &bars, const QFontMetricsF &fm)
{
    qreal w = 0;
    for (int i = 0; i < bars.data.size(); ++i) w = std::max(w, fm.horizontalAdvance(bars.value_text(i)));
    return w + 8;
}
}  // namespace

CategoryBars::CategoryBars(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(230);
    setMouseTracking(true);
}

// The list must arrive sorted, since it is folded by position and not by size. A top of 0 or less
// keeps every row.
void CategoryBars::set_data(const QList<QPair<QString, qint64>> &list, int top)
{
    data = list;
    if (top > 0 && data.size() > top) {
        qint64 rest = 0;
        // With top 6 and eight categories, rows 5 to 7 are summed and rows 0 to 4 kept, which
        // makes six rows with the added one. The sum is taken before the list is cut.
        for (int i = top - 1; i < data.size(); ++i) rest += data[i].second;
        data = data.mid(0, top - 1);
        data.append({QStringLiteral("기타"), rest});
    }
    if (hover >= data.size()) hover = -1;
    // Six rows need 12 + 6 * 30 = 192 px; the floor of 90 leaves room for the message of an empty
    // list. This replaces the minimum set in the constructor.
    setMinimumHeight(std::max<int>(90, 12 + ROW * data.size()));
    update();
}

int CategoryBars::row_at(int y) const
{
    // Row i begins at 3 + ROW * i, where its hover band starts. Rounding down matters above the
    // first row: y = 0 gives -1, while plain truncation would give row 0.
    const int r = int(std::floor((y - 3) / double(ROW)));
    return r >= 0 && r < data.size() ? r : -1;
}

// The row must exist; tip() checks its row, this does not. Shares are rounded to whole percents
// one by one, so they need not add up to 100.
QString CategoryBars::value_text(int row) const
{
    const double share = double(data[row].second) * 100.0 / double(sum_of(data));
    return won_short(data[row].second) + QStringLiteral(" · ") + QString::number(share, 'f', 0) + QStringLiteral("%");
}

QString CategoryBars::tip(int row) const
{
    if (row < 0 || row >= data.size()) return {};
    const double share = double(data[row].second) * 100.0 / double(sum_of(data));
    return QStringLiteral("<b>%1</b><br>%2 (%3%)")
        .arg(data[row].first.toHtmlEscaped(), won_text(data[row].second, WonGap::None), QString::number(share, 'f', 1));
}

QList<QRectF> CategoryBars::bar_rects() const
{
    const qreal valueCol = value_column(*this, QFontMetricsF(sized(font(), 9)));
    // What remains after the name column, the widest value text and the 6 px before it: 400 - 78 -
    // 80 - 6 = 236. The longest bar plus its text then ends at the widget's edge, unless the floor
    // of 20 applies.
    const qreal longest = std::max<qreal>(20, width() - LABEL_COL - valueCol - 6);
    const qint64 vmax = largest(data);
    QList<QRectF> out;
    for (int i = 0; i < data.size(); ++i) {
        // Bars scale against the largest row, so half its value gives half the length; at least 4
        // px keeps a tiny amount visible.
        const qreal w = std::max<qreal>(4, longest * double(data[i].second) / double(vmax));
        out << QRectF(LABEL_COL, 6 + ROW * i + 4, w, 10);
    }
    return out;
}

void CategoryBars::paintEvent(QPaintEvent *ev)
{
    m_cache.paint(this, ev->rect(), {size(), devicePixelRatioF(), data, hover, theme::current_name(), font()},
                  [this](QPainter &p, const QRegion &) { _paint(p); }, true);
}

void CategoryBars::_paint(QPainter &p)
{
    ++m_draws;
    p.setRenderHint(QPainter::Antialiasing);
    // bar_rects() measures with this same size, so the two must change together.
    const QFont f = sized(font(), 9);
    p.setFont(f);
    if (data.isEmpty()) {
        p.setPen(chart::INK_2());
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("이번 달 지출 내역이 없습니다"));
        return;
    }
    const QFontMetricsF fm(f);
    const qreal valueCol = value_column(*this, fm);
    const QList<QRectF> bars = bar_rects();
    for (int i = 0; i < data.size(); ++i) {
        const int y = 6 + ROW * i;
        if (i == hover) p.fillRect(QRectF(0, y - 3, width(), 28), chart::HOVER_BAND());
        p.setPen(chart::INK_2());
        p.drawText(QRectF(0, y, 70, 18), Qt::AlignRight | Qt::AlignVCenter,
                   fm.elidedText(data[i].first, Qt::ElideRight, 68));
        QPainterPath bar;
        bar.addRoundedRect(bars[i], 4, 4);
        p.fillPath(bar, chart::EXPENSE());
        p.setPen(chart::INK());
        p.drawText(QRectF(bars[i].right() + 6, y, valueCol, 18), Qt::AlignLeft | Qt::AlignVCenter, value_text(i));
    }
}

void CategoryBars::mouseMoveEvent(QMouseEvent *e)
{
    // Only the height counts, so the name and the value text react as the bar does.
    const int r = row_at(int(std::floor(e->position().y())));
    hover = r;
    if (r >= 0) QToolTip::showText(e->globalPosition().toPoint(), tip(r), this);
    else QToolTip::hideText();
    // A move within the same row leaves the cache key equal, so this repaint only copies the kept
    // picture.
    update();
}

void CategoryBars::leaveEvent(QEvent *)
{
    hover = -1;
    QToolTip::hideText();
    update();
}
