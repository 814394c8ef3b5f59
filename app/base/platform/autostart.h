#pragma once
// Starting with the system. Windows: the value under the current user's Run
// key. Linux has no Run key: an XDG autostart entry stands in for the value
// ($XDG_CONFIG_HOME/autostart/<value in lower case>.desktop).
#include <QString>

namespace autostart {

inline const QString TRAY_ARG = QStringLiteral("--tray");
inline const QString VALUE = QStringLiteral("Quenlay");
inline const QString RUN_KEY = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// The quoted executable path, a blank and --tray.
QString command();
bool is_enabled(const QString &value = VALUE);
// Throws FileError with the system's text.
void set_enabled(bool on, const QString &value = VALUE);

// "Quenlay-" and 12 hex digits of the MD5 of the data folder path.
QString instance_key();
QString instance_key_for(const QString &dataDir);

// Linux: the autostart entry's path.
QString desktop_file(const QString &value = VALUE);
// Linux: `command()` as a desktop entry's Exec value (quoted and escaped).
QString exec_line();
// One Exec argument in double quotes, escaped as desktop entries require.
QString desktop_exec_quote(const QString &arg);

}  // namespace autostart
