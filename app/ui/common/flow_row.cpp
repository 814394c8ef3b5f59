/*
 * Places items from left to right and starts a new line when the width runs out. arrange answers
 * both of Qt's calls: heightForWidth runs it without applying, to learn the height, and
 * setGeometry runs it to place the items. It first splits the items into lines by a counted width,
 * then shares out what a line has left. Spacings and stretches are spacer items in the same list
 * as the widgets. The layout owns its items until takeAt hands one over.
 */
#include "ui/common/flow_row.h"
#include <QFrame>
#include <QWidget>
#include <QHash>
#include <algorithm>

FlowRow::FlowRow(QWidget *parent) : QLayout(parent) {}

// Deletes the layout items; the widgets in them belong to their parent widget.
FlowRow::~FlowRow()
{
    while (QLayoutItem *item = takeAt(0)) delete item;
}

void FlowRow::addSpacing(int px) { addItem(new QSpacerItem(px, 0, QSizePolicy::Fixed, QSizePolicy::Minimum)); }

// The factor is ignored: stretches on one line share the spare width equally.
void FlowRow::addStretch(int) { addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum)); }

void FlowRow::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

int FlowRow::count() const { return int(m_items.size()); }

// Gives null past the end, which is how Qt's layout code finds the end of the items.
QLayoutItem *FlowRow::itemAt(int index) const { return m_items.value(index); }

