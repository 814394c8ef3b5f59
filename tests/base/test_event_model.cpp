/*
 * Checks the schedule model and the date and text helpers around it: on which days an event falls,
 * what counts as a holiday, how a day is ordered and split into lanes, and how proposals and drags
 * show over the stored rows. A model test typically sets the anchor, fills the model with load()
 * and then asks for single days. Where it changes msgs, drag or the stored events afterwards, it
 * calls _recompute() before reading the views again; edits made straight in _view_events are read
 * without that call. The clock is shared by all tests and is reset after each.
 */
#include <QtTest>
#include "base/schedule/event_model.h"
#include "base/core/clock.h"
#include <cmath>

using namespace schedule;

namespace {

// Gives a stored row all its fields, with "skip" and "until" empty, so a test names only what it
// is about. An all-day row gets its hours 0 to 24 from the caller, not from here.
QVariantMap ev(int id, const QString &date, double start, double end, const QString &rep = "none",
               const QString &title = "일정", bool allDay = false, const QString &kind = "work")
{
    return {{"id", id},     {"date", date}, {"start", start}, {"end", end}, {"all_day", allDay}, {"title", title},
            {"kind", kind}, {"place", ""},  {"rep", rep},     {"skip", ""}, {"until", ""}};
}

// Built-in holidays of 2024 to 2026, as the tab's model makes them.
HolidaySet holidays2025()
{
    // No rows are loaded, so the set holds the built-in days alone. The anchor has to be set
    // before refresh_model(), which takes the year from it and covers one more year on either
    // side.
    ScheduleModel m;
    m.anchor = QDate(2025, 6, 1);
    m.refresh_model();
    return m.hol;
}

QVariantMap pendingOp(const QString &type, const QString &oid, const QVariant &id, const QVariantMap &evFields = {})
{
    // The id and the event fields are left out of the map altogether when not given: an "add" has
    // no event to point to, and a "delete" needs no new fields. An invalid QVariant, written {} by
    // callers, means no id.
    QVariantMap op{{"type", type}, {"oid", oid}, {"status", "pending"}};
    if (id.isValid()) op.insert("id", id);
    if (!evFields.isEmpty()) op.insert("ev", evFields);
    return op;
}

QStringList ids(const Entries &es)
{
    // Ids are compared as texts because one list can mix the numbers of stored rows with made-up
    // ids such as "hol-2025-03-01" and "go1".
    QStringList out;
    for (const auto &e : es) out << e.value("id").toString();
    return out;
}

}  // namespace

