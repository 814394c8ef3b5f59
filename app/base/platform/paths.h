#pragma once
// Where the user's data lives and where the shipped files are.
#include <QString>
#include <QStringList>

namespace paths {

inline const QString APP_NAME = QStringLiteral("Quenlay");
inline const QString DB_NAME = QStringLiteral("five_w2h.db");
inline const QString SETTINGS_NAME = QStringLiteral("settings.json");
extern const QStringList EXEC_EXTS;

QString data_dir();
QString ensure_data_dir();  // throws FileError when the folder cannot be made
QString db_path();
QString settings_path();
QString log_path();  // creates logs/ at every call
QString resource(const QString &rel);
bool is_frozen();
QString project_dir();
// Whether opening the file would run a program: the only rule for that, shared
// by the open question and the item registration. An extension of EXEC_EXTS;
// elsewhere than Windows also a shell script, a launcher or an existing file
// with an executable bit.
bool is_executable(const QString &path);
// The extension of the last path component, lower case with its dot; empty when none.
QString extension_of(const QString &path);

}  // namespace paths
