/*
 * Brings the pixmap up to date for the exposed part, then copies that part to the widget. A new
 * size or pixel ratio replaces the pixmap and empties the valid region, so everything is drawn
 * again as it is exposed.
 */
#include "ui/common/paint_cache.h"
#include <QPainter>
#include <QWidget>

bool PaintCache::paint(QWidget *w, const QRect &exposed, const std::function<void(QPainter &, const QRegion &)> &draw,
                       bool clear_first)
{
    const qreal dpr = w->devicePixelRatioF();
    const QSize pixels = (QSizeF(w->size()) * dpr).toSize();
    if (m_pixmap.size() != pixels || m_pixmap.devicePixelRatio() != dpr) {
        m_pixmap = QPixmap(pixels);
        m_pixmap.setDevicePixelRatio(dpr);
        if (clear_first) m_pixmap.fill(Qt::transparent);
        m_valid = QRegion();
    }
    const QRegion missing = QRegion(exposed & w->rect()) - m_valid;
    if (!missing.isEmpty()) {
        QPainter p(&m_pixmap);
        p.setClipRegion(missing);
        if (clear_first) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            // Source mode replaces the old pixels; painting transparent over them would change
            // nothing.
            p.fillRect(missing.boundingRect(), Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        draw(p, missing);
        m_valid += missing;
    }
    QPainter p(w);
    // The target is in widget coordinates, the source in pixmap pixels: at ratio 1.5, x 10 reads
    // from 15.
    p.drawPixmap(QPointF(exposed.topLeft()), m_pixmap,
                 QRectF(QPointF(exposed.topLeft()) * dpr, QSizeF(exposed.size()) * dpr));
    return !missing.isEmpty();
}
