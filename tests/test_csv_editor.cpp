// The CSV and TSV tab as a user meets it: files keep their delimiter, encoding,
// line ends and quoting; the grid's Delete, Ctrl+Z and row and column buttons;
// the text view; files too large for the grid.
#include <QtTest>
#include <QApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextBlock>
#include "base/documents/csv_format.h"
#include "base/documents/text_io.h"
#include "ui/documents/csv_tab.h"
#include "ui/documents/doc_tab.h"
#include "base/core/errors.h"
#include "base/core/finance.h"
#include "ui/theme/theme.h"
#include "ui/workspace/editor_pane.h"
#include "doc_testutil.h"
#include <memory>

namespace {

QString cell(const CsvTab &t, int r, int c)
{
    const QTableWidgetItem *it = t.table->item(r, c);
    return it ? it->text() : QString();
}

void set_cell(CsvTab &t, int r, int c, const QString &text)
{
    QTableWidgetItem *it = t.table->item(r, c);
    if (!it) {
        it = new QTableWidgetItem;
        t.table->setItem(r, c, it);
    }
    it->setText(text);
}

void select(CsvTab &t, const QList<std::pair<int, int>> &cells)
{
    t.table->clearSelection();
    for (const auto &[r, c] : cells)
        t.table->selectionModel()->select(t.table->model()->index(r, c), QItemSelectionModel::Select);
}

QString fixture(const QString &name) { return QStringLiteral(QUENLAY_FIXTURES "/csv/") + name; }

// A grid as a readable line for failure messages.
QByteArray shown(const csv::Rows &rows)
{
    QStringList out;
    for (const QStringList &r : rows) {
        QStringList cells;
        for (QString c : r)
            cells << c.replace(u'\n', QStringLiteral("\\n"))
                         .replace(u'\r', QStringLiteral("\\r"))
                         .replace(u'\t', QStringLiteral("\\t"));
        out << u'[' + cells.join(QStringLiteral("][")) + u']';
    }
    return out.join(u' ').toUtf8();
}

QByteArray cp949(const QString &s)
{
    QStringEncoder enc("windows-949");
    return enc(s);
}

QByteArray utf16(const QString &s, bool big)
{
    QStringEncoder enc(big ? QStringConverter::Utf16BE : QStringConverter::Utf16LE);
    return QByteArray(big ? "\xFE\xFF" : "\xFF\xFE", 2) + enc(s);
}

// LibreOffice's reading of a tab-separated UTF-16 file, as rows; empty without
// LibreOffice.
std::optional<csv::Rows> lo_read_utf16(const QString &path, const QString &work)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) return std::nullopt;
    const QString out = work + QStringLiteral("/lo-out");
    QDir().mkpath(out);
    QProcess lo;
    lo.start(soffice, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work + "/lo-profile").toString(),
                       "--headless", "--infilter=CSV:9,34,65535,1", "--convert-to",
                       "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", out, path});
    if (!lo.waitForFinished(240000) || lo.exitCode() != 0) return std::nullopt;
    QFile f(out + u'/' + QFileInfo(path).fileName());
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QString text = QString::fromUtf8(f.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return csv::parse(text, u',');
}

// Python's csv module's reading of a file, as rows; with `skip`, the first line
// is left out (a "sep=" line). Empty without Python.
std::optional<csv::Rows> python_csv_read(const QString &path, QChar delim, bool skip = false)
{
    QString py = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo(py).isExecutable()) py = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (py.isEmpty()) return std::nullopt;
    QProcess p;
    p.start(py, {"-c",
                 "import csv, json, sys\n"
                 "f = open(sys.argv[1], newline='', encoding='utf-8-sig')\n"
                 "if sys.argv[3] == '1': f.readline()\n"
                 "print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2]))))\n",
                 path, QString(delim), skip ? "1" : "0"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return std::nullopt;
    csv::Rows rows;
    for (const QJsonValue &r : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        QStringList row;
        for (const QJsonValue &c : r.toArray()) row << c.toString();
        rows << row;
    }
    return rows;
}

// Applies "row:column:text" edits, "+row:N" (an empty row below row N) and
// "-row:N" (row N deleted) to the grid.
void apply_edits(CsvTab &tab, const QStringList &edits)
{
    for (const QString &e : edits) {
        const QStringList part = e.split(u':');
        if (part[0] == u"+row" || part[0] == u"-row") {
            select(tab, {{part[1].toInt(), 0}});
            part[0] == u"+row" ? tab._add_row() : tab._del_rows();
            continue;
        }
        set_cell(tab, part[0].toInt(), part[1].toInt(), part.mid(2).join(u':'));
    }
}

}  // namespace

class TestCsvEditor : public QObject {
    Q_OBJECT

    DocFolder m_docs;
    QString file(const QString &name, const QByteArray &bytes) { return m_docs.file(name, bytes); }

private slots:
    void initTestCase() { theme::apply(*qApp, "light"); }
    void init() { m_docs.start(); }
    void cleanup() { m_docs.stop(); }

    void columnLetters_data()
    {
        QTest::addColumn<int>("i");
        QTest::addColumn<QString>("name");
        QTest::newRow("first") << 0 << "A";
        QTest::newRow("Z") << 25 << "Z";
        QTest::newRow("AA") << 26 << "AA";
        QTest::newRow("AB") << 27 << "AB";
        QTest::newRow("ZZ") << 701 << "ZZ";
        QTest::newRow("AAA") << 702 << "AAA";
    }
    void columnLetters()
    {
        QFETCH(int, i);
        QFETCH(QString, name);
        QCOMPARE(doc_tabs::_col_name(i), name);
    }

    // The document tabs' tool row keeps whole buttons in a narrow pane: it scrolls
    // sideways, and its scroll bar takes room only while the row is too wide.
    void toolRowScrollsWhenTooWide()
    {
        QWidget host;
        auto *lay = new QVBoxLayout(&host);
        const doc_tabs::Bar bar = doc_tabs::_bar(&host);
        lay->addWidget(bar.frame);
        lay->addStretch(1);
        QList<QPushButton *> buttons;
        for (int i = 0; i < 8; ++i) {
            buttons << new QPushButton(QStringLiteral("단추 %1번").arg(i));
            bar.row->addWidget(buttons.last());
        }
        auto *scroll = qobject_cast<QScrollArea *>(bar.frame);
        QVERIFY(scroll);
        const int rowHeight = scroll->widget()->sizeHint().height();
        const int barHeight = scroll->horizontalScrollBar()->sizeHint().height();

        host.resize(200, 300);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_COMPARE(bar.frame->height(), rowHeight + barHeight);
        for (QPushButton *b : buttons) QVERIFY(b->width() >= b->minimumSizeHint().width());

        host.resize(scroll->widget()->minimumSizeHint().width() + 40, 300);
        QTRY_COMPARE(bar.frame->height(), rowHeight);

        // A button added later widens the row past the pane again.
        for (int i = 0; i < 8; ++i) bar.row->addWidget(new QPushButton(QStringLiteral("더 넓은 단추 %1").arg(i)));
        QTRY_COMPARE(bar.frame->height(), scroll->widget()->sizeHint().height() + barHeight);
    }

