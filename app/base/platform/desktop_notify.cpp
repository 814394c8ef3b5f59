/*
 * Sends notifications to the session bus's notification server and reports clicks on them. notify
 * subscribes to the server's signals on its first successful pass, then either sends at once or
 * queues the text until the server's capabilities have arrived. The capabilities decide how _send
 * shapes the body and whether it offers an action. The ids the server returns are collected in
 * m_ours, which ties later click and close signals to this object's own notifications.
 */
#include "base/platform/desktop_notify.h"
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QVariantMap>
#include <utility>

namespace platform {

namespace {
const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString IFACE = QStringLiteral("org.freedesktop.Notifications");
}  // namespace

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent) {}

bool DesktopNotifier::available() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    if (bus.interface()->isServiceRegistered(SERVICE)) return true;
    // A server that is not running yet still counts when the bus can start it on demand; the first
    // call made to it does so.
    const QDBusReply<QStringList> names = bus.interface()->activatableServiceNames();
    return names.isValid() && names.value().contains(SERVICE);
}

bool DesktopNotifier::notify(const QString &app, const QString &title, const QString &body, const QString &click_hint,
                             int timeout_ms)
{
    if (!available()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Connecting again would deliver each signal twice, so the flag limits it to one time per
    // object.
    if (!m_listening) {
        m_listening = true;
        bus.connect(SERVICE, PATH, IFACE, QStringLiteral("ActionInvoked"), this, SLOT(_on_action(uint, QString)));
        bus.connect(SERVICE, PATH, IFACE, QStringLiteral("NotificationClosed"), this, SLOT(_on_closed(uint, uint)));
    }
    const Pending p{app, title, body, click_hint, timeout_ms};
    if (m_caps) {
        _send(p);
    } else {
        m_pending << p;
        _ask_caps();
    }
    // True means sent or queued, not shown: the server's answer comes later.
    return true;
}

// Asked once, without blocking: the notifications wait for the answer.
void DesktopNotifier::_ask_caps()
{
    // Notifications that arrive while the question is out just join m_pending and share its
    // answer.
    if (m_asking) return;
    m_asking = true;
    const QDBusMessage msg = QDBusMessage::createMethodCall(SERVICE, PATH, IFACE, QStringLiteral("GetCapabilities"));
    auto *watch = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(msg, 3000), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        m_asking = false;
        const QDBusPendingReply<QStringList> reply = *w;
        // A server that does not say what it reads gets plain text without actions.
        m_caps = reply.isError() ? QStringList() : reply.value();
        // m_caps is set before this, since _send dereferences it. Emptying the member first means
        // the loop runs over a list that nothing else can change.
        const QList<Pending> queued = std::exchange(m_pending, {});
        for (const Pending &p : queued) _send(p);
    });
}

void DesktopNotifier::_send(const Pending &p)
{
    const bool clickable = m_caps->contains(QStringLiteral("actions"));
    QString body = p.body;
    // The hint is added before the escaping, so it is escaped along with the body.
    if (clickable && !p.hint.isEmpty()) body += '\n' + p.hint;
    // Event titles are the user's text, never markup.
    if (m_caps->contains(QStringLiteral("body-markup"))) body = body.toHtmlEscaped();
    // Actions travel as pairs of key and label; "default" is the key a server invokes for a click
    // on the notification itself.
    const QStringList actions =
        clickable ? QStringList{QStringLiteral("default"), QStringLiteral("열기")} : QStringList();
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quenlay"));
    // The urgency hint has to travel as a D-Bus byte, hence uchar; 1 is normal.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    QDBusMessage msg = QDBusMessage::createMethodCall(SERVICE, PATH, IFACE, QStringLiteral("Notify"));
    // The argument order and types are the signature of Notify. The 0 asks for a new notification
    // instead of replacing one, and the empty string names no icon.
    msg << p.app << uint(0) << QString() << p.title << body << actions << hints << p.timeout;
    auto *watch = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(msg, 5000), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError()) m_ours.insert(reply.value());
    });
}

void DesktopNotifier::_on_action(uint id, const QString &action)
{
    Q_UNUSED(action);
    // The server's signals can also concern other programs' notifications; those ids are not in
    // the set.
    if (m_ours.contains(id)) emit activated();
}

void DesktopNotifier::_on_closed(uint id, uint reason)
{
    Q_UNUSED(reason);
    // A closed id is dropped so the set does not grow and a reused number is not taken for ours.
    m_ours.remove(id);
}

}  // namespace platform
