#pragma once
// Dragging a world-model entry out of a panel onto a record.
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QVariantMap>
#include <optional>

class QEvent;
class QWidget;
class Hub;

// The chip under the cursor: icon, two blanks, name; at most 320 px wide, 34 px high.
QPixmap chip_pixmap(const QString &icon, const QString &text);

// Runs a copy drag of `payload` from `source` and returns when it has ended. The drop is
// handled inside the drag's own event loop and may rebuild the panel `source` sits in:
// deletions made through `defer_delete` wait until the drag has returned.
void start_drag(QWidget *source, const QVariantMap &payload, Hub &hub, const QString &icon);

// Mix-in for a widget that can be dragged: call drag_event from the widget's event(),
// after the hover behaviour and before the widget's base class.
class DragMixin {
public:
    explicit DragMixin(Hub &hub_) : hub(hub_) {}
    virtual ~DragMixin() = default;
    virtual std::optional<QVariantMap> payload() const = 0;
    virtual QString drag_icon() const { return QStringLiteral("•"); }
    Hub &hub;

protected:
    // True when the event was used up (a move that reached the drag distance).
    bool drag_event(QWidget *self, QEvent *ev);

private:
    std::optional<QPoint> m_press;
};
