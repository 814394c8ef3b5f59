#pragma once
// A store the check found damaged is kept, not deleted: it is renamed beside itself
// before a backup takes its place.
#include <QString>

// Moves the damaged store (and its -journal, -wal, -shm) aside as
// "<name>.corrupt-yyyyMMdd-HHmmss"; returns the new name. Throws FileError when a
// file cannot be moved or the new name is taken.
QString set_aside_damaged(const QString &dbPath);
