#include "ui/world/virtual_grid.h"
#include "ui/world/game_window.h"
#include "ui/world/drag.h"
#include "ui/common/deferred_delete.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

VirtualGrid::VirtualGrid(QScrollArea *scroll, int columns, int cellWidth, int cellHeight, Factory make)
    : m_scroll(scroll), m_cols(std::max(1, columns)), m_cellWidth(cellWidth), m_cellHeight(cellHeight),
      m_make(std::move(make))
{
    // The cells take the focus; Tab walks them in their order, made as it reaches them.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_StyledBackground);  // the style sheet's grid background, as a plain widget gets
    if (m_scroll) m_scroll->viewport()->installEventFilter(this);
}

void VirtualGrid::reset(int n, Focusable focusable)
{
    // A focused cell hands the focus to the grid first: hiding it would move the focus
    // through cells that are about to go.
    const bool hadFocus = index_of(QApplication::focusWidget()) >= 0;
    m_quiet = true;
    if (hadFocus) setFocus(Qt::OtherFocusReason);
    for (QWidget *w : std::as_const(m_cells)) discard(w);
    m_cells.clear();
    m_count = std::max(0, n);
    m_focusable = std::move(focusable);
    updateGeometry();
    // The scroll area takes the new height at once, so the range made below is the one in view.
    if (m_scroll) {
        const int w = m_scroll->widgetResizable() ? m_scroll->viewport()->width() : width();
        resize(std::max(w, minimumSizeHint().width()),
               std::max(minimumSizeHint().height(), m_scroll->viewport()->height()));
        m_scroll->verticalScrollBar()->setRange(0, std::max(0, height() - m_scroll->viewport()->height()));
    }
    m_quiet = false;
    sync();
    if (hadFocus) focus_cell(false);  // the focus stays in the grid, on a cell in view
}

QWidget *VirtualGrid::make_visible(int index)
{
    if (index < 0 || index >= m_count) return nullptr;
    if (m_scroll) {
        const QRect r = cell_rect(index);
        m_scroll->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + MARGIN, r.height() / 2 + MARGIN);
    }
    sync();
    return cell(index);
}

QRect VirtualGrid::cell_rect(int index) const
{
    const int r = index / m_cols, c = index % m_cols;
    const int y = MARGIN + r * (m_cellHeight + SPACING);
    const int avail = width() - 2 * MARGIN;
    if (m_cellWidth > 0) {
        const int spare = std::max(0, avail - m_cols * m_cellWidth - (m_cols - 1) * SPACING);
        const int extra = spare / (m_cols + 1);
        return {MARGIN + extra + c * (m_cellWidth + SPACING + extra), y, m_cellWidth, m_cellHeight};
    }
    const int room = std::max(0, avail - (m_cols - 1) * SPACING);
    const int x0 = MARGIN + room * c / m_cols + c * SPACING;
    const int x1 = MARGIN + room * (c + 1) / m_cols + c * SPACING;
    return {x0, y, x1 - x0, m_cellHeight};
}

int VirtualGrid::index_of(const QWidget *w) const
{
    for (; w && w != this; w = w->parentWidget())
        if (w->parentWidget() == this)
            for (auto it = m_cells.begin(); it != m_cells.end(); ++it)
                if (it.value() == w) return it.key();
    return -1;
}

QSize VirtualGrid::minimumSizeHint() const
{
    const int n = rows();
    const int h = 2 * MARGIN + (n ? n * m_cellHeight + (n - 1) * SPACING : 0);
    const int w = m_cellWidth > 0 ? 2 * MARGIN + m_cols * m_cellWidth + (m_cols - 1) * SPACING : 2 * MARGIN;
    return {w, h};
}

QSize VirtualGrid::sizeHint() const { return minimumSizeHint(); }

bool VirtualGrid::event(QEvent *e)
{
    const bool done = QWidget::event(e);
    // The scroll area scrolls by moving the grid: each move brings other rows into reach.
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show) sync();
    return done;
}

bool VirtualGrid::eventFilter(QObject *watched, QEvent *e)
{
    if (m_scroll && watched == m_scroll->viewport() && e->type() == QEvent::Resize) sync();
    if (e->type() == QEvent::FocusIn && !m_quiet && !m_moving) {
        const auto reason = static_cast<QFocusEvent *>(e)->reason();
        const int i = index_of(qobject_cast<QWidget *>(watched));
        if (i >= 0 && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) {
            const int top = -y(), bottom = top + (m_scroll ? m_scroll->viewport()->height() : height());
            const QRect r = cell_rect(i);
            if (r.bottom() >= top && r.top() <= bottom) {
                make_visible(i);  // partly shown: the view follows
            } else {
                // Tab from outside the grid lands on the first (Backtab: the last) cell in view.
                QMetaObject::invokeMethod(
                    this, [this, back = reason == Qt::BacktabFocusReason] { focus_cell(back); }, Qt::QueuedConnection);
            }
        }
    }
    return QWidget::eventFilter(watched, e);
}

