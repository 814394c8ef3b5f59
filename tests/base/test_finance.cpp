/*
 * Checks how won amounts are read from typed text and written back as text, and how a run of
 * recent months is listed. The reading and writing tests are driven by tables: a slot ending in
 * _data fills the rows, then Qt Test runs the slot of the same name once per row, and the values
 * are fetched by column name. The tables pin the edges: halves go to the even neighbour,
 * unreadable or oversized text gives an empty optional, and the extremes of qint64 can still be
 * written.
 */
#include <QtTest>
#include "base/core/finance.h"

// Makes the optional known to Qt's meta-type system, through which the test table stores a
// column's values and hands them back by type.
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestFinance : public QObject {
    Q_OBJECT
private slots:
    void parseWon_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<qint64>>("value");
        // An empty optional means the text was refused, which is not the same as zero: "-" reads
        // as 0, while "" and "원" alone are refused.
        const std::optional<qint64> none;
        // The typed parameters convert the literals first, because a value streamed into a row
        // must have exactly its column's type.
        auto row = [](const char *name, const QString &t, std::optional<qint64> v) { QTest::newRow(name) << t << v; };
        row("plain", "35000", 35000);
        row("commas and 원", "35,000원", 35000);
        row("spaces", "3 5 0 0 0", 35000);
        row("full-width digits", QStringLiteral("３５０００"), 35000);
        row("만", QStringLiteral("12만"), 120000);
        row("decimal 만", QStringLiteral("1.5만"), 15000);
        row("leading point", QStringLiteral(".5만"), 5000);
        row("억 and 만", QStringLiteral("1억 2000만"), 120000000);
        // Units multiply when they stand together: 2.5 x 1,000 x 10,000 = 25,000,000. With no
        // number in front, as in the next row, the count is one.
        row("천만 with decimal", QStringLiteral("2.5천만"), 25000000);
        row("천만", QStringLiteral("천만"), 10000000);
        row("만 alone", QStringLiteral("만"), 10000);
        row("억 alone", QStringLiteral("억"), 100000000);
        row("천 alone", QStringLiteral("천"), 1000);
        row("won after 만", QStringLiteral("1만5"), 10005);
        row("won after 천", QStringLiteral("5천3"), 5003);
        // Parts are added whatever their order: 5 x 10,000 + 3 x 100,000,000 = 300,050,000.
        row("units out of order", QStringLiteral("5만3억"), 300050000);
        row("commas anywhere", "1,2,3", 123);
        row("zero 만", QStringLiteral("0만"), 0);
        row("zero 천만", QStringLiteral("0천만"), 0);
        row("zero point zero 만", QStringLiteral("0.0만"), 0);
        row("half down to even", "2.5", 2);
        row("half up to even", "3.5", 4);
        row("half to zero", "0.5", 0);
        row("minus", QStringLiteral("-3만"), -30000);
        row("plus", QStringLiteral("+10만"), 100000);
        row("minus alone", "-", 0);
        row("plus alone", "+", 0);
        row("won alone", QStringLiteral("원"), none);
        row("empty", "", none);
        row("typographic minus", QStringLiteral("\u22123만"), none);
        row("unit 백", QStringLiteral("3백"), none);
        row("two points", "1.2.3", none);
        row("point alone", ".", none);
        row("sign at the end", "10-", none);
        row("two signs", "--5", none);
        row("tab", "3\t000", none);
        row("won sign", QStringLiteral("₩500"), none);
        row("unit 조", QStringLiteral("1조"), none);
        // Doubles just below 2^63 lie 1,024 apart, so this is 2^63 - 1,024. The next row's 2^63 -
        // 1 has no double of its own and rounds up to 2^63, one past the largest qint64.
        row("largest that fits a double below 2^63", "9223372036854774784", Q_INT64_C(9223372036854774784));
        row("2^63 - 1 reads as 2^63: too big", "9223372036854775807", none);
        row("twenty digits", "99999999999999999999", none);
        row("four hundred digits", QString(400, QLatin1Char('9')), none);
        // 10^11 x 10^8 = 10^19, above the limit of about 9.22 x 10^18, although the typed number
        // itself would fit.
        row("억 beyond 64 bits", QStringLiteral("100000000000억"), none);
        row("smallest beyond 64 bits", "-9223372036854775808", none);
    }
    void parseWon()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<qint64>, value);
        QCOMPARE(parse_won(typed), value);
    }

    void writers_data()
    {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("korean");
        QTest::addColumn<QString>("shortText");
        auto row = [](qint64 a, const QString &k, const QString &s) {
            QTest::newRow(qPrintable(QString::number(a))) << a << k << s;
        };
        row(0, QStringLiteral("0 원"), "0");
        row(7500, QStringLiteral("7,500 원"), "7,500");
        row(10000, QStringLiteral("1만 원"), QStringLiteral("1만"));
        // 1.5만 and 2.5만 both become 2만, since a half goes to the even neighbour.
        row(15000, QStringLiteral("1만 5,000 원"), QStringLiteral("2만"));
        row(25000, QStringLiteral("2만 5,000 원"), QStringLiteral("2만"));
        row(1125000, QStringLiteral("112만 5,000 원"), QStringLiteral("112만"));
        row(4560000, QStringLiteral("456만 원"), QStringLiteral("456만"));
        // The unit is chosen before rounding: 9,999.5만 rounds to 10,000만 and is not turned into
        // 1억.
        row(99995000, QStringLiteral("9,999만 5,000 원"), QStringLiteral("10,000만"));
        row(100000000, QStringLiteral("1억 원"), QStringLiteral("1억"));
        row(100000005, QStringLiteral("1억 5 원"), QStringLiteral("1억"));
        row(149999999, QStringLiteral("1억 4,999만 9,999 원"), QStringLiteral("1.5억"));
        row(250030000, QStringLiteral("2억 5,003만 원"), QStringLiteral("2.5억"));
        row(105000000, QStringLiteral("1억 500만 원"), QStringLiteral("1억"));  // an exact tie goes to the even tenth
        row(Q_INT64_C(1000000000000), QStringLiteral("10,000억 원"), QStringLiteral("10000억"));
        row(-7000, QStringLiteral("-7,000 원"), "-7,000");
        // The smallest qint64 has no positive counterpart in the type, so a plain negation to get
        // its magnitude would overflow.
        row(std::numeric_limits<qint64>::min(), QStringLiteral("-92,233,720,368억 5,477만 5,808 원"),
            QStringLiteral("-92233720368.5억"));
        row(std::numeric_limits<qint64>::max(), QStringLiteral("92,233,720,368억 5,477만 5,807 원"),
            QStringLiteral("92233720368.5억"));
    }
    void writers()
    {
        QFETCH(qint64, amount);
        QFETCH(QString, korean);
        QFETCH(QString, shortText);
        QCOMPARE(won_korean(amount), korean);
        QCOMPARE(won_short(amount), shortText);
    }

    void wonText_data()
    {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("spaced");
        QTest::addColumn<QString>("tight");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 원") << QStringLiteral("0원");
        QTest::newRow("below a thousand") << qint64(999) << QStringLiteral("999 원") << QStringLiteral("999원");
        QTest::newRow("millions") << qint64(1250000) << QStringLiteral("1,250,000 원") << QStringLiteral("1,250,000원");
        QTest::newRow("negative") << qint64(-30000) << QStringLiteral("-30,000 원") << QStringLiteral("-30,000원");
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min()
                                  << QStringLiteral("-9,223,372,036,854,775,808 원")
                                  << QStringLiteral("-9,223,372,036,854,775,808원");
    }
    void wonText()
    {
        QFETCH(qint64, amount);
        // QTEST fetches the expected value from the named column itself, so only the amount needs
        // a QFETCH.
        QTEST(won_text(amount), "spaced");
        QTEST(won_text(amount, WonGap::None), "tight");
    }

    void recentMonths()
    {
        // The list runs oldest first and ends with the given date's own month; six months back
        // from February cross into the previous year.
        QCOMPARE(recent_months(6, QDate(2026, 2, 14)),
                 QStringList({"2025-09", "2025-10", "2025-11", "2025-12", "2026-01", "2026-02"}));
        QCOMPARE(recent_months(1, QDate(2026, 1, 31)), QStringList({"2026-01"}));
        QCOMPARE(recent_months(13, QDate(2024, 12, 1)).first(), QStringLiteral("2023-12"));
        QVERIFY(recent_months(0, QDate(2024, 12, 1)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFinance)
#include "test_finance.moc"
