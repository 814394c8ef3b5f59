/*
 * Takes drags over the widget by their formats, then reads paths and payload at the drop and hands
 * them to the handler. Events it does not take go on to the widget. The filter is the widget's
 * child and is deleted with it.
 */
#include "ui/common/file_drop_filter.h"
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

FileDropFilter::FileDropFilter(QWidget *widget, Handler on_drop) : QObject(widget), m_onDrop(std::move(on_drop))
{
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

bool FileDropFilter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto *e = static_cast<QDragMoveEvent *>(event);
        const QMimeData *md = e->mimeData();
        if (md && (md->hasUrls() || md->hasFormat(MIME_ENTITY))) {
            e->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        const QStringList paths = drop_paths(e->mimeData());
        const auto payload = read_mime(e->mimeData());
        if (!paths.isEmpty() || payload) {
            e->acceptProposedAction();
            // An exception must not unwind through Qt's event delivery.
            try {
                if (m_onDrop) m_onDrop(paths, payload);
            } catch (const std::exception &err) {
                qWarning("drop handler failed: %s", err.what());
            }
            // Also after a failed handler: the drop was accepted, and the widget must not handle
            // it a second time.
            return true;
        }
        break;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}
