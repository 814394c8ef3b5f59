/*
 * Switches start at login on or off for the current user and tells whether it is on. On Windows
 * the state is a value under RUN_KEY in the current user's registry, elsewhere a .desktop file in
 * the user's autostart folder. The value name ties is_enabled and set_enabled together, so both
 * need the same one. Failures to switch are thrown as FileError, while a failed query reads as
 * off.
 */
#include "app/autostart.h"
#include "app/errors.h"
#include "app/paths.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace autostart {

// The path is empty while no QCoreApplication exists, because applicationFilePath depends on the
// application object.
static QString exe_path()
{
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
    // Windows paths ignore case and accept both slashes, so C:/Data and c:\data must hash to the
    // same key. Elsewhere the spelling counts as it stands.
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
    // This must follow the loop, as it also doubles the backslashes added there: a $ becomes \$
    // and then \\$, and a single backslash ends as four.
    arg.replace("\\", "\\\\");
    arg.replace("%", "%%");
    return "\"" + arg + "\"";
}

QString exec_line() { return desktop_exec_quote(exe_path()) + " " + TRAY_ARG; }

#ifdef Q_OS_WIN

static QString win_error(LONG code)
{
    wchar_t *buf = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   DWORD(code), 0, reinterpret_cast<wchar_t *>(&buf), 0, nullptr);
    QString s = buf ? QString::fromWCharArray(buf).trimmed() : QString::number(code);
    if (buf) LocalFree(buf);
    return s;
}

bool is_enabled(const QString &value)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t *>(RUN_KEY.utf16()), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // Only the presence of the value is asked for; the command stored in it is not read or
    // compared.
    const LONG rc = RegQueryValueExW(key, reinterpret_cast<const wchar_t *>(value.utf16()), nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

void set_enabled(bool on, const QString &value)
{
    HKEY key;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t *>(RUN_KEY.utf16()), 0, KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS) throw FileError(win_error(rc));
    if (on) {
        const QString cmd = command();
        // The size is in bytes and includes the closing null: a command of 10 characters is passed
        // as 22 bytes.
        rc = RegSetValueExW(key, reinterpret_cast<const wchar_t *>(value.utf16()), 0, REG_SZ,
                            reinterpret_cast<const BYTE *>(cmd.utf16()), DWORD((cmd.size() + 1) * sizeof(wchar_t)));
    } else {
        rc = RegDeleteValueW(key, reinterpret_cast<const wchar_t *>(value.utf16()));
        // A value that is already gone counts as success, so switching off twice does not throw.
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) throw FileError(win_error(rc));
}

#else

bool is_enabled(const QString &value) { return QFileInfo(desktop_file(value)).isFile(); }

void set_enabled(bool on, const QString &value)
{
    const QString path = desktop_file(value);
    if (!on) {
        QFile f(path);
        if (f.exists() && !f.remove()) throw FileError(f.errorString());
        return;
    }
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) throw FileError(QStringLiteral("폴더를 만들 수 없습니다: %1").arg(dir));
    // QSaveFile writes to a temporary file and replaces the real one in commit. An earlier entry
    // survives a failure, and a failed write makes commit fail too, so write needs no check of its
    // own.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw FileError(f.errorString());
    QByteArray text = "[Desktop Entry]\n"
                      "Type=Application\n"
                      "Name=" + value.toUtf8() + "\n"
                      "Exec=" + exec_line().toUtf8() + "\n"
                      "Terminal=false\n"
                      "X-GNOME-Autostart-enabled=true\n";
    f.write(text);
    if (!f.commit()) throw FileError(f.errorString());
}

#endif

} // namespace autostart