QLayoutItem *FlowRow::takeAt(int index)
{
    if (index < 0 || index >= m_items.size()) return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowRow::expandingDirections() const { return Qt::Horizontal; }

bool FlowRow::hasHeightForWidth() const { return true; }

int FlowRow::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowRow::minimumSize() const
{
    // The widest single item: every other one can go to a line of its own.
    QSize s;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty() && !item->spacerItem()) s = s.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowRow::sizeHint() const
{
    // All on one line.
    int w = 0, h = 0, n = 0;
    for (QLayoutItem *item : m_items) {
        // A spacer reports isEmpty as a hidden widget does, so the second test is needed to keep
        // it.
        if (item->isEmpty() && !item->spacerItem()) continue;
        const QSize s = item->sizeHint();
        // A gap goes before a widget that is not first, none before a spacer: widths 50, spacer 10
        // and 30 with spacing 4 make 50 + 10 + 4 + 30 = 94. arrange counts the same way.
        w += s.width() + (n++ && !item->spacerItem() ? spacing() : 0);
        h = std::max(h, s.height());
    }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void FlowRow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Returns the height with the contents margins; without `apply` no item is moved.
int FlowRow::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = std::max(0, spacing());
    // What follows a stretch (a status at the line's end) may shrink to its minimum to
    // stay on the line, and gets its full width back from the spare room first.
    struct Entry {
        QLayoutItem *item;
        int width;     // as counted for the line
        bool shrinks;  // after a stretch
    };
    struct Line {
        QList<Entry> items;
        int used = 0, height = 0, stretches = 0;
        bool afterStretch = false;
    };
    auto isStretch = [](QLayoutItem *item) {
        return item->spacerItem() && (item->expandingDirections() & Qt::Horizontal);
    };
    // An item's width when cut to `cap`: whole up to it, never below its minimum.
    auto capped = [](QLayoutItem *item, int cap) {
        // With a hint of 120 and a minimum of 40, a cap of 80 gives 80, a cap of 20 gives 40 and a
        // cap of 200 gives 120.
        return std::min(item->sizeHint().width(), std::max(item->minimumSize().width(), cap));
    };
    // Starts with one line, so last() is valid from the first item on. With nothing to show its
    // height stays 0, and the margins alone are returned.
    QList<Line> rows(1);
    for (QLayoutItem *item : m_items) {
        const bool spacer = item->spacerItem() != nullptr;
        if (item->isEmpty() && !spacer) continue;
        Line *line = &rows.last();
        bool shrinks = false;
        int w = 0, before = 0;
        // Run again after a line break, because on the new line the item no longer follows a
        // stretch and needs no gap before it.
        auto measure = [&] {
            shrinks = line->afterStretch && !spacer;
            w = isStretch(item) ? 0
                : shrinks       ? std::min(item->sizeHint().width(), item->minimumSize().width())
                : m_legible > 0 ? capped(item, m_legible)
                                : item->sizeHint().width();
            // Limits a widget to the line's width, so that one that is too wide still gets a line
            // to itself.
            if (!spacer) w = std::min(w, std::max(1, area.width()));
            before = line->items.isEmpty() || spacer ? 0 : gap;
        };
        measure();
        // In an area of 200 with 150 used and a gap of 4, a width of 46 just fits; 47 goes to the
        // next line.
        if (!spacer && !line->items.isEmpty() && line->used + before + w > area.width()) {
            // Spacings and stretches do not end a line.
            while (!line->items.isEmpty() && line->items.last().item->spacerItem()) {
                const Entry e = line->items.takeLast();
                if (isStretch(e.item)) --line->stretches;
                line->used -= e.width;
            }
            rows.append(Line());
            line = &rows.last();
            measure();
        }
        if (spacer && line->items.isEmpty()) continue;  // nor start one
        line->used += before + w;
        line->items.append({item, w, shrinks});
        if (isStretch(item)) {
            ++line->stretches;
            line->afterStretch = true;
        }
        if (!spacer) line->height = std::max(line->height, item->sizeHint().height());
    }
    int y = area.top();
    for (int i = 0; i < rows.size(); ++i) {
        const Line &line = rows.at(i);
        if (i > 0) y += gap;
        if (apply) {
            QHash<QLayoutItem *, int> widths;
            int spare = std::max(0, area.width() - line.used);
            if (m_legible > 0) {
                // The largest common cap at which the line's cut items fit.
                QList<QLayoutItem *> cut;
                int fixed = 0, shown = 0;
                for (const Entry &e : line.items) {
                    if (!e.item->spacerItem()) ++shown;
                    if (e.item->spacerItem() || e.shrinks) fixed += e.width;
                    else cut << e.item;
                }
                // One gap fewer than there are widgets, those after a stretch included.
                fixed += gap * std::max(0, shown - 1);
                auto total = [&](int cap) {
                    int sum = 0;
                    for (QLayoutItem *item : cut) sum += capped(item, cap);
                    return sum;
                };
                // Binary search, which works because the total never falls as the cap grows. `mid`
                // rounds up, or `lo = mid` would loop forever once hi is lo + 1. In an area of 200
                // with 20 fixed and hints of 150 and 60, the cap ends at 120, as 20 + 120 + 60 =
                // 200. If nothing fits, it ends at 0 and the items get their minimum widths.
                int lo = 0, hi = std::max(0, area.width());
                while (lo < hi) {
                    const int mid = (lo + hi + 1) / 2;
                    if (fixed + total(mid) <= area.width()) lo = mid;
                    else hi = mid - 1;
                }
                for (QLayoutItem *item : cut) widths.insert(item, capped(item, lo));
                const int used = fixed + total(lo);
                spare = std::max(0, area.width() - used);
            }
            for (const Entry &e : line.items) {
                int w = e.width;
                if (e.shrinks) {
                    // Served in order: with 50 spare and two items lacking 30 and 40, the first
                    // gets 30, the second 20, and the stretch nothing.
                    const int more = std::min(spare, e.item->sizeHint().width() - e.width);
                    w += more;
                    spare -= more;
                }
                // Items cut to the common cap already have their width, which must not be
                // overwritten.
                if (!widths.contains(e.item)) widths.insert(e.item, w);
            }
            // Right alignment moves the line over by its spare width, unless a stretch on it takes
            // that up.
            int x = area.left() + (m_side.testFlag(Qt::AlignRight) && !line.stretches ? spare : 0);
            bool first = true;
            for (const Entry &e : line.items) {
                if (e.item->spacerItem()) {
                    // Whole pixels: 10 spare over 3 stretches give 3 each, and 1 stays unused.
                    x += isStretch(e.item) ? spare / std::max(1, line.stretches) : e.width;
                    continue;
                }
                if (!first) x += gap;
                first = false;
                // An item wider than the line is cut at its end, even below its minimum.
                const int w = std::min(std::max(widths.value(e.item), e.item->minimumSize().width()),
                                       std::max(1, area.right() - x + 1));
                const int h = e.item->sizeHint().height();
                e.item->setGeometry(QRect(x, y + (line.height - h) / 2, w, h));
                x += w;
            }
        }
        y += line.height;
    }
    return y - area.top() + contentsMargins().top() + contentsMargins().bottom();
}

namespace flow_row {

WrapBar wrap_bar(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName("FmtBar");
    // The constructor makes the row the frame's layout, so the frame owns it and the caller must
    // not delete it.
    auto *row = new FlowRow(frame);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    return {frame, row};
}

}  // namespace flow_row
