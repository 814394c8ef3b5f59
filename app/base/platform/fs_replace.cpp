/*
 * Creates, writes, syncs and renames files with native calls for Windows and POSIX, and builds an
 * atomic save on top of them. replace_via_temp is the core: it resolves links, creates a temporary
 * file beside the target, lets the caller fill it, syncs it, copies the target's attributes where
 * wanted and renames it into place. The native calls report through FsResult, whose kind steers
 * that sequence: Exists leads to another random name, and other failures end the save. The public
 * atomic functions differ in the privacy flag and in who supplies the content.
 */
#include "base/platform/fs_replace.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#include <io.h>
#include <fcntl.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <sys/xattr.h>
#include <vector>
#endif

namespace platform {

#ifdef Q_OS_WIN

static FsResult from_last_error()
{
    // Read before anything else, because a later system call may overwrite the thread's last
    // error.
    const DWORD e = GetLastError();
    FsResult r;
    wchar_t buf[512] = {0};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e, 0, buf, 511, nullptr);
    r.reason = QString::fromWCharArray(buf).trimmed();
    if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION
        || e == ERROR_WRITE_PROTECT)
        r.kind = FsFail::AccessDenied;
    else if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) r.kind = FsFail::Exists;
    else r.kind = FsFail::Other;
    return r;
}

FsResult create_new_file(const QString &path)
{
    // CREATE_NEW tests and creates in one step, so two programs cannot both believe they made the
    // file.
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return from_last_error();
    CloseHandle(h);
    return {};
}

FsResult replace_file(const QString &from, const QString &to)
{
    // Write-through makes the call return once the move has reached the disk. Copying is not
    // allowed by these flags, so a move to another volume fails instead of being done piecemeal.
    if (!MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()), reinterpret_cast<LPCWSTR>(to.utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return from_last_error();
    return {};
}

FsResult sync_file(QFile &file)
{
    // Two buffers lie above the disk: flush empties Qt's into the system, and FlushFileBuffers
    // then empties the system's.
    if (!file.flush()) return {FsFail::Other, file.errorString()};
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (h == INVALID_HANDLE_VALUE || !FlushFileBuffers(h)) return from_last_error();
    return {};
}

FsResult open_for_write(QFile &file, bool truncate)
{
    const QString path = file.fileName();
    // Other readers and writers may share it, as the C runtime's open does; a
    // program that denies writing makes this fail with a sharing violation.
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return from_last_error();
    // On success the descriptor owns the handle. That is why the failure branch closes `h` itself,
    // while the later one closes only `fd`.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | (truncate ? 0 : _O_APPEND));
    if (fd < 0) {
        CloseHandle(h);
        return {FsFail::Other, QStringLiteral("file descriptor")};
    }
    // AutoCloseHandle passes the descriptor to the QFile, so closing the QFile closes the handle
    // too.
    if (!file.open(fd, QIODevice::WriteOnly | (truncate ? QIODevice::OpenMode() : QIODevice::Append),
                   QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return {FsFail::Other, file.errorString()};
    }
    return {};
}

FsResult write_all(QFile &file, const QByteArray &bytes)
{
    // Bytes still in Qt's buffer must go out first, or they would land after the ones written
    // directly below.
    if (!file.flush()) return {FsFail::Other, file.errorString()};
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (h == INVALID_HANDLE_VALUE) return {FsFail::Other, QStringLiteral("file handle")};
    // WriteFile goes around the C runtime, whose append mode would otherwise do this seek to the
    // end.
    if (file.openMode() & QIODevice::Append) {
        LARGE_INTEGER zero{};
        SetFilePointerEx(h, zero, nullptr, FILE_END);
    }
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        DWORD done = 0;
        // WriteFile counts in 32 bits, so large content goes in pieces of at most 1 GiB: 2.5 GiB
        // takes writes of 1, 1 and 0.5 GiB.
        const DWORD chunk = DWORD(std::min<qint64>(left, 1 << 30));
        if (!WriteFile(h, p, chunk, &done, nullptr)) return from_last_error();
        if (done == 0) return {FsFail::Other, QStringLiteral("0 bytes written")};
        p += done;
        left -= done;
    }
    return {};
}

#else

static FsResult from_errno(int e)
{
    FsResult r;
    r.reason = QString::fromLocal8Bit(std::strerror(e));
    // A read-only file system (EROFS) and a program file being executed (ETXTBSY) count as denied
    // too, next to the plain permission errors.
    if (e == EACCES || e == EPERM || e == EROFS || e == ETXTBSY) r.kind = FsFail::AccessDenied;
    else if (e == EEXIST) r.kind = FsFail::Exists;
    else r.kind = FsFail::Other;
    return r;
}

FsResult create_new_file(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    // O_EXCL makes an existing name fail with EEXIST, which becomes Exists. The mode 0666 is still
    // narrowed by the process's umask.
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return from_errno(errno);
    ::close(fd);
    return {};
}

FsResult replace_file(const QString &from, const QString &to)
{
    // rename is one step only within a file system, which is why the temporary file is made in the
    // target's own folder.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) return from_errno(errno);
    return {};
}

FsResult sync_file(QFile &file)
{
    if (!file.flush()) return {FsFail::Other, file.errorString()};
    if (::fsync(file.handle()) != 0) return from_errno(errno);
    return {};
}

FsResult open_for_write(QFile &file, bool truncate)
{
    const QByteArray p = QFile::encodeName(file.fileName());
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND), 0666);
    if (fd < 0) {
        const int e = errno;
        FsResult r = from_errno(e);
        // from_errno sorts EISDIR under Other, so the kind is corrected here while the system's
        // text is kept.
        if (e == EISDIR) r.kind = FsFail::AccessDenied;
        return r;
    }
    if (!file.open(fd, QIODevice::WriteOnly | (truncate ? QIODevice::OpenMode() : QIODevice::Append),
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {FsFail::Other, file.errorString()};
    }
    return {};
}

