#pragma once
// The content of a panel's scroll area: a grid of equal cells of which only those in and
// near the view exist as widgets. The panel says how many cells there are and how to make
// one; the grid makes, places and frees them as the view moves, so a panel of 100,000
// entries costs what a screenful does.
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class QScrollArea;

class VirtualGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int MARGIN = 4;
    static constexpr int SPACING = 5;
    // Makes cell `index` as a child of `parent` (the grid): a widget made inside its
    // parent is styled once, where one moved into it would be styled again.
    using Factory = std::function<QWidget *(int index, QWidget *parent)>;
    using Focusable = std::function<bool(int index)>;

    // `cellWidth` 0: the columns share the width evenly; else every cell has that width
    // and the spare width is spread around them, as a grid layout spreads fixed cells.
    VirtualGrid(QScrollArea *scroll, int columns, int cellWidth, int cellHeight, Factory make);

    // Forgets every cell made so far (hidden, deleted later: one of them may be handling
    // the event that led here) and shows `n` cells, made again as they come into reach.
    // `focusable` tells which cells Tab walks through; none: every cell.
    void reset(int n, Focusable focusable = {});
    // Frees every cell: a closed panel holds none.
    void clear() { reset(0); }
    int count() const { return m_count; }
    int columns() const { return m_cols; }
    // The cell's widget while it is made, else nullptr.
    QWidget *cell(int index) const { return m_cells.value(index); }
    // Scrolls the cell into view and makes it.
    QWidget *make_visible(int index);
    QRect cell_rect(int index) const;
    // The index of the made cell that is or holds `w`, -1 for any other widget.
    int index_of(const QWidget *w) const;
    // Tab goes from `w` to the cells (in their order) and on from the last one.
    void set_tab_anchor(QWidget *w) { m_anchor = w; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Makes the cells within reach of the view, frees the others, places them all.
    void sync();
    void discard(QWidget *w);
    int rows() const { return (m_count + m_cols - 1) / m_cols; }
    bool can_focus(int i) const { return i >= 0 && i < m_count && (!m_focusable || m_focusable(i)); }
    // Gives the focus to the first widget outside the grid after (or before) it.
    void leave(bool next);
    // Gives the focus to the first (`back`: the last) focusable cell in view.
    void focus_cell(bool back);
    void move_focus(QWidget *w, bool back);

    QPointer<QScrollArea> m_scroll;
    int m_cols;
    int m_cellWidth;
    int m_cellHeight;
    Factory m_make;
    Focusable m_focusable;
    int m_count = 0;
    QHash<int, QWidget *> m_cells;
    bool m_syncing = false;
    bool m_quiet = false;   // while cells are swapped, focus moves are not followed
    bool m_moving = false;  // the grid itself moves the focus between its cells
    QPointer<QWidget> m_anchor;
};
