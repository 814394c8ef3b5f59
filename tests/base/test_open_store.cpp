// Opening the store at start without a window: the offer of the newest backup not dated
// after today for a damaged or missing store, and a store held locked told apart from
// damage.
#include <QtTest>
#include "base/core/clock.h"
#include "base/core/errors.h"
#include "base/startup/open_store.h"
#include "base/store/db.h"
#include "db_testutil.h"
#include "testutil.h"

namespace {
// A store stand-in: a file beginning with "BAD" is damaged.
struct FakeStore {
    QStringList opened;
    void operator()(const QString &path)
    {
        opened << read_all(path);
        if (read_all(path).startsWith("BAD")) throw DatabaseCorrupt("database disk image is malformed");
    }
};

const QString CORRUPT_TITLE = "데이터 파일 손상";

// A start that must never find the store locked.
bool never_retried(const QString &, const QString &text)
{
    qWarning().noquote() << "unexpected busy box:" << text;
    return false;
}

}  // namespace

class TestOpenStore : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { clock_::set_now({}); }

    // The decision alone: the newest not dated after today, and how many dated after
    // today it passed over; one of those only when there is nothing else, said so.
    void backupOffer_data()
    {
        QTest::addColumn<QList<bool>>("future");  // newest first, as the store lists them
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("passed_over");
        QTest::addColumn<QString>("note");
        QTest::newRow("none ahead") << QList<bool>{false, false} << 0 << 0 << "";
        QTest::newRow("two ahead, listed last") << QList<bool>{false, false, true, true} << 0 << 2 << "백업 2개(";
        QTest::newRow("one ahead, listed first") << QList<bool>{true, false} << 1 << 1 << "백업 1개(";
        QTest::newRow("only ones ahead") << QList<bool>{true, true} << 0 << 0 << "오늘보다 뒤의 날짜로 기록되어";
    }
    void backupOffer()
    {
        QFETCH(QList<bool>, future);
        QFETCH(int, chosen);
        QFETCH(int, passed_over);
        QFETCH(QString, note);
        QList<BackupEntry> found;
        for (int i = 0; i < future.size(); ++i)
            found << BackupEntry{QString("b%1.db").arg(i), QString("2026121%1").arg(i), future[i]};
        const startup::BackupOffer o = startup::backup_offer(found);
        QCOMPARE(o.chosen, chosen);
        QCOMPARE(o.passed_over, passed_over);
        QVERIFY2(o.text.startsWith("가장 최근 자동 백업(" + found[chosen].stamp + ")으로 복원할까요?"),
                 qPrintable(o.text));
        if (note.isEmpty()) QVERIFY(!o.text.contains('\n'));
        else QVERIFY2(o.text.contains(note), qPrintable(o.text));
    }

    void restoreOffer_data()
    {
        QTest::addColumn<QStringList>("backups");  // names in backups/
        QTest::addColumn<int>("answer");           // -1 no question expected, 0 No, 1 Yes
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("offered");  // stamp in the question
        QTest::newRow("only a before-restore copy")
            << QStringList{"before-restore-20260101-101010.db"} << -1 << false << "";
        QTest::newRow("declined") << QStringList{"five_w2h-20260101.db"} << 0 << false << "20260101";
        QTest::newRow("accepted, highest name wins")
            << QStringList{"five_w2h-20260102.db", "five_w2h-20260110.db", "five_w2h-20260103.db"} << 1 << true
            << "20260110";
    }
    void restoreOffer()
    {
        QFETCH(QStringList, backups);
        QFETCH(int, answer);
        QFETCH(bool, opened);
        QFETCH(QString, offered);
        TempData d;
        const QString db = d.file("five_w2h.db");
        write_all(db, "BAD store");
        write_all(db + "-wal", "wal");
        write_all(db + "-shm", "shm");
        // File times run against the names: the name decides.
        int age = 0;
        for (const QString &n : backups) {
            const QString p = d.file("backups/" + n);
            write_all(p, "good " + n.toUtf8());
            QFile f(p);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-10 + age++ * (n.contains("0110") ? -1 : 1)),
                                  QFileDevice::FileModificationTime));
        }
        QStringList asked, told;
        FakeStore store;
        const bool ok = startup::open_store(
            db, std::ref(store),
            [&](const QString &title, const QString &text) {
                asked << title << text;
                return answer == 1;
            },
            [&](const QString &title, const QString &text) { told << title << text; }, never_retried);
        QCOMPARE(ok, opened);
        if (answer < 0) {
            QVERIFY(asked.isEmpty());
            QCOMPARE(told, QStringList({CORRUPT_TITLE,
                                        "데이터 파일이 손상되어 열 수 없습니다.\n" + QFileInfo(db).absoluteFilePath()
                                            + "\n\n자동 백업도 없습니다. (database disk image is malformed)"}));
        } else {
            QVERIFY(told.isEmpty());
            QCOMPARE(asked, QStringList({CORRUPT_TITLE,
                                         "데이터 파일이 손상되어 열 수 없습니다.\n\n가장 최근 자동 백업(" + offered
                                             + ")으로 복원할까요?\n손상된 파일은 지우지 않고 따로 보관합니다."}));
        }
        const QStringList aside = QDir(d.path()).entryList({"five_w2h.db.corrupt-*"}, QDir::Files, QDir::Name);
        if (!opened) {
            QCOMPARE(read_all(db), QByteArray("BAD store"));  // untouched
            QVERIFY(aside.isEmpty());
            QCOMPARE(read_all(db + "-wal"), QByteArray("wal"));
            return;
        }
        // The damaged file and its WAL pair kept aside under one stamp.
        QCOMPARE(aside.size(), 3);
        QVERIFY(QRegularExpression("^five_w2h\\.db\\.corrupt-\\d{8}-\\d{6}$").match(aside[0]).hasMatch());
        QCOMPARE(read_all(d.file(aside[0])), QByteArray("BAD store"));
        QCOMPARE(read_all(d.file(aside[0] + "-wal")), QByteArray("wal"));
        QCOMPARE(read_all(d.file(aside[0] + "-shm")), QByteArray("shm"));
        QVERIFY(!QFileInfo::exists(db + "-wal"));
        const QString src = d.file("backups/five_w2h-" + offered + ".db");
        QCOMPARE(read_all(db), read_all(src));
        QCOMPARE(QFileInfo(db).lastModified(), QFileInfo(src).lastModified());
        QCOMPARE(store.opened.size(), 2);
    }

    // A backup written while the clock ran ahead is not offered as the newest; a store
    // removed while backups stay is offered the newest before an empty one is made.
    void restoreOfferAroundClock_data()
    {
        QTest::addColumn<bool>("damaged");        // else the store file is missing
        QTest::addColumn<QStringList>("backups");  // stamps, file time at noon of that day
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("note");  // a line the question must hold
        const QStringList days{"20261214", "20261215", "20261216"};
        QTest::newRow("damaged, one from a clock ahead")
            << true << (days + QStringList{"20270601"}) << "20261216" << "백업 1개(PC 시계가 앞서 있을 때";
        QTest::newRow("damaged, only one from a clock ahead")
            << true << QStringList{"20270601"} << "20270601" << "오늘보다 뒤의 날짜로 기록되어 있습니다";
        QTest::newRow("missing store") << false << days << "20261216" << "빈 데이터 파일을 새로 만듭니다";
        QTest::newRow("missing store, one from a clock ahead")
            << false << (days + QStringList{"20270601"}) << "20261216" << "고르지 않았습니다";
    }
    void restoreOfferAroundClock()
    {
        QFETCH(bool, damaged);
        QFETCH(QStringList, backups);
        QFETCH(QString, offered);
        QFETCH(QString, note);
        clock_::set_now([] { return QDateTime(QDate(2026, 12, 17), QTime(9, 0)); });
        TempData d;
        const QString db = d.file("five_w2h.db");
        if (damaged) write_all(db, "BAD store");
        for (const QString &n : backups)
            QVERIFY(write_dated_backup(d.file("backups/five_w2h-" + n + ".db"), n, "good " + n.toUtf8()));
        QStringList asked;
        FakeStore store;
        const bool ok = startup::open_store(
            db, std::ref(store),
            [&](const QString &title, const QString &text) {
                asked << title << text;
                return true;
            },
            [](const QString &, const QString &) {}, never_retried);
        clock_::set_now({});
        QVERIFY(ok);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[0], damaged ? CORRUPT_TITLE : QString("데이터 파일 없음"));
        QVERIFY2(asked[1].contains("가장 최근 자동 백업(" + offered + ")으로 복원할까요?"), qPrintable(asked[1]));
        QVERIFY2(asked[1].contains(note), qPrintable(asked[1]));
        QCOMPARE(read_all(db), "good " + offered.toUtf8());
    }

    // Another program holding the store locked is no damage: no restore is offered and
    // nothing is set aside or replaced; the event loop runs while the start waits, then
    // the user retries or quits.
    void busyStoreIsNotDamaged_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::newRow("quit") << false;
        QTest::newRow("retry after the other program let go") << true;
    }
    void busyStoreIsNotDamaged()
    {
        QFETCH(bool, retry);
        TempData d;
        const QString path = d.file("five_w2h.db");
        {
            Database db(path);
            db.save_record({{"title", "오늘 기록"}});
            db.backup_daily();  // a backup a damaged store would be offered
        }
        const QByteArray before = read_all(path);
        auto lock = std::make_unique<StoreLock>(path);
        QVERIFY(lock->held());
        LoopTicks loop;
        QStringList asked, told, busy;
        int ticksAtBox = -1;
        std::unique_ptr<Database> db;
        const bool ok = startup::open_store(
            path, [&](const QString &p) { db = std::make_unique<Database>(p); },
            [&](const QString &title, const QString &) {
                asked << title;
                return true;
            },
            [&](const QString &title, const QString &) { told << title; },
            [&](const QString &title, const QString &text) {
                busy << title << text;
                ticksAtBox = loop.ticks();
                if (retry) lock->release();
                return retry;
            },
            300);
        QCOMPARE(ok, retry);
        QVERIFY(asked.isEmpty());
        QVERIFY(told.isEmpty());
        QCOMPARE(busy.size(), 2);
        QCOMPARE(busy[0], QString("데이터 파일 사용 중"));
        QVERIFY2(busy[1].startsWith("데이터 파일이 다른 프로그램에 잠겨 있어 열 수 없습니다: "
                                    + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())),
                 qPrintable(busy[1]));
        QVERIFY(ticksAtBox > 0);
        QVERIFY(QDir(d.path()).entryList({"five_w2h.db.corrupt-*"}).isEmpty());
        if (retry) QCOMPARE(db->records().value(0).value("title").toString(), QString("오늘 기록"));
        db.reset();
        lock.reset();
        QCOMPARE(read_all(path), before);
    }

    void restoredCopyDamagedTooIsNotCaught()
    {
        TempData d;
        write_all(d.file("five_w2h.db"), "BAD");
        write_all(d.file("backups/five_w2h-20260101.db"), "BAD as well");
        FakeStore store;
        QVERIFY_THROWS_EXCEPTION(DatabaseCorrupt, startup::open_store(
                                                      d.file("five_w2h.db"), std::ref(store),
                                                      [](const QString &, const QString &) { return true; },
                                                      [](const QString &, const QString &) {}, never_retried));
        QCOMPARE(QDir(d.path()).entryList({"five_w2h.db.corrupt-*"}).size(), 1);
    }

};

QTEST_GUILESS_MAIN(TestOpenStore)
#include "test_open_store.moc"