FsResult write_all(QFile &file, const QByteArray &bytes)
{
    if (!file.flush()) return {FsFail::Other, file.errorString()};
    const int fd = file.handle();
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(std::min<qint64>(left, 1 << 30)));
        if (n < 0) {
            // A signal interrupted the call before any byte was written, so the same piece is
            // tried again with `p` and `left` unchanged.
            if (errno == EINTR) continue;
            return from_errno(errno);
        }
        if (n == 0) return {FsFail::Other, QStringLiteral("0 bytes written")};
        // A short write is followed by one that fails and says why.
        p += n;
        left -= n;
    }
    return {};
}

#endif

// Not atomic by itself: the file is emptied on opening, and a failed write leaves whatever part
// got through. atomic_write therefore points it at the temporary file.
FsResult write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    FsResult r = open_for_write(f, true);
    if (r.ok()) r = write_all(f, bytes);
    f.close();
    return r;
}

void make_private(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
#else
    const QFileInfo fi(path);
    // Setting permissions follows a link, so without this the file or folder it points to would be
    // changed.
    if (fi.isSymLink()) return;
    // A folder also needs the execute bit, without which its owner could not enter it.
    if (fi.isDir()) QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    else if (fi.isFile()) QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
#endif
}

bool make_private_path(const QString &dir)
{
    // Every folder that is made is made private, not only the last (QDir::cdUp stops
    // at a parent that does not exist yet, so the walk goes by the path's text).
    QStringList made;
    // Collected before mkpath, since afterwards new and old folders look alike. With only /home/u
    // present, /home/u/a/b gives the list /home/u/a, /home/u/a/b; /home/u keeps its permissions.
    // The walk also ends at a root, whose parent is itself.
    for (QString d = QDir::cleanPath(QFileInfo(dir).absoluteFilePath()); !QFileInfo::exists(d);) {
        made.prepend(d);
        const QString up = QFileInfo(d).path();
        if (up == d) break;
        d = up;
    }
    if (!QDir().mkpath(dir)) return false;
    for (const QString &m : made) make_private(m);
    return true;
}

