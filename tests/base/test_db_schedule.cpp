// Store: events and to-dos.
#include <QtTest>
#include "base/store/db.h"
#include "base/core/errors.h"
#include "base/core/clock.h"
#include "db_testutil.h"
#include <algorithm>
#include <memory>

// Checks how events and to-dos are saved, ordered, read by span of days, replaced and restored,
// including what stays in the table after a refused write. Times come from m_now, which the store
// reads through the clock set in init(), so a test moves time with at(). The event tests also
// follow the version number: a reader keeps its rows together with the version at which it read
// them, and hands both back to get an updated result that reuses unchanged maps.
class TestDbSchedule : public StoreTest {
    Q_OBJECT
    QDateTime m_now;
    // Sets the time within July 2026. The clock's lambda reads m_now at each call, so a change
    // here takes effect without installing a new clock.
    void at(int day, int h, int m) { m_now = QDateTime(QDate(2026, 7, day), QTime(h, m)); }
private slots:
    void init()
    {
        open_store();
        // The time is set before the clock is installed, so the clock does not hand out an invalid
        // QDateTime.
        at(1, 9, 0);
        clock_::set_now([this] { return m_now; });
    }
    void cleanup() { close_store(); }

    void eventDefaults()
    {
        // The text "yes" must be stored as true, and an empty kind counts as not given, so it
        // becomes "work".
        const qint64 id = m_db->ev_save({{"date", "2026-07-02"}, {"title", "미팅"}, {"all_day", "yes"}, {"kind", ""}});
        const QVariantMap ev = m_db->ev_get(id);
        // QVariantMap lists its keys sorted, so this compares the exact set of keys: one added or
        // dropped in the store fails here.
        QCOMPARE(ev.keys(), (QStringList{"all_day", "date", "end", "id", "kind", "place", "rep", "skip", "start",
                                         "title", "until"}));
        // Hours are decimal numbers: 9.0 is nine o'clock, and 13.5 in the later tests is half past
        // one.
        QCOMPARE(ev["start"].toDouble(), 9.0);
        QCOMPARE(ev["end"].toDouble(), 10.0);
        QCOMPARE(ev["kind"].toString(), QString("work"));
        QCOMPARE(ev["rep"].toString(), QString("none"));
        QCOMPARE(ev["all_day"].toBool(), true);
        // The type needs its own check, because QVariant's toBool() would also give true for the
        // stored text "yes" or the number 1.
        QCOMPARE(ev["all_day"].metaType().id(), QMetaType::Bool);
        QCOMPARE(ev["place"].toString(), QString());
        QVERIFY(m_db->ev_get(id + 1).isEmpty());
    }