    // Every dialect opens with the right label, and an unchanged grid saves the
    // very bytes it was read from.
    void dialectsRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("first");
        QTest::newRow("comma, LF") << "a.csv" << QByteArray("name,qty\napple,3\n") << "2행 · 구분자 쉼표 · utf-8"
                                   << "name";
        QTest::newRow("semicolon, CRLF") << "s.csv" << QByteArray("a;b;c\r\n1,5;2;3\r\n")
                                         << "2행 · 구분자 세미콜론 · utf-8"
                                         << "a";
        QTest::newRow("tsv whatever its content")
            << "t.TSV" << QByteArray("a,b\tc\nd,e\tf\n") << "2행 · 구분자 탭 · utf-8"
            << "a,b";
        QTest::newRow("signature kept") << "bom.csv" << QByteArray("\xEF\xBB\xBFid,이름\n1,김\n")
                                        << "2행 · 구분자 쉼표 · utf-8-sig"
                                        << "id";
        QTest::newRow("cp949 kept") << "k.csv" << cp949(QStringLiteral("이름,금액\n홍길동,1000\n"))
                                    << "2행 · 구분자 쉼표 · cp949"
                                    << "이름";
        QTest::newRow("vertical bar") << "p.csv" << QByteArray("a|b\n1|2\n3|4\n") << "3행 · 구분자 세로줄 · utf-8"
                                      << "a";
        // A note line under the table ("합계") leaves the guess where it is, with
        // or without a line break after it.
        QTest::newRow("semicolons, note line, line break")
            << "n.csv" << QByteArray("품목;금액\n사과;3\n합계\n") << "3행 · 구분자 세미콜론 · utf-8"
            << "품목";
        QTest::newRow("semicolons, note line, no line break")
            << "n2.csv" << QByteArray("품목;금액\n사과;3\n합계") << "3행 · 구분자 세미콜론 · utf-8"
            << "품목";
        QTest::newRow("semicolons, one row and a note")
            << "n3.csv" << QByteArray("a;b\nc\n") << "2행 · 구분자 세미콜론 · utf-8"
            << "a";
        QTest::newRow("one column, no guess") << "one.csv" << QByteArray("alpha\nbeta\n") << "2행 · 구분자 쉼표 · utf-8"
                                              << "alpha";
        QTest::newRow("quotes, breaks, doubled quotes")
            << "q.csv" << QByteArray("\"a,b\",\"say \"\"hi\"\"\"\r\n\"two\nlines\",x\r\n")
            << "2행 · 구분자 쉼표 · utf-8"
            << "a,b";
        QTest::newRow("empty row in one column") << "e.csv" << QByteArray("a\n\"\"\nb\n") << "3행 · 구분자 쉼표 · utf-8"
                                                 << "a";
        QTest::newRow("bar with a stray quote")
            << "sq.csv" << QByteArray("a|b|c,\"d,e\n") << "1행 · 구분자 세로줄 · utf-8"
            << "a";
        QTest::newRow("not minimally quoted")
            << "mq.csv" << QByteArray("\"a\",b\r\n\"1\",\"\"\r\n") << "2행 · 구분자 쉼표 · utf-8"
            << "a";
    }
    void dialectsRoundTrip()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, label);
        QFETCH(QString, first);
        const QString p = file(name, bytes);
        CsvTab tab(p);
        QCOMPARE(tab.info->text(), label);
        QCOMPARE(cell(tab, 0, 0), first);
        QVERIFY(!tab.dirty());
        QCOMPARE(tab.title(), QFileInfo(p).fileName());
        QCOMPARE(tab.stack->currentIndex(), 0);
        QVERIFY(tab.table->item(0, 0)->font().bold());
        tab.save(p);
        QCOMPARE(read_all(p), bytes);
    }

    void quotedFieldsParse()
    {
        const csv::Rows rows =
            csv::parse(QStringLiteral("\"a,b\",\"say \"\"hi\"\"\"\n\"two\nlines\",x\n\nlast,"), u',');
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0], QStringList({"a,b", "say \"hi\""}));
        QCOMPARE(rows[1], QStringList({"two\nlines", "x"}));
        QCOMPARE(rows[2], QStringList());
        QCOMPARE(rows[3], QStringList({"last", ""}));
        // An unterminated quote keeps the rest of the text.
        QCOMPARE(csv::parse(QStringLiteral("\"open,x\ny"), u','), csv::Rows({{"open,x\ny"}}));
        QCOMPARE(csv::sniff(QStringLiteral("just words here\nand more\n")), std::nullopt);
        QCOMPARE(csv::sniff(QStringLiteral("a;b;c\n1,5;2;3\n4;5;6\n")), std::optional<QChar>(u';'));
    }

    // UTF-16 without a byte-order mark (written so by some spreadsheet tools) is
    // refused with the reason, not shown as text with NULs labelled UTF-8.
    void utf16WithoutMarkRefused_data()
    {
        QTest::addColumn<bool>("big");
        QTest::newRow("little-endian") << false;
        QTest::newRow("big-endian") << true;
    }
    void utf16WithoutMarkRefused()
    {
        QFETCH(bool, big);
        const QString text = QStringLiteral("이름,금액\r\n홍길동,1200\r\n");
        QByteArray bytes;
        for (QChar c : text) {
            const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
            bytes.append(big ? hi : lo).append(big ? lo : hi);
        }
        const QString p = file("u16.csv", bytes);
        try {
            CsvTab tab(p);
            QFAIL("opened");
        } catch (const FileError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("BOM) 없는 UTF-16")), qPrintable(e.message()));
        }
        QCOMPARE(read_all(p), bytes);
    }

    void emojiInCp949()
    {
        const QByteArray bytes = cp949(QStringLiteral("이름,값\n가,1\n"));
        const QString p = file("k.csv", bytes);
        CsvTab tab(p);
        set_cell(tab, 1, 1, QStringLiteral("😀"));
        QVERIFY(tab.dirty());
        QCOMPARE(tab.title(), QStringLiteral("● k.csv"));
        try {
            tab.save(p);
            QFAIL("saved an emoji in cp949");
        } catch (const FileError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("현재 인코딩(cp949)으로 저장할 수 없는 글자")),
                     qPrintable(e.message()));
        }
        QCOMPARE(read_all(p), bytes);
        QVERIFY(tab.dirty());
        QCOMPARE(tab.encoding, QStringLiteral("cp949"));

        const QString other = m_docs.data->file("u.csv");
        tab.save(other);
        QCOMPARE(read_all(other), QStringLiteral("이름,값\n가,😀\n").toUtf8());
        QCOMPARE(tab.path(), other);
        QCOMPARE(tab.encoding, QStringLiteral("utf-8"));
        set_cell(tab, 0, 0, QStringLiteral("성명"));
        tab.save(other);
        QCOMPARE(read_all(other), QStringLiteral("성명,값\n가,😀\n").toUtf8());
    }

    // Rows ended by a lone CR (old Macintosh exports) read as rows, and an edit
    // keeps the CR line ends: Python's csv reads the saved file as the grid.
    void crLineEndsAreRows()
    {
        const QString p = file("mac.csv", read_all(fixture("mac_cr.csv")));
        CsvTab tab(p);
        QCOMPARE(tab.info->text(), QStringLiteral("3행 · 구분자 쉼표 · utf-8"));
        QCOMPARE(tab.newline, QStringLiteral("\r"));
        QCOMPARE(shown(tab._rows_from_table()),
                 shown({{"품목", "수량", "메모"}, {"사과", "3", "a, b"}, {"배", "5", ""}}));
        set_cell(tab, 2, 1, QStringLiteral("6"));
        tab.save(p);
        const QByteArray written = read_all(p);
        QVERIFY2(!written.contains('\n'), written.constData());
        QCOMPARE(written, QStringLiteral("품목,수량,메모\r사과,3,\"a, b\"\r배,6,\r").toUtf8());
        const std::optional<csv::Rows> py = python_csv_read(p, u',');
        if (!py) QSKIP("python3 is not installed");
        QCOMPARE(shown(*py), shown(tab._rows_from_table()));
        // A cell's own line break stays inside the cell.
        QCOMPARE(csv::parse(QStringLiteral("\"a\rb\",c\rd,e\r"), u','), csv::Rows({{"a\rb", "c"}, {"d", "e"}}));
    }

    // A save after an edit writes every row the user did not change with the
    // text it was read from: its width, its quoting and its line end.
    void untouchedRowsKeepTheirText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("short rows and needless quotes")
            << QByteArray("a,b,c\n1\n\"q\",2\n") << QStringList{"0:0:A"} << QByteArray("A,b,c\n1\n\"q\",2\n");
        QTest::newRow("no final line end") << QByteArray("a,b\nc,d") << QStringList{"0:0:x"} << QByteArray("x,b\nc,d");
        QTest::newRow("no final line end, last row edited")
            << QByteArray("a,b\nc,d") << QStringList{"1:1:e"} << QByteArray("a,b\nc,e");
        QTest::newRow("mixed line ends") << QByteArray("a,b\r\nc,d\ne,f\r\n") << QStringList{"2:0:g"}
                                         << QByteArray("a,b\r\nc,d\ng,f\r\n");
        QTest::newRow("trailing blank line") << QByteArray("a,b\n\n") << QStringList{"0:0:z"} << QByteArray("z,b\n\n");
        QTest::newRow("row inserted") << QByteArray("a,b\n\"x\",y\n") << QStringList{"+row:0", "1:0:n"}
                                      << QByteArray("a,b\nn,\n\"x\",y\n");
        QTest::newRow("row deleted") << QByteArray("\"a\",b\nc\n\"e\",f\n") << QStringList{"-row:1"}
                                     << QByteArray("\"a\",b\n\"e\",f\n");
        QTest::newRow("quoted line break in a cell")
            << QByteArray("\"two\r\nlines\",x\r\nk,v\r\n") << QStringList{"1:1:w"}
            << QByteArray("\"two\r\nlines\",x\r\nk,w\r\n");
    }
    void untouchedRowsKeepTheirText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, edits);
        QFETCH(QByteArray, written);
        const QString p = file("u.csv", bytes);
        CsvTab tab(p);
        apply_edits(tab, edits);
        QVERIFY(tab.dirty());
        tab.save(p);
        QCOMPARE(read_all(p), written);
        CsvTab again(p);
        QCOMPARE(shown(again._rows_from_table()), shown(tab._rows_from_table()));
    }

    // A first line "sep=;" names the delimiter: it is no row of the grid, stays as
    // it was on every save, and Python's csv reads the rest as the grid.
    void sepLineNamesTheDelimiter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QByteArray>("sepLine");
        QTest::newRow("rows of unequal width") << "sep_ragged.csv"
                                               << "3행 · 구분자 세미콜론 · utf-8"
                                               << "이름" << QByteArray("sep=;\r\n");
        QTest::newRow("rows of equal width") << "sep_even.csv"
                                             << "3행 · 구분자 세미콜론 · utf-8"
                                             << "a" << QByteArray("sep=;\n");
    }
    void sepLineNamesTheDelimiter()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(QString, first);
        QFETCH(QByteArray, sepLine);
        const QByteArray bytes = read_all(fixture(name));
        const QString p = file(name, bytes);
        CsvTab tab(p);
        QCOMPARE(tab.info->text(), label);
        QCOMPARE(tab.delim, QChar(u';'));
        QCOMPARE(cell(tab, 0, 0), first);
        QCOMPARE(tab.table->rowCount(), 3);
        tab.save(p);
        QCOMPARE(read_all(p), bytes);

        // The text view shows the line, and back in the grid it is no row again.
        const csv::Rows grid = tab._rows_from_table();
        tab.btn_text->setChecked(true);
        QVERIFY(tab.raw->toPlainText().startsWith(QStringLiteral("sep=;\n")));
        tab.btn_text->setChecked(false);
        QCOMPARE(shown(tab._rows_from_table()), shown(grid));

        set_cell(tab, 1, 0, QStringLiteral("새;값"));
        tab.save(p);
        const QByteArray written = read_all(p);
        QVERIFY2(written.startsWith(sepLine), written.constData());
        const std::optional<csv::Rows> py = python_csv_read(p, u';', true);
        if (!py) QSKIP("python3 is not installed");
        csv::Rows want = csv::parse(QString::fromUtf8(bytes.mid(sepLine.size())), u';');
        want[1][0] = QStringLiteral("새;값");
        // The edited row comes out as wide as the widest; the others as they were.
        csv::Rows got = *py;
        for (csv::Rows *rows : {&got, &want})
            for (QStringList &r : *rows)
                while (!r.isEmpty() && r.last().isEmpty()) r.removeLast();
        QCOMPARE(shown(got), shown(want));
    }

    void gridIsTrimmedAndPadded()
    {
        const QString p = file("g.csv", "a,b,c\n1\n");
        CsvTab tab(p);
        QCOMPARE(tab.table->columnCount(), 3);
        // Unedited, the file is written as it was read.
        tab.save(p);
        QCOMPARE(read_all(p), QByteArray("a,b,c\n1\n"));
        // Edited, the row the user did not touch keeps its own width.
        set_cell(tab, 0, 0, QStringLiteral("A"));
        tab.save(p);
        QCOMPARE(read_all(p), QByteArray("A,b,c\n1\n"));
        // A row the user changed comes out as wide as the widest.
        set_cell(tab, 1, 1, QStringLiteral("2"));
        tab.save(p);
        QCOMPARE(read_all(p), QByteArray("A,b,c\n1,2,\n"));
        set_cell(tab, 1, 1, QString());
        // Three trailing empty rows and two empty columns are not written; an
        // empty row between filled ones is.
        tab.table->setRowCount(6);
        tab.table->setColumnCount(5);
        set_cell(tab, 0, 1, QString());
        set_cell(tab, 0, 2, QString());
        set_cell(tab, 3, 0, QStringLiteral("z"));
        tab.save(p);
        QCOMPARE(read_all(p), QByteArray("A\n1\n\"\"\nz\n"));
    }

    void largeFileStaysText()
    {
        QByteArray big;
        big.reserve((CsvTab::CELL_LIMIT + 1) * 2);
        for (qsizetype i = 0; i <= CsvTab::CELL_LIMIT; ++i) big += "x\n";
        const QString p = file("big.csv", big);
        CsvTab tab(p);
        QVERIFY(tab.info->text().endsWith(QStringLiteral("  (크기가 커서 텍스트로만 표시)")));
        QVERIFY(tab.info->text().startsWith(QStringLiteral("400,001행")));
        QCOMPARE(tab.stack->currentIndex(), 1);
        QVERIFY(tab.btn_text->isChecked());
        QVERIFY(!tab.btn_text->isEnabled());
        for (QPushButton *b : tab.struct_btns) QVERIFY(!b->isEnabled());
        QCOMPARE(tab.table->rowCount(), 1);
        QVERIFY(!tab.dirty());
        tab.raw->moveCursor(QTextCursor::End);
        tab.raw->insertPlainText(QStringLiteral("y"));
        QVERIFY(tab.dirty());
        tab.save(p);
        QCOMPARE(read_all(p), big + "y");
    }

    void delimiterFollowsSaveAs_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("csv saved as tsv") << "a.csv"
                                          << "b.tsv" << QByteArray("x\ty\n1\t2\n");
        QTest::newRow("tsv saved as csv keeps the tab") << "a.tsv"
                                                        << "b.csv" << QByteArray("x\ty\n1\t2\n");
    }
    void delimiterFollowsSaveAs()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QByteArray, written);
        const QString p = file(from, from.endsWith(".tsv") ? "x\ty\n1\t2\n" : "x,y\n1,2\n");
        CsvTab tab(p);
        const QChar before = tab.delim;
        // A failed save under a new name changes nothing.
        try {
            tab.save(m_docs.data->file("missing/" + to));
            QFAIL("saved into a missing folder");
        } catch (const FileError &) {}
        QCOMPARE(tab.delim, before);
        QCOMPARE(tab.path(), p);
        const QString target = m_docs.data->file(to);
        tab.save(target);
        QCOMPARE(read_all(target), written);
        set_cell(tab, 1, 1, QStringLiteral("3"));
        tab.save(target);
        QCOMPARE(read_all(target), QByteArray(written).replace("2\n", "3\n"));
    }

    void deleteAndUndoCells()
    {
        const QString p = file("d.csv", "a,b,c\n1,,3\n");
        CsvTab tab(p);
        select(tab, {{1, 0}, {1, 1}, {1, 2}});
        tab._clear_cells();
        QCOMPARE(tab.undo_stack().size(), 1);
        QCOMPARE(tab.undo_stack().last().kind, QStringLiteral("cells"));
        QCOMPARE(tab.undo_stack().last().cells.size(), 2);
        QCOMPARE(cell(tab, 1, 0), QString());
        QVERIFY(tab.dirty());
        tab.save(p);
        QVERIFY(!tab.dirty());
        tab._undo();
        QCOMPARE(cell(tab, 1, 0), QStringLiteral("1"));
        QCOMPARE(cell(tab, 1, 2), QStringLiteral("3"));
        QVERIFY(tab.dirty());
        QVERIFY(tab.undo_stack().isEmpty());
        tab._undo();  // nothing left: nothing happens
        select(tab, {{1, 1}});
        tab._clear_cells();  // only an empty cell: no step
        QVERIFY(tab.undo_stack().isEmpty());
    }

    void deleteRowsAndColumnsUndo()
    {
        const QString p = file("r.csv", "h1,h2\na,b\nc,d\n");
        CsvTab tab(p);
        select(tab, {{0, 0}, {1, 1}});
        tab._del_rows();
        QCOMPARE(tab.table->rowCount(), 1);
        QCOMPARE(cell(tab, 0, 0), QStringLiteral("c"));
        tab._undo();
        QCOMPARE(tab.table->rowCount(), 3);
        QCOMPARE(cell(tab, 0, 0), QStringLiteral("h1"));
        QVERIFY(tab.table->item(0, 1)->font().bold());
        QVERIFY(!tab.table->item(1, 1)->font().bold());

        select(tab, {{2, 0}});
        tab._del_cols();
        QCOMPARE(tab.table->columnCount(), 1);
        QCOMPARE(tab.table->horizontalHeaderItem(0)->text(), QStringLiteral("A"));
        QCOMPARE(cell(tab, 0, 0), QStringLiteral("h2"));
        tab._undo();
        QCOMPARE(tab.table->columnCount(), 2);
        QCOMPARE(cell(tab, 2, 0), QStringLiteral("c"));

        // Insertions go below or right of the selection and are no undo steps.
        select(tab, {{0, 0}});
        tab._add_row();
        tab._add_col();
        QCOMPARE(tab.table->rowCount(), 4);
        QCOMPARE(cell(tab, 2, 0), QStringLiteral("a"));
        QCOMPARE(tab.table->columnCount(), 3);
        QCOMPARE(tab.table->horizontalHeaderItem(2)->text(), QStringLiteral("C"));
        QCOMPARE(cell(tab, 0, 2), QStringLiteral("h2"));
        QVERIFY(tab.undo_stack().isEmpty());
        tab.table->clearSelection();
        tab._del_rows();  // no selection: nothing
        QCOMPARE(tab.table->rowCount(), 4);
    }

    void undoKeepsThirtySteps()
    {
        QByteArray text;
        for (int i = 0; i < 40; ++i) text += QByteArray::number(i) + "\n";
        const QString p = file("n.csv", text);
        CsvTab tab(p);
        for (int i = 0; i < 31; ++i) {
            select(tab, {{i, 0}});
            tab._clear_cells();
        }
        QCOMPARE(tab.undo_stack().size(), FileTab::UNDO_LIMIT);
        for (int i = 0; i < 40; ++i) tab._undo();
        QCOMPARE(cell(tab, 0, 0), QString());  // the oldest deletion is gone for good
        QCOMPARE(cell(tab, 1, 0), QStringLiteral("1"));
        QCOMPARE(cell(tab, 30, 0), QStringLiteral("30"));
    }

    void textViewRoundTrip()
    {
        const QString p = file("v.csv", "a;b\r\n1;2\r\n;\r\n");
        CsvTab tab(p);
        tab.btn_text->setChecked(true);
        QCOMPARE(tab.stack->currentIndex(), 1);
        QCOMPARE(tab.raw->toPlainText(), QStringLiteral("a;b\n1;2\n"));
        for (QPushButton *b : tab.struct_btns) QVERIFY(!b->isEnabled());
        tab.btn_text->setChecked(false);
        QCOMPARE(tab.stack->currentIndex(), 0);
        QVERIFY(!tab.dirty());
        QCOMPARE(tab.table->rowCount(), 2);
        // Text typed in the text view is written as typed, in the file's line ends.
        tab.btn_text->setChecked(true);
        tab.raw->setPlainText(QStringLiteral("x;y\n\"q;\";z\n"));
        QVERIFY(tab.dirty());
        tab.save(p);
        QCOMPARE(read_all(p), QByteArray("x;y\r\n\"q;\";z\r\n"));
        tab.btn_text->setChecked(false);
        QCOMPARE(cell(tab, 1, 0), QStringLiteral("q;"));
    }

    // Bytes that did not decode show as U+FFFD: an unedited save writes the file's
    // own bytes; an edited one asks first, and No leaves the file as it was.
    void undecodableBytesAskFirst()
    {
        const QString p = m_docs.data->file("latin1.csv");
        QVERIFY(QFile::copy(fixture("latin1.csv"), p));
        const QByteArray before = read_all(p);
        QVERIFY(before.contains("Jos\xE9"));
        CsvTab tab(p);
        QVERIFY(tab.lossy());
        QCOMPARE(cell(tab, 1, 0), QStringLiteral("Jos\uFFFD"));
        tab.save(p);
        QCOMPARE(read_all(p), before);
        QVERIFY(m_docs.fake->asked.isEmpty());
        tab.btn_text->setChecked(true);  // a look at the text changes nothing either
        tab.btn_text->setChecked(false);
        tab.save(p);
        QCOMPARE(read_all(p), before);
        QVERIFY(m_docs.fake->asked.isEmpty());

        set_cell(tab, 0, 0, QStringLiteral("이름"));
        m_docs.fake->answers = {QMessageBox::No};
        QVERIFY_THROWS_EXCEPTION(SaveCancelled, tab.save(p));
        QCOMPARE(read_all(p), before);
        QVERIFY(tab.dirty());
        QCOMPARE(m_docs.fake->boxes().size(), 1);
        QVERIFY(m_docs.fake->last().text.contains(QStringLiteral("해석하지 못한 바이트가 2개(파일의 9.1%)")));
        QCOMPARE(m_docs.fake->last().def, QMessageBox::No);

        m_docs.fake->answers = {QMessageBox::Yes};
        tab.save(p);
        QCOMPARE(read_all(p), QStringLiteral("이름,city\nJos\uFFFD,Z\uFFFDrich\n").toUtf8());
        QVERIFY(!tab.dirty());
        // What is on disk now is what the tab shows: no more question.
        set_cell(tab, 0, 1, QStringLiteral("도시"));
        tab.save(p);
        QCOMPARE(m_docs.fake->boxes().size(), 2);
        // A save under another name leaves the original alone and does not ask.
        CsvTab other(file("l2.csv", before));
        set_cell(other, 0, 0, QStringLiteral("n"));
        other.save(m_docs.data->file("copy.csv"));
        QCOMPARE(m_docs.fake->boxes().size(), 2);
    }

    // After an edit the written text opens again as the grid that was saved, also
    // where the plain text would lead the delimiter guess elsewhere.
    void editedGridReopensTheSame_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("edits");  // "row:column:text"
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("bar file with a comma and a quote")
            << QByteArray("a|b|c,\"d,e\n") << QStringList{"0:0:z"} << QByteArray("z|b|\"c,\"\"d,e\"\n");
        QTest::newRow("semicolon typed in a one-column file")
            << QByteArray("x\n") << QStringList{"0:0:a;b"} << QByteArray("\"a;b\"\n");
        QTest::newRow("bar typed in a one-column file")
            << QByteArray("x\ny\n") << QStringList{"1:0:p|q"} << QByteArray("x\np|q\n");
        QTest::newRow("decimal commas under semicolons")
            << QByteArray("a;b\n1;2\n") << QStringList{"0:0:1,5", "0:1:2,5", "1:0:3,5", "1:1:4,5"}
            << QByteArray("\"1,5\";\"2,5\"\n\"3,5\";\"4,5\"\n");
        QTest::newRow("plain edit stays minimal")
            << QByteArray("a;b\r\n1;2\r\n") << QStringList{"1:1:3"} << QByteArray("a;b\r\n1;3\r\n");
        // The file's own ways for the rows a save writes anew: a lone CR ends
        // them in a CR-only file (a line feed inside a quoted cell is no line
        // end), a file quoted throughout stays quoted, and a CR CR LF inside
        // quotes stays all there.
        QTest::newRow("cr-only with a line feed in a cell")
            << QByteArray("a,\"x\ny\"\r1,2\r") << QStringList{"1:0:9"} << QByteArray("a,\"x\ny\"\r9,2\r");
        QTest::newRow("quoted throughout") << QByteArray("\"a\",\"b\"\r\n\"1\",\"2\"\r\n") << QStringList{"1:1:3"}
                                           << QByteArray("\"a\",\"b\"\r\n\"1\",\"3\"\r\n");
        QTest::newRow("cr cr lf in a quoted cell") << QByteArray("a,\"x\r\r\ny\"\r\n1,2\r\n") << QStringList{"1:0:9"}
                                                   << QByteArray("a,\"x\r\r\ny\"\r\n9,2\r\n");
        QTest::newRow("cr cr lf in the edited row") << QByteArray("a,\"x\r\r\ny\"\r\n1,2\r\n") << QStringList{"0:0:b"}
                                                    << QByteArray("b,\"x\r\r\ny\"\r\n1,2\r\n");
    }
    void editedGridReopensTheSame()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, edits);
        QFETCH(QByteArray, written);
        const QString p = file("r.csv", bytes);
        CsvTab tab(p);
        for (const QString &e : edits) {
            const QStringList part = e.split(u':');
            set_cell(tab, part[0].toInt(), part[1].toInt(), part.mid(2).join(u':'));
        }
        tab.save(p);
        QCOMPARE(read_all(p), written);
        CsvTab again(p);
        QCOMPARE(again.delim, tab.delim);
        QCOMPARE(shown(again._rows_from_table()), shown(tab._rows_from_table()));
    }

    // Any grid: saved, opened again, the same grid; and a trip through the text
    // view and back changes nothing.
    void savedGridsReopenTheSame()
    {
        QRandomGenerator rng(20261216);
        const QStringList pieces = {"a",  "bc", "é",  " ",      ",",      ";",   "\t",   "|",
                                    "\"", "\n", "\r", "\u2028", "\u2029", "1,5", "x\"y", "\u00A0"};
        const QList<QChar> delims = {u',', u';', u'\t', u'|'};
        for (int round = 0; round < 120; ++round) {
            const QChar d = delims[rng.bounded(int(delims.size()))];
            const bool tsvName = d == u'\t' && rng.bounded(2);
            const QString name = QStringLiteral("g%1.%2").arg(round).arg(tsvName ? "tsv" : "csv");
            const QString p = file(name, QStringLiteral("h1%1h2%1h3\n").arg(d).toUtf8());
            CsvTab tab(p);
            QCOMPARE(tab.delim, d);
            csv::Rows grid;
            const int rows = 1 + rng.bounded(5), cols = 1 + rng.bounded(4);
            for (int r = 0; r < rows; ++r) {
                QStringList row;
                for (int c = 0; c < cols; ++c) {
                    QString f;
                    for (int k = rng.bounded(4); k > 0; --k) f += pieces[rng.bounded(int(pieces.size()))];
                    // The reader takes CR LF for a line end everywhere: no cell can keep one.
                    f.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
                    row << f;
                }
                grid << row;
            }
            tab._fill(grid);
            tab.set_dirty();
            const csv::Rows want = tab._rows_from_table();
            tab.btn_text->setChecked(true);
            tab.btn_text->setChecked(false);
            QVERIFY2(tab._rows_from_table() == want, shown(want) + " became " + shown(tab._rows_from_table()));
            tab.save(p);
            CsvTab again(p);
            QVERIFY2(again._rows_from_table() == want, shown(want) + " reopened as " + shown(again._rows_from_table())
                                                           + " from " + read_all(p).toPercentEncoding(" ,;|"));
        }
    }

    // The text view shows every character the file holds and gives each one back:
    // a cell's U+2028, CR and U+2029 survive a trip to the text view and back, and
    // a file held in the text view writes back exactly what was read and typed.
    void textViewKeepsEveryCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("line separator in a cell") << QStringLiteral("a,b\u2028c\nd,e\n");
        QTest::newRow("CR in a cell") << QStringLiteral("a,\"b\rc\"\nd,e\n");
        QTest::newRow("paragraph separator in a cell") << QStringLiteral("a,b\u2029c\nd,e\n");
        QTest::newRow("no-break space") << QStringLiteral("a,b\u00A0c\nd,e\n");
    }
    void textViewKeepsEveryCharacter()
    {
        QFETCH(QString, text);
        const QString p = file("t.csv", text.toUtf8());
        CsvTab tab(p);
        const csv::Rows before = tab._rows_from_table();
        QCOMPARE(before.size(), 2);
        tab.btn_text->setChecked(true);
        tab.btn_text->setChecked(false);
        QCOMPARE(shown(tab._rows_from_table()), shown(before));
        QVERIFY(!tab.dirty());
        // Typed at the end of the text view: the rest stays as it was.
        tab.btn_text->setChecked(true);
        tab.raw->moveCursor(QTextCursor::End);
        tab.raw->insertPlainText(QStringLiteral("f,g\n"));
        QVERIFY(tab.dirty());
        tab.save(p);
        QCOMPARE(QString::fromUtf8(read_all(p)), text + QStringLiteral("f,g\n"));
        // A line break typed inside a line that ends in a lone CR: the CR stays
        // at the end of the second part.
        const QString q = file("split.csv", QByteArray("\"a\rb\",c\n"));
        CsvTab lone(q);
        lone.btn_text->setChecked(true);
        QTextCursor c = lone.raw->textCursor();
        c.setPosition(1);
        c.insertText(QStringLiteral("\n"));
        lone.save(q);
        QCOMPARE(read_all(q), QByteArray("\"\na\rb\",c\n"));
    }

    void sizeLimitedTextKeepsSeparators()
    {
        QByteArray big("\"a\rb\",c\xE2\x80\xA8"
                       "d\xE2\x80\xA9"
                       "e\n");
        big.reserve((CsvTab::CELL_LIMIT + 2) * 2);
        for (qsizetype i = 0; i <= CsvTab::CELL_LIMIT; ++i) big += "x\n";
        const QString p = file("bigsep.csv", big);
        CsvTab tab(p);
        QCOMPARE(tab.stack->currentIndex(), 1);
        tab.save(p);
        QCOMPARE(read_all(p), big);
        tab.raw->moveCursor(QTextCursor::End);
        tab.raw->insertPlainText(QStringLiteral("y"));
        tab.save(p);
        QCOMPARE(read_all(p), big + "y");
    }

    // One very long line: read behind a progress dialog with the event loop
    // running; the cell draws its beginning and its length and keeps every character.
    void longLineReadsWithProgress()
    {
        const qsizetype n = CsvTab::QUIET_READ_LIMIT + 1024;
        QByteArray bytes(n, 'x');
        bytes += ",tail\n";
        const QString p = file("long.csv", bytes);
        bool ran = false, dialog = false;
        QTimer::singleShot(0, [&] {
            ran = true;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<QProgressDialog *>(w)) dialog = true;
        });
        CsvTab tab(p);
        QVERIFY2(ran, "the event loop stood still while the file was read");
        QVERIFY(dialog);
        QCOMPARE(tab.table->item(0, 0)->text().size(), n);
        QCOMPARE(cell(tab, 0, 1), QStringLiteral("tail"));
        auto *delegate = qobject_cast<QStyledItemDelegate *>(tab.table->itemDelegate());
        QVERIFY(delegate);
        const QString drawn = delegate->displayText(tab.table->item(0, 0)->data(Qt::DisplayRole), QLocale());
        QVERIFY2(drawn.startsWith(QStringLiteral("xxxx"))
                     && drawn.endsWith(QStringLiteral("(%1자)").arg(group_thousands(n))),
                 qPrintable(drawn.right(40)));
        QVERIFY(drawn.size() < 400);
        QCOMPARE(delegate->displayText(QStringLiteral("tail"), QLocale()), QStringLiteral("tail"));
        tab.save(p);
        QCOMPARE(read_all(p), bytes);
    }

    // Spreadsheets' "Unicode text" under a .csv name: read as UTF-16 with its
    // tabs, written back in UTF-16 behind the same mark, every untouched byte kept.
    void unicodeTextFromSpreadsheets()
    {
        const QString p = m_docs.data->file("excel.csv");
        QVERIFY(QFile::copy(fixture("excel_unicode.csv"), p));
        QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray before = read_all(p);
        CsvTab tab(p);
        QCOMPARE(tab.info->text(), QStringLiteral("4행 · 구분자 탭 · utf-16-le"));
        QVERIFY(!tab.lossy());
        QCOMPARE(cell(tab, 0, 0), QStringLiteral("품목"));
        QCOMPARE(cell(tab, 1, 2), QStringLiteral("줄\n바꿈"));
        QCOMPARE(cell(tab, 2, 2), QStringLiteral("쉼표, 따옴표 \"인용\""));
        QCOMPARE(cell(tab, 3, 1), QStringLiteral("😀"));
        tab.save(p);
        QCOMPARE(read_all(p), before);

        set_cell(tab, 3, 2, QStringLiteral("메모"));
        tab.save(p);
        QCOMPARE(read_all(p), utf16(QStringLiteral("품목\t수량\t메모\r\n사과\t3\t\"줄\n바꿈\"\r\n"
                                                   "배\t5\t\"쉼표, 따옴표 \"\"인용\"\"\"\r\n감\t😀\t메모\r\n"),
                                    false));
        CsvTab again(p);
        QCOMPARE(again.encoding, QStringLiteral("utf-16-le"));
        QCOMPARE(shown(again._rows_from_table()), shown(tab._rows_from_table()));
        QVERIFY(m_docs.fake->asked.isEmpty());

        // LibreOffice reads the saved file as the same grid.
        const std::optional<csv::Rows> lo = lo_read_utf16(p, m_docs.data->path());
        if (!lo) QSKIP("LibreOffice (soffice) is not installed: its reading of the saved file is skipped");
        QCOMPARE(shown(*lo), shown(tab._rows_from_table()));
    }

    // Both byte orders, through the grid and through the text view.
    void utf16BothOrders_data()
    {
        QTest::addColumn<bool>("big");
        QTest::addColumn<bool>("textView");
        QTest::newRow("le, grid") << false << false;
        QTest::newRow("be, grid") << true << false;
        QTest::newRow("le, text view") << false << true;
        QTest::newRow("be, text view") << true << true;
    }
    void utf16BothOrders()
    {
        QFETCH(bool, big);
        QFETCH(bool, textView);
        const QString p = file("u.tsv", utf16(QStringLiteral("a\t\"b\nc\"\r\n가\t😀\r\n"), big));
        CsvTab tab(p);
        QCOMPARE(tab.encoding, big ? QStringLiteral("utf-16-be") : QStringLiteral("utf-16-le"));
        QCOMPARE(cell(tab, 1, 1), QStringLiteral("😀"));
        if (textView) {
            tab.btn_text->setChecked(true);
            QTextCursor c(tab.raw->document()->lastBlock().previous());
            c.insertText(QStringLiteral("X"));
        } else {
            set_cell(tab, 1, 0, QStringLiteral("X가"));
        }
        tab.save(p);
        QCOMPARE(read_all(p), utf16(QStringLiteral("a\t\"b\nc\"\r\nX가\t😀\r\n"), big));
    }

    // The text view shows a file with its own line ends and writes them back as
    // they were: a line feed inside a quoted cell of a CR LF file stays a line
    // feed, also in lines the user did not touch. The first row is a file too
    // large for the grid (200,000 rows), the second a small one in the text view.
    void textViewKeepsUntouchedLineEnds_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("200,000 rows, held in the text view") << 200000;
        QTest::newRow("small file switched to the text view") << 3;
    }
    void textViewKeepsUntouchedLineEnds()
    {
        QFETCH(int, rows);
        QByteArray bytes("id,memo,value\r\n");
        bytes.reserve(rows * 28);
        qsizetype lastRow = 0;
        for (int i = 0; i < rows; ++i) {
            lastRow = bytes.size();
            bytes += QByteArray::number(i) + ",\"line " + QByteArray::number(i) + "\nnext\","
                     + QByteArray::number(i % 7) + "\r\n";
        }
        const QString p = file("big.csv", bytes);
        CsvTab tab(p);
        const bool limited = qsizetype(rows) * 3 > CsvTab::CELL_LIMIT;
        QCOMPARE(tab.stack->currentIndex(), limited ? 1 : 0);
        if (!limited) tab.btn_text->setChecked(true);
        QCOMPARE(tab.raw->blockCount(), 2 + 2 * rows);
        QVERIFY(!tab.dirty());
        // One edit at the start of the last data row.
        QTextCursor c(tab.raw->document()->findBlockByNumber(1 + 2 * (rows - 1)));
        c.insertText(QStringLiteral("9"));
        QVERIFY(tab.dirty());
        tab.save(p);
        bytes.insert(lastRow, '9');
        QVERIFY2(read_all(p) == bytes, "bytes the user did not edit changed");
        // A line typed anew takes the file's line end.
        c.insertText(QStringLiteral("\n"));
        tab.save(p);
        bytes.insert(lastRow + 1, "\r\n");
        QVERIFY(read_all(p) == bytes);
    }

    // A CP949 file whose first cell begins with the bytes EF BB BF (two CP949
    // characters) is never written so that it opens as UTF-8 with a signature: the
    // grid puts that cell in quotes; a text view that would begin with them is not
    // written, and under another name it becomes UTF-8.
    void cp949NeverReadsAsSignature_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("typed");  // the two characters typed into A1
        const QByteArray head("\xEF\xBB\xBF\xA1", 4);
        QTest::newRow("quoted first cell") << ("\"" + head + "\",b\r\n\xC7\xD1,c\r\n") << false;
        QTest::newRow("first cell typed") << QByteArray("x,b\r\n\xC7\xD1,c\r\n") << true;
    }
    void cp949NeverReadsAsSignature()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, typed);
        const QString p = file("k.csv", bytes);
        CsvTab tab(p);
        QCOMPARE(tab.encoding, QStringLiteral("cp949"));
        QString head;
        QVERIFY(text_codec::decode_strict(QByteArray("\xEF\xBB\xBF\xA1", 4), QStringLiteral("cp949"), &head));
        if (typed) set_cell(tab, 0, 0, head);
        QCOMPARE(cell(tab, 0, 0), head);
        set_cell(tab, 1, 1, QStringLiteral("d"));
        tab.save(p);
        QVERIFY2(!read_all(p).startsWith("\xEF\xBB\xBF"), read_all(p).toHex(' ').constData());
        CsvTab again(p);
        QCOMPARE(again.encoding, QStringLiteral("cp949"));
        QCOMPARE(shown(again._rows_from_table()), shown(tab._rows_from_table()));

        // The text view writes what the user left: that text would open as UTF-8.
        const QByteArray kept = read_all(p);
        again.btn_text->setChecked(true);
        QTextCursor c(again.raw->document());
        c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        if (c.selectedText() == u"\"") c.removeSelectedText();
        else c.clearSelection();
        again.raw->moveCursor(QTextCursor::End);
        again.raw->insertPlainText(QStringLiteral("e,f\r\n"));
        try {
            again.save(p);
            QFAIL("wrote a CP949 file that opens as UTF-8");
        } catch (const FileError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("EF BB BF")), qPrintable(e.message()));
        }
        QCOMPARE(read_all(p), kept);
        const QString other = m_docs.data->file("k8.csv");
        again.save(other);
        QCOMPARE(again.encoding, QStringLiteral("utf-8"));
        QVERIFY(read_all(other).startsWith(head.toUtf8()));
    }

    // A U+FEFF in the text is a character: after a signature it survives reading,
    // and one typed first is written behind a signature of its own.
    void leadingFeffSurvives_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("second FEFF after a signature") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                                     "a,b\n")
                                                       << false
                                                       << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                                     "a,c\n");
        QTest::newRow("typed first into utf-8") << QByteArray("a,b\n") << true
                                                << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                              "a,c\n");
        QTest::newRow("typed first into utf-16")
            << utf16(QStringLiteral("a,b\n"), false) << true << utf16(QStringLiteral("\uFEFFa,c\n"), false);
    }
    void leadingFeffSurvives()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, typed);
        QFETCH(QByteArray, saved);
        const QString p = file("f.csv", bytes);
        CsvTab tab(p);
        if (typed) set_cell(tab, 0, 0, QStringLiteral("\uFEFFa"));
        QCOMPARE(cell(tab, 0, 0), QStringLiteral("\uFEFFa"));
        set_cell(tab, 0, 1, QStringLiteral("c"));
        tab.save(p);
        QCOMPARE(read_all(p), saved);
        CsvTab again(p);
        QCOMPARE(cell(again, 0, 0), QStringLiteral("\uFEFFa"));
    }

    // One row of 399,999 fields (800 KB) opens in the grid behind the progress
    // dialog, the event loop running meanwhile; its letters and widths are there.
    void wideRowOpensInTheGrid()
    {
        constexpr int n = 399999;
        QByteArray bytes;
        bytes.reserve(2 * n);
        for (int i = 0; i < n; ++i) bytes += i ? ",x" : "x";
        bytes += '\n';
        const QString p = file("wide.csv", bytes);
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        CsvTab tab(p);
        QVERIFY2(ran, "the event loop stood still while the grid was filled");
        QCOMPARE(tab.stack->currentIndex(), 0);
        QCOMPARE(tab.table->rowCount(), 1);
        QCOMPARE(tab.table->columnCount(), n);
        QCOMPARE(tab.table->horizontalHeaderItem(n - 1)->text(), doc_tabs::_col_name(n - 1));
        QCOMPARE(cell(tab, 0, n - 1), QStringLiteral("x"));
        QVERIFY(tab.table->columnWidth(0) > 0 && tab.table->columnWidth(0) <= 320);
        QVERIFY(tab.table->columnWidth(n - 1) > 0 && tab.table->columnWidth(n - 1) <= 320);
        tab.save(p);
        QCOMPARE(read_all(p), bytes);
        // A column added at the end gets its letters, the others keep theirs.
        tab._add_col();
        QCOMPARE(tab.table->horizontalHeaderItem(n)->text(), doc_tabs::_col_name(n));
        QCOMPARE(tab.table->horizontalHeaderItem(n - 1)->text(), doc_tabs::_col_name(n - 1));
    }

    // Delete and Ctrl+Z belong to the grid; inside an open cell editor they edit text.
    void keysOnTheGridOnly()
    {
        const QString p = file("k.csv", "abc,def\n");
        CsvTab tab(p);
        tab.resize(500, 300);
        tab.show();
        tab.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        tab.table->setFocus();
        QTRY_VERIFY(tab.table->hasFocus());
        select(tab, {{0, 1}});
        QTest::keyClick(tab.table, Qt::Key_Delete);
        QCOMPARE(cell(tab, 0, 1), QString());
        QCOMPARE(tab.undo_stack().size(), 1);
        QTest::keyClick(tab.table, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(cell(tab, 0, 1), QStringLiteral("def"));

        tab.table->setCurrentCell(0, 0);
        tab.table->editItem(tab.table->item(0, 0));
        QWidget *editor = QApplication::focusWidget();
        QTRY_VERIFY((editor = QApplication::focusWidget()) && editor != tab.table);
        auto *line = qobject_cast<QLineEdit *>(editor);
        QVERIFY(line);
        line->setCursorPosition(0);
        QTest::keyClick(editor, Qt::Key_Delete);
        QCOMPARE(line->text(), QStringLiteral("bc"));
        QVERIFY(tab.undo_stack().isEmpty());
    }

    void paneOpensCsvTabs()
    {
        const QString p = file("pane.tsv", "품목\t수량\t메모\n사과\t3\t\"따옴표\"\n배\t5\t\n");
        EditorPane pane;
        pane.resize(700, 360);
        EditorTabBase *tab = pane.open_file(p);
        QVERIFY(qobject_cast<CsvTab *>(tab));
        QCOMPARE(tab->save_filter(), CsvTab::SAVE_FILTER);
        QVERIFY(tab->table());
        QVERIFY(m_docs.fake->asked.isEmpty());
        save_shot(pane.grab().toImage(), "csv_tab.png");
    }

    void failedReloadKeepsTheTab()
    {
        const QString p = file("gone.csv", "a,b\n");
        CsvTab tab(p);
        set_cell(tab, 0, 0, QStringLiteral("z"));
        QFile::remove(p);
        QVERIFY_THROWS_EXCEPTION(FileError, tab.load());
        QCOMPARE(cell(tab, 0, 0), QStringLiteral("z"));
        QVERIFY(tab.dirty());
    }
};

QTEST_MAIN(TestCsvEditor)
#include "test_csv_editor.moc"
