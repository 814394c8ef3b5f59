// The switches a start reads from its command line.
#include <QtTest>
#include "base/startup/start_args.h"

// Feeds whole argument lists to parse_args and compares the three values it returns: the tray
// switch, the self-test switch and the self-test's folder. The folder stays empty unless the
// self-test is asked for.
class TestStartArgs : public QObject {
    Q_OBJECT

private slots:
    void args_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("selftest");
        QTest::addColumn<QString>("dir");
        QTest::newRow("none") << QStringList{"q"} << false << false << "";
        QTest::newRow("tray") << QStringList{"q", "--tray", "other"} << true << false << "";
        // With nothing after the switch the folder is the current one, not empty.
        QTest::newRow("selftest alone") << QStringList{"q", "--selftest"} << false << true << ".";
        QTest::newRow("selftest folder") << QStringList{"q", "--selftest", "out/run1"} << false << true << "out/run1";
        // Whatever follows --selftest is taken as the folder, even a switch, and that switch still
        // counts as well.
        QTest::newRow("folder is a switch") << QStringList{"q", "--selftest", "--tray"} << true << true << "--tray";
        QTest::newRow("second --selftest: the first folder")
            << QStringList{"q", "--selftest", "a", "--selftest", "b"} << false << true << "a";
        // The first element is the program itself and is skipped, whatever it looks like.
        QTest::newRow("the program's own path is no switch") << QStringList{"--tray"} << false << false << "";
    }
    void args()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, tray);
        QFETCH(bool, selftest);
        QFETCH(QString, dir);
        const auto a = startup::parse_args(args);
        QCOMPARE(a.tray, tray);
        QCOMPARE(a.selftest, selftest);
        QCOMPARE(a.selftest_dir, dir);
    }
};

QTEST_GUILESS_MAIN(TestStartArgs)
#include "test_start_args.moc"
