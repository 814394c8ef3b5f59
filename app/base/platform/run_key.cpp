/*
 * Checks, writes and deletes one value under a key of HKEY_CURRENT_USER, on Windows only. Each
 * call opens the key with just the access it needs and closes it before reporting a result. The
 * key itself is never created: when it is missing, the check answers false and the other two
 * throw.
 */
#include "base/platform/run_key.h"

#ifdef Q_OS_WIN
#include "base/core/errors.h"
#include <windows.h>

namespace platform {

namespace {

QString win_error(LONG code)
{
    wchar_t *buf = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   DWORD(code), 0, reinterpret_cast<wchar_t *>(&buf), 0, nullptr);
    // Falls back to the bare number when the system has no text for the code.
    QString s = buf ? QString::fromWCharArray(buf).trimmed() : QString::number(code);
    if (buf) LocalFree(buf);
    return s;
}

// The pointer belongs to `s` and is valid only while that string lives unchanged.
const wchar_t *wide(const QString &s) { return reinterpret_cast<const wchar_t *>(s.utf16()); }

}  // namespace

bool run_key_has(const QString &key, const QString &value)
{
    HKEY h;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(key), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    const LONG rc = RegQueryValueExW(h, wide(value), nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

void run_key_set(const QString &key, const QString &value, const QString &command)
{
    HKEY h;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, wide(key), 0, KEY_SET_VALUE, &h);
    if (rc != ERROR_SUCCESS) throw FileError(win_error(rc));
    // The size is in bytes and includes the terminating null: 10 characters give 22.
    rc = RegSetValueExW(h, wide(value), 0, REG_SZ, reinterpret_cast<const BYTE *>(command.utf16()),
                        DWORD((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS) throw FileError(win_error(rc));
}

void run_key_remove(const QString &key, const QString &value)
{
    HKEY h;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, wide(key), 0, KEY_SET_VALUE, &h);
    if (rc != ERROR_SUCCESS) throw FileError(win_error(rc));
    rc = RegDeleteValueW(h, wide(value));
    // Only a missing value is forgiven; a missing key has already thrown above.
    if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS) throw FileError(win_error(rc));
}

}  // namespace platform
#endif
