#pragma once
// Desktop notifications of freedesktop desktops (org.freedesktop.Notifications on
// the session bus): where Linux shows what Windows shows as a tray balloon.
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject *parent = nullptr);

    // Whether a notification server is running or can be started on the session bus.
    bool available() const;
    // Shows one notification. Texts are plain: the body is escaped for servers that
    // read markup. `click_hint` is added as a last body line when the server lets the
    // user click the notification. False when no server can be reached.
    bool notify(const QString &app, const QString &title, const QString &body, const QString &click_hint,
                int timeout_ms);

signals:
    // The user clicked one of our notifications.
    void activated();

private slots:
    // Signals of the notification server, connected by name.
    void _on_action(uint id, const QString &action);
    void _on_closed(uint id, uint reason);

private:
    struct Pending {
        QString app, title, body, hint;
        int timeout = 0;
    };
    void _ask_caps();
    void _send(const Pending &p);

    std::optional<QStringList> m_caps;  // the server's capabilities once known
    bool m_asking = false;
    bool m_listening = false;
    QList<Pending> m_pending;
    QSet<uint> m_ours;
};

}  // namespace platform
