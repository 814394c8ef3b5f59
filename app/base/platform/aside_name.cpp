/*
 * Tries candidate names until one does not exist; it creates and renames nothing, so the name is
 * free only as of that check.
 */
#include "base/platform/aside_name.h"
#include "base/core/clock.h"
#include <QFileInfo>

namespace platform {

QString damaged_aside_name(const QString &path)
{
    const QString base = path + QStringLiteral(".corrupt-") + clock_::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QFileInfo::exists(base)) return base;
    for (int n = 2; n < 100; ++n) {
        const QString name = base + QLatin1Char('-') + QString::number(n);
        if (!QFileInfo::exists(name)) return name;
    }
    return {};
}

}  // namespace platform
