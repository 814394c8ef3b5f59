// What is due now, without a window: the lead window, all-day events at 09:00, the
// days a series skips, what was announced already, and the notice texts.
#include <QtTest>
#include "base/schedule/reminder_due.h"
#include "base/store/db.h"
#include "event_testutil.h"
#include "testutil.h"

using namespace schedule;

namespace {

// Gives "title@MM-dd HH:mm" in the order received, so a comparison checks the order and the
// computed day of a series too.
QStringList titles(const QList<Reminder> &list)
{
    QStringList out;
    for (const Reminder &r : list) out << r.ev.value("title").toString() + "@" + r.start.toString("MM-dd HH:mm");
    return out;
}

}  // namespace

class TestReminderDue : public QObject {
    Q_OBJECT
private slots:
    // One small week: a timed event, an all-day one, a weekday series across the fixed
    // holiday of 2027-03-01 and a stored one, a daily series with a skipped day, a
    // holiday-kind event and one just after midnight.
    void dueAt_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("lead");
        QTest::addColumn<QStringList>("due");
        // One second outside the window: 10:00 is 15 minutes and 1 second away.
        QTest::newRow("before the lead") << "2027-03-02 09:44:59" << 15 << QStringList{};
        // The lead itself is included and the start is not, so a timed event is due from 09:45 up
        // to just before 10:00.
        QTest::newRow("at the lead") << "2027-03-02 09:45" << 15 << QStringList{"스탠드업@03-02 10:00"};
        QTest::newRow("at the start: over") << "2027-03-02 10:00" << 15 << QStringList{};
        // Announced in store order (date, start, id), not by start.
        QTest::newRow("longer lead") << "2027-03-04 09:00:30" << 60
                                     << QStringList{"스탠드업@03-04 10:00", "워크숍@03-04 09:00"};
        // An all-day event gets no lead: it is due from 09:00 until just before 10:00, whatever
        // the lead is.
        QTest::newRow("all-day before 09:00") << "2027-03-04 08:59:59" << 15 << QStringList{};
        // One second later the 10:00 stand-up would be due as well.
        QTest::newRow("all-day in its hour") << "2027-03-04 09:44:59" << 15 << QStringList{"워크숍@03-04 09:00"};
        QTest::newRow("all-day after its hour") << "2027-03-04 10:00" << 5 << QStringList{};
        QTest::newRow("weekdays skip a fixed holiday") << "2027-03-01 09:50" << 15 << QStringList{};
        // The holiday-kind event saved for 3 March stops the weekday series that day, while the
        // daily lunch below still takes place.
        QTest::newRow("weekdays skip a stored holiday") << "2027-03-03 09:50" << 15 << QStringList{};
        QTest::newRow("skipped day") << "2027-03-04 11:50" << 15 << QStringList{};
        QTest::newRow("daily on a holiday") << "2027-03-03 11:50" << 15 << QStringList{"점심@03-03 12:00"};
        // 30 minutes from 23:50 reach 00:20, so the next day's events have to be looked at too.
        QTest::newRow("tomorrow's just after midnight") << "2027-03-04 23:50" << 30 << QStringList{"배포@03-05 00:10"};
        // The holiday event starts at 10:00, 40 minutes ahead and well inside the lead, so it is
        // its kind alone that keeps it out.
        QTest::newRow("holiday kind never") << "2027-03-03 09:20" << 60 << QStringList{};
    }
    void dueAt()
    {
        QFETCH(QString, now);
        QFETCH(int, lead);
        QFETCH(QStringList, due);
        // Declared before the database and the finder, so it is destroyed after them, when nothing
        // uses the file any more.
        TempData data;
        Database db(data.file("five_w2h.db"));
        db.ev_save(ev("2027-02-22", 10, 11, "스탠드업", "weekdays"));
        QVariantMap allDay = ev("2027-03-04", 9, 10, "워크숍");
        allDay.insert("all_day", true);
        db.ev_save(allDay);
        QVariantMap lunch = ev("2027-02-22", 12, 13, "점심", "daily");
        lunch.insert("skip", "2027-03-04");
        db.ev_save(lunch);
        QVariantMap closed = ev("2027-03-03", 10, 11, "창립기념일");
        closed.insert("kind", "holiday");
        db.ev_save(closed);
        // Ten minutes written as a fraction of an hour, which is 00:10.
        db.ev_save(ev("2027-03-05", 10.0 / 60, 1, "배포"));
        DueReminders finder(db);
        QCOMPARE(titles(finder.due(at(now), lead, {})), due);
    }

    // An announced occurrence is left out, the next one of the series is not; a change
    // of the store is seen at the next call.
    void announcedAndChanges()
    {
        TempData data;
        Database db(data.file("five_w2h.db"));
        const qint64 id = db.ev_save(ev("2026-03-05", 14.5, 15, "회의", "daily"));
        DueReminders finder(db);
        const QList<Reminder> first = finder.due(at("2026-03-05 14:20"), 15, {});
        QCOMPARE(first.size(), 1);
        // The key joins the event's id with the start of this one occurrence, so announcing one
        // day of a series does not silence the next.
        QCOMPARE(first[0].key, QString::number(id) + "@2026-03-05 14:30");
        QVERIFY(finder.due(at("2026-03-05 14:25"), 15, {first[0].key}).isEmpty());
        QCOMPARE(titles(finder.due(at("2026-03-06 14:25"), 15, {first[0].key})), QStringList{"회의@03-06 14:30"});
        db.ev_save(ev("2026-03-06", 14.5, 15, "새 통화"));
        // The finder was made before this event was saved, so it must not hold on to an older
        // list. Both start at 14:30, and the series comes first because its stored date is
        // earlier.
        QCOMPARE(titles(finder.due(at("2026-03-06 14:26"), 15, {first[0].key})),
                 (QStringList{"회의@03-06 14:30", "새 통화@03-06 14:30"}));
    }

    void texts_data()
    {
        QTest::addColumn<QVariantMap>("event");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("body");
        QVariantMap placed = ev("2026-03-05", 14.5, 15.5, "미팅");
        placed.insert("place", "강남역");
        QVariantMap allDay = ev("2026-03-05", 0, 24, "워크숍");
        allDay.insert("all_day", true);
        QTest::newRow("minutes left") << placed << "2026-03-05 14:20"
                                      << "⏰ 10분 후 · 미팅"
                                      << "14:30–15:30 · 강남역";
        // 30 seconds are half a minute, which rounds to the even 0 and reads as starting now;
        // rounding up would give one minute.
        QTest::newRow("half a minute: even") << placed << "2026-03-05 14:29:30"
                                             << "⏰ 지금 시작 · 미팅"
                                             << "14:30–15:30 · 강남역";
        // Neither the minutes left nor the stored 0–24 span is shown for an all-day event.
        QTest::newRow("all day") << allDay << "2026-03-05 09:00"
                                 << "📅 오늘 · 워크숍"
                                 << "종일 일정";
    }
    void texts()
    {
        QFETCH(QVariantMap, event);
        QFETCH(QString, now);
        QFETCH(QString, head);
        QFETCH(QString, body);
        // The start is passed in separately, because the event's own date and hours do not give
        // the 09:00 used for all-day events.
        const QDateTime start = event.value("all_day").toBool() ? at("2026-03-05 09:00") : at("2026-03-05 14:30");
        const auto [h, b] = reminder_text(event, start, at(now));
        QCOMPARE(h, head);
        QCOMPARE(b, body);
    }
};

// Nothing here opens a window, so a core application will do.
QTEST_GUILESS_MAIN(TestReminderDue)
#include "test_reminder_due.moc"
