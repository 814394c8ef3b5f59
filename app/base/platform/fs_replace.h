#pragma once
// The few file-system calls an atomic save needs, with failures sorted into
// "access denied" (a lock, a read-only file or folder) and the rest.
#include <QByteArray>
#include <QString>
#include <functional>

class QFile;

namespace platform {

enum class FsFail { None, AccessDenied, Exists, Other };

struct FsResult {
    FsFail kind = FsFail::None;
    QString reason;  // the system's own text
    bool ok() const { return kind == FsFail::None; }
};

// Creates an empty file that must not exist yet, and closes it at once.
FsResult create_new_file(const QString &path);
// Moves `from` over `to` in one step, replacing `to` when it exists.
FsResult replace_file(const QString &from, const QString &to);
// Forces an open file's written data to the disk.
FsResult sync_file(QFile &file);
// Opens `file` (its name already set) for writing, creating it when missing:
// emptied first with `truncate`, else left as it is and written at its end.
// A folder at the path counts as access denied, as Windows reports it.
FsResult open_for_write(QFile &file, bool truncate);
// Writes all of `bytes` to an open file, past its buffer. A write cut short (a
// full disk) keeps the system's reason, which QFile's own write loses.
FsResult write_all(QFile &file, const QByteArray &bytes);
// Creates or empties the file at `path` and writes `bytes` into it.
FsResult write_file(const QString &path, const QByteArray &bytes);

// The start of every temporary file the program writes beside a document.
inline const QString TEMP_PREFIX = QStringLiteral(".~quenlay-");

// The one atomic replace of every writer (settings, documents, autostart entry, the
// store's restore): `write_fn` fills an existing empty temporary file beside the
// target, which is then synced and renamed over the target in one step, with the
// target's permission bits and extended attributes. A symbolic link is followed: its target is replaced and
// the link stays. A target the user may not write is refused (a rename alone would
// replace a read-only file). `tmp_name`, when given, is the temporary file's name in
// the target's folder; else a fresh TEMP_PREFIX name holding the target's name and
// ending in its extension; such files left by an interrupted save of the same
// target are removed first.
// On any failure the target is as it was and the temporary file is gone; exceptions
// of `write_fn` pass through after that.
FsResult atomic_replace(const QString &path, const std::function<void(const QString &tmp)> &write_fn,
                        const QString &tmp_name = QString());
// The same for the program's own files (backups, restore copies): the temporary
// file is 0600 from the moment it exists, and so is the result, whatever the
// target's bits were.
FsResult atomic_replace_private(const QString &path, const std::function<void(const QString &tmp)> &write_fn,
                                const QString &tmp_name = QString());
// The same with the whole content at hand.
FsResult atomic_write(const QString &path, const QByteArray &bytes, const QString &tmp_name = QString());
// Client records and money: on Linux a folder the program makes for its data is
// 0700 and a file 0600, readable by this user only. Windows keeps the profile's ACLs.
void make_private(const QString &path);
// QDir::mkpath with every folder it makes private.
bool make_private_path(const QString &dir);

// The path a write to `path` lands on: a symbolic link's final target, else `path`.
QString write_target(const QString &path);

}  // namespace platform
