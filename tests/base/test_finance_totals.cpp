// The dashboard's totals without the dashboard: this month against the last,
// and the projects made of quests and booked money.
#include "base/world/finance_totals.h"
#include "db_testutil.h"
#include <QtTest>
#include <limits>

namespace {

QVariantMap quest(const QString &group, const QString &name, const QString &status, const QVariantList &objectives = {})
{
    QVariantMap q{{"name", name}, {"status", status}, {"objectives", objectives}};
    // A null group leaves the key out, while "" stores an empty name, so both forms of an
    // ungrouped quest can be built.
    if (!group.isNull()) q["group_name"] = group;
    return q;
}
QVariantMap obj(qint64 cur, qint64 goal) { return {{"text", "o"}, {"cur", cur}, {"goal", goal}}; }

// Writes a transaction row as an older build could have, past any bound at entry.
void raw_tx(Database &db, const QString &date, const QString &kind, const QString &amount, const QString &category = {},
            const QString &project = {})
{
    // The amount goes in as a bare number and the other values between quotes, so callers pass
    // digits for it and text without a single quote. The five values are filled in one pass, so a
    // percent sign in one is not taken for a marker.
    db.exec(QStringLiteral("INSERT INTO transactions (date, kind, amount, category, project) VALUES ('%1', '%2', %3,"
                           " '%4', '%5')")
                .arg(date, kind, amount, category, project));
}

// Flattens each project into one line, so that two results compare as string lists and a mismatch
// shows readable figures. The order is name, active/waiting/done, reached/objectives, percent,
// spent, earned, then the listed quests as [name got/goal].
QStringList figures(const QList<ProjectTotals> &got)
{
    QStringList out;
    for (const ProjectTotals &p : got) {
        // Each chained arg fills the lowest marker left, so the calls must keep the order of the
        // numbers. The percent sign after %7 is literal.
        QString line = QStringLiteral("%1 %2/%3/%4 %5/%6 %7% %8 %9")
                           .arg(p.name)
                           .arg(p.active)
                           .arg(p.waiting)
                           .arg(p.done)
                           .arg(p.reached)
                           .arg(p.objectives)
                           .arg(p.percent)
                           .arg(p.spent)
                           .arg(p.earned);
        for (const QuestProgress &q : p.in_progress)
            line += QStringLiteral(" [%1 %2/%3]").arg(q.name).arg(q.got).arg(q.goal);
        out << line;
    }
    return out;
}

}  // namespace

class TestFinanceTotals : public StoreTest {
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after each test function and each data row. The sums
    // below rely on that: transactions left from an earlier row would change their totals.
    void init() { open_store(); }
    void cleanup() { close_store(); }

