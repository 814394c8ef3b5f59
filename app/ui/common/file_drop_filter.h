#pragma once
#include "base/world/entity_payload.h"
#include <QObject>
#include <functional>

class QWidget;

// Makes `widget` a drop target for files and entity payloads. At least one of the two
// arguments of `on_drop` holds something. The handler reports its own errors: an
// exception it lets out is only logged.
class FileDropFilter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QStringList &paths, const std::optional<QVariantMap> &payload)>;
    FileDropFilter(QWidget *widget, Handler on_drop);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Handler m_onDrop;
};
