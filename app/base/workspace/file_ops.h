#pragma once
// What the file explorer does to the disk: free names, copies and moves that never
// overwrite, renames, new entries and the trash. No widgets: the explorer asks the
// questions and shows the results.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <system_error>

namespace file_ops {

// The characters a new name may not hold.
inline const QString BAD_CHARS = QStringLiteral("\\/:*?\"<>|");
// "이름에 쓸 수 없는 문자가 있습니다  ( \ / : * ? " < > | )".
QString bad_name_text();
bool has_bad_chars(const QString &name);

// Absolute and cleaned, with the platform's separators.
QString normal(const QString &path);
// The form two paths are compared in: on Windows without letter case and slash direction.
QString norm_case(const QString &path);

// True when anything is at the path, a broken symbolic link included.
bool entry_exists(const QString &path);

// The path itself when nothing is there; else "{base} ({i}){ext}" for the smallest
// free i from 2. A name that begins with its only dot has no extension.
QString unique(const QString &path);

// The Korean reason shown for a failed file operation.
QString os_reason(const std::error_code &ec);

// The steps of a transfer that touch the disk. The real one by default; tests hand in
// one whose steps fail where the test says.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Renames without ever replacing what is at `to` (an empty folder included).
    virtual std::error_code rename(const QString &from, const QString &to);
    // A new file with the content, permission bits and times of `from`; never replaces.
    virtual std::error_code copy_file(const QString &from, const QString &to);
};
FileSystem &real_fs();

// True when `ec` says the two paths lie on different file systems.
bool is_cross_device(const std::error_code &ec);

// Copies a file, or a folder with everything in it, to `to`, which must not exist.
// Symbolic links are copied as links, never followed. A failure removes what was
// made so far.
std::error_code copy_entry(const QString &from, const QString &to, FileSystem &fs = real_fs());
// Renames; across file systems copies and then removes the source. A copy that fails
// half-way is removed again and the source stays whole.
std::error_code move_entry(const QString &from, const QString &to, FileSystem &fs = real_fs());

struct TransferResult {
    QStringList done;                      // the names the entries got
    QStringList failures;                  // "{name}: {reason}"
    QList<QPair<QString, QString>> moved;  // (source, target) of each move
};

// Copies, or with `move` moves, each path into the folder `dest`; a taken name gets a
// number, a folder is never put into itself, and the other paths go on after a failure.
TransferResult transfer(const QStringList &paths, const QString &dest, bool move, FileSystem &fs = real_fs());
// "'{first}'{more}을(를) {dest} 에 {verb}", for the status bar; empty when nothing was done.
QString transfer_message(const QStringList &done, const QString &dest, bool move);
// The warning's title and text listing the failures.
QString transfer_failure_title(bool move);
QString transfer_failure_text(const QStringList &failures);

// True when an entry other than `path` itself answers to `new_path` (a change of
// letter case only on a file system that ignores case is the same entry).
bool name_taken(const QString &path, const QString &new_path);
// These three answer the reason of a failure, empty on success; none replaces anything.
QString rename_entry(const QString &path, const QString &new_path);
QString create_file(const QString &path);
QString create_folder(const QString &path);
// Into the platform's recycle bin (the freedesktop trash on Linux, its folders
// made when missing). True only when the entry is in a trash: an entry that could
// not be put there stays where it was.
bool move_to_trash(const QString &path);

}  // namespace file_ops
