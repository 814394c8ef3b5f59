#include "base/workspace/file_ops.h"
#include "base/platform/fs_replace.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace file_ops {

namespace {

const QString kAccessText = QStringLiteral("권한이 없거나 다른 프로그램이 사용 중입니다.");
const QString kExistsText = QStringLiteral("같은 이름이 이미 있습니다.");

fs::path fsp(const QString &path)
{
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

QString qpath(const fs::path &p)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(p.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(p.native()));
#endif
}

QString sep() { return QDir::toNativeSeparators(QStringLiteral("/")); }

// `path` equals `folder` or lies inside it, both in comparison form.
bool within(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty()) return false;
    if (path == folder) return true;
    return path.startsWith(folder.endsWith(sep()) ? folder : folder + sep());
}

QString canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QString() : norm_case(QDir::toNativeSeparators(c));
}

// Permission bits and times of a folder, put on its copy once everything inside is
// there: a read-only folder would refuse its own content, and every entry made
// inside would move its time again.
struct FolderStamp {
    fs::path from, to;
};

std::error_code copy_times(const fs::path &from, const fs::path &to)
{
    std::error_code ec;
#ifdef Q_OS_WIN
    const auto t = fs::last_write_time(from, ec);
    if (!ec) fs::last_write_time(to, t, ec);
#else
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return {errno, std::generic_category()};
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        ec = std::error_code(errno, std::generic_category());
#endif
    return ec;
}

#ifndef Q_OS_WIN
// A new file at `to` (never replacing) with the content and permission bits of
// `from`; every failure keeps its errno.
std::error_code copy_content(const fs::path &from, const fs::path &to)
{
    auto last = [] { return std::error_code(errno, std::generic_category()); };
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return last();
    struct stat st;
    if (::fstat(in, &st) != 0) {
        const std::error_code ec = last();
        ::close(in);
        return ec;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        const std::error_code ec = last();
        ::close(in);
        return ec;
    }
    std::error_code ec;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ec = last();
            break;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                ec = last();
                break;
            }
            done += w;
        }
        if (ec) break;
    }
    // The umask may have taken bits the source has.
    if (!ec && ::fchmod(out, st.st_mode & 07777) != 0) ec = last();
    // A full disk may only show when the data is written out.
    if (::close(out) != 0 && !ec) ec = last();
    ::close(in);
    return ec;
}
#endif

std::error_code copy_tree(const fs::path &from, const fs::path &to, FileSystem &sys, QList<FolderStamp> &folders)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(from, ec);
    if (ec) return ec;
    if (fs::is_symlink(st)) {
        fs::copy_symlink(from, to, ec);
        return ec;
    }
    if (fs::is_regular_file(st)) return sys.copy_file(qpath(from), qpath(to));
    if (!fs::is_directory(st)) return {};  // devices, pipes and sockets hold no content to copy
    if (!fs::create_directory(to, ec)) return ec ? ec : std::make_error_code(std::errc::file_exists);
    folders << FolderStamp{from, to};
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        if (const std::error_code inner = copy_tree(it->path(), to / it->path().filename(), sys, folders)) return inner;
    }
    return ec;
}

}  // namespace

QString bad_name_text()
{
    QStringList chars;
    for (const QChar ch : BAD_CHARS) chars << QString(ch);
    return QStringLiteral("이름에 쓸 수 없는 문자가 있습니다  ( %1 )").arg(chars.join(QLatin1Char(' ')));
}

bool has_bad_chars(const QString &name)
{
    for (const QChar ch : name)
        if (BAD_CHARS.contains(ch)) return true;
    return false;
}

QString normal(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

QString norm_case(const QString &path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toLower();
#else
    return path;
#endif
}

bool entry_exists(const QString &path)
{
    if (path.isEmpty()) return false;
    std::error_code ec;
    return fs::symlink_status(fsp(path), ec).type() != fs::file_type::not_found && !ec;
}

QString unique(const QString &path)
{
    if (!entry_exists(path)) return path;
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    const QString base = path.left(path.size() - ext.size());
    for (int i = 2;; ++i) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(i).arg(ext);
        if (!entry_exists(candidate)) return candidate;
    }
}

QString os_reason(const std::error_code &ec)
{
#ifdef Q_OS_WIN
    if (ec.category() == std::system_category()) {
        const int v = ec.value();
        if (v == ERROR_ACCESS_DENIED || v == ERROR_SHARING_VIOLATION || v == ERROR_LOCK_VIOLATION) return kAccessText;
        if (v == ERROR_INVALID_NAME) return bad_name_text();
    }
#endif
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted
        || ec == std::errc::read_only_file_system || ec == std::errc::text_file_busy)
        return kAccessText;
    if (ec == std::errc::file_exists) return kExistsText;
    if (ec == std::errc::invalid_argument) return bad_name_text();
    const QString text = QString::fromLocal8Bit(ec.message()).trimmed();
    return text.isEmpty() ? QStringLiteral("오류 %1").arg(ec.value()) : text;
}