// ---- atomic replace, the same on every system

namespace {

QString suffix_of(const QString &fileName)
{
    // A dot in first place starts a hidden name, not an extension: ".profile" gives nothing,
    // "plan.tar.gz" gives ".gz".
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.mid(dot) : QString();
}

constexpr int RANDOM_LEN = 10;

QString random_part()
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString s;
    for (int i = 0; i < RANDOM_LEN; ++i) s += QLatin1Char(kChars[QRandomGenerator::global()->bounded(36)]);
    return s;
}

// The temporary names of one target: TEMP_PREFIX, the target's name (shortened to
// keep within the file system's 255 bytes), "-", the random part, the extension.
// The name in it tells a save which leftovers of a killed save are its own.
QString temp_head(const QString &fileName, const QString &suffix)
{
    // For "plan.db" the head is ".~quenlay-plan.db-". The size is counted in UTF-8 bytes, where a
    // Hangul syllable takes 3, and a surrogate pair is cut as a whole. With a long ASCII name
    // ending in ".db", the prefix, dash, extension and random part take 24 bytes, so the stem is
    // cut to 226. The same target gives the same head each time, which remove_leftovers depends
    // on.
    QString stem = fileName;
    auto bytes = [&] { return (TEMP_PREFIX + stem + QLatin1Char('-') + suffix).toUtf8().size() + RANDOM_LEN; };
    while (!stem.isEmpty() && bytes() > 250) stem.chop(stem.back().isLowSurrogate() ? 2 : 1);
    return TEMP_PREFIX + stem + QLatin1Char('-');
}

bool is_random_part(QStringView s)
{
    if (s.size() != RANDOM_LEN) return false;
    for (QChar c : s)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            return false;
    return true;
}

// A save killed half-way leaves its temporary file; the next save of the same target clears them.
void remove_leftovers(const QString &folder, const QString &head, const QString &suffix)
{
    // Hidden is needed because the prefix begins with a dot.
    const QStringList names =
        QDir(folder).entryList({TEMP_PREFIX + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &n : names) {
        // The exact length keeps similar targets apart: the head for "plan" also begins the files
        // of "plan-b", but those are 27 characters long and its own are 25.
        if (!n.startsWith(head) || !n.endsWith(suffix) || n.size() != head.size() + RANDOM_LEN + suffix.size())
            continue;
        if (is_random_part(QStringView(n).mid(head.size(), RANDOM_LEN))) QFile::remove(QDir(folder).filePath(n));
    }
}

}  // namespace

QString write_target(const QString &path)
{
    const QFileInfo fi(path);
    if (!fi.isSymLink()) return fi.absoluteFilePath();
    // A dangling link still names where the file is to be.
    const QString canonical = fi.canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(fi.symLinkTarget()).absoluteFilePath() : canonical;
}

