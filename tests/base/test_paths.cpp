/*
 * Checks where the data folder is placed, which paths count as executable, and the exact bytes of
 * three JSON layouts. The folder is worked out from environment variables on every call, so each
 * qputenv must come before the call it is meant to affect. The executable rule is tried twice, on
 * bare names and on files really written to disk.
 */
#include <QtTest>
#include "base/platform/paths.h"
#include "base/core/json.h"
#include "base/core/errors.h"
#include "testutil.h"

class TestPaths : public QObject {
    Q_OBJECT
private slots:
    void dataDirRule()
    {
        // The environment belongs to the whole process, so the values are kept here and written
        // back at the end.
        const QByteArray oldData = qgetenv("FIVEW2H_DATA"), oldApp = qgetenv("APPDATA");
        // An empty variable counts as not set, so the choice falls through to APPDATA, and once
        // that is gone too, to the home folder.
        qputenv("FIVEW2H_DATA", "");
        qputenv("APPDATA", "/tmp/appdata-x");
        QCOMPARE(paths::data_dir(), QString("/tmp/appdata-x/Quenlay"));
        qunsetenv("APPDATA");
        QCOMPARE(paths::data_dir(), QDir::homePath() + "/Quenlay");
        qputenv("FIVEW2H_DATA", "rel/dir");
        QCOMPARE(paths::data_dir(), QString("rel/dir"));  // relative stays relative
        QCOMPARE(paths::db_path(), QString("rel/dir/five_w2h.db"));
        qputenv("FIVEW2H_DATA", oldData);
        qputenv("APPDATA", oldApp);
    }
    void dataDirIsAFile()
    {
        TempData d;
        QTemporaryDir other;
        const QString f = other.filePath("plain");
        write_all(f, "x");
        qputenv("FIVEW2H_DATA", f.toUtf8());
        // A folder cannot be made where a plain file already stands, and that must surface as an
        // AppError.
        QVERIFY_THROWS_EXCEPTION(AppError, paths::ensure_data_dir());
    }
    // Names alone, as a path that is not there comes: the extension decides.
    void isExecutable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("exec");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no dot") << "README" << false;
        QTest::newRow("upper msi") << "Setup.MSI" << true;
        QTest::newRow("appref") << "x.appref-ms" << true;
        // Only the last extension decides, so an .exe in the middle does not count.
        QTest::newRow("double ext") << "x.exe.txt" << false;
        // A name that is nothing but an extension has no base name before the dot and is not taken
        // as a program.
        QTest::newRow("dot only") << ".exe" << false;
        QTest::newRow("in folder") << "C:\\a.b\\run.bat" << true;
#ifndef Q_OS_WIN
        // These kinds count only outside Windows, so the rows are left out there.
        QTest::newRow("shell script") << "/nowhere/go.sh" << true;
        QTest::newRow("AppImage") << "/nowhere/App.AppImage" << true;
        QTest::newRow("launcher") << "/nowhere/x.desktop" << true;
#endif
    }
    void isExecutable()
    {
        QFETCH(QString, path);
        QFETCH(bool, exec);
        QCOMPARE(paths::is_executable(path), exec);
    }

    // Files on disk: here the executable bit counts too, whatever the name.
    void isExecutableOnDisk_data() { add_executable_rows(); }
    void isExecutableOnDisk()
    {
        QFETCH(QString, name);
        QFETCH(bool, bit);
        QFETCH(bool, exec);
        QTemporaryDir dir;
        const QString p = write_with_bit(dir, name, bit);
        QVERIFY(!p.isEmpty());
        QCOMPARE(paths::is_executable(p), exec);
    }
    void jsonStyles()
    {
        ojson j = ojson::object();
        // "b" goes in before "a" and must come out first: the output keeps the order of insertion
        // and does not sort keys.
        j["b"] = 1;
        j["a"] = {{"x", "한글"}, {"y", ojson::array({1, 2})}};
        QCOMPARE(json::dump_line(j), QByteArray("{\"b\": 1, \"a\": {\"x\": \"한글\", \"y\": [1, 2]}}"));
        QCOMPARE(
            json::dump_settings(j),
            QByteArray(
                "{\n  \"b\": 1,\n  \"a\": {\n    \"x\": \"한글\",\n    \"y\": [\n      1,\n      2\n    ]\n  }\n}"));
        // Reports indent by one space where settings use two.
        QCOMPARE(json::dump_report(ojson{{"k", true}}), QByteArray("{\n \"k\": true\n}"));
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "test_paths.moc"
