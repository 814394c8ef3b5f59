// Store core: opening, integrity check, schema, migration, backups and restore.
#include <QtTest>
#include <sqlite3.h>
#include "base/store/db.h"
#include "base/core/errors.h"
#include "base/core/clock.h"
#include "db_testutil.h"
#include "plain_user_testutil.h"
#include <future>
#include <memory>

class TestDbCore : public QObject {
    Q_OBJECT
    static QStringList cols(Database &db, const QString &t) { return db.columns_of(t); }
private slots:
    void cleanup() { clock_::set_now({}); }

    void newStoreHasEveryTableAndColumn()
    {
        TempData d;
        const QString p = d.file("sub/dir/five_w2h.db");
        Database db(p);
        QVERIFY(QFileInfo::exists(p));
        QCOMPARE(db.path(), p);
        QCOMPARE(cols(db, "wm_items"),
                 (QStringList{"id", "kind", "name", "icon", "value", "description", "updated_at", "path"}));
        QCOMPARE(cols(db, "wm_skills"),
                 (QStringList{"id", "group_name", "name", "icon", "level", "max_level", "description", "updated_at",
                              "kind", "agent_json", "record_id", "exp"}));
        QCOMPARE(cols(db, "wm_quests"),
                 (QStringList{"id", "group_name", "name", "status", "purpose", "description", "objectives",
                              "updated_at", "skill_ids", "rewarded_at", "fee", "paid_at"}));
        QCOMPARE(cols(db, "events").mid(10), (QStringList{"skip", "until"}));
        QCOMPARE(cols(db, "todos").mid(5), (QStringList{"due", "star", "done_at"}));
        QCOMPARE(cols(db, "records").size(), 18);
        QCOMPARE(db.get_meta("legacy_templates_removed").toString(), QString("1"));
        QVERIFY(!db.get_meta("cash").isValid());
        QCOMPARE(db.get_meta("nope", "x").toString(), QString("x"));
        QCOMPARE(db.cash(), 0);
        QCOMPARE(scalar(db.conn(), "PRAGMA foreign_keys").toLongLong(), 1);
        // A skill row given no levels starts at 1 of 10, with the table's text as older
        // stores have it.
        db.exec("INSERT INTO wm_skills (name) VALUES ('맨 줄')");
        QCOMPARE(scalar(db.conn(), "SELECT level || '/' || max_level FROM wm_skills").toString(), QString("1/10"));
        QVERIFY(scalar(db.conn(), "SELECT sql FROM sqlite_master WHERE name = 'wm_skills'")
                    .toString()
                    .contains("icon TEXT DEFAULT '', level INTEGER DEFAULT 1, max_level INTEGER DEFAULT 10,"));
    }

    void migratesOldSchema()
    {
        TempData d;
        const QString p = d.file("five_w2h.db");
        QVERIFY(run_sql_file(p, read_all(QUENLAY_FIXTURES "/store_old_schema.sql")));
        Database db(p);
        // The used legacy category stays, the unused one goes, others are untouched.
        QStringList names;
        for (const auto &t : db.templates()) names << t["name"].toString();
        QCOMPARE(names, (QStringList{"일반", "디자인"}));
        const auto skill = db.wm_get("wm_skills", 1);
        QCOMPARE(skill["kind"].toString(), QString("skill"));
        QCOMPARE(skill["exp"].toLongLong(), 0);
        QVERIFY(!skill["record_id"].isValid());
        QCOMPARE(skill["level"].toLongLong(), 3);
        const auto q = db.wm_get("wm_quests", 1);
        QCOMPARE(q["skill_ids"].toList(), QVariantList());
        QCOMPARE(q["fee"].toLongLong(), 0);
        QCOMPARE(q["rewarded_at"].toString(), QString());
        QCOMPARE(q["paid_at"].toString(), QString());
        QCOMPARE(q["objectives"].toList().value(0).toMap()["goal"].toLongLong(), 2);
        QCOMPARE(scalar(db.conn(), "SELECT skill_ids FROM wm_quests").toString(), QString("[]"));
        const auto td = db.todo_list().value(0);
        QCOMPARE(td["due"].toString(), QString());
        QCOMPARE(td["done_at"].toString(), QString());
        QCOMPARE(td["star"].toBool(), false);
        const auto ev = db.ev_get(1);
        QCOMPARE(ev["skip"].toString(), QString());
        QCOMPARE(ev["until"].toString(), QString());
        QCOMPARE(db.wm_get("wm_items", 1)["path"].toString(), QString());
        // Extra fields keep their stored order.
        const QVariantList extra = db.record(1)["extra"].toList();
        QCOMPARE(extra.size(), 2);
        QCOMPARE(extra[0].toList()[0].toString(), QString("납기"));
        QCOMPARE(extra[1].toList()[0].toString(), QString("예산"));
        QCOMPARE(db.cash(), 5000);
        // New ids continue after the old ones.
        QCOMPARE(db.save_record({{"title", "새 기록"}}), 2);
    }

