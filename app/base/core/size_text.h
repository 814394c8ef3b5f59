#pragma once
// Sizes as text, in one place: the three shapes the program shows.
#include <QString>

inline constexpr qint64 KIB = 1024;
inline constexpr qint64 MIB = 1024 * KIB;

// A file item's size: "0 B", "1023 B", "1.5 KB", "1024.0 KB", "3.2 TB".
QString human_size(qint64 bytes);
// An attachment's size: 512 -> "1KB", 2560 -> "2KB", 1048576 -> "1.0MB".
QString size_label(qint64 bytes);
// A limit in whole units: "8 MB", "64 KB".
QString limit_text(qint64 bytes);
