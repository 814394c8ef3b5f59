/*
 * Paints one card as a single widget, with no child labels. New content only drops the stored
 * layout; the next size query, bar query or paint has lay() measure the lines again, and later
 * calls reuse the result until the content, font or style changes. Colours stay out of that layout
 * as theme tokens and are looked up during painting, so a theme change needs just a repaint. The
 * vertical steps are written out in content_height(), bar_rect() and paintEvent() alike and must
 * be changed together, or the card's size and its drawing drift apart.
 */
#include "ui/dashboard/project_card.h"
#include "ui/theme/theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// The card's box as its labels stood in it: margins, the gap between lines, the bar.
constexpr int LEFT = 16, TOP = 14, RIGHT = 16, BOTTOM = 14, GAP = 6, BAR = 8, BAR_RADIUS = 4;

const QString TEXT = QStringLiteral("text"), MUTED = QStringLiteral("text_3");

// A line is one line: breaks in stored names show as blanks.
QString one_line(QString s)
{
    // Swaps one character for one blank in the by-value copy, so the length stays and the stored
    // text keeps its breaks; "\r\n" becomes two blanks.
    for (QChar &ch : s)
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QLatin1Char('\t') || ch == QChar::LineSeparator
            || ch == QChar::ParagraphSeparator)
            ch = QLatin1Char(' ');
    return s;
}

}  // namespace

ProjectCard::ProjectCard(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Card"));  // the sheet draws its frame
    connect(&theme::notifier(), &theme::Notifier::changed, this, [this] { update(); });
}

void ProjectCard::set_content(const Content &content)
{
    // Equal content costs neither a new layout nor a repaint, so a caller may set it on every
    // refresh.
    if (content == m_content) return;
    m_content = content;
    m_laid = false;
    const QStringList shown = lines();
    // The name is always the first line, so it names the card for screen readers; the remaining
    // lines become its description.
    setAccessibleName(shown.value(0));
    setAccessibleDescription(shown.mid(1).join(QLatin1Char('\n')));
    updateGeometry();
    update();
}

// The order here gives spans() its line numbers. lay() builds the same lines separately, so a new
// kind of line has to be added in both.
QList<std::pair<ProjectCard::Line, QString>> ProjectCard::shown() const
{
    QList<std::pair<Line, QString>> out{{{{m_content.name, {}}}, TEXT},
                                        {{{QString::number(m_content.percent) + QLatin1Char('%'), {}}}, TEXT},
                                        {{{m_content.counts, {}}}, MUTED}};
    if (!m_content.money.isEmpty()) out.append({m_content.money, MUTED});
    for (const Line &q : m_content.quests) out.append({q, TEXT});
    return out;
}

QStringList ProjectCard::lines() const
{
    QStringList out;
    for (const auto &[line, own] : shown()) {
        QString s;
        for (const Span &p : line) s += one_line(p.text);
        out << s;
    }
    return out;
}

QColor ProjectCard::colour_of(const QString &token, const QString &own) const
{
    return theme::c(token.isEmpty() ? own : token);
}

// An index outside the shown lines gives an empty list.
QList<QPair<QString, QColor>> ProjectCard::spans(int line) const
{
    const auto all = shown();
    if (line < 0 || line >= all.size()) return {};
    QList<QPair<QString, QColor>> out;
    for (const Span &p : all[line].first) out.append({one_line(p.text), colour_of(p.token, all[line].second)});
    return out;
}

// Const because size hints ask for it; the results are mutable caches guarded by m_laid.
void ProjectCard::lay() const
{
    if (m_laid) return;
    m_laid = true;
    const QFont base = font();
    // Family and other traits come from the card's own font; size and, for heavy lines, weight are
    // replaced.
    auto sized = [&](qreal pt, bool heavy) {
        QFont f = base;
        f.setPointSizeF(pt);
        if (heavy) f.setWeight(QFont::ExtraBold);
        return f;
    };
    // Rich text stands as tall as its font's ascent and descent, rounded up; plain text
    // as the font's integer height.
    auto laid = [](const QFont &f, const Line &line, const QString &own, bool plain) {
        Laid l;
        l.font = f;
        l.own = own;
        const QFontMetricsF fm(f);
        l.height = plain ? QFontMetrics(f).height() : int(std::ceil(fm.ascent() + fm.descent()));
        qreal x = 0;
        for (const Span &p : line) {
            const QString text = one_line(p.text);
            QStaticText st(text);
            // Without this the text format is detected, and a stored name containing tags would be
            // shown as markup.
            st.setTextFormat(Qt::PlainText);
            // Prepared with the font paintEvent() sets before drawing; a different one there would
            // force a new layout at paint.
            st.prepare(QTransform(), f);
            l.parts.append({x, st});
            l.tokens << p.token;
            // Offsets stay fractional and only the total is rounded up: parts 10.4 and 5.3 wide
            // start at 0 and 10.4, and the line is 16 wide.
            x += fm.horizontalAdvance(text);
        }
        l.width = int(std::ceil(x));
        return l;
    };
    m_name = laid(sized(11.5, true), {{m_content.name, {}}}, TEXT, false);
    m_percent = laid(sized(12, true), {{QString::number(m_content.percent) + QLatin1Char('%'), {}}}, TEXT, false);
    // As the sheet writes its hints: muted, 8.5 pt.
    m_counts = laid(sized(8.5, false), {{m_content.counts, {}}}, MUTED, true);
    // Laid out even when empty, and then still has a height, so readers test m_content.money
    // before counting it.
    m_money = laid(sized(8.5, false), m_content.money, MUTED, false);
    m_quests.clear();
    for (const Line &q : m_content.quests) m_quests << laid(sized(9, false), q, TEXT, false);
}