    void changeHint_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("before");
        QTest::addColumn<QString>("hint");
        // With nothing last month there is no base to divide by, so a fixed text stands in for the
        // percentage.
        QTest::newRow("nothing last month") << qint64(5000) << qint64(0) << QString("지난달 기록 없음");
        QTest::newRow("unchanged") << qint64(100) << qint64(100) << QString("지난달 대비 ▲ 0%");
        QTest::newRow("a quarter less") << qint64(150) << qint64(200) << QString("지난달 대비 ▼ 25%");
        QTest::newRow("a half to even, up") << qint64(203) << qint64(200) << QString("지난달 대비 ▲ 2%");
        // 1 / 200 is 0.5%, which goes to the even 0. The arrow still points up, as it does for an
        // unchanged amount; the row above has 1.5%, which goes to 2.
        QTest::newRow("a half to even, down") << qint64(201) << qint64(200) << QString("지난달 대비 ▲ 0%");
        QTest::newRow("five times") << qint64(5000) << qint64(1000) << QString("지난달 대비 ▲ 400%");
        QTest::newRow("down to nothing") << qint64(0) << qint64(1000) << QString("지난달 대비 ▼ 100%");
        QTest::newRow("past 32 bits") << qint64(3000000000000) << qint64(1000000000000)
                                      << QString("지난달 대비 ▲ 200%");
    }
    void changeHint()
    {
        QFETCH(qint64, now);
        QFETCH(qint64, before);
        QFETCH(QString, hint);
        QCOMPARE(change_hint(now, before), hint);
    }

    void monthlyMoney()
    {
        const MonthlyMoney none = monthly_money({});
        QCOMPARE(none.now.income, 0);
        QCOMPARE(none.before.expense, 0);
        QCOMPARE(none.net, 0);
        QVERIFY(!none.any);

        // The last entry is taken as the current month and the one before it as the previous, so
        // callers pass months oldest first. A single entry leaves the previous month unnamed. Net
        // is income less expense: 700 - 1000 = -300.
        const MonthlyMoney one = monthly_money({{"2026-02", 700, 1000}});
        QCOMPARE(one.now.month, QString("2026-02"));
        QVERIFY(one.before.month.isEmpty());
        QCOMPARE(one.net, -300);
        QVERIFY(one.any);

        const MonthlyMoney six = monthly_money({{"2025-09", 0, 7000},
                                                {"2025-10", 0, 0},
                                                {"2025-11", 0, 0},
                                                {"2025-12", 0, 0},
                                                {"2026-01", 100, 200},
                                                {"2026-02", 0, 0}});
        QCOMPARE(six.now.month, QString("2026-02"));
        QCOMPARE(six.before.month, QString("2026-01"));
        QCOMPARE(six.before.expense, 200);
        // Net covers the current month alone; January's 100 - 200 does not enter it.
        QCOMPARE(six.net, 0);
        QVERIFY(six.any);  // an old month is enough for the charts
        QVERIFY(!monthly_money({{"2026-01", 0, 0}, {"2026-02", 0, 0}}).any);
    }

    // Grouped and ordered: more in progress first, then by name, the ungrouped last;
    // a project known from its money alone has no quest.
    void projects()
    {
        // C gets four quests in progress, one more than the list of quests in progress will show.
        // The last two quests are ungrouped in both forms, with a missing group and with an empty
        // one, and both must land in 기타.
        const Rows quests{
            quest("B", "b1", "진행중"),
            quest("A", "a1", "진행중"),
            quest("C", "c1", "진행중"),
            quest("C", "c2", "진행중", {obj(5, 3), obj(0, 2)}),
            quest("C", "c3", "진행중", {obj(1, 0)}),
            quest("C", "c4", "진행중", {obj(2, 4)}),
            quest("C", "c0", "완료", {obj(9, 9)}),
            quest("C", "cw", "대기"),
            quest(QString(), "loose0", "진행중"),
            quest("", "loose1", "보류"),
        };
        // Keyed by project, then by kind: 수입 feeds earned and 지출 feeds spent. Z has no quest, and
        // the money booked under 기타 must join the ungrouped quests there.
        QMap<QString, QMap<QString, qint64>> money;
        money["Z"]["수입"] = 5000;
        money["기타"]["지출"] = 300;
        money["C"]["지출"] = 1200;
        money["C"]["수입"] = 8000;
        const QList<ProjectTotals> got = project_totals(quests, money);
        QStringList names;
        for (const ProjectTotals &p : got) names << p.name;
        // C leads with four in progress, A and B tie at one and go by name, and Z has none. 기타
        // also has one in progress, yet stays behind Z.
        QCOMPARE(names, (QStringList{"C", "A", "B", "Z", "기타"}));

        const ProjectTotals &c = got[0];
        QCOMPARE(c.active, 4);
        QCOMPARE(c.waiting, 1);
        QCOMPARE(c.done, 1);
        QCOMPARE(c.percent, 16);  // 1 of 6, cut
        // Objectives count over the group's quests whatever their status: two from c2 and one each
        // from c3, c4 and the finished c0.
        QCOMPARE(c.objectives, 5);
        QCOMPARE(c.reached, 3);  // 5/3, 1/0 and 9/9
        QCOMPARE(c.spent, 1200);
        QCOMPARE(c.earned, 8000);
        // The list stops at three while active still counts four; c4 is the one left out.
        QCOMPARE(c.in_progress.size(), 3);
        QCOMPARE(c.in_progress[0].name, QString("c1"));
        QCOMPARE(c.in_progress[0].goal, 0);
        QCOMPARE(c.in_progress[1].name, QString("c2"));
        QCOMPARE(c.in_progress[1].got, 3);  // 5 capped at 3, and 0
        QCOMPARE(c.in_progress[1].goal, 5);
        QCOMPARE(c.in_progress[2].got, 0);  // 1 capped at a goal of 0

        const ProjectTotals &z = got[3];
        // Without quests there is nothing to divide by, so the percentage is 0.
        QCOMPARE(z.percent, 0);
        QCOMPARE(z.active + z.waiting + z.done, 0);
        QCOMPARE(z.earned, 5000);
        QCOMPARE(z.spent, 0);
        QVERIFY(z.in_progress.isEmpty());

        const ProjectTotals &other = got[4];
        QCOMPARE(other.active, 1);
        QCOMPARE(other.waiting, 1);  // any other status waits
        QCOMPARE(other.spent, 300);
        QCOMPARE(got[1].spent + got[1].earned, 0);
    }

    void ungroupedComesLastEvenWhenBusiest()
    {
        // The two ungrouped quests are in progress and the named groups have none, so ordering by
        // activity alone would put 기타 first. 가 and 나 tie at zero and go by name.
        const Rows quests{quest("", "x", "진행중"), quest("", "y", "진행중"), quest("가", "z", "완료"),
                          quest("나", "w", "완료")};
        const QList<ProjectTotals> got = project_totals(quests, {});
        QCOMPARE(got.size(), 3);
        QCOMPARE(got[0].name, QString("가"));
        QCOMPARE(got[0].percent, 100);
        QCOMPARE(got[1].name, QString("나"));
        QCOMPARE(got[2].name, OTHER_PROJECT);
        QVERIFY(project_totals(Rows{}, {}).isEmpty());
    }

    // The store sums the projects in SQL; its figures are those of every quest read and
    // summed here.
    void storeSumsProjectsAsTheRows()
    {
        // The last quest names 기타 as its group outright, so it must merge with the two ungrouped
        // ones instead of forming a second project of that name.
        const QList<QVariantMap> quests{
            quest("B", "b1", "진행중"),
            quest("C", "c1", "진행중", {obj(5, 3), obj(0, 2)}),
            quest("C", "c2", "진행중", {obj(1, 0)}),
            quest("C", "c3", "진행중", {obj(2, 4)}),
            quest("C", "c4", "진행중", {obj(7, 7)}),
            quest("C", "c0", "완료", {obj(9, 9)}),
            quest("C", "cw", "대기"),
            quest(QString(), "loose0", "진행중"),
            quest("", "loose1", "보류", {obj(0, 1)}),
            quest("기타", "named other", "완료"),
        };
        for (const QVariantMap &q : quests) m_db->wm_save(QStringLiteral("wm_quests"), q);
        raw_tx(*m_db, "2026-01-02", "지출", "1200", "", "C");
        raw_tx(*m_db, "2026-01-03", "수입", "8000", "", "C");
        raw_tx(*m_db, "2026-01-04", "수입", "5000", "", "Z");
        raw_tx(*m_db, "2026-01-05", "지출", "300", "", "기타");
        // The same money map goes into both calls below, so a difference between them can come
        // only from how the quests were summed.
        const auto money = m_db->tx_by_project();
        const QStringList fromSql = figures(project_totals(store::quest_groups(*m_db), money));
        QCOMPARE(fromSql, figures(project_totals(m_db->wm_list(QStringLiteral("wm_quests")), money)));
        // Reached are 5/3, 1/0, 7/7 and 9/9, four of six objectives; one quest of six is done, cut
        // to 16%. For c1, 5 is capped at 3 and the other objective adds 0, giving 3/5.
        QCOMPARE(fromSql.first(), QStringLiteral("C 4/1/1 4/6 16% 1200 8000 [c1 3/5] [c2 0/0] [c3 2/4]"));
        QCOMPARE(fromSql.last(), QStringLiteral("기타 1/1/1 0/1 33% 300 0 [loose0 0/0]"));
    }

    // Sums of amounts an older build could store: exact to the last won, or told as out
    // of range; never wrapped, never SQLite's error.
    void sumsThatCannotWrap_data()
    {
        QTest::addColumn<QStringList>("amounts");
        QTest::addColumn<qint64>("sum");  // -1: out of range
        QTest::newRow("two of 5e18") << QStringList{"5000000000000000000", "5000000000000000000"} << qint64(-1);
        // 2^62 - 1 plus 2^62 is exactly 2^63 - 1. The next row adds one more won and must be
        // refused.
        QTest::newRow("the largest exactly")
            << QStringList{"4611686018427387903", "4611686018427387904"} << std::numeric_limits<qint64>::max();
        QTest::newRow("one past the largest")
            << QStringList{"4611686018427387904", "4611686018427387904"} << qint64(-1);
        // The last nine digits alone add up to 2,000,000,001, so 2 must carry into the billions: 2
        // + 2 = 4. The total is also past 32 bits.
        QTest::newRow("parts that carry") << QStringList{"1999999999", "1999999999", "3"} << qint64(4000000001);
    }
    void sumsThatCannotWrap()
    {
        QFETCH(QStringList, amounts);
        QFETCH(qint64, sum);
        // The amounts share one month, category and project, so the monthly, category and project
        // totals each have to carry the whole sum.
        for (const QString &a : amounts) raw_tx(*m_db, "2026-02-10", "지출", a, "장비", "P");
        raw_tx(*m_db, "2026-01-10", "수입", "7", "", "P");  // a month that sums
        const QStringList months{"2026-01", "2026-02"};
        // The amounts in the table are positive, so a negative sum is free to mark the rows where
        // the three totals must throw.
        if (sum < 0) {
            QVERIFY_THROWS_EXCEPTION(TotalOutOfRange, m_db->tx_monthly(months));
            QVERIFY_THROWS_EXCEPTION(TotalOutOfRange, m_db->tx_by_category("2026-02"));
            QVERIFY_THROWS_EXCEPTION(TotalOutOfRange, m_db->tx_by_project());
            QCOMPARE(m_db->tx_monthly({"2026-01"}).first().income, 7);  // the month shown alone still sums
            return;
        }
        const QList<MonthTotal> got = m_db->tx_monthly(months);
        QCOMPARE(got[1].expense, sum);
        QCOMPARE(got[0].income, 7);
        QCOMPARE(m_db->tx_by_category("2026-02"), (QList<QPair<QString, qint64>>{{"장비", sum}}));
        QCOMPARE(m_db->tx_by_project().value("P").value("지출"), sum);
    }

    // Only the months asked for are read: a month outside them cannot stop them.
    void monthlyReadsOnlyItsMonths()
    {
        // December and March each hold 1.8 x 10^19, too much for a qint64, so reading either would
        // throw. The dates sit right at the month edges, where a bound off by one day would let
        // them in.
        raw_tx(*m_db, "2025-12-31", "지출", "9000000000000000000");
        raw_tx(*m_db, "2025-12-31", "지출", "9000000000000000000");
        raw_tx(*m_db, "2026-01-01", "지출", "5");
        raw_tx(*m_db, "2026-02-28", "수입", "6");
        raw_tx(*m_db, "2026-03-01", "수입", "9000000000000000000");
        raw_tx(*m_db, "2026-03-01", "수입", "9000000000000000000");
        // The months are asked for newest first, and the result must keep that order.
        const QList<MonthTotal> got = m_db->tx_monthly({"2026-02", "2026-01"});
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].month, QString("2026-02"));
        QCOMPARE(got[0].income, 6);
        QCOMPARE(got[1].expense, 5);
    }

    void netThatCannotWrap()
    {
        const qint64 big = std::numeric_limits<qint64>::max();
        // In the last month the expense is negative, so net would be big + big, about 1.8 x 10^19.
        // That must raise the flag instead of wrapping, while big - big below is 0 and fits.
        const MonthlyMoney m = monthly_money({{"2026-02", big, 0}, {"2026-03", big, -big}});
        QVERIFY(m.net_over);
        QVERIFY(!monthly_money({{"2026-03", big, big}}).net_over);
    }
};

// A core application without a GUI is enough to run these tests. The moc output is included after
// it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestFinanceTotals)
#include "test_finance_totals.moc"
