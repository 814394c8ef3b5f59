#pragma once
// Where the style lays out the parts of an item view's cell, and where two
// pictures of a cell differ: to check that a tick box is painted once, in its place.
#include <QAbstractItemView>
#include <QImage>
#include <QItemSelectionModel>
#include <QRect>
#include <QStyle>
#include <QStyledItemDelegate>

// The rectangle the view's style gives `part` (a check indicator, the text) of a cell.
inline QRect cell_part(QAbstractItemView *view, const QModelIndex &index, QStyle::SubElement part)
{
    struct Options : QStyledItemDelegate {
        QStyleOptionViewItem of(QAbstractItemView *view, const QModelIndex &index) const
        {
            QStyleOptionViewItem opt;
            opt.initFrom(view->viewport());
            opt.widget = view;
            opt.rect = view->visualRect(index);
            opt.state |= QStyle::State_Enabled | QStyle::State_Active;
            // The viewport reports the view's focus; only the current cell shows it.
            opt.state &= ~QStyle::State_HasFocus;
            if (view->hasFocus() && view->currentIndex() == index) opt.state |= QStyle::State_HasFocus;
            if (view->selectionModel()->isSelected(index)) opt.state |= QStyle::State_Selected;
            initStyleOption(&opt, index);
            return opt;
        }
    };
    const QStyleOptionViewItem opt = Options().of(view, index);
    return view->style()->subElementRect(part, &opt, view);
}

// The smallest rectangle that holds every pixel where the two pictures differ.
inline QRect differing(const QImage &a, const QImage &b)
{
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}