    void legacyCleanupRunsOnce()
    {
        TempData d;
        const QString p = d.file("five_w2h.db");
        {
            Database db(p);
            db.save_template({{"name", "일반"}});
        }
        Database again(p);
        QCOMPARE(again.templates().size(), 1);
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("text file") << QByteArray("이것은 데이터베이스가 아닙니다\n").repeated(200)
                                   << "file is not a database";
        QByteArray header("SQLite format 3");
        header.append('\0');
        QTest::newRow("truncated header") << header + QByteArray(84, '\x01') << "file is not a database";
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        TempData d;
        const QString p = d.file("five_w2h.db");
        write_all(p, content);
        try {
            Database db(p);
            QFAIL("opened a damaged store");
        } catch (const DatabaseCorrupt &e) {
            QCOMPARE(e.message(), message);
        }
        QCOMPARE(read_all(p), content);  // left as it was for the restore offer
    }

    void damagedPagesGiveQuickCheckLine()
    {
        TempData d;
        const QString p = d.file("five_w2h.db");
        {
            Database db(p);
            Transaction t(db);
            for (int i = 0; i < 400; ++i)
                db.save_record({{"title", QString("기록 %1").arg(i)}, {"notes", QString(300, 'x')}});
            t.commit();
        }
        QByteArray bytes = read_all(p);
        // Scribble over the middle of the table's pages, keep page 1 intact.
        for (int i = 8192; i < bytes.size() - 4096; i += 7) bytes[i] = char(0xA5);
        write_all(p, bytes);
        try {
            Database db(p);
            QFAIL("opened a damaged store");
        } catch (const DatabaseCorrupt &e) {
            QVERIFY(!e.message().isEmpty());
            QVERIFY2(e.message() != "ok", qPrintable(e.message()));
        }
    }

    // The opening check runs with a small page cache; the store then works with the
    // connection's usual one, whether the file was new or held rows.
    void checkLeavesTheUsualPageCache()
    {
        TempData d;
        const QString p = d.file("five_w2h.db");
        sqlite3 *fresh = nullptr;
        QCOMPARE(sqlite3_open(":memory:", &fresh), SQLITE_OK);
        const qint64 usual = scalar(fresh, "PRAGMA cache_size").toLongLong();
        sqlite3_close(fresh);
        {
            Database db(p);
            QCOMPARE(scalar(db.conn(), "PRAGMA cache_size").toLongLong(), usual);
            db.save_record({{"title", "기록"}});
        }
        Database again(p);
        QCOMPARE(scalar(again.conn(), "PRAGMA cache_size").toLongLong(), usual);
        QCOMPARE(again.records().size(), 1);
    }