class TestEventModel : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this after each test function and each data row. A time fixed through the clock
    // would otherwise reach later tests, where a new ScheduleModel takes its first anchor from it.
    void cleanup() { clock_::set_now({}); }

    // A row gives the repetition, the event's own date, its skipped days, its last day and the day
    // asked about. 1 January 2025 is a Wednesday, so the weekly rows expect the 8th and the 15th
    // and refuse the 2nd.
    void occursRule_data()
    {
        QTest::addColumn<QString>("rep");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("skip");
        QTest::addColumn<QString>("until");
        QTest::addColumn<QString>("day");
        QTest::addColumn<bool>("occurs");

        QTest::newRow("weekly next week") << "weekly"
                                          << "2025-01-01"
                                          << ""
                                          << ""
                                          << "2025-01-08" << true;
        QTest::newRow("weekly two weeks") << "weekly"
                                          << "2025-01-01"
                                          << ""
                                          << ""
                                          << "2025-01-15" << true;
        QTest::newRow("weekly next day") << "weekly"
                                         << "2025-01-01"
                                         << ""
                                         << ""
                                         << "2025-01-02" << false;
        // 25 December 2024 is a Wednesday too; it is refused because a series has no days before
        // its own date.
        QTest::newRow("weekly before start") << "weekly"
                                             << "2025-01-01"
                                             << ""
                                             << ""
                                             << "2024-12-25" << false;
        // Monthly keeps the day number and does not move to a month's last day: a series from 31
        // January has days in March and May, but none in February, April or June.
        QTest::newRow("monthly 31 march") << "monthly"
                                          << "2025-01-31"
                                          << ""
                                          << ""
                                          << "2025-03-31" << true;
        QTest::newRow("monthly 31 may") << "monthly"
                                        << "2025-01-31"
                                        << ""
                                        << ""
                                        << "2025-05-31" << true;
        QTest::newRow("monthly no 31 feb") << "monthly"
                                           << "2025-01-31"
                                           << ""
                                           << ""
                                           << "2025-02-28" << false;
        QTest::newRow("monthly no 31 april") << "monthly"
                                             << "2025-01-31"
                                             << ""
                                             << ""
                                             << "2025-04-30" << false;
        QTest::newRow("monthly no 31 june") << "monthly"
                                            << "2025-01-31"
                                            << ""
                                            << ""
                                            << "2025-06-30" << false;
        // 1 May 2025 is a Thursday. The rows walk on from it: Friday counts, Saturday and Sunday
        // do not, Monday the 5th is a built-in holiday, and Tuesday the 6th counts again.
        QTest::newRow("weekdays friday") << "weekdays"
                                         << "2025-05-01"
                                         << ""
                                         << ""
                                         << "2025-05-02" << true;
        QTest::newRow("weekdays saturday") << "weekdays"
                                           << "2025-05-01"
                                           << ""
                                           << ""
                                           << "2025-05-03" << false;
        QTest::newRow("weekdays sunday") << "weekdays"
                                         << "2025-05-01"
                                         << ""
                                         << ""
                                         << "2025-05-04" << false;
        QTest::newRow("weekdays holiday") << "weekdays"
                                          << "2025-05-01"
                                          << ""
                                          << ""
                                          << "2025-05-05" << false;
        QTest::newRow("weekdays after holiday") << "weekdays"
                                                << "2025-05-01"
                                                << ""
                                                << ""
                                                << "2025-05-06" << true;
        // 1 March 2025 is both a Saturday and a built-in holiday, yet the series has its first day
        // there: the event's own date counts even where the weekdays rule would refuse it. The
        // Sunday after it follows the rule again.
        QTest::newRow("weekdays start on sat holiday") << "weekdays"
                                                       << "2025-03-01"
                                                       << ""
                                                       << ""
                                                       << "2025-03-01" << true;
        QTest::newRow("weekdays sunday after") << "weekdays"
                                               << "2025-03-01"
                                               << ""
                                               << ""
                                               << "2025-03-02" << false;
        QTest::newRow("weekdays monday after") << "weekdays"
                                               << "2025-03-01"
                                               << ""
                                               << ""
                                               << "2025-03-03" << true;
        // The holiday set stops a weekdays series, while a daily one goes on through 1 March.
        QTest::newRow("daily on holiday") << "daily"
                                          << "2025-02-27"
                                          << ""
                                          << ""
                                          << "2025-03-01" << true;
        QTest::newRow("weekly on holiday") << "weekly"
                                           << "2025-07-29"
                                           << ""
                                           << ""
                                           << "2025-08-05" << true;
        // Five rows share one series that skips the 3rd and ends on the 10th. The last day is
        // included, so the 10th counts and the 11th does not.
        QTest::newRow("daily before skip") << "daily"
                                           << "2025-01-01"
                                           << "2025-01-03"
                                           << "2025-01-10"
                                           << "2025-01-02" << true;
        QTest::newRow("daily skipped") << "daily"
                                       << "2025-01-01"
                                       << "2025-01-03"
                                       << "2025-01-10"
                                       << "2025-01-03" << false;
        QTest::newRow("daily after skip") << "daily"
                                          << "2025-01-01"
                                          << "2025-01-03"
                                          << "2025-01-10"
                                          << "2025-01-04" << true;
        QTest::newRow("daily on until") << "daily"
                                        << "2025-01-01"
                                        << "2025-01-03"
                                        << "2025-01-10"
                                        << "2025-01-10" << true;
        QTest::newRow("daily after until") << "daily"
                                           << "2025-01-01"
                                           << "2025-01-03"
                                           << "2025-01-10"
                                           << "2025-01-11" << false;
        QTest::newRow("skip among several") << "daily"
                                            << "2025-01-01"
                                            << "2025-01-02,2025-01-05"
                                            << ""
                                            << "2025-01-05" << false;
        // The list is cut at commas and the pieces are compared as they are. The second piece has
        // a blank in front, so it does not equal "2025-01-05" and the day still occurs.
        QTest::newRow("skip pieces untrimmed") << "daily"
                                               << "2025-01-01"
                                               << "2025-01-02, 2025-01-05"
                                               << ""
                                               << "2025-01-05" << true;
        // Skipping the first day drops that day only. The series still counts from it, so the 8th
        // remains in the next row.
        QTest::newRow("repeating skip own start") << "weekly"
                                                  << "2025-01-01"
                                                  << "2025-01-01"
                                                  << ""
                                                  << "2025-01-01" << false;
        QTest::newRow("repeating skip own start, next") << "weekly"
                                                        << "2025-01-01"
                                                        << "2025-01-01"
                                                        << ""
                                                        << "2025-01-08" << true;
        // A single event consults neither the skip list nor the end date; its own date is the
        // whole rule.
        QTest::newRow("single ignores skip") << "none"
                                             << "2025-01-01"
                                             << "2025-01-01"
                                             << ""
                                             << "2025-01-01" << true;
        QTest::newRow("single ignores until") << "none"
                                              << "2025-01-10"
                                              << ""
                                              << "2025-01-01"
                                              << "2025-01-10" << true;
        // An end before the start leaves the series without any day, its own date included.
        QTest::newRow("until before start") << "daily"
                                            << "2025-01-10"
                                            << ""
                                            << "2025-01-05"
                                            << "2025-01-10" << false;
        QTest::newRow("until before start, later") << "daily"
                                                   << "2025-01-10"
                                                   << ""
                                                   << "2025-01-05"
                                                   << "2025-01-11" << false;
        QTest::newRow("single other day") << "none"
                                          << "2025-01-01"
                                          << ""
                                          << ""
                                          << "2025-01-02" << false;
        QTest::newRow("empty rep start") << ""
                                         << "2025-01-01"
                                         << ""
                                         << ""
                                         << "2025-01-01" << true;
        QTest::newRow("empty rep other day") << ""
                                             << "2025-01-01"
                                             << ""
                                             << ""
                                             << "2025-01-08" << false;
        // An unknown repetition falls on its own date only, but unlike "none" it still obeys the
        // skip list, as the third of these rows shows.
        QTest::newRow("unknown rep start") << "yearly"
                                           << "2025-01-01"
                                           << ""
                                           << ""
                                           << "2025-01-01" << true;
        QTest::newRow("unknown rep later") << "yearly"
                                           << "2025-01-01"
                                           << ""
                                           << ""
                                           << "2026-01-01" << false;
        QTest::newRow("unknown rep skip own start") << "yearly"
                                                    << "2025-01-01"
                                                    << "2025-01-01"
                                                    << ""
                                                    << "2025-01-01" << false;
        // The date lacks its leading zeros and cannot be read as a day, so the series has no start
        // and no days.
        QTest::newRow("unreadable date") << "daily"
                                         << "2025-1-1"
                                         << ""
                                         << ""
                                         << "2025-02-01" << false;
        // An end that is no day compares as text with the day.
        QTest::newRow("until no day, before") << "daily"
                                              << "2025-01-01"
                                              << ""
                                              << "2025-02-30"
                                              << "2025-02-28" << true;
        QTest::newRow("until no day, after") << "daily"
                                             << "2025-01-01"
                                             << ""
                                             << "2025-02-30"
                                             << "2025-03-01" << false;
        QTest::newRow("until odd form, early") << "daily"
                                               << "2025-01-01"
                                               << ""
                                               << "2025-1-20"
                                               << "2025-01-25" << true;
        // "2025-1-20" and "2025-12-01" agree up to the first 1 of the month; then "-" sorts before
        // "2", so the end lies before the day. Against "2025-01-25" the month's 1 sorts after 0,
        // which is why the row above still occurs.
        QTest::newRow("until odd form, late") << "daily"
                                              << "2025-01-01"
                                              << ""
                                              << "2025-1-20"
                                              << "2025-12-01" << false;
        // Pieces that name no day take nothing away: 30 February is not rolled to a neighbouring
        // date, and "x" matches nothing.
        QTest::newRow("skip no day") << "daily"
                                     << "2025-01-01"
                                     << "2025-02-30,x"
                                     << ""
                                     << "2025-02-28" << true;
    }
    void occursRule()
    {
        QFETCH(QString, rep);
        QFETCH(QString, start);
        QFETCH(QString, skip);
        QFETCH(QString, until);
        QFETCH(QString, day);
        QFETCH(bool, occurs);
        QVariantMap e = ev(1, start, 9, 10, rep);
        e["skip"] = skip;
        e["until"] = until;
        // The same holidays are passed for every repetition, though the weekdays rows are the ones
        // that turn on them.
        QCOMPARE(schedule::occurs(e, pk(day), holidays2025()), occurs);
    }

    void builtInHolidays()
    {
        ScheduleModel m;
        m.anchor = QDate(2025, 6, 1);
        m.load(Entries{}, Entries{});
        const Entries all = m._all_events();
        // Eight fixed days in each of three years make 24, in date order. Places 0 to 7 are 2024
        // and 8 to 15 are 2025, so all[9] is the second day of 2025.
        QCOMPARE(all.size(), 24);
        QCOMPARE(all.first().value("id").toString(), QString("hol-2024-01-01"));
        QCOMPARE(all.last().value("id").toString(), QString("hol-2026-12-25"));
        const QVariantMap sam = all[9];  // 2025, second entry of the table
        QCOMPARE(sam.value("id").toString(), QString("hol-2025-03-01"));
        QCOMPARE(sam.value("date").toString(), QString("2025-03-01"));
        QCOMPARE(sam.value("title").toString(), QString("삼일절"));
        QCOMPARE(sam.value("kind").toString(), QString("holiday"));
        QCOMPARE(sam.value("all_day").toBool(), true);
        QCOMPARE(sam.value("start").toDouble(), 0.0);
        QCOMPARE(sam.value("end").toDouble(), 24.0);
        QCOMPARE(sam.value("rep").toString(), QString("none"));
        // Built-in rows lack these two keys, so code that walks a mixed list must cope with their
        // absence and not only with empty texts.
        QVERIFY(!sam.contains("skip") && !sam.contains("until"));
        QVERIFY(m.hol.contains(QDate(2024, 12, 25)));
        QVERIFY(m.hol.contains(QDate(2026, 10, 9)));
        QVERIFY(!m.hol.contains(QDate(2027, 1, 1)));
    }

    void storedHolidayHidesBuiltInOnlyWithSameTitle()
    {
        ScheduleModel m;
        m.anchor = QDate(2025, 1, 1);
        // Three stored rows meet built-in days on the same dates. The first has the holiday kind
        // and the same title and takes the built-in one's place; the second has another title, so
        // both are shown; the third has the title but the work kind and hides nothing.
        m.load(Entries{ev(1, "2025-01-01", 0, 24, "none", "신정", true, "holiday"),
                       ev(2, "2025-03-01", 0, 24, "none", "임시 휴무", true, "holiday"),
                       ev(3, "2025-05-05", 9, 10, "none", "어린이날", false, "work")},
               Entries{});
        QCOMPARE(ids(m.allday_of(QDate(2025, 1, 1))), QStringList{"1"});
        QCOMPARE(ids(m.allday_of(QDate(2025, 3, 1))), (QStringList{"2", "hol-2025-03-01"}));
        // Only a holiday-kind event stands in for the built-in one.
        QCOMPARE(ids(m.allday_of(QDate(2025, 5, 5))), QStringList{"hol-2025-05-05"});
    }

    void holidaysFollowAnchorYear()
    {
        ScheduleModel m;
        m.anchor = QDate(2025, 6, 1);
        // The series starts on Monday 6 January 2025, so without holidays it would fall on both
        // days asked about below.
        m.load(Entries{ev(7, "2025-01-06", 9, 10, "weekdays")}, Entries{});
        const QDate samil2027(2027, 3, 1);  // a Monday
        // With the anchor in 2025 the built-in days end with 2026, so 1 March 2027 counts as a
        // plain Monday. Once the anchor is in 2026 and the model is refreshed, 2027 is covered and
        // the series leaves that day.
        QCOMPARE(ids(m.timed_of(samil2027)), QStringList{"7"});
        m.anchor = QDate(2026, 6, 1);
        m.refresh_model();
        QVERIFY(m.timed_of(samil2027).isEmpty());
        // A stored holiday-kind event (even timed) stops a weekdays series too.
        m.events.append(ev(8, "2026-06-03", 9, 10, "none", "창립기념일", false, "holiday"));
        // The row was appended to the stored list directly, past load(), so holidays and views
        // have to be built again here. 3 June 2026 is a Wednesday, which the series would
        // otherwise share with the new row.
        m._recompute();
        QVERIFY(m.hol.contains(QDate(2026, 6, 3)));
        QCOMPARE(ids(m.timed_of(QDate(2026, 6, 3))), QStringList{"8"});
    }

    void lanesOfClusters_data()
    {
        // "lane" is the column an entry takes and "n" the number of columns in its cluster, a run
        // of entries joined by overlap. All entries of a cluster have the same n, even one that
        // overlaps fewer others.
        QTest::addColumn<QList<double>>("spans");  // start, end pairs in start order
        QTest::addColumn<QList<int>>("lane");
        QTest::addColumn<QList<int>>("n");
        // 9–11 takes lane 0 and 10–12 takes lane 1. 11–12 reuses lane 0, since the first entry
        // ends exactly when it starts, so two lanes are enough for three entries.
        QTest::newRow("three overlapping")
            << QList<double>{9, 11, 10, 12, 11, 12} << QList<int>{0, 1, 0} << QList<int>{2, 2, 2};
        // An end equal to the next start is no overlap: the second entry opens a new cluster, and
        // each has an n of 1.
        QTest::newRow("touching") << QList<double>{9, 10, 10, 11} << QList<int>{0, 0} << QList<int>{1, 1};
        QTest::newRow("two clusters") << QList<double>{9, 10, 9, 10, 13, 14} << QList<int>{0, 1, 0}
                                      << QList<int>{2, 2, 1};
        // The three short entries follow one another inside 9–12, so each finds lane 1 free again.
        QTest::newRow("nested reuse") << QList<double>{9, 12, 9.5, 10, 10, 11, 11, 11.5} << QList<int>{0, 1, 1, 1}
                                      << QList<int>{2, 2, 2, 2};
        QTest::newRow("three at once") << QList<double>{9, 12, 9, 12, 9, 12} << QList<int>{0, 1, 2}
                                       << QList<int>{3, 3, 3};
        // The 8–18 entry holds the cluster open across the gaps between the short ones. 17–19
        // starts before 18, so it belongs to the cluster and moves its end to 19; 19–20 starts at
        // that end and opens a cluster of its own.
        QTest::newRow("long keeps cluster open") << QList<double>{8, 18, 9, 10, 12, 13, 17, 19, 19, 20}
                                                 << QList<int>{0, 1, 1, 1, 0} << QList<int>{2, 2, 2, 2, 1};
    }
    void lanesOfClusters()
    {
        QFETCH(QList<double>, spans);
        QFETCH(QList<int>, lane);
        QFETCH(QList<int>, n);
        Entries es;
        for (qsizetype i = 0; i + 1 < spans.size(); i += 2)
            es.append(ev(int(i / 2 + 1), "2025-01-01", spans[i], spans[i + 1]));
        // lanes() writes "lane" and "n" into the list it is given and returns that same list, so
        // the two addresses must be equal.
        Entries &same = lanes(es);
        QCOMPARE(&same, &es);
        QList<int> gotLane, gotN;
        for (const auto &e : es) {
            gotLane << e.value("lane").toInt();
            gotN << e.value("n").toInt();
        }
        QCOMPARE(gotLane, lane);
        QCOMPARE(gotN, n);

        // The week's lanes of the same day, beside an all-day entry that takes none and
        // with hours in every form a proposal may give them (numbers, whole, texts).
        Entries stored{ev(99, "2025-01-01", 0, 24, "none", "종일", true)};
        for (qsizetype i = 0; i + 1 < spans.size(); i += 2) {
            QVariantMap e = ev(int(i / 2 + 1), "2025-01-01", spans[i], spans[i + 1]);
            for (const char *key : {"start", "end"}) {
                const double h = e[key].toDouble();
                // i is always even here, so the second and fifth entries (i = 2, 8) get whole
                // hours as integers, the third (i = 4) gets texts, and the first and fourth keep
                // doubles. An hour such as 9.5 at i = 2 is not whole and stays a double.
                if (i % 3 == 1) e[key] = QString::number(h);
                else if (i % 3 == 2 && h == std::floor(h)) e[key] = qlonglong(h);
            }
            stored << e;
        }
        ScheduleModel m;
        m.anchor = QDate(2025, 1, 1);
        m.load(stored, Entries{});
        gotLane.clear();
        gotN.clear();
        // The same lanes are expected as from the direct call. The all-day entry must not turn up
        // here, or both lists would be one longer.
        for (const ScheduleModel::Timed &t : m.timed_lanes_of(QDate(2025, 1, 1))) {
            gotLane << t.lane.lane;
            gotN << t.lane.n;
        }
        QCOMPARE(gotLane, lane);
        QCOMPARE(gotN, n);
    }

    // The order within a day is all-day first, then start hour, then id as text, so "10" precedes
    // "9". The ghost of the proposed event comes after both, although it shares their hour.
    void dayOrder()
    {
        ScheduleModel m;
        m.anchor = QDate(2025, 1, 8);
        Entries evs{ev(9, "2025-01-08", 10, 11), ev(10, "2025-01-08", 10, 11), ev(3, "2025-01-08", 8, 9),
                    ev(4, "2025-01-08", 0, 24, "none", "종일", true)};
        m.load(evs, Entries{});
        m.msgs =
            QVariantList{QVariantMap{{"ops", QVariantList{pendingOp("add", "o1", {}, ev(0, "2025-01-08", 10, 11))}}}};
        // Turns the pending operation in msgs into an entry of the day, with the id "go1" made
        // from "g" and the oid.
        m._recompute();
        QCOMPARE(ids(m.items_of(QDate(2025, 1, 8))), (QStringList{"4", "3", "10", "9", "go1"}));
        // With true as the second argument the proposed addition is left out, while the stored
        // rows keep their order.
        QCOMPARE(ids(m._on(QDate(2025, 1, 8), true)), (QStringList{"4", "3", "10", "9"}));
        QCOMPARE(ids(m.allday_of(QDate(2025, 1, 8))), QStringList{"4"});
        const Entries timed = m.timed_of(QDate(2025, 1, 8));
        QCOMPARE(ids(timed), (QStringList{"3", "10", "9", "go1"}));
        // 8–9 forms a cluster of its own. The three entries at 10–11 take lanes 0, 1 and 2, and
        // the ghost, last in order, gets lane 2 of 3.
        QCOMPARE(timed[3].value("lane").toInt(), 2);
        QCOMPARE(timed[3].value("n").toInt(), 3);
        // The week's paint reads the lanes beside the entries, which stay the model's own.
        const QList<ScheduleModel::Timed> beside = m.timed_lanes_of(QDate(2025, 1, 8));
        QCOMPARE(beside.size(), timed.size());
        const Entries items = m.items_of(QDate(2025, 1, 8));
        for (qsizetype i = 0; i < beside.size(); ++i) {
            QCOMPARE(beside[i].lane.lane, timed[i].value("lane").toInt());
            QCOMPARE(beside[i].lane.n, timed[i].value("n").toInt());
            QVERIFY(!beside[i].entry.contains("lane"));
            // isSharedWith() asks whether two maps still use the same data. Writing a lane into
            // the entry would detach it into a copy of its own, so this also catches a change that
            // the key check above does not look for.
            QVERIFY(std::any_of(items.begin(), items.end(),
                                [&](const QVariantMap &e) { return e.isSharedWith(beside[i].entry); }));
        }
    }

    void dayOrderOfIdTexts()
    {
        // Ids sort as texts, shorter prefixes first, also past the first digits.
        ScheduleModel m;
        m.anchor = QDate(2025, 1, 8);
        Entries evs;
        // All seven share day and hours, which leaves the id to decide. "999999999" comes last as
        // a text, although as a number it is smaller than 1000000000.
        for (const int id : {100, 2, 19, 1, 10, 1000000000, 999999999}) evs << ev(id, "2025-01-08", 10, 11);
        m.load(evs, Entries{});
        QCOMPARE(ids(m.items_of(QDate(2025, 1, 8))),
                 (QStringList{"1", "10", "100", "1000000000", "19", "2", "999999999"}));
        // A stored row edited in place is read again, its kind included.
        m.events[1]["kind"] = "holiday";
        // Only the kind was changed in the stored list. The rebuild has to read it afresh, or the
        // day would be missing from the holidays.
        m._recompute();
        QVERIFY(m.hol.contains(QDate(2025, 1, 8)));
    }

    void dayOrderOfRepeatingEvents_data()
    {
        QTest::addColumn<QString>("day");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("Mon") << "2025-01-06" << QStringList{"5", "40"};
        QTest::newRow("Tue") << "2025-01-07" << QStringList{"20", "5", "40"};
        // The all-day row leads, then the weekly one at 8, then the two daily ones at 9 and 18.
        QTest::newRow("Wed") << "2025-01-08" << QStringList{"30", "7", "5", "40"};
        // Events 1 and 5 both start at 9, so the id texts decide and the single event goes before
        // the daily one.
        QTest::newRow("Thu") << "2025-01-09" << QStringList{"1", "5", "40"};
        QTest::newRow("next Wed") << "2025-01-15" << QStringList{"7", "5", "40"};
        // A daily and a single event with the same id 5 both start at 9. Neither replaces the
        // other, so the id appears twice.
        QTest::newRow("next Thu, store order of equal keys") << "2025-01-16" << QStringList{"5", "5", "40"};
    }

    void dayOrderOfRepeatingEvents()
    {
        // Repeating events fall on many days of the grid; each day still ranks them
        // with the single events of that day.
        QFETCH(QString, day);
        QFETCH(QStringList, order);
        ScheduleModel m;
        m.anchor = QDate(2025, 1, 8);
        // Stored order differs from day order: the evening series 40 is first in this list and
        // last on each day of the table.
        Entries evs{ev(40, "2025-01-06", 18, 19, "daily"),
                    ev(5, "2025-01-06", 9, 10, "daily"),
                    ev(7, "2025-01-01", 8, 9, "weekly"),
                    ev(20, "2025-01-07", 7, 8),
                    ev(30, "2025-01-08", 0, 24, "none", "종일", true),
                    ev(1, "2025-01-09", 9, 10),
                    ev(5, "2025-01-16", 9, 10)};
        m.load(evs, Entries{});
        QCOMPARE(ids(m.items_of(QDate::fromString(day, Qt::ISODate))), order);
    }

    void ghostsOfProposals()
    {
        ScheduleModel m;
        m.anchor = QDate(2025, 1, 8);  // Wednesday
        QVariantMap weekly = ev(1, "2025-01-01", 10, 11, "weekly", "주간 회의");
        QVariantMap single = ev(2, "2025-01-09", 13, 14, "none", "미팅");
        m.load(Entries{weekly, single}, Entries{});
        // The proposal is a full copy of the event with three fields changed: the series goes from
        // Wednesday at 10 to Thursday at 15.
        QVariantMap moved = weekly;
        moved["start"] = 15.0;
        moved["end"] = 16.0;
        moved["date"] = "2025-01-09";
        QVariantMap weeklyAdd = ev(0, "2025-01-09", 8, 9, "weekly", "새 주간");
        weeklyAdd.remove("id");
        // A rejected deletion of event 1. Were it counted, deletion would win over the update and
        // the series would show "del" instead of "from".
        QVariantMap rejected = pendingOp("delete", "o9", 1);
        rejected["status"] = "rejected";
        m.msgs = QVariantList{
            QVariantMap{{"ops", QVariantList{pendingOp("update", "o1", 1, moved), rejected}}},
            QVariantMap{{"ops", QVariantList{pendingOp("delete", "o2", 2), pendingOp("update", "o3", 2, single),
                                             pendingOp("add", "o4", {}, weeklyAdd), pendingOp("quest", "o5", {})}}}};
        m._recompute();
        // _all_ops() keeps the rejected operation and pending_ops() drops it. The "quest"
        // operation counts as pending too, but adds no entry to the two Thursdays checked below.
        QCOMPARE(m._all_ops().size(), 6);
        QCOMPARE(m.pending_ops().size(), 5);

        // The present series fades every week; the new version shows on its own date only.
        for (const QDate d : {QDate(2025, 1, 8), QDate(2025, 1, 15), QDate(2025, 1, 22)}) {
            const Entries t = m.timed_of(d);
            // The stored entry keeps its id and gains a "ghost" mark and the "oid" of the
            // operation that concerns it. It has the one lane to itself because the new version
            // lies on Thursday.
            QCOMPARE(t.first().value("id").toInt(), 1);
            QCOMPARE(t.first().value("ghost").toString(), QString("from"));
            QCOMPARE(t.first().value("oid").toString(), QString("o1"));
            QCOMPARE(t.first().value("lane").toInt(), 0);
            QCOMPARE(t.first().value("n").toInt(), 1);
        }
        // Thursday by hour: the added series at 8, event 2 and its updated copy at 13, the moved
        // series at 15. Ghost ids are built from the oid, which keeps them apart from the stored
        // numbers.
        const Entries thu = m.timed_of(QDate(2025, 1, 9));
        QStringList ghosts;
        for (const auto &e : thu) ghosts << e.value("id").toString() + ":" + e.value("ghost").toString();
        // Deletion wins over the update of the same event; the update's "to" still shows.
        QCOMPARE(ghosts, (QStringList{"go4:add", "2:del", "go3:to", "go1:to"}));
        QCOMPARE(ids(m.timed_of(QDate(2025, 1, 16))), QStringList{"go4"});  // the added series repeats
        QCOMPARE(m._on(QDate(2025, 1, 9), true).size(), 1);                 // "del" stays, ghosts "add"/"to" go
        // Ghosts carry only the event fields of the proposal.
        for (const auto &e : m._view_events) {
            if (e.value("id").toString() == "go4") {
                // The proposal did carry an empty "skip" from ev(); it is dropped on the way to
                // the ghost, while the repetition stays.
                QVERIFY(!e.contains("skip"));
                QCOMPARE(e.value("rep").toString(), QString("weekly"));
            }
            // The moved series was weekly, but its "to" ghost is made a single entry; otherwise it
            // would show again on the 16th.
            if (e.value("id").toString() == "go1") QCOMPARE(e.value("rep").toString(), QString("none"));
        }
    }

    void dragMovesSeries()
    {
        ScheduleModel m;
        m.anchor = QDate(2025, 1, 8);
        m.load(Entries{ev(1, "2025-01-01", 10, 11, "weekly"),
                       ev(2, "2025-01-07", 9, 10, "none", "사내 휴무", false, "holiday")},
               Entries{});
        // The preview holds the event's id, the day of the dragged occurrence, the shift in hours
        // and the shift in days. The whole series moves: its first day goes from Wednesday 1 to
        // Thursday 2 January, so it falls on the 16th, and 10–11 becomes 11.5–12.5.
        m.drag = DragPreview{1, QDate(2025, 1, 8), 1.5, 1};
        m._recompute();
        QVERIFY(m.timed_of(QDate(2025, 1, 8)).isEmpty());
        const Entries thu = m.timed_of(QDate(2025, 1, 16));
        QCOMPARE(thu.size(), 1);
        QCOMPARE(thu[0].value("start").toDouble(), 11.5);
        QCOMPARE(thu[0].value("end").toDouble(), 12.5);
        QCOMPARE(m.events[0].value("date").toString(), QString("2025-01-01"));  // stored rows untouched

        // A dragged holiday-kind event takes its holiday date along; the drag stays in the week.
        m.drag = DragPreview{2, QDate(2025, 1, 7), 0, 9};
        m._recompute();
        // The week runs from Sunday 5 to Saturday 11 January. Nine days on from the 7th would be
        // the 16th, so the shift is held at the week's last day.
        QVERIFY(m.hol.contains(QDate(2025, 1, 11)));
        QVERIFY(!m.hol.contains(QDate(2025, 1, 7)));
    }

    void storedRowsReadDuringADragKeepThePreview()
    {
        // The secretary reads the stored rows while a drag preview is shown: the
        // month keeps showing the dragged copy.
        ScheduleModel m;
        m.anchor = QDate(2025, 1, 8);
        m.load(Entries{ev(1, "2025-01-08", 10, 11)}, Entries{});
        m.drag = DragPreview{1, QDate(2025, 1, 8), 2, 0};
        m._recompute();
        QCOMPARE(m.timed_of(QDate(2025, 1, 8)).value(0).value("start").toDouble(), 12.0);
        // The stored row is read with its own hour, 10, while the view shows 12. The day is asked
        // again afterwards because this read must not throw the preview away.
        QCOMPARE(m._all_events().value(0).value("start").toDouble(), 10.0);
        QCOMPARE(m.timed_of(QDate(2025, 1, 8)).value(0).value("start").toDouble(), 12.0);
        QCOMPARE(m.timed_of(QDate(2025, 1, 9)).size(), 0);
    }

    void entriesChangedInPlaceAreReadAgain()
    {
        ScheduleModel m;
        m.anchor = QDate(2025, 1, 8);
        m.load(Entries{ev(1, "2025-01-08", 10, 11, "daily")}, Entries{});
        QCOMPARE(m.timed_of(QDate(2025, 1, 9)).size(), 1);
        // This edit reaches the view list without _recompute(). The question just before may have
        // left a prepared answer for the month, and that must not be used again for the changed
        // row.
        m._view_events[0]["skip"] = "2025-01-09";
        QVERIFY(m.timed_of(QDate(2025, 1, 9)).isEmpty());
        m._view_events[0]["rep"] = "none";
        QVERIFY(m.timed_of(QDate(2025, 1, 10)).isEmpty());
        m._view_events.append(ev(2, "2025-01-10", 9, 10));
        QCOMPARE(ids(m.timed_of(QDate(2025, 1, 10))), QStringList{"2"});
    }

    // The overview asks for today while another month is shown: both months answer
    // right in turn, and a change in place reaches both.
    void twoMonthsInTurn()
    {
        ScheduleModel m;
        m.anchor = QDate(2025, 3, 10);
        m.load(Entries{ev(1, "2025-01-01", 8, 9, "daily"), ev(2, "2025-01-20", 10, 11), ev(3, "2025-03-12", 10, 11)},
               Entries{});
        // The rounds go back and forth between January and the anchor's month, March, so an answer
        // kept for one month must not be given for the other.
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(ids(m._on(QDate(2025, 1, 20))), (QStringList{"1", "2"}));
            QCOMPARE(ids(m._on(QDate(2025, 3, 12))), (QStringList{"1", "3"}));
        }
        // Index 2 is event 3. Its move has to leave March and reach January, while event 2 on the
        // 20th stays as it was.
        m._view_events[2]["date"] = "2025-01-21";
        QCOMPARE(ids(m._on(QDate(2025, 3, 12))), QStringList{"1"});
        QCOMPARE(ids(m._on(QDate(2025, 1, 21))), (QStringList{"1", "3"}));
        QCOMPARE(ids(m._on(QDate(2025, 1, 20))), (QStringList{"1", "2"}));
    }

    // The fixed holiday of a day, by month and day in any year.
    void fixedHoliday()
    {
        // The year plays no part, so 2031 is answered as well, without a model and its three-year
        // range. A day without a holiday gives an empty text.
        QCOMPARE(fixed_holiday(QDate(2027, 10, 9)), QString("한글날"));
        QCOMPARE(fixed_holiday(QDate(2031, 3, 1)), QString("삼일절"));
        QCOMPARE(fixed_holiday(QDate(2027, 10, 10)), QString());
    }

    // One set of days off for the tab and the reminders: the stored ones as given, the
    // fixed ones inside the range only, across a year's end.
    void holidaySet_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QList<QDate>>("stored");
        QTest::addColumn<QList<QDate>>("expected");
        QTest::newRow("one fixed day") << QDate(2026, 3, 1) << QDate(2026, 3, 2) << QList<QDate>{}
                                       << QList<QDate>{QDate(2026, 3, 1)};
        QTest::newRow("day before a fixed one")
            << QDate(2026, 2, 28) << QDate(2026, 2, 28) << QList<QDate>{} << QList<QDate>{};
        // The range limits the fixed days only; 1 July lies after it and is kept because it was
        // stored.
        QTest::newRow("stored outside range kept")
            << QDate(2026, 6, 1) << QDate(2026, 6, 2) << QList<QDate>{QDate(2026, 7, 1)}
            << QList<QDate>{QDate(2026, 7, 1)};
        // Both ends belong to the range: 25 December and 1 January are its first and last day, and
        // both are found although the year changes between them.
        QTest::newRow("year's end") << QDate(2026, 12, 25) << QDate(2027, 1, 1) << QList<QDate>{}
                                    << QList<QDate>{QDate(2026, 12, 25), QDate(2027, 1, 1)};
        QTest::newRow("stored on a fixed day") << QDate(2026, 10, 3) << QDate(2026, 10, 3)
                                               << QList<QDate>{QDate(2026, 10, 3)} << QList<QDate>{QDate(2026, 10, 3)};
    }
    void holidaySet()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QList<QDate>, stored);
        QFETCH(QList<QDate>, expected);
        // The lists of the table become sets on both sides, so neither their order nor a day named
        // twice matters to the comparison.
        const HolidaySet got = holiday_set(HolidaySet(stored.cbegin(), stored.cend()), from, to);
        QCOMPARE(got, HolidaySet(expected.cbegin(), expected.cend()));
    }

    // The tab's days off are the same set the builder gives for its three years.
    void modelHolidaysAreTheBuildersSet()
    {
        ScheduleModel m;
        m.anchor = QDate(2026, 5, 1);
        m.load(Entries{ev(1, "2026-06-03", 9, 10, "none", "창립기념일", false, "holiday"),
                       ev(2, "2026-01-01", 0, 24, "none", "신정", true, "holiday"), ev(3, "2026-06-04", 9, 10)},
               Entries{});
        // An anchor in 2026 means the full years 2025 to 2027. Events 1 and 2 count as stored days
        // off, the timed one as well; event 3 has the work kind and must not appear.
        QCOMPARE(m.hol, holiday_set({QDate(2026, 6, 3), QDate(2026, 1, 1)}, QDate(2025, 1, 1), QDate(2027, 12, 31)));
    }

    void repetitionRuleAndLabel_data()
    {
        QTest::addColumn<QVariant>("rep");
        QTest::addColumn<bool>("repeats");
        QTest::addColumn<QString>("label");
        // An absent and an empty repetition give an empty label, while the word "none" has a label
        // of its own.
        QTest::newRow("absent") << QVariant() << false << QString();
        QTest::newRow("empty") << QVariant(QString()) << false << QString();
        QTest::newRow("none") << QVariant("none") << false << QString("반복 안 함");
        QTest::newRow("daily") << QVariant("daily") << true << QString("매일");
        QTest::newRow("weekdays") << QVariant("weekdays") << true << QString("평일 매일");
        QTest::newRow("weekly") << QVariant("weekly") << true << QString("매주");
        QTest::newRow("monthly") << QVariant("monthly") << true << QString("매월");
        // An unknown value counts as repeating and is shown as written. The occurrence rule still
        // gives it no later day, as the "unknown rep" rows of occursRule show.
        QTest::newRow("unknown as it stands") << QVariant("yearly") << true << QString("yearly");
    }
    // "Does it repeat" agrees with the occurrence rule, and the label names it.
    void repetitionRuleAndLabel()
    {
        QFETCH(QVariant, rep);
        QFETCH(bool, repeats);
        QFETCH(QString, label);
        QVariantMap e = ev(1, "2026-01-05", 9, 10);
        // An invalid QVariant in the table stands for a missing key, so the "none" that ev() put
        // in is removed rather than overwritten.
        if (rep.isValid()) e["rep"] = rep;
        else e.remove("rep");
        QCOMPARE(schedule::repeats(e), repeats);
        // repeats() and the parsed rule must give one answer, or an event could be shown as a
        // series and handled as a single one.
        QCOMPARE(OccRule::of(e).rep != OccRule::None, repeats);
        QCOMPARE(rep_label(rep.toString()), label);
    }

    void monthGrid_data()
    {
        QTest::addColumn<QDate>("anchor");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<int>("rows");
        // The rows hold the days before the 1st plus the month's length, in sevens, rounded up.
        // February 2026 starts on a Sunday and has 28 days: 4 rows. March 2025 starts on a
        // Saturday: 6 + 31 = 37 days, so 6 rows.
        QTest::newRow("feb 2026: 4 rows") << QDate(2026, 2, 17) << QDate(2026, 2, 1) << 4;
        QTest::newRow("jan 2025: 5 rows") << QDate(2025, 1, 31) << QDate(2024, 12, 29) << 5;
        QTest::newRow("mar 2025: 6 rows") << QDate(2025, 3, 1) << QDate(2025, 2, 23) << 6;
        QTest::newRow("feb 2024 leap: 5 rows") << QDate(2024, 2, 29) << QDate(2024, 1, 28) << 5;
    }
    void monthGrid()
    {
        QFETCH(QDate, anchor);
        QFETCH(QDate, first);
        QFETCH(int, rows);
        ScheduleModel m;
        m.anchor = anchor;
        // The grid comes from the anchor alone; nothing is loaded or refreshed before. The anchors
        // lie on different days of their months, and the first cell must not depend on that.
        const MonthGrid g = m.month_grid();
        QCOMPARE(g.first, first);
        QCOMPARE(dow(g.first), 0);
        QCOMPARE(g.rows, rows);
        QCOMPARE(g.month, anchor.month());
    }

    void weekDays()
    {
        ScheduleModel m;
        m.anchor = QDate(2025, 1, 1);
        m.refresh_model();
        QCOMPARE(m.days.size(), 7);
        QCOMPARE(m.days.first(), QDate(2024, 12, 29));
        QCOMPARE(m.days.last(), QDate(2025, 1, 4));
        m.anchor = QDate(2024, 12, 29);  // a Sunday is its own week's first day
        // Asks for the calculation directly, since days was filled by the earlier refresh_model()
        // and the anchor has changed after it.
        QCOMPARE(m._week_days().first(), QDate(2024, 12, 29));
    }

    void textForms_data()
    {
        QTest::addColumn<double>("hours");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 9.5 << "09:30";
        QTest::newRow("quarter") << 13.25 << "13:15";
        QTest::newRow("midnight") << 0.0 << "00:00";
        // 24 is a valid end hour and is not wrapped to 00:00, or an entry lasting to midnight
        // would seem to end before it starts.
        QTest::newRow("end of day") << 24.0 << "24:00";
        // 9.999 hours are 599.94 minutes, rounded to 600. Rounding the total before splitting it
        // gives 10:00; splitting first could give 09:60.
        QTest::newRow("rounds up to next hour") << 9.999 << "10:00";
    }
    void textForms()
    {
        QFETCH(double, hours);
        QFETCH(QString, text);
        QCOMPARE(fmt(hours), text);
    }

    void labels()
    {
        QCOMPARE(lbl(QDate(2025, 3, 1)), QString("3월 1일 (토)"));
        QCOMPARE(lbl(QDate(2025, 12, 25)), QString("12월 25일 (목)"));
        QCOMPARE(when({}), QString());
        QCOMPARE(when(ev(1, "2025-03-01", 9.5, 11)), QString("3월 1일 (토) 09:30–11:00"));
        // An all-day event shows no hours, and its weekly repetition is not part of this text.
        QCOMPARE(when(ev(1, "2025-03-01", 0, 24, "weekly", "x", true)), QString("3월 1일 (토) 종일"));
        QCOMPARE(pk("2025-03-01"), QDate(2025, 3, 1));
        // An impossible date comes back as an invalid QDate and is not moved to a neighbouring
        // day, so a caller has to test isValid().
        QVERIFY(!pk("2025-02-30").isValid());
        QVERIFY(!pk("").isValid());
        // Weekdays run from Sunday = 0 to Saturday = 6, unlike QDate::dayOfWeek(), which runs from
        // Monday = 1 to Sunday = 7.
        QCOMPARE(dow(QDate(2025, 1, 5)), 0);
        QCOMPARE(dow(QDate(2025, 1, 4)), 6);
        QVariantMap e = ev(1, "2025-01-01", 9, 10, "daily");
        // Two commas in a row leave an empty piece, which is not taken up as a skipped day.
        e["skip"] = "2025-01-02,,2025-01-03";
        QCOMPARE(skips(e), (QSet<QString>{"2025-01-02", "2025-01-03"}));
    }

    void nowHoursFromClock()
    {
        clock_::set_now([] { return QDateTime(QDate(2025, 1, 1), QTime(14, 45, 59)); });
        // 14:45:59 gives 14 + 45/60 = 14.75; the seconds are dropped.
        QCOMPARE(now_hours(), 14.75);
        ScheduleModel m;
        // A new model starts at the clock's today, so the time has to be set before the model is
        // built.
        QCOMPARE(m.anchor, QDate(2025, 1, 1));
    }
};

QTEST_GUILESS_MAIN(TestEventModel)
#include "test_event_model.moc"