// With a 20 px top row and 15 px counts: 20 + 6 + 8 + 6 + 15 = 55. A 14 px money line adds 20, the
// divider 7, each 16 px quest 22.
int ProjectCard::content_height() const
{
    lay();
    int h = std::max(m_name.height, m_percent.height) + GAP + BAR + GAP + m_counts.height;
    if (!m_content.money.isEmpty()) h += GAP + m_money.height;
    if (!m_quests.isEmpty()) h += GAP + 1;
    for (const Laid &q : m_quests) h += GAP + q.height;
    return h;
}

QSize ProjectCard::sizeHint() const
{
    lay();
    int w = m_name.width + GAP + m_percent.width;
    w = std::max(w, m_counts.width);
    if (!m_content.money.isEmpty()) w = std::max(w, m_money.width);
    for (const Laid &q : m_quests) w = std::max(w, q.width);
    const QMargins m = contentsMargins();
    return {w + LEFT + RIGHT + m.left() + m.right(), content_height() + TOP + BOTTOM + m.top() + m.bottom()};
}

// The lines are never cut nor wrapped, so the card is never smaller than they are.
QSize ProjectCard::minimumSizeHint() const { return sizeHint(); }

// The whole track, whatever the percentage.
QRect ProjectCard::bar_rect() const
{
    lay();
    const QRect inner = contentsRect().adjusted(LEFT, TOP, -RIGHT, -BOTTOM);
    return {inner.left(), inner.top() + std::max(m_name.height, m_percent.height) + GAP, inner.width(), BAR};
}

void ProjectCard::paintEvent(QPaintEvent *e)
{
    QFrame::paintEvent(e);
    lay();
    QPainter p(this);
    const QRect inner = contentsRect().adjusted(LEFT, TOP, -RIGHT, -BOTTOM);
    auto draw = [&](const Laid &l, qreal x, qreal top) {
        p.setFont(l.font);
        for (int i = 0; i < l.parts.size(); ++i) {
            p.setPen(colour_of(l.tokens[i], l.own));
            p.drawStaticText(QPointF(x + l.parts[i].first, top), l.parts[i].second);
        }
    };
    // A row as tall as its taller text; each text centred in it.
    auto centred = [](const Laid &l, int rowTop, int rowHeight) {
        // A 15 px text in a 20 px row starts 2.5 px down.
        return rowTop + std::max<qreal>(0, (rowHeight - l.height) / 2.0);
    };
    int y = inner.top();
    const int row = std::max(m_name.height, m_percent.height);
    draw(m_name, inner.left(), centred(m_name, y, row));
    // QRect::right() is the last pixel inside, hence the + 1: with left 16 and width 200 it is
    // 215, and a 30 px text runs from 186 up to 216.
    draw(m_percent, inner.right() + 1 - m_percent.width, centred(m_percent, y, row));
    y += row + GAP;

    // The bar as the sheet draws a progress bar: the track, then the filled part, each
    // rounded unless too narrow for its corners.
    const QRect track(inner.left(), y, inner.width(), BAR);
    auto fill = [&](const QRect &r, const QColor &colour) {
        if (r.width() < 2 * BAR_RADIUS) {
            p.fillRect(r, colour);
            return;
        }
        QPainterPath path;
        path.addRoundedRect(QRectF(r), BAR_RADIUS, BAR_RADIUS);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(path, colour);
        p.setRenderHint(QPainter::Antialiasing, false);
    };
    fill(track, theme::c(QStringLiteral("surface_3")));
    // Clamped for the bar only; the text shows the number as given. The product is cut down, so 1%
    // of a 60 px track is 0 and no filled part is drawn.
    const int filled = int(track.width() * (std::clamp(m_content.percent, 0, 100) / 100.0));
    if (filled > 0) fill(QRect(track.left(), y, filled, BAR), theme::c(QStringLiteral("accent")));
    y += BAR + GAP;

    draw(m_counts, inner.left(), y + (m_counts.height - QFontMetricsF(m_counts.font).height()) / 2);
    y += m_counts.height;
    if (!m_content.money.isEmpty()) {
        y += GAP;
        draw(m_money, inner.left(), y);
        y += m_money.height;
    }
    if (!m_quests.isEmpty()) {
        y += GAP;
        p.fillRect(QRect(inner.left(), y, inner.width(), 1), theme::c(QStringLiteral("divider")));
        y += 1;
        for (const Laid &q : m_quests) {
            y += GAP;
            draw(q, inner.left(), y);
            y += q.height;
        }
    }
}

void ProjectCard::changeEvent(QEvent *e)
{
    QFrame::changeEvent(e);
    // Font and style can change the measurements, so the layout is dropped and the parent layout
    // told; a palette change alters no size.
    switch (e->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        m_laid = false;
        updateGeometry();
        update();
        break;
    case QEvent::PaletteChange: update(); break;
    default: break;
    }
}
