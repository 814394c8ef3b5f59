/*
 * Formats byte counts in three styles: two round to one decimal for larger sizes, the limit style
 * cuts to whole units.
 */
#include "base/core/size_text.h"
#include <algorithm>
#include <cmath>

QString human_size(qint64 bytes)
{
    if (bytes < KIB) return QString::number(bytes) + QStringLiteral(" B");
    double v = double(bytes);
    for (const char *unit : {"KB", "MB", "GB"}) {
        v /= 1024.0;
        if (v < 1024.0) return QString::number(v, 'f', 1) + QLatin1Char(' ') + QLatin1String(unit);
    }
    return QString::number(v / 1024.0, 'f', 1) + QStringLiteral(" TB");
}

QString size_label(qint64 bytes)
{
    if (bytes < MIB) {
        // nearbyint rounds halves to even by default, so 2560 bytes (2.5) give 2; max lifts 0 to
        // 1.
        const qint64 kb = std::max<qint64>(1, qint64(std::nearbyint(double(bytes) / double(KIB))));
        return QString::number(kb) + QStringLiteral("KB");
    }
    return QString::number(double(bytes) / double(MIB), 'f', 1) + QStringLiteral("MB");
}

QString limit_text(qint64 bytes)
{
    // Integer division drops the remainder.
    if (bytes >= MIB) return QStringLiteral("%1 MB").arg(bytes / MIB);
    return QStringLiteral("%1 KB").arg(std::max<qint64>(1, bytes / KIB));
}
