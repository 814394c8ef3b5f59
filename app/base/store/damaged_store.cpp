#include "base/store/damaged_store.h"
#include "base/core/errors.h"
#include "base/platform/aside_name.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString set_aside_damaged(const QString &dbPath)
{
    const QString aside = platform::damaged_aside_name(dbPath);
    if (aside.isEmpty() || !QFile::rename(dbPath, aside))
        throw FileError(
            QStringLiteral("손상된 데이터 파일을 옮길 수 없습니다: %1").arg(QDir::toNativeSeparators(dbPath)));
    // Its journal goes with it, named so the pair still opens together; left
    // beside the restored copy it would be replayed into it.
    for (const char *side : {"-journal", "-wal", "-shm"}) {
        const QString from = dbPath + side;
        if (QFileInfo::exists(from) && !QFile::rename(from, aside + side))
            throw FileError(QStringLiteral("손상된 데이터 파일의 작업 기록을 옮길 수 없습니다: %1")
                                .arg(QDir::toNativeSeparators(from)));
    }
    return aside;
}
