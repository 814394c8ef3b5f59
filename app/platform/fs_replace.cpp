/*
 * Wraps the system calls for creating, replacing and flushing a file, once for Windows and once
 * for other systems. Both halves report through FsResult: a default-built one means success, while
 * a failure sends the system's error code through one translator that sorts it into a kind and
 * fetches its text. That code has to be read right after the failing call, because a later call
 * may overwrite it.
 */
#include "app/platform/fs_replace.h"
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#include <io.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#endif

namespace platform {

#ifdef Q_OS_WIN

static FsResult from_last_error()
{
    // Read first, before FormatMessageW can replace the thread's last error.
    const DWORD e = GetLastError();
    FsResult r;
    wchar_t buf[512] = {0};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e, 0, buf, 511, nullptr);
    // System messages usually end in a line break, which trimmed() removes; with no message found,
    // the zeroed buffer gives an empty reason.
    r.reason = QString::fromWCharArray(buf).trimmed();
    if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION
        || e == ERROR_WRITE_PROTECT)
        r.kind = FsFail::AccessDenied;
    else if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
        r.kind = FsFail::Exists;
    else
        r.kind = FsFail::Other;
    return r;
}

FsResult create_new_file(const QString &path)
{
    // CREATE_NEW makes the existence check and the creation one step, so a file already there
    // stays untouched and comes back as Exists.
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return from_last_error();
    CloseHandle(h);
    return {};
}

FsResult replace_file(const QString &from, const QString &to)
{
    if (!MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()), reinterpret_cast<LPCWSTR>(to.utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return from_last_error();
    return {};
}

FsResult sync_file(QFile &file)
{
    // Qt's own buffer must reach the system first, as FlushFileBuffers covers only what was
    // written to the handle.
    if (!file.flush()) return {FsFail::Other, file.errorString()};
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (h == INVALID_HANDLE_VALUE || !FlushFileBuffers(h)) return from_last_error();
    return {};
}

#else

static FsResult from_errno(int e)
{
    FsResult r;
    r.reason = QString::fromLocal8Bit(std::strerror(e));
    if (e == EACCES || e == EPERM || e == EROFS || e == ETXTBSY)
        r.kind = FsFail::AccessDenied;
    else if (e == EEXIST)
        r.kind = FsFail::Exists;
    else
        r.kind = FsFail::Other;
    return r;
}

FsResult create_new_file(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return from_errno(errno);
    ::close(fd);
    return {};
}

FsResult replace_file(const QString &from, const QString &to)
{
    // rename works only within one file system; across two it fails with EXDEV, which is reported
    // as Other.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return from_errno(errno);
    return {};
}

FsResult sync_file(QFile &file)
{
    if (!file.flush()) return {FsFail::Other, file.errorString()};
    if (::fsync(file.handle()) != 0) return from_errno(errno);
    return {};
}

#endif

} // namespace platform
