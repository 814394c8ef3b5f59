/*
 * Turns starting with the system on or off and builds the command line it uses. The switch has two
 * implementations chosen at compile time: a Run key value on Windows, a desktop entry file
 * elsewhere. Both store the executable's path as it is when they are switched on, each quoted by
 * its own rules, and neither keeps state in memory, so the query looks at the system anew on each
 * call.
 */
#include "base/platform/autostart.h"
#include "base/core/errors.h"
#include "base/platform/paths.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "base/platform/fs_replace.h"
#include "base/platform/run_key.h"

namespace autostart {

static QString exe_path()
{
    // The path comes from the application object; without one it is empty, so that object must
    // exist before a command is built.
    QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return QDir::toNativeSeparators(exe);
}

QString command()
{
    // A development build is the same executable, so both start the same way.
    return "\"" + exe_path() + "\" " + TRAY_ARG;
}

QString instance_key_for(const QString &dataDir)
{
    QString p = dataDir;
#ifdef Q_OS_WIN
    // Windows paths ignore case and accept both slashes, so "C:/Data" and "c:\data" must give one
    // key. Elsewhere case matters and the path is hashed unchanged.
    p = p.toLower().replace('/', '\\');
#endif
    const QByteArray hex = QCryptographicHash::hash(p.toUtf8(), QCryptographicHash::Md5).toHex();
    return "Quenlay-" + QString::fromLatin1(hex.left(12));
}

QString instance_key() { return instance_key_for(paths::data_dir()); }

QString desktop_file(const QString &value)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + "/.config";
    // Query and switch both take the path from here, so the lowered name always matches: "Quenlay"
    // becomes quenlay.desktop.
    return QDir(base).filePath("autostart/" + value.toLower() + ".desktop");
}

QString desktop_exec_quote(const QString &raw)
{
    // Inside double quotes escape " ` $ \ with a backslash, then escape
    // backslashes once more for the string value; a literal % is %%.
    QString arg;
    for (QChar c : raw) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') arg += '\\';
        arg += c;
    }
    // This must follow the loop, because it also doubles the backslashes added there: a "$" ends
    // up as two backslashes and "$", and a single backslash as four.
    arg.replace("\\", "\\\\");
    arg.replace("%", "%%");
    return "\"" + arg + "\"";
}

QString exec_line() { return desktop_exec_quote(exe_path()) + " " + TRAY_ARG; }

#ifdef Q_OS_WIN

bool is_enabled(const QString &value) { return platform::run_key_has(RUN_KEY, value); }

void set_enabled(bool on, const QString &value)
{
    if (on) platform::run_key_set(RUN_KEY, value, command());
    else platform::run_key_remove(RUN_KEY, value);
}

#else

// The file's presence alone decides; its content is not read.
bool is_enabled(const QString &value) { return QFileInfo(desktop_file(value)).isFile(); }

void set_enabled(bool on, const QString &value)
{
    const QString path = desktop_file(value);
    if (!on) {
        QFile f(path);
        // Switching off what is already off succeeds; only a file that exists and cannot be
        // removed throws.
        if (f.exists() && !f.remove()) throw FileError(f.errorString());
        return;
    }
    const QString dir = QFileInfo(path).absolutePath();
    // The autostart folder may not exist yet; mkpath makes missing parents too and succeeds when
    // the folder is already there.
    if (!QDir().mkpath(dir)) throw FileError(QStringLiteral("폴더를 만들 수 없습니다: %1").arg(dir));
    const QByteArray text = "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name="
                            + value.toUtf8()
                            + "\n"
                              "Exec="
                            + exec_line().toUtf8()
                            + "\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n";
    const platform::FsResult r = platform::atomic_write(path, text);
    if (!r.ok()) throw FileError(r.reason);
}

#endif

}  // namespace autostart
