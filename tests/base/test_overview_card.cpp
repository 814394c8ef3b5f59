// The overview card's texts: how long until the next event, its hours and place, and
// the empty card.
#include <QtTest>
#include "base/schedule/overview_card.h"
#include "event_testutil.h"

using namespace schedule;

class TestOverviewCard : public QObject {
    Q_OBJECT
private slots:
    void cardTexts_data()
    {
        // Times of day are hours with a decimal part, so 13.5 means 13:30; "now" is written as
        // HH:mm and converted in cardTexts().
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("kicker");
        QTest::addColumn<QString>("meta");
        QTest::newRow("running") << 13.0 << 14.0 << ""
                                 << "13:20"
                                 << "진행 중"
                                 << "13:00 – 14:00";
        // The start itself already counts as running: with now equal to 13.5 the card must not say
        // that 0 minutes are left.
        QTest::newRow("starting now") << 13.5 << 14.0 << ""
                                      << "13:30"
                                      << "진행 중"
                                      << "13:30 – 14:00";
        // 14.0 - 13.25 = 0.75 hours, shown as 45 minutes.
        QTest::newRow("in 45 minutes") << 14.0 << 15.0 << ""
                                       << "13:15"
                                       << "다음 일정 · 45분 후"
                                       << "14:00 – 15:00";
        // Exactly 60 minutes moves over to the hour form, and a minutes part of zero is left out.
        QTest::newRow("in 60 minutes") << 14.0 << 15.0 << ""
                                       << "13:00"
                                       << "다음 일정 · 1시간 후"
                                       << "14:00 – 15:00";
        // 14:30 less 13:25 is 65 minutes, so 1 hour and 5 minutes. As 25 / 60 has no exact binary
        // value, the difference may fall a hair below 65, and cutting off the fraction could then
        // show 4 minutes. This row also has a place, which follows the hours after a dot; with an
        // empty place no dot is left behind.
        QTest::newRow("in 65 minutes") << 14.5 << 15.5 << "강남역"
                                       << "13:25"
                                       << "다음 일정 · 1시간 5분 후"
                                       << "14:30 – 15:30 · 강남역";
        QTest::newRow("in two hours") << 15.0 << 16.0 << ""
                                      << "13:00"
                                      << "다음 일정 · 2시간 후"
                                      << "15:00 – 16:00";
    }
    void cardTexts()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(QString, place);
        QFETCH(QString, now);
        const QTime t = QTime::fromString(now, "HH:mm");
        // The current time goes in as an argument, so the result does not depend on when the test
        // runs.
        const CardText ct =
            card_text(ev("2026-03-05", start, end, "고객 미팅", "none", place), t.hour() + t.minute() / 60.0);
        // QTEST compares with the named column of the current row, which is why kicker and meta
        // are not fetched above.
        QTEST(ct.kicker, "kicker");
        QCOMPARE(ct.title, "고객 미팅");
        QTEST(ct.meta, "meta");
        // With no event left, all three texts are fixed ones.
        const CardText none = card_text(std::nullopt, 13);
        QCOMPARE((QStringList{none.kicker, none.title, none.meta}),
                 (QStringList{"오늘", "남은 일정이 없습니다", "빈 시간을 눌러 일정을 추가하세요"}));
    }

};

QTEST_APPLESS_MAIN(TestOverviewCard)
#include "test_overview_card.moc"
