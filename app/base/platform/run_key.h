#pragma once
// The current user's Run key of Windows: one string value per program started at
// log-in. Linux has no registry; autostart writes an XDG entry there instead.
#include <QString>

namespace platform {

#ifdef Q_OS_WIN
// Whether the value exists under HKEY_CURRENT_USER\<key>.
bool run_key_has(const QString &key, const QString &value);
// Sets the value to `command`; throws FileError with the system's text.
void run_key_set(const QString &key, const QString &value, const QString &command);
// Removes the value (a missing one is fine); throws FileError with the system's text.
void run_key_remove(const QString &key, const QString &value);
#endif

}  // namespace platform
