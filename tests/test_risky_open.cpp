/*
 * Creates a file of a given name and mode in a temporary folder, calls confirm_risky_open on it
 * and checks whether it asked, what it asked and what it returned. Scripted answers from
 * FakePrompts stand in for the message box.
 */
#include <QtTest>
#include "ui/common/risky_open.h"
#include "fake_prompts.h"
#include "testutil.h"

class TestRiskyOpen : public QObject {
    Q_OBJECT
private slots:
    void riskyOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("mode755");
        QTest::addColumn<bool>("asks");
        QTest::newRow("Setup.EXE") << "Setup.EXE" << false << true;
        QTest::newRow("appref-ms") << "tool.appref-ms" << false << true;
        QTest::newRow("notes.txt") << "notes.txt" << false << false;
        QTest::newRow("no extension") << "README" << false << false;
#ifndef Q_OS_WIN
        // These names and the execute bit are expected to ask only where the platform is not
        // Windows.
        QTest::newRow("shell script") << "go.sh" << false << true;
        QTest::newRow("AppImage") << "App.AppImage" << false << true;
        QTest::newRow("desktop") << "x.desktop" << false << true;
        QTest::newRow("exec bit") << "tool" << true << true;
#endif
    }
    void riskyOpen()
    {
        QFETCH(QString, name);
        QFETCH(bool, mode755);
        QFETCH(bool, asks);
        QTemporaryDir dir;
        const QString p = dir.filePath(name);
        write_all(p, "x");
        // Qt's permission flags use one hex digit each for owner, user, group and other, so 0x7755
        // matches mode 755 and 0x6644 matches 644.
        QFile::setPermissions(p, mode755 ? QFile::Permissions(0x7755) : QFile::Permissions(0x6644));
        FakePrompts fake;
        fake.answers << QMessageBox::No;
        // The queued answer is No, so a file that asks must return false.
        QCOMPARE(confirm_risky_open(nullptr, p), !asks);
        QCOMPARE(fake.asked.size(), asks ? 1 : 0);
        QString shown;
        if (asks) {
            shown = fake.last().text;
            QCOMPARE(fake.last().title, QString::fromUtf8("실행 파일 열기"));
            QCOMPARE(fake.last().def, QMessageBox::No);
            QVERIFY(shown.startsWith("'" + name + "'"));
            QVERIFY(shown.endsWith("\n\n" + p));
            fake.answers << QMessageBox::Yes;
            QVERIFY(confirm_risky_open(nullptr, p));
        }
        if (name == "Setup.EXE")
            QCOMPARE(shown, QString::fromUtf8("'Setup.EXE'은(는) 열면 프로그램이 실행되는 파일(.exe)입니다.\n"
                                              "직접 만들었거나 믿을 수 있는 파일일 때만 여세요. 정말 실행할까요?\n\n")
                                + p);
    }
};

QTEST_MAIN(TestRiskyOpen)
#include "test_risky_open.moc"
