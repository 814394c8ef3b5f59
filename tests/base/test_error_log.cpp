// The error log's writer and the damaged store set aside, without a window: the
// entry's form, how an error is named, where the entry goes, and which files move.
#include <QtTest>
#include <stdexcept>
#include "base/platform/error_log.h"
#include "base/core/errors.h"
#include "base/store/damaged_store.h"
#include "testutil.h"

// Checks the text and destination of a logged error, then the renaming of a damaged store with its
// side files. The formatting tests call crash_log::entry and crash_log::describe on fixed inputs
// and touch no file, while the others write under a TempData of their own and read the results
// back. A test with a _data twin runs once per row, fetching its columns by name.
class TestErrorLog : public QObject {
    Q_OBJECT
private slots:
    void entryForm_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("expected");
        const QString head = "\n===== 2026-01-02 03:04:05 =====\nDatabaseError: 열 수 없음\n";
        QTest::newRow("no place") << QString() << head;
        QTest::newRow("a place") << "이벤트: X" << head + "이벤트: X\n";
        // A place that already ends its line gets no second newline, so this row expects the same
        // text as the one before.
        QTest::newRow("a place ending its line") << "이벤트: X\n" << head + "이벤트: X\n";
    }
    void entryForm()
    {
        QFETCH(QString, where);
        QFETCH(QString, expected);
        const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5));
#ifdef Q_OS_WIN
        // The rows are written with bare newlines; on Windows every one of them, the leading blank
        // line included, is expected as CR LF.
        expected.replace("\n", "\r\n");
#endif
        QCOMPARE(crash_log::entry("DatabaseError", "열 수 없음", where, at), expected);
    }

    void describe_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("our own error") << 0 << "FileError"
                                       << "파일이 없습니다";
        // The colon inside the message must not be taken for the one between kind and message.
        QTest::newRow("a standard error") << 1 << "std::runtime_error"
                                          << "boom: twice";
        QTest::newRow("anything else") << 2 << "UnknownError"
                                       << "알 수 없는 오류가 발생했습니다.";
    }
    void describe()
    {
        QFETCH(int, which);
        // std::current_exception gives a usable pointer only inside a handler, so each case is
        // really thrown; the exception_ptr then keeps the exception alive after the catch block.
        // The int of case 2 does not derive from std::exception and carries no text, hence the
        // fixed message.
        std::exception_ptr e;
        try {
            if (which == 0) throw FileError(QStringLiteral("파일이 없습니다"));
            if (which == 1) throw std::runtime_error("boom: twice");
            throw 42;
        } catch (...) {
            e = std::current_exception();
        }
        const auto [kind, message] = crash_log::describe(e);
        QTEST(kind, "kind");
        QTEST(message, "message");
    }

    // Entries are appended to logs/error.log of the data folder, one after the other.
    void appendsToTheDataFolder()
    {
        // Has to exist before the first append_entry, since the log is expected inside its folder.
        TempData data;
        const QString file = crash_log::append_entry("FileError", "첫째", "어디서");
        QCOMPARE(QFileInfo(file).absoluteFilePath(), QFileInfo(data.file("logs/error.log")).absoluteFilePath());
        QCOMPARE(crash_log::append_entry("FileError", "둘째", {}), file);
        const QString text = QString::fromUtf8(read_all(file));
        // Needed before the order check: a missing first entry gives -1, which any found second
        // entry would exceed.
        QVERIFY(text.indexOf("FileError: 첫째") >= 0);
        QVERIFY(text.indexOf("FileError: 둘째") > text.indexOf("FileError: 첫째"));
        QVERIFY(text.contains("어디서"));
#ifndef Q_OS_WIN
        // Neither group nor others may read the log.
        QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFileDevice::Permissions());
#endif
    }

    // The store and whichever of its journal files exist move under one new name.
    void setAside_data()
    {
        QTest::addColumn<QStringList>("sides");
        QTest::newRow("the store alone") << QStringList{};
        QTest::newRow("with a journal") << QStringList{"-journal"};
        QTest::newRow("with wal and shm") << QStringList{"-wal", "-shm"};
    }
    void setAside()
    {
        QFETCH(QStringList, sides);
        TempData data;
        const QString db = data.file("five_w2h.db");
        write_all(db, "damaged");
        // Each side file holds its own suffix as content, so two files swapped during the move
        // would show up below.
        for (const QString &s : sides) write_all(db + s, s.toUtf8());
        const QString aside = set_aside_damaged(db);
        QVERIFY(aside.startsWith(db + ".corrupt-"));
        QVERIFY(!QFileInfo::exists(db));
        QCOMPARE(read_all(aside), QByteArray("damaged"));
        for (const QString &s : sides) {
            QVERIFY(!QFileInfo::exists(db + s));
            QCOMPARE(read_all(aside + s), s.toUtf8());
        }
    }

    void setAsideRefuses()
    {
        TempData data;
        // A store that does not exist raises FileError instead of returning a new name.
        QVERIFY_THROWS_EXCEPTION(FileError, set_aside_damaged(data.file("missing.db")));
    }
};

QTEST_GUILESS_MAIN(TestErrorLog)
#include "test_error_log.moc"
