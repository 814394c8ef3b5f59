// The name a damaged settings file or store is kept under: the program's clock, and
// never over an earlier damaged copy.
#include <QtTest>
#include <QTemporaryDir>
#include "base/core/clock.h"
#include "base/platform/aside_name.h"
#include "base/settings/settings.h"
#include "base/store/damaged_store.h"
#include "testutil.h"

class TestAsideName : public QObject {
    Q_OBJECT
private slots:
    // Fixes the clock before each test function, so the stamp in the names is the same on every
    // run: 1 January 2000 at 00:00:07 gives 20000101-000007.
    void init() { clock_::set_now([] { return QDateTime(QDate(2000, 1, 1), QTime(0, 0, 7)); }); }
    void cleanup() { clock_::set_now({}); }

    void freeNames_data()
    {
        QTest::addColumn<int>("taken");  // earlier copies of the same second
        QTest::addColumn<QString>("name");
        QTest::newRow("none") << 0 << "f.corrupt-20000101-000007";
        QTest::newRow("one") << 1 << "f.corrupt-20000101-000007-2";
        QTest::newRow("three") << 3 << "f.corrupt-20000101-000007-4";
        QTest::newRow("all") << 99 << "";
    }
    void freeNames()
    {
        QFETCH(int, taken);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString base = dir.filePath("f.corrupt-20000101-000007");
        // The first copy carries no number and the second gets -2, so taken = 3 creates the bare
        // name, -2 and -3, and the next free one is -4. With 99 copies in place no name is left
        // and the result is an empty string.
        for (int n = 1; n <= taken; ++n) write_all(n == 1 ? base : base + "-" + QString::number(n), "old");
        const QString got = platform::damaged_aside_name(dir.filePath("f"));
        QCOMPARE(got.isEmpty() ? QString() : QFileInfo(got).fileName(), name);
    }

    // The settings and the store keep their damaged copies by the same rule.
    void settingsAndStoreAgree()
    {
        QTemporaryDir dir;
        const QString settings = dir.filePath("settings.json");
        const QString store = dir.filePath("five_w2h.db");
        for (const QString &p : {settings, store}) {
            write_all(p + ".corrupt-20000101-000007", "earlier");
            write_all(p, "{ broken");
        }
        // Constructing Settings on the broken JSON is what sets that file aside; the store needs
        // the explicit call on the next line. For both files the bare name is already taken, so
        // each has to end on -2.
        Settings s(settings);
        const QString aside = set_aside_damaged(store);
        QCOMPARE(QFileInfo(aside).fileName(), QString("five_w2h.db.corrupt-20000101-000007-2"));
        QCOMPARE(read_all(aside), QByteArray("{ broken"));
        QCOMPARE(read_all(settings + ".corrupt-20000101-000007-2"), QByteArray("{ broken"));
        QCOMPARE(read_all(store + ".corrupt-20000101-000007"), QByteArray("earlier"));
        QVERIFY(s.load_warning().contains("settings.json.corrupt-20000101-000007-2"));
    }
};

QTEST_GUILESS_MAIN(TestAsideName)
#include "test_aside_name.moc"