std::error_code FileSystem::rename(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    if (MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()), reinterpret_cast<LPCWSTR>(to.utf16()), 0)) return {};
    return {int(GetLastError()), std::system_category()};
#else
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return {};
    int e = errno;
    if (e == EINVAL || e == ENOSYS || e == ENOTSUP) {
        // A file system without the no-replace flag: look first. rename(2) would
        // otherwise replace a file or an empty folder without a word.
        if (entry_exists(to)) return std::make_error_code(std::errc::file_exists);
        if (::rename(f.constData(), t.constData()) == 0) return {};
        e = errno;
    }
    return {e, std::generic_category()};
#endif
}

std::error_code FileSystem::copy_file(const QString &from, const QString &to)
{
    std::error_code ec;
#ifdef Q_OS_WIN
    if (!fs::copy_file(fsp(from), fsp(to), fs::copy_options::none, ec) && !ec)
        ec = std::make_error_code(std::errc::file_exists);
#else
    // By hand: the library's copy turns a full disk into "Input/output error",
    // and the user needs the system's own reason.
    ec = copy_content(fsp(from), fsp(to));
#endif
    if (!ec) ec = copy_times(fsp(from), fsp(to));
    return ec;
}

FileSystem &real_fs()
{
    static FileSystem sys;
    return sys;
}

bool is_cross_device(const std::error_code &ec)
{
#ifdef Q_OS_WIN
    if (ec.category() == std::system_category() && ec.value() == ERROR_NOT_SAME_DEVICE) return true;
#endif
    return ec == std::errc::cross_device_link;
}

std::error_code copy_entry(const QString &from, const QString &to, FileSystem &sys)
{
    if (entry_exists(to)) return std::make_error_code(std::errc::file_exists);
    QList<FolderStamp> folders;
    std::error_code ec = copy_tree(fsp(from), fsp(to), sys, folders);
    // Deepest first, so a folder's own stamp is the last thing that touches it.
    for (qsizetype i = folders.size() - 1; !ec && i >= 0; --i) {
        const fs::perms bits = fs::status(folders[i].from, ec).permissions();
        if (!ec) fs::permissions(folders[i].to, bits, ec);
        if (!ec) ec = copy_times(folders[i].from, folders[i].to);
    }
    // Remove the partial copy, but never an entry that someone else put there meanwhile.
    const bool madeTop = !folders.isEmpty() || ec != std::errc::file_exists;
    if (ec && madeTop) {
        std::error_code ignored;
        fs::remove_all(fsp(to), ignored);
    }
    return ec;
}

std::error_code move_entry(const QString &from, const QString &to, FileSystem &sys)
{
    std::error_code ec = sys.rename(from, to);
    if (!ec || !is_cross_device(ec)) return ec;
    ec = copy_entry(from, to, sys);
    if (ec) return ec;
    // The copy is whole; a source that cannot be removed completely stays where it is.
    fs::remove_all(fsp(from), ec);
    return ec;
}

TransferResult transfer(const QStringList &paths, const QString &dest_arg, bool move, FileSystem &sys)
{
    TransferResult out;
    const QString dest = normal(dest_arg);
    const QString destKey = norm_case(dest);
    const QString destCanon = canonical(dest);
    for (const QString &p : paths) {
        const QString src = normal(p);
        const QFileInfo info(src);
        const QString name = info.fileName().isEmpty() ? src : info.fileName();
        const QString parent = normal(info.absolutePath());
        if (move && (norm_case(parent) == destKey || (!destCanon.isEmpty() && canonical(parent) == destCanon)))
            continue;
        if (info.isDir() && !info.isSymLink()
            && (within(destKey, norm_case(src)) || within(destCanon, canonical(src)))) {
            out.failures << name + QStringLiteral(": 폴더를 자기 안으로 옮길 수 없습니다");
            continue;
        }
        const QString target = unique(dest + sep() + name);
        const std::error_code ec = move ? move_entry(src, target, sys) : copy_entry(src, target, sys);
        if (ec) {
            out.failures << name + QStringLiteral(": ") + os_reason(ec);
            continue;
        }
        out.done << QFileInfo(target).fileName();
        if (move) out.moved << qMakePair(src, target);
    }
    return out;
}

