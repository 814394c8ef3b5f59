#pragma once
// A store the check found damaged is kept, not deleted: it is renamed beside itself
// before a backup takes its place.
#include <QString>

// Moves the damaged store (and its -journal, -wal, -shm) aside as
// `platform::damaged_aside_name`; returns the new name. Throws FileError when a
// file cannot be moved or no free name is left.
QString set_aside_damaged(const QString &dbPath);
