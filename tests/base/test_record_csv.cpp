// The records' CSV without a window: how one field is written, and the extra columns
// in the order first met.
#include <QtTest>
#include "base/core/record_extra.h"
#include "base/records/record_csv.h"

namespace {

// The cells of the one record's line after the header, as written.
QByteArray record_line(const QVariantMap &record)
{
    const QByteArray all = records::csv_bytes({record}, {});
    const qsizetype head = all.indexOf("\r\n");
    return all.mid(head + 2, all.size() - head - 4);
}

}  // namespace

class TestRecordCsv : public QObject {
    Q_OBJECT
private slots:
    void field_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("cell");
        QTest::newRow("plain") << "로고 시안" << QByteArray("로고 시안");
        QTest::newRow("comma") << "로고, 명함" << QByteArray("\"로고, 명함\"");
        QTest::newRow("quote") << "김\"철수\"" << QByteArray("\"김\"\"철수\"\"\"");
        QTest::newRow("line feed") << "A\nB" << QByteArray("\"A\nB\"");
        QTest::newRow("carriage return") << "A\rB" << QByteArray("\"A\rB\"");
        QTest::newRow("semicolon and tab stay bare") << "a;b\tc" << QByteArray("a;b\tc");
        QTest::newRow("empty") << "" << QByteArray("");
        QTest::newRow("only quotes") << "\"\"" << QByteArray("\"\"\"\"\"\"");
    }
    // The title is the third cell; the 14 after it are empty here.
    void field()
    {
        QFETCH(QString, title);
        QFETCH(QByteArray, cell);
        const QByteArray line = record_line({{"id", 5}, {"title", title}});
        QCOMPARE(line, "5,," + cell + QByteArray(14, ','));
    }

    void header()
    {
        const QList<QVariantMap> list{{{"id", 1}, {"extra", extra_to_variant({{"예산", "100"}, {"마감", "금"}})}},
                                      {{"id", 2}, {"extra", extra_to_variant({{"장소", "서울"}, {"예산", "5"}})}}};
        const QByteArray all = records::csv_bytes(list, {});
        QVERIFY(all.startsWith("\xEF\xBB\xBF"
                               "ID,분류,제목,상태,우선순위,작성자,태그,누가(WHO),"));
        QVERIFY(all.contains(",얼마나(HOW MUCH),예산,마감,장소,비고,작성일,수정일\r\n"));
        QVERIFY(all.contains("\r\n2,,,,,,,,,,,,,,5,,서울,,,\r\n"));
        QVERIFY(all.endsWith("\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestRecordCsv)
#include "test_record_csv.moc"