QString transfer_message(const QStringList &done, const QString &dest, bool move)
{
    if (done.isEmpty()) return {};
    const QString more = done.size() > 1 ? QStringLiteral(" 외 %1개").arg(done.size() - 1) : QString();
    const QString verb = move ? QStringLiteral("옮겼습니다") : QStringLiteral("복사했습니다");
    return QStringLiteral("'%1'%2을(를) %3 에 %4").arg(done.first(), more, normal(dest), verb);
}

QString transfer_failure_title(bool move)
{
    return QStringLiteral("파일 ") + (move ? QStringLiteral("이동") : QStringLiteral("복사"));
}

QString transfer_failure_text(const QStringList &failures)
{
    return QStringLiteral("다음 항목은 처리하지 못했습니다.\n\n") + failures.join(QLatin1Char('\n'));
}

bool name_taken(const QString &path, const QString &new_path)
{
    if (!entry_exists(new_path)) return false;
    std::error_code ec;
    return !fs::equivalent(fsp(path), fsp(new_path), ec) || ec;
}

QString rename_entry(const QString &path, const QString &new_path)
{
    std::error_code ec = real_fs().rename(path, new_path);
    if (ec == std::errc::file_exists && !name_taken(path, new_path)) {
        // Only the letter case changes, on a file system that ignores it: the
        // "existing" entry is this one.
        fs::rename(fsp(path), fsp(new_path), ec);
    }
    return ec ? os_reason(ec) : QString();
}

QString create_file(const QString &path)
{
    const platform::FsResult r = platform::create_new_file(path);
    switch (r.kind) {
    case platform::FsFail::None: return {};
    case platform::FsFail::AccessDenied: return kAccessText;
    case platform::FsFail::Exists: return kExistsText;
    case platform::FsFail::Other: break;
    }
    return r.reason;
}

QString create_folder(const QString &path)
{
    std::error_code ec;
    if (!fs::create_directory(fsp(path), ec) && !ec) ec = std::make_error_code(std::errc::file_exists);
    return ec ? os_reason(ec) : QString();
}

#ifndef Q_OS_WIN
namespace {

// The desktop's home trash: $XDG_DATA_HOME/Trash, the
// data home being ~/.local/share when the variable is unset, empty or relative.
QString home_trash()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || QDir::isRelativePath(home)) return {};
        data = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(data + QStringLiteral("/Trash"));
}

// Whether `landed` lies in the "files" folder of a trash: the home trash, or a
// mount's own ($topdir/.Trash/$uid or $topdir/.Trash-$uid).
bool in_a_trash(const QString &landed, const QString &home)
{
    if (landed.isEmpty() || QDir::isRelativePath(landed)) return false;
    const QFileInfo fi(landed);
    if (!fi.exists() && !fi.isSymLink()) return false;
    QDir root = fi.absoluteDir();
    if (root.dirName() != QLatin1String("files") || !root.cdUp()) return false;
    const QString homeReal = home.isEmpty() ? QString() : canonical(home);
    if (!homeReal.isEmpty() && canonical(root.absolutePath()) == homeReal) return true;
    const QString uid = QString::number(::getuid());
    if (root.dirName() == QStringLiteral(".Trash-") + uid) return true;
    QDir top = root;
    return root.dirName() == uid && top.cdUp() && top.dirName() == QLatin1String(".Trash");
}

}  // namespace
#endif

bool move_to_trash(const QString &path)
{
#ifdef Q_OS_WIN
    return QFile::moveToTrash(path);
#else
    // Missing trash folders make Qt report success with the entry moved into
    // "files" under the current folder: they are made first, private to the user
    // (0700) as desktops make them, and where the entry landed is checked.
    const QString home = home_trash();
    if (!home.isEmpty()) {
        platform::make_private_path(home + QStringLiteral("/files"));
        platform::make_private_path(home + QStringLiteral("/info"));
    }
    QString landed;
    if (!QFile::moveToTrash(path, &landed)) return false;
    if (in_a_trash(landed, home) && !entry_exists(path)) return true;
    // Astray: put it back where the user had it, with nothing of the move left.
    if (!landed.isEmpty() && !entry_exists(path) && QDir().rename(landed, path)) {
        const QFileInfo fi(landed);
        QDir base = fi.absoluteDir();
        base.cdUp();
        QFile::remove(base.filePath(QStringLiteral("info/") + fi.fileName() + QStringLiteral(".trashinfo")));
        // Only folders left empty go; anything else in them is not ours to touch.
        QDir().rmdir(fi.absolutePath());
        QDir().rmdir(base.filePath(QStringLiteral("info")));
    }
    return false;
#endif
}

}  // namespace file_ops
