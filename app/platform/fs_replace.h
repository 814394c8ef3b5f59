#pragma once
// The few file-system calls an atomic save needs, with failures sorted into
// "access denied" (a lock, a read-only file or folder) and the rest.
#include <QString>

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

} // namespace platform
