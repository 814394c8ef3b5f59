// The printed form's HTML without a printer: what each row holds, escaped, in order,
// and what Qt's rich-text engine shows of it.
#include <QtTest>
#include <QTextDocument>
#include "base/core/clock.h"
#include "base/records/record_html.h"
#include "record_testutil.h"

namespace {

// The opening tag of a label cell, left without its closing bracket so that a test can go on with
// either the text or a height attribute.
const QString LABEL =
    QStringLiteral("<td bgcolor=\"#EEF1F6\" align=\"center\" width=\"15%\" style=\"font-weight:bold;\"");

// Builds the blank that stands in for the author's name; the form leaves 16 of these spaces to
// sign in.
QString nbsp(int n)
{
    QString s;
    for (int i = 0; i < n; ++i) s += "&nbsp;";
    return s;
}

}  // namespace

class TestRecordHtml : public QObject {
    Q_OBJECT

private slots:
    // Runs after every data row as well, so the fixed clock is set anew for each one.
    void cleanup() { clock_::set_now({}); }

    void recordHtml_data()
    {
        QTest::addColumn<QVariantMap>("record");
        // An empty map stands for a record without a category.
        QTest::addColumn<QVariantMap>("tpl");
        // present and absent are searched in the raw HTML, so their texts are written escaped.
        // plain is searched in what Qt shows, where the same text appears unescaped.
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QStringList>("plain");  // in the rendered document's text

        // Without an id the number reads 신규 and no 5W2H- prefix may appear. Empty fields still get
        // a cell, with a dash for the category and a fixed space elsewhere, and without a category
        // there is no coloured badge. The creation time is split into year, month and day, and its
        // 14:30 is dropped.
        QTest::newRow("new, no category")
            << QVariantMap{{"title", "제목"}, {"created_at", "2026-01-05 14:30"}} << QVariantMap()
            << QStringList{"문서번호 신규</td>",
                           "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr><td>&nbsp;</td><td "
                           "align=\"right\" style=\"color:#6B7280;\">",
                           "margin-bottom:2px;\">5W2H 기록서</p>",
                           "<p align=\"center\" style=\"color:#6B7280; margin-top:0;\">&nbsp;</p>",
                           LABEL + ">분 류</td><td>-</td>",
                           LABEL + ">제 목</td><td colspan=\"5\"><b>제목</b></td>",
                           LABEL
                               + " height=\"38\">누가<br><span style=\"font-size:8.5pt; color:#6B7280; "
                                 "font-weight:normal;\">WHO</span></td><td colspan=\"5\">&nbsp;</td>",
                           LABEL + " height=\"56\">비고 /<br>특약사항</td><td colspan=\"5\">&nbsp;</td>",
                           "2026 년 &nbsp; 01 월 &nbsp; 05 일",
                           "작성자 : &nbsp;" + nbsp(16) + " &nbsp; (인)</p>"}
            << QStringList{"세 부 항 목", "background-color", "5W2H-"}
            << QStringList{"문서번호 신규", "5W2H 기록서", "육하원칙 · 5W2H",
                           "위 내용을 5W2H(육하원칙) 기준에 따라 작성하고 기록으로 보관함."};

        // The id is filled up with zeros to five digits, so 42 becomes 00042. The category name
        // appears in the badge, the heading and the form row, and has to be escaped in all three.
        QTest::newRow("stored, with category")
            << QVariantMap{{"id", 42}, {"author", "홍길동"}} << design_tpl()
            << QStringList{"문서번호 5W2H-00042</td>",
                           "<span style=\"background-color:#2F6FED; color:white; font-weight:bold;\">&nbsp; 디자인 "
                           "&amp; 인쇄 &nbsp;</span>",
                           "margin-bottom:2px;\">디자인 &amp; 인쇄 5W2H 기록서</p>",
                           "margin-top:0;\">시안 &lt;2종&gt;</p>",
                           LABEL + ">분 류</td><td>디자인 &amp; 인쇄</td>",
                           "작성자 : &nbsp;홍길동 &nbsp; (인)</p>"}
            << QStringList{"신규"} << QStringList{"디자인 & 인쇄 5W2H 기록서", "시안 <2종>", "5W2H-00042"};

        // Five digits are a minimum width, so a longer id is written in full.
        QTest::newRow("id with more digits")
            << QVariantMap{{"id", 1234567}} << QVariantMap() << QStringList{"문서번호 5W2H-1234567</td>"}
            << QStringList{} << QStringList{};

        // A category without a colour still gets a badge, in the default #4A5568.
        QTest::newRow("category without colour")
            << QVariantMap{} << QVariantMap{{"id", 2}, {"name", "미팅"}, {"color", QVariant()}}
            << QStringList{"<span style=\"background-color:#4A5568; color:white;"} << QStringList{} << QStringList{};

        // The colour is written into a style attribute, where a quote would end the attribute and
        // let the rest become markup. A value of the wrong form is therefore replaced as a whole,
        // so not even its leading "red" remains.
        QTest::newRow("colour that is not #rrggbb")
            << QVariantMap{} << QVariantMap{{"id", 2}, {"name", "x"}, {"color", "red\"><img src=\"a.png"}}
            << QStringList{"<span style=\"background-color:#4A5568; color:white;"} << QStringList{"<img", "red"}
            << QStringList{};
        // Three-digit colours are turned down too; the form asked for is a hash sign and six
        // digits.
        QTest::newRow("short colour") << QVariantMap{} << QVariantMap{{"id", 2}, {"name", "x"}, {"color", "#abc"}}
                                      << QStringList{"<span style=\"background-color:#4A5568; color:white;"}
                                      << QStringList{"#abc"} << QStringList{};

        // Covers the five characters that HTML reserves, the single quote included. Line breaks
        // have to become br tags after the escaping, since the other way round the tags themselves
        // would be escaped and printed as text.
        QTest::newRow("user text escaped, line breaks kept")
            << QVariantMap{{"title", "A & B <C> \"D\" 'E'"}, {"what", "줄1\n줄2"}, {"notes", "비고1\n비고2"},
                           {"author", "<b>김</b>"},          {"tags", "t&t"},      {"status", "<i>"}}
            << QVariantMap()
            << QStringList{"<b>A &amp; B &lt;C&gt; &quot;D&quot; &#x27;E&#x27;</b>",
                           "<td colspan=\"5\">줄1<br>줄2</td>",
                           "<td colspan=\"5\">비고1<br>비고2</td>",
                           "작성자 : &nbsp;&lt;b&gt;김&lt;/b&gt; &nbsp; (인)",
                           "<td colspan=\"3\">t&amp;t</td>",
                           "<td>&lt;i&gt;</td>"}
            << QStringList{"<C>", "<b>김"}
            << QStringList{"A & B <C> \"D\" 'E'", "줄1\n줄2", "비고1\n비고2", "<b>김</b>"};

        // The table has six columns and extra fields go two to a row, each with a label and a
        // value two columns wide. The odd one at the end has its row to itself, so its value spans
        // five. A field without a value keeps its cell.
        QTest::newRow("three extra fields")
            << full_record() << design_tpl()
            << QStringList{"<tr><td colspan=\"6\" bgcolor=\"#DCE3EE\" align=\"center\" style=\"font-weight:bold; "
                           "letter-spacing:2px;\">세 부 항 목</td></tr>",
                           "<tr>" + LABEL + ">예산</td><td colspan=\"2\">300만</td>" + LABEL
                               + ">마감</td><td colspan=\"2\">&nbsp;</td></tr>",
                           "<tr>" + LABEL + ">장소</td><td colspan=\"5\">서울 사무실</td></tr>",
                           "2026 년 &nbsp; 03 월 &nbsp; 07 일"}
            << QStringList{"빈칸"} << QStringList{"세 부 항 목", "서울 사무실"};

        // The extra fields may also come as a plain map from name to value, and they are printed
        // without a category as well.
        QTest::newRow("extra without category, as a name map")
            << QVariantMap{{"extra", QVariantMap{{"고객", "ㄱ사"}}}} << QVariantMap()
            << QStringList{"<tr>" + LABEL + ">고객</td><td colspan=\"5\">ㄱ사</td></tr>"} << QStringList{}
            << QStringList{};

        // An author of nothing but spaces is treated like a missing one, so the line stays open
        // for a signature.
        QTest::newRow("blank author") << QVariantMap{{"author", "   "}} << QVariantMap()
                                      << QStringList{"작성자 : &nbsp;" + nbsp(16) + " &nbsp; (인)"} << QStringList{}
                                      << QStringList{};

        // An empty creation date falls back to today, which recordHtml fixes at 2025-12-31.
        QTest::newRow("date from the clock") << QVariantMap{{"created_at", ""}} << QVariantMap()
                                             << QStringList{"<p align=\"center\" style=\"font-size:11pt; "
                                                            "margin-top:12px;\">2025 년 &nbsp; 12 월 &nbsp; 31 일</p>"}
                                             << QStringList{} << QStringList{};

        // Text that is no date is printed as it stands, escaped, and not replaced by today's date.
        QTest::newRow("created not a date")
            << QVariantMap{{"created_at", "어제 <밤>"}} << QVariantMap()
            << QStringList{"margin-top:12px;\">어제 &lt;밤&gt;</p>"} << QStringList{} << QStringList{"어제 <밤>"};
    }
    void recordHtml()
    {
        QFETCH(QVariantMap, record);
        QFETCH(QVariantMap, tpl);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QFETCH(QStringList, plain);
        // Has to come before the HTML is built, because records without a creation date take
        // theirs from the clock.
        clock_::set_now([] { return QDateTime(QDate(2025, 12, 31), QTime(23, 59)); });
        const QString html = records::record_html(record, tpl);
        // The search is literal, down to spaces and attribute order, so a failure prints the whole
        // HTML to compare with.
        for (const QString &p : present)
            if (!html.contains(p)) QFAIL(qPrintable("missing: " + p + "\n---\n" + html));
        for (const QString &a : absent)
            if (html.contains(a)) QFAIL(qPrintable("unexpected: " + a));
        QTextDocument doc;
        doc.setHtml(html);
        // toPlainText turns fixed spaces into ordinary ones and br tags into line feeds, which is
        // why the plain texts are written with those.
        const QString text = doc.toPlainText();
        for (const QString &p : plain) {
            if (!text.contains(p)) QFAIL(qPrintable("not shown: " + p + "\n---\n" + text));
        }
    }