    void eventRequiredFields_data()
    {
        QTest::addColumn<QVariantMap>("ev");
        QTest::newRow("no date") << QVariantMap{{"title", "x"}};
        QTest::newRow("no title") << QVariantMap{{"date", "2026-07-01"}};
        // A missing start takes the default of 9, but one that is no number is refused and not
        // replaced by the default.
        QTest::newRow("bad start") << QVariantMap{{"date", "2026-07-01"}, {"title", "x"}, {"start", "아홉시"}};
    }
    void eventRequiredFields()
    {
        QFETCH(QVariantMap, ev);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->ev_save(ev));
        QCOMPARE(m_db->ev_list().size(), 0);
    }

    void eventOrderAndUpdate()
    {
        const qint64 a = m_db->ev_save({{"date", "2026-07-02"}, {"title", "b"}, {"start", 13.5}, {"end", 14}});
        const qint64 b = m_db->ev_save({{"date", "2026-07-02"}, {"title", "a"}, {"start", 9.5}});
        const qint64 c = m_db->ev_save({{"date", "2026-07-01"}, {"title", "c"}, {"start", 20}});
        const qint64 d = m_db->ev_save({{"date", "2026-07-02"}, {"title", "d"}, {"start", 13.5}});
        QList<qint64> ids;
        for (const auto &e : m_db->ev_list()) ids << e["id"].toLongLong();
        // Date comes first, then start: c leads with the earlier day although it begins at 20,
        // then b at 9.5, then a and d, both at 13.5.
        QCOMPARE(ids, (QList<qint64>{c, b, a, d}));
        auto ev = m_db->ev_get(a);
        ev["place"] = "카페";
        ev["rep"] = "weekly";
        ev["skip"] = "2026-07-09";
        QCOMPARE(m_db->ev_save(ev), a);
        // The map from ev_get() can be changed and saved as it is, and reads back equal, with no
        // field lost or converted on the way.
        QCOMPARE(m_db->ev_get(a), ev);
        m_db->ev_delete(a);
        m_db->ev_delete(a);  // no error for a missing row
        // The map still names the deleted id. Saving it must fail, not create the event again, so
        // three events remain.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->ev_save(ev));
        QCOMPARE(m_db->ev_list().size(), 3);
    }

    // The events that can occur in a span: dated in it, or repeating and running then;
    // every write moves the version on.
    void eventsBetween_data()
    {
        QTest::addColumn<QVariantMap>("ev");
        QTest::addColumn<bool>("found");
        auto e = [](const QString &date, const QString &rep, const QString &until = {}) {
            return QVariantMap{{"date", date}, {"title", "x"}, {"rep", rep}, {"until", until}};
        };
        // The span is 10 to 11 July, and both its first and last day belong to it.
        QTest::newRow("dated on the first day") << e("2026-07-10", "none") << true;
        QTest::newRow("dated on the last day") << e("2026-07-11", "none") << true;
        QTest::newRow("single, the day before") << e("2026-07-09", "none") << false;
        QTest::newRow("single, the day after") << e("2026-07-12", "none") << false;
        // This weekly series falls on Mondays, while the span is a Friday and a Saturday. It is
        // found all the same: the query picks events that may occur, and leaves working out the
        // actual days to its caller.
        QTest::newRow("series begun long ago") << e("2025-01-06", "weekly") << true;
        // `until` is the last day that still counts: ending on 10 July is inside the span, ending
        // on the 9th is not.
        QTest::newRow("series ending on the first day") << e("2026-06-01", "daily", "2026-07-10") << true;
        QTest::newRow("series ended the day before") << e("2026-06-01", "daily", "2026-07-09") << false;
        QTest::newRow("series beginning after") << e("2026-07-12", "daily") << false;
        // A repetition or an end the store cannot interpret must not hide an event: both rows are
        // treated as a series that is still running.
        QTest::newRow("unknown repetition begun before") << e("2026-06-01", "yearly") << true;
        QTest::newRow("series with an end that is no day") << e("2026-06-01", "daily", "someday") << true;
    }
    void eventsBetween()
    {
        QFETCH(QVariantMap, ev);
        const quint64 v0 = m_db->ev_version();
        const qint64 id = m_db->ev_save(ev);
        QVERIFY(m_db->ev_version() != v0);
        // A second event inside the span, present for each data row, shows that the query works
        // even where the first event is expected to be missing.
        m_db->ev_save({{"date", "2026-07-10"}, {"title", "그날"}, {"start", 20}});
        QStringList titles;
        for (const QVariantMap &r : m_db->ev_between(QDate(2026, 7, 10), QDate(2026, 7, 11)))
            titles << r.value("title").toString();
        // QTEST compares with the `found` column of the current data row.
        QTEST(titles.contains("x"), "found");
        QVERIFY(titles.contains("그날"));
        const quint64 v1 = m_db->ev_version();
        m_db->ev_delete(id);
        QVERIFY(m_db->ev_version() != v1);
        const quint64 v2 = m_db->ev_version();
        // Replacing the table with an empty list is a write too, and has to move the version like
        // a save or a delete.
        m_db->ev_replace_all(Rows{});
        QVERIFY(m_db->ev_version() != v2);
    }

    // What a page showing two spans of days needs: the events that can occur in one of
    // them, and every holiday-kind event wherever it lies; not those between or beyond.
    void eventsShown_data()
    {
        QTest::addColumn<QVariantMap>("ev");
        QTest::addColumn<bool>("found");
        auto e = [](const QString &date, const QString &rep, const QString &kind = "work", const QString &until = {}) {
            return QVariantMap{{"date", date}, {"title", "x"}, {"rep", rep}, {"kind", kind}, {"until", until}};
        };
        QTest::newRow("in the first span") << e("2026-07-11", "none") << true;
        QTest::newRow("in the second span") << e("2026-09-01", "none") << true;
        // The spans are tested one by one. A single range from the earliest to the latest day
        // would wrongly bring in this event.
        QTest::newRow("between the spans") << e("2026-08-01", "none") << false;
        QTest::newRow("before both") << e("2026-07-09", "none") << false;
        QTest::newRow("after both") << e("2026-09-03", "none") << false;
        QTest::newRow("series running in the second") << e("2026-08-20", "weekly") << true;
        QTest::newRow("series begun after both") << e("2026-09-03", "daily") << false;
        QTest::newRow("series ended before both") << e("2026-05-01", "daily", "work", "2026-07-09") << false;
        // A holiday is returned whatever its date, here more than two years before the first span.
        QTest::newRow("holiday long before") << e("2024-02-10", "none", "holiday") << true;
        QTest::newRow("holiday between the spans") << e("2026-08-15", "none", "holiday") << true;
    }
    void eventsShown()
    {
        QFETCH(QVariantMap, ev);
        m_db->ev_save(ev);
        m_db->ev_save({{"date", "2026-07-10"}, {"title", "그날"}, {"start", 20}});
        const QList<QPair<QDate, QDate>> spans{{QDate(2026, 7, 10), QDate(2026, 7, 11)},
                                               {QDate(2026, 9, 1), QDate(2026, 9, 2)}};
        QStringList titles;
        for (const QVariantMap &r : m_db->ev_shown(spans)) titles << r.value("title").toString();
        QTEST(titles.contains("x"), "found");
        QVERIFY(titles.contains("그날"));
        // Without spans nothing is returned, not even the holiday that some of the data rows have
        // saved.
        QVERIFY(m_db->ev_shown({}).isEmpty());
    }

    // A reader that holds an earlier read gets what a whole read gives, with the rows
    // that did not change still its own maps; any change is seen, however made.
    void rereadKeepsUnchangedRows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("kept");  // the untouched rows stay the reader's maps
        QTest::newRow("nothing") << "nothing" << true;
        QTest::newRow("an event added") << "add" << true;
        QTest::newRow("one moved to another day") << "move" << true;
        QTest::newRow("one deleted") << "delete" << true;
        QTest::newRow("a save that failed") << "failed" << true;
        QTest::newRow("many saved") << "many" << false;
        QTest::newRow("more changes than are remembered") << "flood" << false;
        QTest::newRow("the whole table replaced") << "replace" << false;
    }
    void rereadKeepsUnchangedRows()
    {
        QFETCH(QString, change);
        QFETCH(bool, kept);
        QList<qint64> ids;
        // Forty events over 1 to 20 July, two a day. Each fourth one is weekly, so the span reads
        // have to deal with ten series and thirty single events.
        for (int i = 0; i < 40; ++i) {
            const bool series = i % 4 == 0;
            ids << m_db->ev_save({{"date", QDate(2026, 7, 1 + i % 20).toString(Qt::ISODate)},
                                  {"title", QString("일정 %1").arg(i)},
                                  {"start", 8 + i % 5},
                                  {"rep", series ? "weekly" : "none"}});
        }
        const QDate from(2026, 7, 8), to(2026, 7, 14);
        const QList<QPair<QDate, QDate>> spans{{from, to}, {QDate(2026, 7, 18), QDate(2026, 7, 19)}};
        const Rows all = m_db->ev_list(), some = m_db->ev_between(from, to), shown = m_db->ev_shown(spans);
        const EventRows plain = m_db->ev_rows();
        QCOMPARE(event_maps(plain), all);  // the plain rows say what the maps say
        // The version belongs to the rows read just above. No write may come between them, or that
        // change would be missing both from the rows and from what is reported since.
        const quint64 since = m_db->ev_version();
        // Ids whose maps may differ from the earlier read; the sharing check skips them.
        QSet<qint64> touched;
        if (change == "add") {
            touched << m_db->ev_save({{"date", "2026-07-09"}, {"title", "새 일정"}, {"start", 8}});
        } else if (change == "move") {
            // This event was on 4 July, outside both spans, and moves to the 12th. The span reads
            // must therefore take in a row that the reader did not hold before.
            QVariantMap ev = m_db->ev_get(ids[3]);
            ev["date"] = "2026-07-12";
            m_db->ev_save(ev);
            touched << ids[3];
        } else if (change == "delete") {
            // This one lies on 11 July, so it has to vanish from the full list and from both span
            // reads.
            m_db->ev_delete(ids[10]);
            touched << ids[10];
        } else if (change == "failed") {
            // A refused save changes no row, so `touched` stays empty and all maps must still be
            // the reader's own.
            QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                     m_db->ev_save({{"id", 9999}, {"date", "2026-07-09"}, {"title", "없는 일정"}}));
        } else if (change == "many" || change == "flood") {
            // 80 saves go round the forty events twice, 300 more than seven times. No row stays
            // untouched, so `kept` is false and only the contents are compared.
            for (int i = 0; i < (change == "many" ? 80 : 300); ++i) {
                QVariantMap ev = m_db->ev_get(ids[i % ids.size()]);
                ev["title"] = QString("바뀜 %1").arg(i);
                m_db->ev_save(ev);
            }
        } else if (change == "replace") {
            Rows changed = all;
            // Writing here detaches the changed list and this one map. `all` keeps the old title,
            // as it must, since it serves as the earlier read.
            changed[5]["title"] = "되돌림";
            m_db->ev_replace_all(changed);
        }
        const Rows allAgain = m_db->ev_list(all, since), someAgain = m_db->ev_between(from, to, some, since);
        // The reference is a read without earlier rows. Reuse may save work but must not alter
        // content or order.
        QCOMPARE(allAgain, m_db->ev_list());
        QCOMPARE(m_db->ev_rows(plain, since), m_db->ev_rows());
        QCOMPARE(event_maps(m_db->ev_rows(plain, since)), allAgain);
        QCOMPARE(someAgain, m_db->ev_between(from, to));
        const Rows shownAgain = m_db->ev_shown(spans, shown, since);
        QCOMPARE(shownAgain, m_db->ev_shown(spans));
        auto keptMaps = [&](const Rows &before, const Rows &after) {
            for (const QVariantMap &row : after) {
                if (touched.contains(row["id"].toLongLong())) continue;
                const auto old = std::find_if(before.cbegin(), before.cend(),
                                              [&](const QVariantMap &b) { return b["id"] == row["id"]; });
                // isSharedWith() asks whether both maps use the same data in memory. Comparing
                // with == would also pass for a map built anew with equal content.
                if (old == before.cend() || !old->isSharedWith(row)) return false;
            }
            return true;
        };
        if (kept) {
            QVERIFY(keptMaps(all, allAgain));
            QVERIFY(keptMaps(some, someAgain));
            QVERIFY(keptMaps(shown, shownAgain));
        }
    }

    void replaceAllRestoresSnapshot()
    {
        const qint64 a = m_db->ev_save({{"date", "2026-07-02"}, {"title", "a"}});
        m_db->ev_save({{"date", "2026-07-03"}, {"title", "b"}, {"until", "2026-08-01"}, {"rep", "daily"}});
        const Rows snap = m_db->ev_list();
        m_db->ev_save({{"date", "2026-07-04"}, {"title", "new"}});
        auto moved = m_db->ev_get(a);
        moved["date"] = "2026-07-09";
        m_db->ev_save(moved);
        m_db->ev_delete(snap[1]["id"].toLongLong());
        // Since the snapshot there has been one event added, one moved and one deleted. The
        // replacement has to undo all three and bring the deleted event back under its old id,
        // because the comparison includes ids.
        m_db->ev_replace_all(snap);
        QCOMPARE(m_db->ev_list(), snap);
        // A bad event in the list changes nothing.
        Rows broken = snap;
        // ev_replace_all() needs an id in each event, unlike ev_save(), which gives out a new one.
        // The faulty event stands last, after two good ones, and the table must still be
        // unchanged.
        broken << QVariantMap{{"title", "번호 없음"}, {"date", "2026-07-05"}};
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->ev_replace_all(broken));
        QCOMPARE(m_db->ev_list(), snap);
        Rows dup = snap;
        dup << snap[0];  // same id twice: the database refuses, everything rolls back
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->ev_replace_all(dup));
        QCOMPARE(m_db->ev_list(), snap);
    }

    // Several events saved as one step (a series cut and its replacement): a refusal
    // of any of them leaves the table as it was, and a reader that kept its rows
    // reads that table back, not what was rolled away.
    void saveAllIsOneStep_data()
    {
        QTest::addColumn<QString>("trigger");  // empty: nothing refused
        QTest::addColumn<bool>("vanished");    // the second event names a row that is gone
        QTest::newRow("both written") << "" << false;
        // Refusing inserts hits the second event, which is new; refusing updates hits the series,
        // which exists. Between them the two rows cover a failure in either part of the step.
        QTest::newRow("insert refused") << "BEFORE INSERT ON events" << false;
        QTest::newRow("update refused") << "BEFORE UPDATE ON events" << false;
        QTest::newRow("second row gone") << "" << true;
    }
    void saveAllIsOneStep()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, vanished);
        const qint64 id = m_db->ev_save({{"date", "2026-07-06"}, {"title", "주간"}, {"rep", "weekly"}});
        const Rows before = m_db->ev_list();
        const quint64 since = m_db->ev_version();
        QVariantMap series = m_db->ev_get(id);
        series["skip"] = "2026-07-13";
        QVariantMap second{{"date", "2026-07-14"}, {"title", "옮긴 회의"}};
        // With an id the second event becomes an update, and no row has this one.
        if (vanished) second["id"] = 999;
        // A TEMP trigger exists only on the connection that made it, so it is created through the
        // store's own. RAISE(ABORT) undoes just the failing statement and leaves an open
        // transaction open; taking back the other write is up to the store.
        if (!trigger.isEmpty())
            m_db->exec("CREATE TEMP TRIGGER refuse " + trigger + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        const bool fails = !trigger.isEmpty() || vanished;
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->ev_save_all({series, second}));
            // SQLite reports autocommit as on only when no transaction is open. One left behind by
            // the failure would swallow the writes that follow.
            QVERIFY(sqlite3_get_autocommit(m_db->conn()));
            QCOMPARE(m_db->ev_list(), before);
            // The reader's version dates from before the failed step. Reading on from it must not
            // deliver the changes that were rolled back.
            QCOMPARE(m_db->ev_list(before, since), before);
        } else {
            const QList<qint64> ids = m_db->ev_save_all({series, second});
            // Ids come back in the order of the events passed in: first the existing series, last
            // the newly created event.
            QCOMPARE(ids.size(), 2);
            QCOMPARE(ids.first(), id);
            QCOMPARE(m_db->ev_get(id)["skip"].toString(), QString("2026-07-13"));
            QCOMPARE(m_db->ev_get(ids.last())["title"].toString(), QString("옮긴 회의"));
            QCOMPARE(m_db->ev_list(before, since), m_db->ev_list());
        }
    }

    void todoCompletionStamps()
    {
        const qint64 id = m_db->todo_save({{"text", "견적"}});
        QCOMPARE(m_db->todo_list()[0]["done_at"].toString(), QString());
        at(1, 10, 15);
        m_db->todo_save({{"id", id}, {"text", "견적"}, {"done", true}});
        QCOMPARE(m_db->todo_list()[0]["done_at"].toString(), QString("2026-07-01 10:15"));
        at(1, 11, 0);
        // Saving a to-do that is already done keeps the first stamp, 10:15, although the clock
        // says 11:00. The given order of 99 is ignored, so its place stays 1.
        m_db->todo_save({{"id", id}, {"text", "견적 보내기"}, {"done", true}, {"order", 99}});
        QCOMPARE(m_db->todo_list()[0]["done_at"].toString(), QString("2026-07-01 10:15"));
        QCOMPARE(m_db->todo_list()[0]["order"].toLongLong(), 1);
        // Taking the tick away clears the stamp, so ticking it again at 12:30 records the new time
        // and not the old one.
        m_db->todo_save({{"id", id}, {"text", "견적 보내기"}, {"done", false}});
        QCOMPARE(m_db->todo_list()[0]["done_at"].toString(), QString());
        at(1, 12, 30);
        m_db->todo_save({{"id", id}, {"text", "견적 보내기"}, {"done", true}});
        QCOMPARE(m_db->todo_list()[0]["done_at"].toString(), QString("2026-07-01 12:30"));
        // A to-do saved as done from the start is stamped at once, without first having been open.
        const qint64 born =
            m_db->todo_save({{"text", "이미 끝남"}, {"done", true}, {"star", 1}, {"due", "2026-07-05"}});
        const auto td = m_db->todo_list()[1];
        QCOMPARE(td["id"].toLongLong(), born);
        QCOMPARE(td["done_at"].toString(), QString("2026-07-01 12:30"));
        QCOMPARE(td["star"].toBool(), true);
        QCOMPARE(td["due"].toString(), QString("2026-07-05"));
        QCOMPARE(td.keys(), (QStringList{"done", "done_at", "due", "id", "order", "star", "text"}));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->todo_save({{"done", true}}));
    }

    void todoOrderClearAndRestore()
    {
        QList<qint64> ids;
        for (int i = 0; i < 4; ++i) ids << m_db->todo_save({{"text", QString("할 일 %1").arg(i + 1)}});
        // The fourth is ticked before the second, yet the cleared rows come back with the second
        // first: they do not follow the order of completion.
        m_db->todo_save({{"id", ids[3]}, {"text", "할 일 4"}, {"done", true}});
        m_db->todo_save({{"id", ids[1]}, {"text", "할 일 2"}, {"done", true}});
        const qint64 fifth = m_db->todo_save({{"text", "할 일 5"}});
        QCOMPARE(m_db->todo_list().last()["order"].toLongLong(), 5);
        const Rows before = m_db->todo_list();
        const Rows cleared = m_db->todo_clear_done();
        QCOMPARE(cleared.size(), 2);
        QCOMPARE(cleared[0]["id"].toLongLong(), ids[1]);
        QCOMPARE(cleared[0]["sort_order"].toLongLong(), 2);
        QCOMPARE(cleared[0]["done"].toLongLong(), 1);
        QCOMPARE(m_db->todo_list().size(), 3);
        QVERIFY(m_db->todo_clear_done().isEmpty());
        // Equality with `before` means each row returns with its old id, place and completion
        // stamp, not at the end of the list as a new to-do would.
        for (const auto &row : cleared) m_db->todo_restore(row);
        QCOMPARE(m_db->todo_list(), before);
        const QVariantMap undo = m_db->todo_delete(fifth);
        QCOMPARE(undo["text"].toString(), QString("할 일 5"));
        // Deleting a row that is already gone gives an empty map and no error.
        QVERIFY(m_db->todo_delete(fifth).isEmpty());
        m_db->todo_restore(undo);
        QCOMPARE(m_db->todo_list(), before);
        m_db->todo_restore(undo);  // already back
        QCOMPARE(m_db->todo_list().size(), 5);
        // A to-do map as todo_list gives it comes back at its place too.
        const QVariantMap shown = m_db->todo_list()[0];
        m_db->todo_delete(shown["id"].toLongLong());
        m_db->todo_restore(shown);
        QCOMPARE(m_db->todo_list(), before);
        m_db->todo_delete(fifth);
        // As with events, saving under the id of a deleted row throws and adds nothing, which
        // leaves four of the five to-dos.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->todo_save({{"id", fifth}, {"text", "x"}}));
        QCOMPARE(m_db->todo_list().size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestDbSchedule)
#include "test_db_schedule.moc"