namespace {

// A file manager's tags and comments (user.xdg.*) and the like ride on the
// file, not its name: the new file gets the old one's, as far as this user may
// set them. Windows keeps its alternate streams to itself here.
void copy_extended_attributes(const QString &from, const QString &to)
{
#ifndef Q_OS_WIN
    const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
    // A size of 0 asks only for the length needed. None, or a file system without such attributes,
    // ends the copy quietly.
    const ssize_t len = listxattr(src.constData(), nullptr, 0);
    if (len <= 0) return;
    // The names come as one run of zero-terminated strings; the spare zero byte at the end keeps
    // strlen inside the buffer.
    std::vector<char> names(size_t(len) + 1, '\0');
    const ssize_t got = listxattr(src.constData(), names.data(), names.size() - 1);
    if (got <= 0) return;
    std::vector<char> value;
    for (const char *name = names.data(); name < names.data() + got; name += std::strlen(name) + 1) {
        const ssize_t vlen = getxattr(src.constData(), name, nullptr, 0);
        if (vlen < 0) continue;
        // The extra byte keeps the buffer from being empty for an empty value, as a size of 0
        // would again only ask for the length.
        value.resize(size_t(vlen) + 1);
        const ssize_t vgot = getxattr(src.constData(), name, value.data(), value.size());
        if (vgot < 0) continue;
        setxattr(dst.constData(), name, value.data(), size_t(vgot), 0);  // one refused (security.*) leaves the rest
    }
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
#endif
}

FsResult replace_via_temp(const QString &path, const std::function<void(const QString &tmp)> &write_fn,
                          const QString &tmp_name, bool own)
{
    // Resolved before the folder is taken, so for a link the temporary file lies beside the real
    // file and the rename leaves the link alone.
    const QFileInfo target(write_target(path));
    const QString folder = target.absolutePath();
    if (target.isFile() && !target.isWritable()) return {FsFail::AccessDenied, QStringLiteral("쓰기 권한이 없습니다")};

    QString tmp;
    if (!tmp_name.isEmpty()) {
        tmp = QDir(folder).filePath(tmp_name);
        // create_new_file refuses an existing name, so a stale file under this fixed name would
        // block every later save.
        QFile::remove(tmp);  // left behind by an interrupted write
        const FsResult r = create_new_file(tmp);
        if (!r.ok()) return r;
        if (own) make_private(tmp);
    } else {
        const QString suffix = suffix_of(target.fileName());
        const QString head = temp_head(target.fileName(), suffix);
        remove_leftovers(folder, head, suffix);
        for (int attempt = 0;; ++attempt) {
            tmp = QDir(folder).filePath(head + random_part() + suffix);
            const FsResult r = create_new_file(tmp);
            if (r.ok()) {
                // Private before a byte is written, so no partial copy is ever readable to others.
                if (own) make_private(tmp);
                break;
            }
            // Only a name collision is worth another draw; after 100 repeats, or on any other
            // failure, the result goes to the caller.
            if (r.kind == FsFail::Exists && attempt < 100) continue;
            return r;
        }
    }

    FsResult r;
    try {
        write_fn(tmp);
        QFile f(tmp);
        // Opened without truncating, because write_fn has already filled the file through its own
        // handle; this one serves just to sync it.
        r = open_for_write(f, false);
        if (r.ok()) r = sync_file(f);
        f.close();
        // Done before the rename, so the target does not appear under its name with the temporary
        // file's permissions. Private files skip both copies and stay at what make_private set.
        if (r.ok() && target.exists() && !own) {
            QFile::setPermissions(tmp, QFile::permissions(target.filePath()));
            copy_extended_attributes(target.filePath(), tmp);
        }
        // The sync has to come first: otherwise a power cut could leave the new name on a file
        // whose data never reached the disk.
        if (r.ok()) r = replace_file(tmp, target.filePath());
    } catch (...) {
        // Covers an interruption too; a failed removal must not hide the cause.
        QFile::remove(tmp);
        throw;
    }
    // Failures reported by result end here, those thrown by write_fn in the catch above; after a
    // successful rename there is no temporary file left to remove.
    if (!r.ok()) QFile::remove(tmp);
    return r;
}

}  // namespace

FsResult atomic_replace(const QString &path, const std::function<void(const QString &tmp)> &write_fn,
                        const QString &tmp_name)
{
    return replace_via_temp(path, write_fn, tmp_name, false);
}

FsResult atomic_replace_private(const QString &path, const std::function<void(const QString &tmp)> &write_fn,
                                const QString &tmp_name)
{
    return replace_via_temp(path, write_fn, tmp_name, true);
}

FsResult atomic_write(const QString &path, const QByteArray &bytes, const QString &tmp_name)
{
    try {
        return atomic_replace(
            path,
            [&](const QString &tmp) {
                // write_fn can report failure only by throwing, so the FsResult itself is thrown.
                // It passes through the cleanup in replace_via_temp and is turned back into a
                // return value below; other exceptions go on to the caller.
                const FsResult w = write_file(tmp, bytes);
                if (!w.ok()) throw w;
            },
            tmp_name);
    } catch (const FsResult &failed) {
        return failed;
    }
}

}  // namespace platform