void VirtualGrid::sync()
{
    if (m_syncing) return;
    m_syncing = true;
    // What is in view, and a view's height above and below, so that a scroll by the
    // wheel or a page finds its cells made.
    const int view = m_scroll ? m_scroll->viewport()->height() : height();
    const int top = -y() - view, bottom = -y() + 2 * view;
    const int step = m_cellHeight + SPACING;
    const int firstRow = std::max(0, (top - MARGIN) / step);
    const int lastRow = std::min(rows() - 1, std::max(0, bottom - MARGIN) / step);
    const int first = firstRow * m_cols;
    const int last = std::min(m_count - 1, (lastRow + 1) * m_cols - 1);
    const QWidget *focus = focusWidget();
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        // The focused cell stays made while the view moves away from it.
        const bool focused = focus && (it.value() == focus || it.value()->isAncestorOf(focus));
        if ((it.key() < first || it.key() > last) && !focused) {
            discard(it.value());
            it = m_cells.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last; ++i) {
        QWidget *w = m_cells.value(i);
        if (!w) {
            w = m_make(i, this);
            if (!w) continue;
            if (w->parentWidget() != this) w->setParent(this);
            w->installEventFilter(this);
            m_cells.insert(i, w);
        }
        w->setGeometry(cell_rect(i));
        if (!w->isVisibleTo(this)) w->show();
    }
    // In the focus chain the cells follow the anchor in their order.
    if (m_anchor && m_anchor->focusPolicy() != Qt::NoFocus) {
        QWidget *prev = m_anchor;
        for (int i = first; i <= last; ++i)
            if (QWidget *w = m_cells.value(i); w && can_focus(i) && w->focusPolicy() != Qt::NoFocus) {
                QWidget::setTabOrder(prev, w);
                prev = w;
            }
    }
    m_syncing = false;
}

void VirtualGrid::discard(QWidget *w)
{
    // Hidden, it takes no input, paint or focus; deleted later, as its own handler may
    // still be running. It stays the grid's child until then: moving a widget to another
    // parent polishes its whole tree again, which would cost more than making it.
    w->hide();
    defer_delete(w);
}

void VirtualGrid::focus_cell(bool back)
{
    // The first (Backtab: the last) cell that can take the focus among those in view.
    const int top = -y(), bottom = -y() + (m_scroll ? m_scroll->viewport()->height() : height());
    QList<int> shown;
    for (auto it = m_cells.begin(); it != m_cells.end(); ++it) {
        const QRect r = cell_rect(it.key());
        if (r.bottom() >= top && r.top() <= bottom && can_focus(it.key())) shown << it.key();
    }
    std::sort(shown.begin(), shown.end());
    int target = shown.isEmpty() ? -1 : (back ? shown.last() : shown.first());
    if (target < 0)
        for (int i = 0; i < m_count && target < 0; ++i)
            if (can_focus(i)) target = i;
    if (target < 0) return leave(!back);
    if (QWidget *w = make_visible(target)) move_focus(w, back);
}

void VirtualGrid::move_focus(QWidget *w, bool back)
{
    m_moving = true;
    w->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    m_moving = false;
}

bool VirtualGrid::focusNextPrevChild(bool next)
{
    if (m_quiet) return true;
    const int cur = index_of(focusWidget());
    if (cur < 0) return QWidget::focusNextPrevChild(next);
    for (int i = next ? cur + 1 : cur - 1; i >= 0 && i < m_count; i += next ? 1 : -1) {
        if (!can_focus(i)) continue;
        if (QWidget *w = make_visible(i)) {
            move_focus(w, !next);
            return true;
        }
    }
    leave(next);
    return true;
}

void VirtualGrid::leave(bool next)
{
    // Inside a panel, Tab goes round the panel's own controls.
    const GameWindow *panel = WindowManager::window_of(this);
    QWidget *w = this;
    for (;;) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == this) return;
        if (isAncestorOf(w) || (panel && !panel->isAncestorOf(w))) continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window()) && w->isEnabled() && !w->focusProxy()) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}
