// The event search's rules, without the popup: what a query finds, the shown date of
// a series (its next occurrence), the two lines of a row, the order and the cap.
#include <QtTest>
#include "base/schedule/event_find.h"
#include "event_testutil.h"

using namespace schedule;

class TestEventFind : public QObject {
    Q_OBJECT
private slots:
    // Today is Thursday, 2026-03-05, in all rows. A series with days to come shows the next one
    // after "다음"; the ended series and the single event show their own date without that word. The
    // weekly series from Monday 2 February therefore shows Monday 9 March.
    void nextOccurrence_data()
    {
        QTest::addColumn<QVariantMap>("event");
        QTest::addColumn<QString>("text");
        QVariantMap skipped = ev("2026-03-01", 8, 9, "산책", "daily");
        skipped.insert("skip", "2026-03-05,2026-03-06");
        QVariantMap ended = ev("2026-02-02", 10, 11, "지난 스터디", "weekly");
        ended.insert("until", "2026-02-20");
        QVariantMap personal = ev("2026-04-10", 0, 0, "생일", "monthly");
        personal.insert("kind", "personal");
        personal.insert("all_day", true);
        QTest::newRow("weekly from the past") << ev("2026-02-02", 10, 11, "주간 회의", "weekly", "본사")
                                              << "●  주간 회의\n      다음 3월 9일 (월) 10:00–11:00 · 매주";
        QTest::newRow("daily, today skipped") << skipped << "●  산책\n      다음 3월 7일 (토) 08:00–09:00 · 매일";
        // Today is in the holiday set, so the weekdays series passes over it and lands on Friday
        // the 6th.
        QTest::newRow("weekdays over a holiday") << ev("2026-03-02", 9, 9.5, "스탠드업", "weekdays")
                                                 << "●  스탠드업\n      다음 3월 6일 (금) 09:00–09:30 · 평일 매일";
        QTest::newRow("series that ended") << ended << "●  지난 스터디\n      2월 2일 (월) 10:00–11:00 · 매주";
        QTest::newRow("series not begun") << personal << "○  생일\n      다음 4월 10일 (금) 종일 · 매월";
        QTest::newRow("single event") << ev("2026-01-20", 14, 15, "단발 회의")
                                      << "●  단발 회의\n      1월 20일 (화) 14:00–15:00";
    }
    void nextOccurrence()
    {
        QFETCH(QVariantMap, event);
        event.insert("id", 1);
        // Keeps the kind a row brings and gives the others "work". The one personal row is also
        // the one expected with the hollow mark.
        event.insert("kind", event.value("kind", "work"));
        const HolidaySet hol{QDate(2026, 3, 5)};  // as if today were a holiday
        const auto hits = search_events({event}, event.value("title").toString().left(2), QDate(2026, 3, 5), hol);
        QCOMPARE(hits.size(), 1);
        QTEST(hit_text(hits[0]), "text");
    }

    // Title and place are one text for the query, in any case; holidays are not found;
    // nine matches show the first eight by shown date, then by start hour.
    void matching()
    {
        const Entries events{
            {{"id", 1}, {"date", "2026-03-09"}, {"start", 10.0}, {"title", "주간 회의"}, {"place", "강남역 3번 출구"}},
            {{"id", 2}, {"date", "2026-03-09"}, {"start", 9.0}, {"title", "Zoom Call"}, {"place", ""}},
            {{"id", "hol-2026-03-01"}, {"date", "2026-03-01"}, {"title", "삼일절"}, {"kind", "holiday"}},
        };
        auto ids = [&](const QString &q) {
            QStringList out;
            for (const SearchHit &h : search_events(events, q, QDate(2026, 3, 5), {}))
                out << h.event.value("id").toString();
            return out;
        };
        // The end of the title and the start of the place match across one space, as in "주간 회의 강남역
        // 3번 출구".
        QCOMPARE(ids("회의 강남"), QStringList{"1"});
        QCOMPARE(ids("zoom c"), QStringList{"2"});
        QCOMPARE(ids("  ZOOM  "), QStringList{"2"});
        QCOMPARE(ids("삼일절"), QStringList());
        QCOMPARE(ids("o"), (QStringList{"2"}));
        // Blanks around a query are dropped, so a query of blanks alone is empty and finds nothing
        // rather than every event.
        QCOMPARE(ids("  "), QStringList());

        // The dates run backwards: "점검 1" is on 20 March and "점검 9" on 12 March, so stored order
        // and shown order are opposite.
        Entries many;
        for (int i = 0; i < 9; ++i)
            many << QVariantMap{{"id", i + 1},
                                {"date", iso(QDate(2026, 3, 20).addDays(-i))},
                                {"start", 9.0},
                                {"title", QStringLiteral("점검 %1").arg(i + 1)}};
        // Shares 12 March with "점검 9" but starts an hour earlier, so it comes first. With it ten
        // entries match, and the cap cuts the two latest, "점검 2" on the 19th and "점검 1" on the
        // 20th.
        many << QVariantMap{{"id", 10}, {"date", "2026-03-12"}, {"start", 8.0}, {"title", "점검 아침"}};
        QStringList order;
        for (const SearchHit &h : search_events(many, "점검", QDate(2026, 3, 5), {}))
            order << h.event.value("title").toString();
        QCOMPARE(order,
                 (QStringList{"점검 아침", "점검 9", "점검 8", "점검 7", "점검 6", "점검 5", "점검 4", "점검 3"}));
    }
};

QTEST_GUILESS_MAIN(TestEventFind)
#include "test_event_find.moc"
