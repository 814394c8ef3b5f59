#pragma once
// The desktop's light or dark preference and its live changes.
// Windows: Qt's colour-scheme hint, else the registry value AppsUseLightTheme.
// Linux: xdg-desktop-portal org.freedesktop.appearance color-scheme over D-Bus,
// else the lightness of the palette the desktop gave before our own was set.
#include <QDBusVariant>
#include <QObject>

namespace platform {

enum class ColorScheme { Unknown, Light, Dark };

class ColorSchemeMonitor : public QObject {
    Q_OBJECT
public:
    // The one monitor; created on first use (needs a QGuiApplication).
    static ColorSchemeMonitor &instance();

    ColorScheme scheme() const { return m_scheme; }
    bool is_dark() const { return m_scheme == ColorScheme::Dark; }

    // Takes a newly seen scheme (from the desktop, or from a test) and emits
    // changed when it differs from the held one.
    void report(ColorScheme scheme);

signals:
    void changed(bool dark);

private slots:
    void onPortalSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
    ColorSchemeMonitor();
    ColorScheme query() const;
    void listen();
    ColorScheme m_scheme = ColorScheme::Unknown;
    ColorScheme m_paletteGuess = ColorScheme::Unknown;
};

// The portal's numbers: 1 prefers dark, 2 prefers light, 0 and others no preference.
ColorScheme scheme_from_portal(uint value);

}  // namespace platform