    // Start-up makes the store's object before the file is checked and hands it the
    // connection opened on another thread: until then nothing is made on disk; after
    // it the object works on that connection, and the thread's object holds none.
    void storeOpenedElsewhereIsTakenOver()
    {
        TempData d;
        const QString p = d.file("sub/five_w2h.db");
        Database shell(p, Database::NotOpen{});
        QVERIFY(!shell.is_open());
        QCOMPARE(shell.path(), p);
        QVERIFY(!QFileInfo::exists(d.file("sub")));

        auto opened = std::async(std::launch::async, [p] { return std::make_unique<Database>(p); }).get();
        opened->save_template({{"name", "디자인"}});
        shell.take_over(*opened);
        QVERIFY(shell.is_open());
        QVERIFY(!opened->is_open());
        opened.reset();  // closes nothing of the shell's
        QCOMPARE(template_named(shell, "디자인").value("name").toString(), QString("디자인"));
        const qint64 rid = shell.save_record({{"title", "넘겨받은 연결"}});
        QCOMPARE(shell.record(rid).value("title").toString(), QString("넘겨받은 연결"));
        QCOMPARE(scalar(shell.conn(), "PRAGMA foreign_keys").toLongLong(), 1);

        // Only a closed store takes over, and only an open one is taken.
        Database again(p);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, shell.take_over(again));
        QVERIFY(again.is_open());
        Database empty(p, Database::NotOpen{});
        Database closed(p, Database::NotOpen{});
        QVERIFY_THROWS_EXCEPTION(std::logic_error, empty.take_over(closed));
        QVERIFY(!empty.is_open());
    }

    void folderPathIsAFile()
    {
        TempData d;
        write_all(d.file("plain"), "x");
        try {
            Database db(d.file("plain/five_w2h.db"));
            QFAIL("opened below a regular file");
        } catch (const DatabaseCorrupt &) {
            QFAIL("not a damaged store");
        } catch (const DatabaseError &e) {
            QVERIFY(e.message().contains("폴더"));
        }
        QCOMPARE(read_all(d.file("plain")), QByteArray("x"));
    }

    void backupsOfUnopenableStore()
    {
        TempData d;
        const QString p = d.file("five_w2h.db");
        QVERIFY(Database::backups_of(p).isEmpty());
        write_all(d.file("backups/five_w2h-20260101.db"), "a");
        write_all(d.file("backups/five_w2h-20260103.db"), "b");
        write_all(d.file("backups/five_w2h-20260102.tmp"), "c");
        write_all(p, "garbage that is no database at all, long enough to be read as a header......");
        QVERIFY_THROWS_EXCEPTION(DatabaseCorrupt, Database{p});
        const auto list = Database::backups_of(p);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].path, d.file("backups/five_w2h-20260103.db"));
    }

    void readOnlyFolder()
    {
        TempData d;
        const QString dir = d.file("ro");
        QDir().mkpath(dir);
        {
            Database db(dir + "/five_w2h.db");
        }
        const PlainUser user({d.path()});
        if (!user.why_not().isEmpty()) QSKIP(qPrintable(user.why_not()));
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
        try {
            Database db(dir + "/five_w2h.db");
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFAIL("opened in a read-only folder");
        } catch (const DatabaseCorrupt &) {
            QFAIL("read-only is not damage");
        } catch (const DatabaseError &e) {
            QVERIFY(e.message().contains("쓰기 권한"));
        }
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void transactionRollsBack()
    {
        TempData d;
        Database db(d.file("five_w2h.db"));
        try {
            Transaction t(db);
            db.save_record({{"title", "a"}});
            {
                Transaction inner(db);
                db.save_record({{"title", "b"}});
                inner.commit();
            }
            throw std::runtime_error("boom");
        } catch (const std::runtime_error &) {}
        QCOMPARE(db.records().size(), 0);
        QCOMPARE(scalar(db.conn(), "PRAGMA main.journal_mode").toString(), QString("delete"));
        QVERIFY(sqlite3_get_autocommit(db.conn()));
    }

    // Statements are kept per connection and text: one reused after a schema change
    // or after a failed step still gives the right rows, and two live at once do
    // not share one compiled statement.
    void keptStatementsStayCorrect()
    {
        TempData d;
        Database db(d.file("five_w2h.db"));
        db.exec("CREATE TABLE t (a TEXT UNIQUE)");
        const auto insert = [&](const QString &v) {
            Statement st(db.conn(), "INSERT INTO t (a) VALUES (?)");
            st.bind(1, v).exec();
        };
        const auto all = [&] {
            QStringList rows;
            Statement st(db.conn(), "SELECT * FROM t ORDER BY a");
            while (st.step()) {
                QStringList cols;
                for (int i = 0; i < st.column_count(); ++i) cols << st.text(i);
                rows << cols.join('|');
            }
            return rows;
        };
        insert("x");
        QVERIFY_THROWS_EXCEPTION(DatabaseError, insert("x"));  // the kept statement failed once
        insert("y");
        QCOMPARE(all(), QStringList({"x", "y"}));
        db.exec("ALTER TABLE t ADD COLUMN b TEXT DEFAULT 'n'");
        QCOMPARE(all(), QStringList({"x|n", "y|n"}));
        {
            Statement outer(db.conn(), "SELECT a FROM t ORDER BY a");
            QVERIFY(outer.step());
            Statement inner(db.conn(), "SELECT a FROM t ORDER BY a");
            QVERIFY(inner.step() && inner.step());
            QCOMPARE(inner.text(0), QString("y"));
            QCOMPARE(outer.text(0), QString("x"));
        }
    }

    // A row as a map: every column under its name (of two of one name the later one),
    // NULL as an invalid value, and each row its own values.
    void rowMapsEveryColumn()
    {
        TempData d;
        Database db(d.file("five_w2h.db"));
        db.exec("CREATE TABLE t (z TEXT, a INTEGER, m REAL)");
        db.exec("INSERT INTO t VALUES ('하나', 1, 1.5), (NULL, 2, NULL)");
        Statement st(db.conn(), "SELECT z, a, m, a * 10 AS z FROM t ORDER BY a");
        QList<QVariantMap> rows;
        while (st.step()) rows << st.row();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].keys(), (QStringList{"a", "m", "z"}));
        QCOMPARE(rows[0].value("a").toLongLong(), 1);
        QCOMPARE(rows[0].value("m").toDouble(), 1.5);
        QCOMPARE(rows[0].value("z").toLongLong(), 10);
        QCOMPARE(rows[1].value("a").toLongLong(), 2);
        QVERIFY(!rows[1].value("m").isValid());
        QCOMPARE(rows[1].value("z").toLongLong(), 20);
        rows[1].insert("a", 99);  // a changed copy leaves the next row alone
        Statement again(db.conn(), "SELECT z FROM t WHERE a = 1");
        QVERIFY(again.step());
        QCOMPARE(again.row(), (QVariantMap{{"z", "하나"}}));
    }

    void stampFollowsTheClock()
    {
        // The kept stamp is the local time of this minute, and a test clock wins over it.
        const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm");
        const QString before = QDateTime::currentDateTime().toString(fmt);
        const QString first = store::now_str(), second = store::now_str();
        const QString after = QDateTime::currentDateTime().toString(fmt);
        QVERIFY2(first == before || first == after, qPrintable(first));
        QVERIFY(second == first || second == after);
        clock_::set_now([] { return QDateTime(QDate(2025, 3, 1), QTime(9, 5)); });
        QCOMPARE(store::now_str(), QStringLiteral("2025-03-01 09:05"));
        clock_::set_now({});
        const QString real = store::now_str();
        QVERIFY2(real == after || real == QDateTime::currentDateTime().toString(fmt), qPrintable(real));
    }

    // Another program holding the store locked: the opening says busy, never damage.
    void lockedStoreOpensAsBusy()
    {
        TempData d;
        const QString path = d.file("five_w2h.db");
        Database(path).save_record({{"title", "기록"}});
        StoreLock other(path);
        QVERIFY(other.held());
        try {
            Database db(path);
            QFAIL("opened a locked store");
        } catch (const DatabaseCorrupt &e) {
            QFAIL(qPrintable("a lock taken for damage: " + e.message()));
        } catch (const DatabaseBusy &e) {
            QVERIFY2(e.message().startsWith("데이터 파일이 다른 프로그램에 잠겨 있어 열 수 없습니다"),
                     qPrintable(e.message()));
        }
        other.release();
        QCOMPARE(Database(path).records().size(), 1);
    }

    // A backup or a restore while another program holds the store waits a bounded time
    // with the event loop running, then says the store is busy; nothing is replaced.
    void copyWhileLockedIsBusy_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<QString>("told");
        QTest::newRow("backup now") << false << "백업하지 못했습니다";
        QTest::newRow("restore") << true << "복원하지 못했습니다";
    }
    void copyWhileLockedIsBusy()
    {
        QFETCH(bool, restore);
        QFETCH(QString, told);
        TempData d;
        const QString path = d.file("five_w2h.db");
        Database db(path);
        db.save_record({{"title", "백업 전"}});
        const QString bak = db.backup_daily();
        const QByteArray bakBytes = read_all(bak);
        db.save_record({{"title", "백업 후"}});
        db.set_busy_wait_ms(600);
        {
            StoreLock other(path);
            QVERIFY(other.held());
            LoopTicks loop;
            try {
                if (restore) db.restore_from(bak);
                else db.backup_daily(true);
                QFAIL("copied a locked store");
            } catch (const DatabaseBusy &e) {
                QVERIFY2(e.message().contains("다른 프로그램에 잠겨 있어 " + told), qPrintable(e.message()));
            }
            QVERIFY(loop.ticks() > 0);  // the window answered meanwhile
        }
        QCOMPARE(read_all(bak), bakBytes);
        QCOMPARE(QDir(d.file("backups")).entryList({"before-restore-*"}), QStringList());
        QCOMPARE(QDir(d.file("backups")).entryList({".~quenlay-*"}, QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(db.records().size(), 2);
        // Once the other program lets go, the same step works.
        QCOMPARE(db.backup_daily(true), bak);
        QCOMPARE(Database(bak).records().size(), 2);
    }

    // A save while another program holds a write lock (BEGIN IMMEDIATE) waits with the
    // event loop turning, input held: it lands once the lock goes, or is told as busy.
    void saveWhileLockedWaitsWithEvents_data()
    {
        QTest::addColumn<bool>("released");
        QTest::newRow("the other program lets go") << true;
        QTest::newRow("held past the bound") << false;
    }
    void saveWhileLockedWaitsWithEvents()
    {
        QFETCH(bool, released);
        TempData d;
        const QString path = d.file("five_w2h.db");
        Database db(path);
        db.save_record({{"title", "먼저"}});
        db.set_busy_wait_ms(released ? 60000 : 400);
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        LoopTicks loop;
        int firedAt = -1;
        if (released)
            QTimer::singleShot(200, [&] {
                firedAt = loop.ticks();
                sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
            });
        QString told;
        try {
            db.save_record({{"title", "잠긴 동안"}});
        } catch (const DatabaseBusy &e) {
            told = e.message();
        }
        const int ticks = loop.ticks();
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QVERIFY(ticks > 0);  // the window answered meanwhile
        if (released) {
            QVERIFY2(told.isEmpty(), qPrintable(told));
            QVERIFY(firedAt >= 0);
            QCOMPARE(db.records().size(), 2);
        } else {
            QVERIFY2(told.startsWith("데이터 파일이 다른 프로그램에 잠겨 있어 저장하지 못했습니다."), qPrintable(told));
            QCOMPARE(db.records().size(), 1);
            db.save_record({{"title", "풀린 뒤"}});
            QCOMPARE(db.records().size(), 2);
        }
    }

    // Another program renames a copy over the open store (a sync client) or removes it:
    // the next save lands in the file now at the path, what the other program wrote
    // shows, and the user is told what happened.
    void storeReplacedOrRemovedUnderIt_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("renamed over") << false << "다른 파일로 바뀌었습니다"
                                      << QStringList{"before", "from-sync", "typed"};
        QTest::newRow("removed") << true << "삭제되었습니다" << QStringList{"before", "typed"};
    }
    void storeReplacedOrRemovedUnderIt()
    {
        QFETCH(bool, removed);
        QFETCH(QString, told);
        QFETCH(QStringList, titles);
        TempData d;
        const QString path = d.file("five_w2h.db");
        Database db(path);
        QStringList said;
        db.on_reopened = [&](const QString &text) { said << text; };
        db.save_record({{"title", "before"}});
        if (removed) {
            QVERIFY(QFile::remove(path));
        } else {
            const QString tmp = d.file(".five_w2h.db.sync");
            QVERIFY(QFile::copy(path, tmp));
            sqlite3 *other = nullptr;
            QCOMPARE(sqlite3_open(tmp.toUtf8().constData(), &other), SQLITE_OK);
            QCOMPARE(sqlite3_exec(other, "INSERT INTO records (title) VALUES ('from-sync')", nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(other);
            QVERIFY(::rename(tmp.toUtf8().constData(), path.toUtf8().constData()) == 0);
        }
        db.save_record({{"title", "typed"}});
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains(told), qPrintable(said[0]));
        QStringList got;
        for (const auto &r : Database(path).records()) got << r["title"].toString();
        got.sort();
        QCOMPARE(got, titles);
        // The store open now is the file at the path: what the other program wrote reads back.
        QCOMPARE(db.records().size(), titles.size());
        db.save_record({{"title", "again"}});
        QCOMPARE(said.size(), 1);
    }

    // What another program put at the path cannot be opened (no database): the save
    // says so, never a permission problem, and nothing is written blind into either file.
    void storeReplacedByGarbageIsTold()
    {
        TempData d;
        const QString path = d.file("five_w2h.db");
        Database db(path);
        db.save_record({{"title", "before"}});
        const QString tmp = d.file(".sync");
        write_all(tmp, QByteArray(8192, 'x'));
        QVERIFY(::rename(tmp.toUtf8().constData(), path.toUtf8().constData()) == 0);
        try {
            db.save_record({{"title", "typed"}});
            QFAIL("saved into a file that is no store");
        } catch (const DatabaseMoved &e) {
            QVERIFY2(e.message().contains("다른 프로그램에 의해 바뀌었는데"), qPrintable(e.message()));
            QVERIFY(!e.message().contains("읽기 전용"));
        }
        QCOMPARE(read_all(path), QByteArray(8192, 'x'));
    }

    void dailyBackupOncePerDay()
    {
        TempData d;
        Database db(d.file("five_w2h.db"));
        clock_::set_now([] { return QDateTime(QDate(2026, 3, 4), QTime(10, 0)); });
        db.save_record({{"title", "첫 기록"}});
        const QString first = db.backup_daily();
        QCOMPARE(first, d.file("backups/five_w2h-20260304.db"));
        const QDateTime mtime = QFileInfo(first).lastModified();
        db.save_record({{"title", "둘째"}});
        QCOMPARE(db.backup_daily(), QString());
        QCOMPARE(QFileInfo(first).lastModified(), mtime);
        QCOMPARE(db.backup_daily(true), first);
        QVERIFY(!QFileInfo::exists(d.file("backups/five_w2h-20260304.tmp")));
        QCOMPARE(QFileInfo(first).permissions() & 0x7777,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(QDir(d.file("backups")).entryList({".~quenlay-*"}, QDir::Files | QDir::Hidden), QStringList());
        Database copy(first);
        QCOMPARE(copy.records().size(), 2);
        QCOMPARE(db.backups().size(), 1);
        QCOMPARE(db.backups()[0].stamp, QString("20260304"));
    }

    void backupRotationKeeps14()
    {
        TempData d;
        Database db(d.file("five_w2h.db"));
        QDir().mkpath(d.file("backups"));
        for (int day = 1; day <= 14; ++day) {
            const QString p = d.file(QString("backups/five_w2h-202601%1.db").arg(day, 2, 10, QChar('0')));
            write_all(p, "old");
            QFile f(p);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime(QDate(2026, 1, day), QTime(12, 0)), QFileDevice::FileModificationTime));
        }
        write_all(d.file("backups/before-restore-20250101-101010.db"), "keep");
        clock_::set_now([] { return QDateTime(QDate(2026, 1, 15), QTime(9, 0)); });
        QVERIFY(!db.backup_daily().isEmpty());
        const auto list = db.backups();
        QCOMPARE(list.size(), 14);
        QCOMPARE(list.first().stamp, QString("20260115"));
        QCOMPARE(list.last().stamp, QString("20260102"));
        QVERIFY(!QFileInfo::exists(d.file("backups/five_w2h-20260101.db")));
        QVERIFY(QFileInfo::exists(d.file("backups/before-restore-20250101-101010.db")));
        for (const auto &b : list) QVERIFY(!b.path.contains("before-restore"));
    }

    // The clock set back (a dead clock battery) or once ahead around a full rotation:
    // the file just written is kept and listed first, a backup written while the clock
    // ran ahead is neither taken as the newest nor removed.
    void backupRotationAcrossClock_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QStringList>("extra");     // written with a file time of their name's day
        QTest::addColumn<QStringList>("expected");  // stamps, newest first
        QStringList real;
        for (int day = 16; day >= 3; --day) real << QString("202612%1").arg(day, 2, 10, QChar('0'));
        QTest::newRow("clock set back to 2000") << QDate(2000, 1, 1) << QStringList() << (QStringList{"20000101"} + real);
        QTest::newRow("a backup from a clock once ahead")
            << QDate(2026, 12, 17) << QStringList{"20270601"}
            << (QStringList{"20261217"} + real.mid(0, 13) + QStringList{"20270601"});
        QTest::newRow("ordinary day") << QDate(2026, 12, 17) << QStringList() << (QStringList{"20261217"} + real.mid(0, 13));
    }
    void backupRotationAcrossClock()
    {
        QFETCH(QDate, today);
        QFETCH(QStringList, extra);
        QFETCH(QStringList, expected);
        TempData d;
        Database db(d.file("five_w2h.db"));
        QStringList names;
        for (int day = 3; day <= 16; ++day) names << QString("202612%1").arg(day, 2, 10, QChar('0'));
        for (const QString &n : names + extra) QVERIFY(write_dated_backup(d.file("backups/five_w2h-" + n + ".db"), n, "old"));
        clock_::set_now([today] { return QDateTime(today, QTime(9, 0)); });
        const QString written = db.backup_daily(true);
        QVERIFY(QFileInfo(written).isFile());
        QStringList stamps;
        for (const auto &b : db.backups()) stamps << b.stamp;
        QCOMPARE(stamps, expected);
        QCOMPARE(db.backups().first().path, written);
        QCOMPARE(QDir(d.file("backups")).entryList({"five_w2h-*.db"}).size(), expected.size());
        // The hourly check finds the day's copy and writes nothing more.
        QCOMPARE(db.backup_daily(), QString());
    }

    void restoreRoundTrip()
    {
        TempData d;
        Database db(d.file("five_w2h.db"));
        clock_::set_now([] { return QDateTime(QDate(2026, 5, 1), QTime(8, 30, 15)); });
        db.save_record({{"title", "백업 전"}});
        db.tx_save({{"date", "2026-05-01"}, {"kind", "수입"}, {"amount", 7000}});
        const QString bak = db.backup_daily();
        db.save_record({{"title", "백업 후"}});
        db.tx_save({{"date", "2026-05-01"}, {"kind", "지출"}, {"amount", 2000}});
        // What an earlier restore killed while it wrote its copy left behind.
        const QString killed = d.file("backups/.~quenlay-before-restore.db");
        write_all(killed, "SQLite format 3\0partial");
        write_all(killed + "-journal", "j");
        QFile::setPermissions(killed, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        db.restore_from(bak);
        QCOMPARE(db.records().size(), 1);
        QCOMPARE(db.records()[0]["title"].toString(), QString("백업 전"));
        QCOMPARE(db.cash(), 7000);
        QCOMPARE(db.tx_list().size(), 1);
        const QString before = d.file("backups/before-restore-20260501-083015.db");
        QVERIFY(QFileInfo::exists(before));
        // Written like every other file: a temporary file, one rename, this user's only.
        QCOMPARE(QFileInfo(before).permissions() & 0x7777,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(QDir(d.file("backups")).entryList({".~quenlay-*"}, QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(db.backups().size() == 1);
        Database prior(before);
        QCOMPARE(prior.records().size(), 2);
        QCOMPARE(prior.cash(), 5000);
        // Still writable after the restore.
        db.save_record({{"title", "복원 후"}});
        QCOMPARE(db.records().size(), 2);
    }

    void restoreRefusesBadSources_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing path") << "missing";
        QTest::newRow("text file") << "text";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("damaged backup") << "damaged";
    }
    void restoreRefusesBadSources()
    {
        QFETCH(QString, kind);
        TempData d;
        Database db(d.file("five_w2h.db"));
        db.save_record({{"title", "지켜야 할 기록"}});
        const QString src = d.file("other/five_w2h-20260101.db");
        if (kind == "text") write_all(src, QByteArray("hello world\n").repeated(100));
        if (kind == "empty") write_all(src, QByteArray());
        if (kind == "damaged") {
            {
                Database other(src);
                Transaction t(other);
                for (int i = 0; i < 400; ++i) other.save_record({{"title", QString(200, 'y')}});
                t.commit();
            }
            QByteArray bytes = read_all(src);
            for (int i = 8192; i < bytes.size() - 4096; i += 5) bytes[i] = char(0x5A);
            write_all(src, bytes);
        }
        bool threw = false;
        try {
            db.restore_from(src);
        } catch (const DatabaseCorrupt &e) {
            threw = true;
            QCOMPARE(kind, QString("damaged"));
            QCOMPARE(e.message(), QString("백업 파일도 손상되었습니다"));
        } catch (const DatabaseError &e) {
            threw = true;
            QVERIFY(!e.message().isEmpty());
        }
        QVERIFY(threw);
        if (kind == "missing") QVERIFY(!QFileInfo::exists(src));
        QCOMPARE(db.records().size(), 1);
        QVERIFY(QDir(d.file("backups")).entryList({"before-restore-*"}).isEmpty());
    }

    void restoreOfOldBackupGainsColumns()
    {
        TempData d;
        const QString old = d.file("old/five_w2h-20240101.db");
        QDir().mkpath(d.file("old"));
        QVERIFY(run_sql_file(old, read_all(QUENLAY_FIXTURES "/store_old_schema.sql")));
        Database db(d.file("five_w2h.db"));
        db.restore_from(old);
        QCOMPARE(db.wm_get("wm_quests", 1)["fee"].toLongLong(), 0);
        QVERIFY(db.wm_save("wm_quests", {{"id", 1}, {"fee", 30000}}) == 1);
        QCOMPARE(db.todo_list().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDbCore)
#include "test_db_core.moc"
