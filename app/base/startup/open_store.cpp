/*
 * Opens the data file at start and falls back to a backup copy when it is missing or damaged.
 * open_store first offers a backup if no file exists, then opens through open_while_busy, which
 * absorbs lock errors by polling and asking. Corruption escapes that loop and leads to a second
 * offer, after which the restored copy is opened the same way. Questions and messages go through
 * the caller's callbacks, and backup_offer supplies both the choice and its wording.
 */
#include "base/startup/open_store.h"
#include "base/core/errors.h"
#include "base/platform/fs_replace.h"
#include "base/store/damaged_store.h"
#include "base/store/db.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace startup {

namespace {

// Through the one atomic replace: a copy cut short never sits where the store opens.
void copy_keeping_times(const QString &from, const QString &to)
{
    const platform::FsResult r = platform::atomic_replace(to, [&](const QString &tmp) {
        // QFile::copy refuses to overwrite, so a leftover temporary file would make every later
        // restore fail.
        QFile::remove(tmp);
        if (!QFile::copy(from, tmp))
            throw FileError(QStringLiteral("백업 파일을 복사할 수 없습니다: %1").arg(QDir::toNativeSeparators(from)));
        const QFileInfo src(from);
        QFile dst(tmp);
        // The copy gets the backup's own times. If it can't be reopened the restore still goes on,
        // only with the times the copy left.
        if (dst.open(QIODevice::ReadWrite)) {
            dst.setFileTime(src.lastModified(), QFileDevice::FileModificationTime);
            dst.setFileTime(src.lastRead(), QFileDevice::FileAccessTime);
        }
    });
    if (!r.ok())
        throw FileError(
            QStringLiteral("백업 파일을 복사할 수 없습니다: %1 (%2)").arg(QDir::toNativeSeparators(from), r.reason));
}

// Opens; a lock held by another program is tried again every moment for `wait_ms`
// with the event loop running, then the user chooses. False: the user quits.
bool open_while_busy(const QString &dbPath, const OpenFn &open, const RetryFn &retry, int wait_ms)
{
    // Each outer round is one wait period, with a fresh timer, ended by the user's answer. Only
    // DatabaseBusy is caught; any other exception leaves both loops at once.
    for (;;) {
        QString why;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            try {
                open(dbPath);
                return true;
            } catch (const DatabaseBusy &e) {
                why = e.message();
            }
            // Checked after an attempt, so even a wait of 0 tries once before asking.
            if (waited.elapsed() >= wait_ms) break;
            store::wait_with_events(200);
        }
        const QString text = why
                             + QStringLiteral("\n\n파일이 손상된 것이 아니라 다른 프로그램(데이터베이스 도구, "
                                              "동기화·백업 프로그램 등)이 쓰고 있어 열지 못했습니다. 그 프로그램이 "
                                              "작업을 마치면 Retry를 눌러 다시 열어 보세요. Close를 누르면 "
                                              "프로그램을 끝냅니다.");
        if (!retry(QStringLiteral("데이터 파일 사용 중"), text)) return false;
    }
}

}  // namespace

BackupOffer backup_offer(const QList<BackupEntry> &found)
{
    BackupOffer o;
    while (o.chosen < found.size() && found[o.chosen].future) ++o.chosen;
    // With future flags {true, true, false} the scan stops at 2. If all are true it runs to the
    // end, and the newest, 0, is taken instead.
    if (o.chosen == found.size()) o.chosen = 0;
    const BackupEntry &b = found[o.chosen];
    o.text = QStringLiteral("가장 최근 자동 백업(") + b.stamp + QStringLiteral(")으로 복원할까요?");
    if (b.future) {
        o.text +=
            QStringLiteral("\n이 백업은 오늘보다 뒤의 날짜로 기록되어 있습니다. PC의 날짜와 시계를 확인해 주세요.");
        return o;
    }
    // The chosen entry is not a future one here, so the count covers only entries that were
    // skipped.
    o.passed_over = int(std::count_if(found.begin(), found.end(), [](const BackupEntry &e) { return e.future; }));
    if (o.passed_over > 0)
        o.text += QStringLiteral("\n오늘보다 뒤의 날짜로 기록된 백업 %1개(PC 시계가 앞서 있을 때 만들어진 것)는 "
                                 "고르지 않았습니다. 정보 창에서 직접 골라 복원할 수 있습니다.")
                      .arg(o.passed_over);
    return o;
}

bool open_store(const QString &dbPath, const OpenFn &open, const AskFn &ask, const TellFn &tell, const RetryFn &retry,
                int busy_wait_ms)
{
    // A store removed while backups stay (another program, a cleaner): offer the
    // newest before an empty store is made in its place.
    if (!QFileInfo::exists(dbPath)) {
        const QList<BackupEntry> found = Database::backups_of(dbPath);
        if (!found.isEmpty()) {
            const BackupOffer offer = backup_offer(found);
            const QString text = QStringLiteral("데이터 파일이 없습니다.\n")
                                 + QDir::toNativeSeparators(QFileInfo(dbPath).absoluteFilePath())
                                 + QStringLiteral("\n\n") + offer.text
                                 + QStringLiteral("\nNo를 누르면 빈 데이터 파일을 새로 만듭니다.");
            // A No doesn't end the start: control falls through to the open below with the file
            // still absent.
            if (ask(QStringLiteral("데이터 파일 없음"), text)) copy_keeping_times(found[offer.chosen].path, dbPath);
        }
    }
    // A locked file never reaches the restore below, because open_while_busy settles it by
    // retrying or returning false.
    try {
        return open_while_busy(dbPath, open, retry, busy_wait_ms);
    } catch (const DatabaseCorrupt &err) {
        const QString title = QStringLiteral("데이터 파일 손상");
        const QList<BackupEntry> found = Database::backups_of(dbPath);
        if (found.isEmpty()) {
            tell(title, QStringLiteral("데이터 파일이 손상되어 열 수 없습니다.\n")
                            + QDir::toNativeSeparators(QFileInfo(dbPath).absoluteFilePath())
                            + QStringLiteral("\n\n자동 백업도 없습니다. (") + err.message() + ")");
            return false;
        }
        const BackupOffer offer = backup_offer(found);
        const QString text = QStringLiteral("데이터 파일이 손상되어 열 수 없습니다.\n\n") + offer.text
                             + QStringLiteral("\n손상된 파일은 지우지 않고 따로 보관합니다.");
        if (!ask(title, text)) return false;
        // Must come before the copy, which replaces whatever stands at dbPath and would destroy
        // the damaged file the question promised to keep.
        set_aside_damaged(dbPath);
        copy_keeping_times(found[offer.chosen].path, dbPath);
    }
    // A copy that is damaged too goes to the caller.
    return open_while_busy(dbPath, open, retry, busy_wait_ms);
}

}  // namespace startup
