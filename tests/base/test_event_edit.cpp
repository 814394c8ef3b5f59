// Drag rounding, the start of a new event and cutting or moving a series.
#include <QtTest>
#include "base/schedule/event_edit.h"

using namespace schedule;

// Pins the arithmetic for dragging events over the calendar, choosing a start time and splitting
// or shifting a repeating series. Times are hours as doubles between 0 and 24, dates are ISO
// strings, and a series is a QVariantMap whose skip entry is a comma-separated list of dates.
// cut_series returns the shortened or skipping old series plus an optional event to insert,
// whereas move_series returns the one shifted series. The tests share no state, so they can run in
// any order.
class TestEventEdit : public QObject {
    Q_OBJECT
private slots:
    // The rows work out to 48 px an hour, snapped to half-hour steps of 24 px, with ties going to
    // the even step. So 12 px is 0.5 step and gives 0, 36 px is 1.5 and gives 2 steps, and 60 px
    // is 2.5 and also gives 2. The shift is then limited so that the event keeps its length and
    // stays within the day.
    void dragHours_data()
    {
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("dS");
        QTest::newRow("12 px is a tie and stays") << 12.0 << 9.0 << 10.0 << 0.0;
        QTest::newRow("24 px is a half hour") << 24.0 << 9.0 << 10.0 << 0.5;
        QTest::newRow("36 px is a tie to one hour") << 36.0 << 9.0 << 10.0 << 1.0;
        QTest::newRow("60 px is a tie to one hour") << 60.0 << 9.0 << 10.0 << 1.0;
        QTest::newRow("-36 px up") << -36.0 << 9.0 << 10.0 << -1.0;
        QTest::newRow("23-24 cannot go down") << 200.0 << 23.0 << 24.0 << 0.0;
        // 480 px would be 10 hours, but an end at 22 leaves only 2.
        QTest::newRow("held at 24:00") << 480.0 << 20.0 << 22.0 << 2.0;
        // The lower limit is the start itself: 1.5 hours up reaches midnight, although -480 px
        // asks for 10.
        QTest::newRow("held at 00:00") << -480.0 << 1.5 << 3.0 << -1.5;
    }
    void dragHours()
    {
        QFETCH(double, dy);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, dS);
        QCOMPARE(drag_hours(dy, start, end), dS);
    }

    void dragCols()
    {
        QCOMPARE(drag_cols(50, 100), 0);  // a tie goes to the even column count
        QCOMPARE(drag_cols(150, 100), 2);
        // -1.49 columns is short of the tie, so it rounds to -1; negative drags round to the
        // nearest column too.
        QCOMPARE(drag_cols(-149, 100), -1);
        QCOMPARE(drag_cols(300, 0), 0);  // no width, no columns
    }

    // Rounding goes up to the next half hour: 14:01 is 28.03 half hours, which becomes 29, or
    // 14.5.
    void roundUpHalf_data()
    {
        QTest::addColumn<double>("now");
        QTest::addColumn<double>("start");
        QTest::newRow("exact half hour stays") << 14.5 << 14.5;
        QTest::newRow("14:01 → 14:30") << 14.0 + 1 / 60.0 << 14.5;
        QTest::newRow("14:31 → 15:00") << 14.0 + 31 / 60.0 << 15.0;
        // 23:40 would round up to 24.0, which is no start within the day; the limit of 23 leaves
        // room for one hour.
        QTest::newRow("late evening held at 23:00") << 23.0 + 40 / 60.0 << 23.0;
        QTest::newRow("midnight") << 0.0 << 0.0;
    }
    void roundUpHalf()
    {
        QFETCH(double, now);
        QFETCH(double, start);
        QCOMPARE(round_up_half(now), start);
    }

    // A weekly series from Monday 2025-01-06 whose occurrence of 2025-01-20 moves
    // (to Tuesday 2025-01-21 unless a row says otherwise). The rest of a series cut
    // with "future" skips the weeks the old one skipped, on its own weekday.
    void cutSeries_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("seriesSkip");
        QTest::addColumn<QString>("seriesUntil");
        QTest::addColumn<QString>("newRep");
        QTest::addColumn<QString>("newSkip");
        QTest::addColumn<QString>("newUntil");
        // Cutting out one occurrence adds its date to the old series, whose skip list comes back
        // in date order, and leaves the end date alone. The inserted event stands alone: no
        // repeat, no skips, no end.
        QTest::newRow("one") << "one"
                             << "2025-01-21"
                             << "2025-01-13,2025-01-20,2025-02-03"
                             << "2025-03-31"
                             << "none"
                             << ""
                             << "";
        // The old series ends the day before the cut occurrence and its skip list stays as it was,
        // unsorted. The new series drops 2025-01-13, which lies before the cut, and shifts
        // 2025-02-03 by the same one day as the event, to 2025-02-04. Its end date does not shift.
        QTest::newRow("future, a day later") << "future"
                                             << "2025-01-21"
                                             << "2025-02-03,2025-01-13"
                                             << "2025-01-19"
                                             << "weekly"
                                             << "2025-02-04"
                                             << "2025-03-31";
        QTest::newRow("future, same day") << "future"
                                          << "2025-01-20"
                                          << "2025-02-03,2025-01-13"
                                          << "2025-01-19"
                                          << "weekly"
                                          << "2025-02-03"
                                          << "2025-03-31";
        // The old series still ends on 2025-01-19 although the new one starts a day earlier, on
        // the 18th: the end follows the occurrence that was cut, not its new date. The skip moves
        // back two days, to 2025-02-01.
        QTest::newRow("future, two days earlier") << "future"
                                                  << "2025-01-18"
                                                  << "2025-02-03,2025-01-13"
                                                  << "2025-01-19"
                                                  << "weekly"
                                                  << "2025-02-01"
                                                  << "2025-03-31";
    }
    void cutSeries()
    {
        QFETCH(QString, scope);
        QFETCH(QString, to);
        const QVariantMap series{{"id", 4},
                                 {"date", "2025-01-06"},
                                 {"start", 10.0},
                                 {"end", 11.0},
                                 {"title", "주간 회의"},
                                 {"rep", "weekly"},
                                 {"skip", "2025-02-03,2025-01-13"},
                                 {"until", "2025-03-31"}};
        // The copy still carries the id, repeat, skip list and end date of the series, so
        // cut_series has to adapt or remove them itself.
        QVariantMap moved = series;
        moved.insert("date", to);
        const SeriesCut cut = cut_series(series, QDate(2025, 1, 20), scope, moved);
        QTEST(cut.series.value("skip").toString(), "seriesSkip");
        QTEST(cut.series.value("until").toString(), "seriesUntil");
        QCOMPARE(cut.series.value("date").toString(), "2025-01-06");
        QVERIFY(cut.insert.has_value());
        // The inserted event must not keep the id, which still belongs to the old series.
        QVERIFY(!cut.insert->contains("id"));
        QCOMPARE(cut.insert->value("date").toString(), to);
        QTEST(cut.insert->value("rep").toString(), "newRep");
        QTEST(cut.insert->value("skip").toString(), "newSkip");
        QTEST(cut.insert->value("until").toString(), "newUntil");

        // Without a moved event the occurrence, or the rest of the series, is simply removed:
        // nothing is inserted, and the old series changes exactly as it does for a move.
        const SeriesCut gone = cut_series(series, QDate(2025, 1, 20), scope, std::nullopt);
        QVERIFY(!gone.insert);
        QCOMPARE(gone.series, cut.series);
    }

    // Moving a whole series takes its skip dates along, so a skipped week stays
    // skipped; a piece of `skip` that is no date is kept as it is.
    void moveSeries()
    {
        const QVariantMap series{
            {"id", 4}, {"date", "2025-01-06"}, {"rep", "weekly"}, {"skip", "2025-01-20,junk"}, {"until", "2025-03-31"}};
        // Two days on, Monday the 6th becomes Wednesday the 8th and the skip of the 20th becomes
        // the 22nd, while the end date stays put.
        const QVariantMap out = move_series(series, 2);
        QCOMPARE(out.value("date").toString(), "2025-01-08");
        QCOMPARE(out.value("skip").toString(), "2025-01-22,junk");
        QCOMPARE(out.value("until").toString(), "2025-03-31");
        QCOMPARE(move_series(series, 0), series);
        // The first skip added to an empty list has no leading comma.
        QCOMPARE(add_skip("", QDate(2025, 1, 2)), "2025-01-02");
    }
};

QTEST_GUILESS_MAIN(TestEventEdit)
#include "test_event_edit.moc"
