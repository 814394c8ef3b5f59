#include "base/platform/color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QTimer>
#include <QtGlobal>
#include <optional>
#ifdef Q_OS_WIN
#include <QSettings>
#endif
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QStyleHints>
#endif

namespace platform {

namespace {
const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString PORTAL_IFACE = QStringLiteral("org.freedesktop.portal.Settings");
const QString APPEARANCE = QStringLiteral("org.freedesktop.appearance");
const QString COLOR_SCHEME = QStringLiteral("color-scheme");

#ifndef Q_OS_WIN
// Our own session connection, not Qt's shared default: that one holds back
// delivery until the event loop runs, and on resuming can hand a newly arrived
// SettingChanged over before the held ones, leaving a stale scheme.
QDBusConnection portal_bus()
{
    static const QString NAME = QStringLiteral("quenlay-color-scheme");
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, NAME);
}
#endif

// A portal answer nests the value in one or two variants.
QVariant unwrap(QVariant v)
{
    for (int i = 0; i < 3 && v.canConvert<QDBusVariant>() && v.metaType().id() == qMetaTypeId<QDBusVariant>(); ++i)
        v = qvariant_cast<QDBusVariant>(v).variant();
    return v;
}

#ifndef Q_OS_WIN
// Nothing when no portal answers; Unknown when it answers "no preference".
std::optional<ColorScheme> portal_scheme()
{
    QDBusConnection bus = portal_bus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage msg =
        QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, PORTAL_IFACE, QStringLiteral("Read"));
    msg << APPEARANCE << COLOR_SCHEME;
    // Short time-out: a desktop without the portal must not hold up start-up.
    const QDBusMessage answer = bus.call(msg, QDBus::Block, 700);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return std::nullopt;
    bool ok = false;
    const uint value = unwrap(answer.arguments().constFirst()).toUInt(&ok);
    if (!ok) return std::nullopt;
    return scheme_from_portal(value);
}
#endif

#ifdef Q_OS_WIN
ColorScheme registry_scheme()
{
    QSettings s(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
                QSettings::NativeFormat);
    const QVariant v = s.value(QStringLiteral("AppsUseLightTheme"));
    if (!v.isValid()) return ColorScheme::Unknown;
    return v.toInt() == 0 ? ColorScheme::Dark : ColorScheme::Light;
}
#endif
}  // namespace

ColorScheme scheme_from_portal(uint value)
{
    if (value == 1) return ColorScheme::Dark;
    if (value == 2) return ColorScheme::Light;
    return ColorScheme::Unknown;
}

ColorSchemeMonitor &ColorSchemeMonitor::instance()
{
    static ColorSchemeMonitor *monitor = new ColorSchemeMonitor();  // lives until exit
    return *monitor;
}

ColorSchemeMonitor::ColorSchemeMonitor()
{
    // The application palette is still the desktop's here: the theme sets its
    // own only after its first resolve, which creates this monitor.
    if (qGuiApp) {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        m_paletteGuess = window.lightness() < 128 ? ColorScheme::Dark : ColorScheme::Light;
    }
    m_scheme = query();
    listen();
}

ColorScheme ColorSchemeMonitor::query() const
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (qGuiApp) {
        const Qt::ColorScheme s = QGuiApplication::styleHints()->colorScheme();
        if (s == Qt::ColorScheme::Dark) return ColorScheme::Dark;
        if (s == Qt::ColorScheme::Light) return ColorScheme::Light;
    }
#endif
#ifdef Q_OS_WIN
    const ColorScheme r = registry_scheme();
    return r != ColorScheme::Unknown ? r : m_paletteGuess;
#else
    return portal_scheme().value_or(m_paletteGuess);
#endif
}

void ColorSchemeMonitor::listen()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (qGuiApp)
        connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this, [this] { report(query()); });
#endif
#ifdef Q_OS_WIN
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    // No change signal in this Qt: look at the registry now and then.
    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this] { report(query()); });
    poll->start(5000);
#endif
#else
    QDBusConnection bus = portal_bus();
    if (bus.isConnected())
        bus.connect(PORTAL_SERVICE, PORTAL_PATH, PORTAL_IFACE, QStringLiteral("SettingChanged"), this,
                    SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
#endif
}

void ColorSchemeMonitor::onPortalSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
{
    if (ns != APPEARANCE || key != COLOR_SCHEME) return;
    bool ok = false;
    const uint v = unwrap(value.variant()).toUInt(&ok);
    if (!ok) return;
    report(scheme_from_portal(v));
}

void ColorSchemeMonitor::report(ColorScheme scheme)
{
    if (scheme == m_scheme) return;
    const bool wasDark = is_dark();
    m_scheme = scheme;
    if (is_dark() != wasDark) emit changed(is_dark());
}

}  // namespace platform