    // The five header and form rows in order, and the 5W2H rows in field order.
    void recordHtmlOrder()
    {
        const QString html = records::record_html(full_record(), design_tpl());
        // The brackets tie a marker to a cell's text, so the same word elsewhere does not match.
        // "HOW<" in particular cannot match the HOW MUCH row.
        const QStringList order = {"문서번호",    "5W2H 기록서", "시안",        ">제 목<",  ">분 류<",
                                   ">진행 상태<", ">우선순위<",  ">작 성 자<",  ">태 그<",  "육하원칙 · 5W2H",
                                   "WHO",         "WHAT",        "WHEN",        "WHERE",    "WHY",
                                   "HOW<",        "HOW MUCH",    "세 부 항 목", "특약사항", "기록으로 보관함",
                                   "03 월",       "(인)"};
        int at = 0;
        for (const QString &s : order) {
            // Searches on from the previous match, so a marker that occurs just before it counts
            // as out of order.
            const int i = html.indexOf(s, at);
            if (i < 0) QFAIL(qPrintable("out of order: " + s));
            at = i;
        }
        QVERIFY(html.contains("<body style=\"font-family:'Malgun Gothic'; font-size:9.5pt; color:#1F2937;\">"));
        QVERIFY(html.contains("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"7\" "
                              "style=\"border-collapse:collapse; border-color:#6B7280; margin-top:10px;\">"));
    }

};

// QTextDocument lays out text with fonts, which needs a GUI application, so the guiless main would
// not do here.
QTEST_MAIN(TestRecordHtml)
#include "test_record_html.moc"
