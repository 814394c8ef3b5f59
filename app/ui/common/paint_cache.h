#pragma once
// A widget's painting kept in a pixmap while what it shows stays the same: a paint of
// a part the pixmap already holds copies it back instead of drawing it again, so that
// showing a page again costs a copy, not a drawing of everything on it. The widget
// says when what it shows moved (clear), and draws only the parts the pixmap lacks.
#include <QPixmap>
#include <QRegion>
#include <functional>

class QPainter;
class QWidget;

class PaintCache {
public:
    // Forgets what the pixmap holds: the next paint draws its exposed part anew.
    void clear() { m_valid = QRegion(); }
    // Paints `exposed` of `w` (inside its paintEvent): `draw` paints the part the pixmap
    // lacks into it, clipped there; then the exposed part is copied onto the widget.
    // True when `draw` ran.
    // With `clear_first`, what is missing is made transparent before `draw`, for a
    // widget that paints over its parent's background.
    bool paint(QWidget *w, const QRect &exposed, const std::function<void(QPainter &, const QRegion &missing)> &draw,
               bool clear_first = false);

private:
    QPixmap m_pixmap;
    QRegion m_valid;  // the part of the widget the pixmap holds, in its coordinates
};

// The same, keyed by what the painting stands for (`Look`, compared with ==): a paint
// with another look than the last draws anew.
template <class Look> class LookCache : public PaintCache {
public:
    bool paint(QWidget *w, const QRect &exposed, Look look,
               const std::function<void(QPainter &, const QRegion &missing)> &draw, bool clear_first = false)
    {
        if (!(look == m_look)) {
            clear();
            m_look = std::move(look);
        }
        return PaintCache::paint(w, exposed, draw, clear_first);
    }

private:
    Look m_look;
};
