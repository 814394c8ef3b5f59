/*
 * Works out where user data and shipped files live, and tells which paths would run as a program.
 * The data file paths all build on data_dir(), which tries an environment override, then a
 * portable folder beside a packaged program, then the per-user folder. Nothing is cached, so each
 * call looks at the environment and disk again. Only ensure_data_dir() and log_path() create
 * folders; the other path functions just compute a name.
 */
#include "base/platform/paths.h"
#include "base/core/errors.h"
#include "base/platform/fs_replace.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace paths {

// Entries are lower case with their dot because extension_of() returns that form; ".EXE" here
// would never match.
const QStringList EXEC_EXTS = {".js",  ".py",  ".bat", ".cmd", ".com", ".cpl",  ".exe",      ".hta", ".jar",
                               ".jse", ".lnk", ".msi", ".msp", ".pif", ".ps1",  ".pyw",      ".reg", ".scr",
                               ".url", ".vbe", ".vbs", ".wsf", ".wsh", ".psm1", ".appref-ms"};

static QString env(const char *name) { return qEnvironmentVariable(name); }

bool is_frozen()
{
    // A development build knows its source folder; the packaged program is one
    // that no longer sits in a build tree beside it.
    if (!qEnvironmentVariableIsEmpty("QUENLAY_FROZEN")) return env("QUENLAY_FROZEN") == "1";
#ifdef QUENLAY_SOURCE_DIR
    // A non-empty QUENLAY_FROZEN has already decided: "1" means packaged, any other value, even
    // "true", means development.
    return !QFileInfo::exists(QStringLiteral(QUENLAY_SOURCE_DIR "/main.cpp"));
#else
    return true;
#endif
}

QString project_dir()
{
    if (is_frozen()) {
        // Without an application object the executable's path is not known yet, so the current
        // folder stands in.
        QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
        if (exe.isEmpty()) return QDir::currentPath();
        // Links are resolved first: started through /usr/bin/q that points to /opt/q/q, the result
        // is /opt/q.
        return QFileInfo(QFileInfo(exe).canonicalFilePath()).absolutePath();
    }
#ifdef QUENLAY_SOURCE_DIR
    return QStringLiteral(QUENLAY_SOURCE_DIR);
#else
    return QDir::currentPath();
#endif
}

QString data_dir()
{
    const QString over = env("FIVEW2H_DATA");
    if (!over.isEmpty()) return over;
    if (is_frozen()) {
        const QString portable = project_dir() + "/data";
        // The database file must already be there; an empty data folder beside the program does
        // not make it portable.
        if (QFileInfo(portable + "/" + DB_NAME).isFile()) return portable;
    }
    QString base = env("APPDATA");
    if (base.isEmpty()) base = QDir::homePath();
    return QDir(base).filePath(APP_NAME);
}

QString ensure_data_dir()
{
    const QString d = data_dir();
    QFileInfo fi(d);
    if (fi.exists() && !fi.isDir())
        throw FileError(QStringLiteral("데이터 폴더 경로가 폴더가 아니라 파일입니다: %1").arg(d));
    if (!fi.exists() && !platform::make_private_path(d))
        throw FileError(QStringLiteral("데이터 폴더를 만들 수 없습니다: %1").arg(d));
    return d;
}

QString db_path() { return QDir(data_dir()).filePath(DB_NAME); }
QString settings_path() { return QDir(data_dir()).filePath(SETTINGS_NAME); }

QString log_path()
{
    const QString logs = QDir(data_dir()).filePath("logs");
    if (!QFileInfo(logs).isDir() && !platform::make_private_path(logs))
        throw FileError(QStringLiteral("로그 폴더를 만들 수 없습니다: %1").arg(logs));
    return QDir(logs).filePath("error.log");
}

QString resource(const QString &rel) { return QDir(project_dir()).filePath(rel); }

QString extension_of(const QString &path)
{
    QString name = path;
    while (name.endsWith('/') || name.endsWith('\\')) name.chop(1);
    const int slash = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    name = name.mid(slash + 1);
    const int dot = name.lastIndexOf('.');
    // Covers no dot (-1) and a leading dot (0): ".bashrc" has no extension, while "Run.BAT/" gives
    // ".bat".
    if (dot <= 0) return {};
    return name.mid(dot).toLower();
}

bool is_executable(const QString &path)
{
    if (path.isEmpty()) return false;
    const QString ext = extension_of(path);
    if (EXEC_EXTS.contains(ext)) return true;
#ifndef Q_OS_WIN
    // What the desktop runs here besides the Windows list: scripts, launchers,
    // and any file carrying an executable bit.
    static const QStringList kUnixExts = {QStringLiteral(".sh"), QStringLiteral(".desktop"),
                                          QStringLiteral(".appimage"), QStringLiteral(".run")};
    if (kUnixExts.contains(ext)) return true;
    const QFileInfo fi(path);
    // Folders are left out because their executable bits only mean they can be entered.
    if (fi.isFile() && (fi.permissions() & (QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther)))
        return true;
#endif
    return false;
}

}  // namespace paths
