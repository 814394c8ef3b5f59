/*
 * Turns a left press followed by a far enough move into a copy drag of the widget's payload.
 * drag_event keeps the press point between events and calls start_drag, which blocks until the
 * drag is over. The hub is told the payload's target before the drag and an empty one after it.
 */
#include "ui/world/drag.h"
#include "ui/common/deferred_delete.h"
#include "base/world/entity_payload.h"
#include "ui/common/hub.h"
#include "ui/world/game_window.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleHints>

QPixmap chip_pixmap(const QString &icon, const QString &text)
{
    QFont font = QApplication::font();
    font.setPointSizeF(10);
    font.setBold(true);
    const QString label = icon + QStringLiteral("  ") + text;
    // A label 100 px wide gives a chip of 128 px; from 292 px on the chip stays at 320, and the
    // clip below cuts what does not fit.
    const int w = std::min(QFontMetrics(font).horizontalAdvance(label) + 28, 320);
    QPixmap pm(w, 34);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, w - 1, 33), 8, 8);
    p.fillPath(path, QColor(27, 37, 55, 235));
    p.setPen(QColor("#F59E0B"));
    p.drawPath(path);
    p.setFont(font);
    p.setPen(Qt::white);
    const QRect box(12, 0, w - 20, 34);
    p.setClipRect(box);
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, label);
    return pm;
}

void start_drag(QWidget *source, const QVariantMap &payload, Hub &hub, const QString &icon)
{
    HoverCard::hide_card();
    // Declared before the hint's guard and so released after it: clearing the highlight still runs
    // under this one.
    NestedLoopGuard guard;
    // The drag is a child of the source and goes with it if the drop deletes that, so the pointer
    // is tested after exec.
    QPointer<QDrag> drag = new QDrag(source);
    drag->setMimeData(make_mime(payload));
    drag->setPixmap(chip_pixmap(icon, payload.value(QStringLiteral("name")).toString()));
    drag->setHotSpot(QPoint(16, 17));
    // The highlight goes away however the drag ends, an exception included.
    struct ClearHint {
        Hub &hub;
        ~ClearHint() { hub.wm_drag_hint(QString()); }
    } clear{hub};
    hub.wm_drag_hint(payload.value(QStringLiteral("target")).toString());
    drag->exec(Qt::CopyAction);
    if (drag) drag->deleteLater();
}

bool DragMixin::drag_event(QWidget *self, QEvent *ev)
{
    switch (ev->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(ev);
        if (me->button() == Qt::LeftButton) m_press = me->position().toPoint();
        return false;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(ev);
        if (!m_press || !(me->buttons() & Qt::LeftButton)) return false;
        // The distance is the sum of both axes: with a start distance of 10, a move of 6 right and
        // 4 down is enough.
        if ((me->position().toPoint() - *m_press).manhattanLength() < QApplication::startDragDistance()) return false;
        // Forgotten before the drag runs, so one press starts at most one drag even if its release
        // never arrives here.
        m_press.reset();
        if (const auto p = payload()) start_drag(self, *p, hub, drag_icon());
        return true;
    }
    case QEvent::MouseButtonRelease: m_press.reset(); return false;
    default: return false;
    }
}
