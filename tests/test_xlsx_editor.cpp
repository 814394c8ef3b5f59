// The XLSX tab and the workbook behind it: what the grid shows of a sheet, how a
// typed text is saved, what a save may and may not change in the package, macros,
// hostile packages, and LibreOffice as the independent reader and writer.
#include <QtTest>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QProcess>
#include <QStandardPaths>
#include <QTabBar>
#include <QTableWidget>
#include "base/documents/xlsx_book.h"
#include "ui/documents/xlsx_tab.h"
#include "base/core/errors.h"
#include "ui/theme/theme.h"
#include "ui/workspace/editor_pane.h"
#include "doc_testutil.h"
#include "zip_testutil.h"
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// A plain char pointer, unlike kRel below. Two pointers cannot be joined with +, so each
// expression that starts from a literal and appends kMain wraps one side in QByteArray first.
const char *kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves two uses: as the value of the "r" namespace and, with a suffix such as "/styles" or
// "/worksheet", as a relationship type.
const QByteArray kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Builds one worksheet part around the given rows. The schema fixes the order of a worksheet's
// children, so what belongs ahead of the cells (dimension, cols) goes into `before` and what
// belongs behind them (drawing) into `after`. Nothing is escaped, so callers pass finished XML.
// formulaBlocksLoseTheirResults compares saved parts byte for byte with this output, so a change
// of its form changes what that test expects of a save.
QByteArray sheet_xml(const QByteArray &data, const QByteArray &before = {}, const QByteArray &after = {})
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"") + kMain
           + "\" xmlns:r=\"" + kRel + "\">" + before + "<sheetData>" + data + "</sheetData>" + after + "</worksheet>";
}

// A small workbook written by hand: sheets by title, with shared strings, a
// bold font, a red and a white fill and a date format.
Parts book(const QList<std::pair<QString, QByteArray>> &sheets, const QStringList &strings = {})
{
    // Assembles the package as a map from part name to bytes; the content types, the workbook
    // relationships and the sheet list grow together in the loop over the sheets and are closed
    // and inserted after it. Callers change single parts of the result by text replacement before
    // zipping it, so several tests depend on the exact spelling of the XML written here.
    Parts p;
    QByteArray ct =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
    // The styles and shared strings take ids with letters, rIdS and rIdT, so they cannot collide
    // with the rId1, rId2 and so on that the loop gives the sheets.
    QByteArray rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rIdS\" Type=\""
                      + kRel
                      + "/styles\" Target=\"styles.xml\"/>"
                        "<Relationship Id=\"rIdT\" Type=\""
                      + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    QByteArray wb = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") + kMain + "\" xmlns:r=\""
                    + kRel + "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>";
    for (int i = 0; i < sheets.size(); ++i) {
        // One number ties a sheet together: the second sheet is part sheet2.xml, sheetId 2 and
        // relationship rId2. Tests therefore find the first sheet of such a book at
        // xl/worksheets/sheet1.xml.
        const QByteArray n = QByteArray::number(i + 1);
        ct += "<Override PartName=\"/xl/worksheets/sheet" + n
              + ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet" + n
                + ".xml\"/>";
        // The title goes into the attribute unescaped, so a title with "&", "<" or a quote would
        // break the workbook part.
        wb += "<sheet name=\"" + sheets[i].first.toUtf8() + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        p.insert("xl/worksheets/sheet" + n + ".xml", sheets[i].second);
    }
    // The calcPr element is present from the start, so a save has to add its flag to an existing
    // element; unknownPartsAndSharedFormulas checks the resulting text with calcId still in place.
    wb += "</sheets><calcPr calcId=\"191029\"/></workbook>";
    p.insert("[Content_Types].xml", ct + "</Types>");
    p.insert("_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\""
                                + kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    p.insert("xl/workbook.xml", wb);
    p.insert("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    // A cell's s attribute is an index into cellXfs: 0 is plain, 1 bold, 2 red fill, 3 white fill,
    // 4 the built-in date format 14, and 5 the custom format 164 with date and time. Fills 0 and 1
    // are the two entries the format reserves, which is why the red fill is number 2 and the white
    // one number 3. Inserting an entry in the middle would shift what the tests' s values mean.
    p.insert("xl/styles.xml",
             QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"") + kMain
                 + "\">"
                   "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\\ hh:mm\"/></numFmts>"
                   "<fonts count=\"2\"><font><sz val=\"11\"/></font><font><b/><sz val=\"11\"/></font></fonts>"
                   "<fills count=\"4\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
                   "patternType=\"gray125\"/></fill>"
                   "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/></patternFill></fill>"
                   "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFFFF\"/></patternFill></fill></fills>"
                   "<borders count=\"1\"><border/></borders><cellStyleXfs count=\"1\"><xf/></cellStyleXfs>"
                   "<cellXfs count=\"6\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" "
                   "fillId=\"0\"/>"
                   "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"2\"/><xf numFmtId=\"0\" fontId=\"0\" fillId=\"3\"/>"
                   "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\"/><xf numFmtId=\"164\" fontId=\"0\" "
                   "fillId=\"0\"/></cellXfs></styleSheet>");
    // Both counts are the number of entries, whatever the cells refer to. The part is written even
    // when there are no strings; a test that wants a workbook without it calls
    // drop_shared_strings.
    QByteArray sst = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"") + kMain + "\" count=\""
                     + QByteArray::number(strings.size()) + "\" uniqueCount=\"" + QByteArray::number(strings.size())
                     + "\">";
    // The position in the list is the index a cell with t="s" names in its v element: with {"x",
    // "y"}, the value 1 shows "y". Texts are not escaped here and must be valid as XML content.
    for (const QString &s : strings) sst += "<si><t>" + s.toUtf8() + "</t></si>";
    p.insert("xl/sharedStrings.xml", sst + "</sst>");
    return p;
}

// Reads a cell of the grid by zero-based row and column. A cell without an item and an item with
// empty text both give an empty string, so tests that care about the difference ask the table for
// the item itself.
QString item_text(const XlsxTab &t, int r, int c)
{
    const QTableWidgetItem *it = t.table->item(r, c);
    return it ? it->text() : QString();
}

// Stands for a user's typing: the text is set on the table item, and the tab notices the change by
// itself, without an editor widget being opened. Row and column count from zero, so (1, 2) is C2.
void type_into(XlsxTab &t, int r, int c, const QString &text)
{
    QTableWidgetItem *it = t.table->item(r, c);
    // Empty cells may have no item at all. The new one is put into the table, which takes
    // ownership, before its text is set, so that the text arrives as a change of a cell in the
    // grid.
    if (!it) {
        it = new QTableWidgetItem;
        t.table->setItem(r, c, it);
    }
    it->setText(text);
}

// Every shown cell of the grid with what it looks like: text, tip, colours,
// alignment and weight, one line a cell.
QStringList grid_look(const XlsxTab &t)
{
    QStringList out;
    // The size of the grid comes first, so two grids that differ only in their spare rows or
    // columns do not compare equal.
    out << QStringLiteral("%1x%2").arg(t.table->rowCount()).arg(t.table->columnCount());
    // A cell without an item gives no line while an item with empty text does, so the comparison
    // also covers which cells have items. A missing background brush is written as "-", because a
    // brush without style still reports a colour and would look like a fill.
    for (int r = 0; r < t.table->rowCount(); ++r)
        for (int c = 0; c < t.table->columnCount(); ++c)
            if (const QTableWidgetItem *it = t.table->item(r, c))
                out << QStringLiteral("%1,%2 '%3' tip '%4' fg %5 bg %6 align %7 bold %8")
                           .arg(r)
                           .arg(c)
                           .arg(it->text(), it->toolTip(), it->foreground().color().name(),
                                it->background().style() == Qt::NoBrush ? QStringLiteral("-")
                                                                        : it->background().color().name())
                           .arg(it->textAlignment())
                           .arg(it->font().bold());
    return out;
}

// QUENLAY_FIXTURES must be a string literal, since it is joined with "/xlsx/" at compile time.
// Tests that save copy the file into their own folder first and leave the one here untouched.
QString fixture(const QString &name) { return QStringLiteral(QUENLAY_FIXTURES "/xlsx/") + name; }

// The same workbook without a shared strings part: texts then go into the cells.
void drop_shared_strings(Parts &parts)
{
    // The part and the relationship that leads to it go together; a relationship whose target is
    // gone would leave the package inconsistent.
    parts.remove("xl/sharedStrings.xml");
    // The searched text must match character for character what book() writes for rIdT. When it
    // does not, replace changes nothing and reports nothing, and the relationship stays.
    parts["xl/_rels/workbook.xml.rels"].replace(
        "<Relationship Id=\"rIdT\" Type=\"" + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>", "");
}

// A workbook of `rows` x `cols` written straight to `path` (ids, 1,000 shared
// texts, reals), as a generated export looks; returns the size of its sheet XML.
qint64 write_large_book(const QString &path, int rows, int cols)
{
    // One formatted row at a time into one buffer: millions of small strings
    // would cost the test more than the reading it checks.
    std::string xml =
        sheet_xml({}, "<dimension ref=\"A1:" + QByteArray(1, char('A' + cols - 1)) + QByteArray::number(rows) + "\"/>")
            .toStdString();
    // sheet_xml was called with no rows, so its result is split at the closing sheetData tag: the
    // head stays in `xml`, the rows are appended to it, and the tail is put back after the loop.
    const std::string tail = xml.substr(xml.find("</sheetData>"));
    xml.resize(xml.size() - tail.size());
    // An estimate of 80 bytes a row and 56 a cell, made once so that the buffer need not be copied
    // as it grows. For 350,000 rows of 8 columns it is 350,000 x 528, about 185 million bytes.
    xml.reserve(size_t(rows) * size_t(80 + cols * 56));
    // Holds one row at a time. Column letters are computed as a single character from 'A', so
    // `cols` must lie between 2, as A and B are written for each row, and 26, whose row still
    // fits.
    char buf[4096];
    for (int r = 1; r <= rows; ++r) {
        // Column B refers to a shared text by r % 1000, which stays within the 1,000 entries made
        // below. Row 5000 gets index 0, and the test that opens this file expects the first text
        // there.
        int n = std::snprintf(buf, sizeof buf,
                              "<row r=\"%d\" spans=\"1:%d\" ht=\"15\" customHeight=\"1\" collapsed=\"0\">"
                              "<c r=\"A%d\" s=\"0\"><v>%d</v></c><c r=\"B%d\" s=\"0\" t=\"s\"><v>%d</v></c>",
                              r, cols, r, r, r, r % 1000);
        for (int c = 3; c <= cols; ++c) {
            // Counting in thousandths keeps the numbers exact: quotient and remainder by 1000 give
            // the digits before and after the point. Row 5000, column 8 is 1,250,000 + 8,001,000 =
            // 9,251,000, written as 9251.00000000 and shown in the grid as 9251.
            const long long thousandths = r * 250ll + c * 1000125ll;  // r * 0.25 + c * 1000.125
            // snprintf returns the length it wrote, so n is both the place where the next cell
            // starts and, at the end of the row, the number of bytes to append.
            n += std::snprintf(buf + n, sizeof buf - size_t(n), "<c r=\"%c%d\" s=\"0\"><v>%lld.%03lld00000</v></c>",
                               char('A' + c - 1), r, thousandths / 1000, thousandths % 1000);
        }
        n += std::snprintf(buf + n, sizeof buf - size_t(n), "</row>");
        xml.append(buf, size_t(n));
    }
    xml += tail;
    QStringList strings;
    for (int i = 0; i < 1000; ++i) strings << QStringLiteral("품목 %1").arg(i);
    // book() supplies the surroundings: content types, relationships, styles and strings for one
    // sheet. Its empty sheet part is then removed, because the large one is added under the same
    // name straight from `xml`, without a copy into the map.
    Parts parts = book({{"Big", {}}}, strings);
    parts.remove("xl/worksheets/sheet1.xml");
    // Written with libzip's fastest deflate: the test needs the size, not the ratio.
    int code = 0;
    // Truncating makes the archive start empty even if the path already holds a file.
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // The caller compares the returned size with a cap, so -1 fails its check at once.
    if (!za) return -1;
    // The last argument 0 of zip_source_buffer leaves the bytes with the caller. libzip does not
    // copy them and reads them when the archive is closed, so `parts` and `xml` must stay alive
    // and unchanged until zip_close returns.
    auto add = [&](const QString &name, const char *bytes, size_t size) {
        zip_source_t *src = zip_source_buffer(za, bytes, zip_uint64_t(size), 0);
        const zip_int64_t i = zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(za, zip_uint64_t(i), ZIP_CM_DEFLATE, 1);
    };
    for (auto it = parts.cbegin(); it != parts.cend(); ++it)
        add(it.key(), it.value().constData(), size_t(it.value().size()));
    add(QStringLiteral("xl/worksheets/sheet1.xml"), xml.data(), xml.size());
    // Compressing and writing happen here; the calls before it only queue the entries.
    zip_close(za);
    // The size before compression, which is what the cap on an inflated part is compared with.
    return qint64(xml.size());
}

// A Python that has openpyxl, or empty.
QString python_openpyxl()
{
    // The system's interpreter is tried before the one found on the path, since a package
    // installed by the system may be visible to the former alone.
    for (const QString &py :
         {QStringLiteral("/usr/bin/python3"), QStandardPaths::findExecutable(QStringLiteral("python3"))}) {
        // findExecutable gives an empty string when there is no python3 on the path, so that
        // candidate is passed over here.
        if (py.isEmpty() || !QFileInfo(py).isExecutable()) continue;
        QProcess p;
        // Importing the module is the test itself: an interpreter without openpyxl ends with a
        // non-zero code. One that cannot start or does not end within a minute counts as unusable
        // too, and the next candidate is tried.
        p.start(py, {"-c", "import openpyxl"});
        if (p.waitForFinished(60000) && p.exitCode() == 0) return py;
    }
    return {};
}

// openpyxl's reading of cells of the first sheet: per cell "type|value|number
// format", then "merged <ranges>".
QStringList openpyxl_read(const QString &py, const QString &path, const QStringList &cells)
{
    // The script takes the path as its first argument and the cell references after it, and prints
    // one line per reference in the given order. Dates and times have an isoformat method and are
    // printed by it, other values by str, so an empty cell reads "NoneType|None|General". The last
    // line starts with "merged" even when the sheet has no merged range.
    QProcess p;
    p.start(py, QStringList{"-c",
                            "import sys, openpyxl\n"
                            "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                            "for ref in sys.argv[2:]:\n"
                            "    c = ws[ref]\n"
                            "    v = c.value\n"
                            "    s = v.isoformat() if hasattr(v, 'isoformat') else str(v)\n"
                            "    print('%s|%s|%s' % (type(v).__name__, s, c.number_format))\n"
                            "print('merged ' + ' '.join(sorted(str(r) for r in ws.merged_cells.ranges)))\n",
                            path}
                    + cells);
    // On failure the error output becomes the single entry of the list. The caller's comparison
    // then fails and shows Python's own message as the actual value.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {QString::fromUtf8(p.readAllStandardError())};
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. init and cleanup run around each row, so a test starts with its own m_docs. Its data
// gives paths in the test's folder, and its fake takes queued answers to message boxes and records
// what was asked. Grid positions count from zero, while cells and edits of the workbook count from
// one: grid (1, 2) and cell (2, 3) are both C2.
class TestXlsxEditor : public QObject {
    Q_OBJECT

    DocFolder m_docs;
    // Puts the bytes under this name into the test's folder and gives the path, which the tests
    // open and later compare with the bytes they started from.
    QString file(const QString &name, const QByteArray &bytes) { return m_docs.file(name, bytes); }

    // LibreOffice writes one CSV per sheet of `path` into `out` (<name>-<sheet>.csv).
    bool libreoffice_to_csv(const QString &soffice, const QString &path, const QString &out)
    {
        // The folder is created before it is used as the working directory and as the target of
        // the conversion.
        QDir().mkpath(out);
        QProcess lo;
        lo.setWorkingDirectory(out);
        // A profile of its own keeps this run apart from a LibreOffice the user has open; with a
        // shared profile the command could be handed to the running program instead of converting
        // here. In the filter options 44 and 34 are the character codes of the comma and the
        // double quote, and the closing -1 asks for a file per sheet.
        lo.start(
            soffice,
            {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(m_docs.data->file("lo-profile")).toString(),
             "--headless", "--convert-to",
             "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1", "--outdir", out, path});
        // False covers a program that could not start, ran longer than four minutes, crashed, or
        // ended with an error code. Callers check the CSV text as well, so a conversion that ends
        // well but writes other values still fails.
        return lo.waitForFinished(240000) && lo.exitStatus() == QProcess::NormalExit && lo.exitCode() == 0;
    }

private slots:
    // Colour checks compare with the active theme or with fixed values, so one theme is set before
    // the first test. filledCellsStayReadable changes it and puts it back.
    void initTestCase() { theme::apply(*qApp, "light"); }
    void init() { m_docs.start(); }
    void cleanup() { m_docs.stop(); }

    // Each row gives a typed text, the kind of value it becomes, and how that value is shown
    // again. A formula has no kind of its own: it is a Text that starts with "=".
    void typedTextBecomesValue_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        using V = xlsx::Value;
        QTest::newRow("thousands") << "1,234" << int(V::Int) << "1234";
        // The place of a comma is not checked between digits: "12,34" is taken as 1234 just like
        // "1,234".
        QTest::newRow("misplaced comma") << "12,34" << int(V::Int) << "1234";
        QTest::newRow("real with comma") << "1,234.5" << int(V::Real) << "1234.5";
        QTest::newRow("leading point") << ".5" << int(V::Real) << "0.5";
        // The exponent makes it a Real although the value is whole; it is shown without a
        // fraction.
        QTest::newRow("exponent") << "1e5" << int(V::Real) << "100000";
        QTest::newRow("zero") << "0" << int(V::Int) << "0";
        // Codes such as 007 would lose their zeros as numbers, so a leading zero keeps the whole
        // entry a text.
        QTest::newRow("leading zero") << "007" << int(V::Text) << "007";
        QTest::newRow("negative leading zero") << "-01" << int(V::Text) << "-01";
        // Dropping this comma as a separator would give 05 and turn a half into a five, so the
        // entry stays a text.
        QTest::newRow("decimal comma") << "0,5" << int(V::Text) << "0,5";
        QTest::newRow("trailing point") << "5." << int(V::Text) << "5.";
        QTest::newRow("plus sign") << "+5" << int(V::Text) << "+5";
        QTest::newRow("fifteen digits") << "123456789012345" << int(V::Int) << "123456789012345";
        // A double holds 15 decimal digits reliably. One digit more could change on the way
        // through a spreadsheet program, so a number of 16 digits is kept as text.
        QTest::newRow("sixteen digits") << "1234567890123456" << int(V::Text) << "1234567890123456";
        QTest::newRow("true") << "true" << int(V::Bool) << "TRUE";
        // Letter case and surrounding spaces do not matter for truth values, and they are shown in
        // capitals.
        QTest::newRow("False") << " False " << int(V::Bool) << "FALSE";
        // The spaces of this short text are kept, while the longer text in the next row loses
        // them. randomTextsReopenAsTyped compares with the result of value_of rather than with the
        // raw text for this reason.
        QTest::newRow("word in spaces") << " a " << int(V::Text) << " a ";
        QTest::newRow("long text in spaces") << "  abcdefghijklmnopq  " << int(V::Text) << "abcdefghijklmnopq";
        QTest::newRow("formula") << " =SUM(A1:A3) " << int(V::Text) << "=SUM(A1:A3)";
        // Spaces alone empty the cell. An edit with kind None is how a cleared cell reaches the
        // save.
        QTest::newRow("emptied") << "   " << int(V::None) << "";
        QTest::newRow("full-width digits") << QString::fromUtf8("１２３") << int(V::Int) << "123";
    }
    void typedTextBecomesValue()
    {
        QFETCH(QString, typed);
        QFETCH(int, kind);
        QFETCH(QString, shown);
        // Both directions are checked: value_of decides the kind from the text, and display turns
        // the value back into what the grid shows.
        const xlsx::Value v = xlsx::value_of(typed);
        QCOMPARE(int(v.kind), kind);
        QCOMPARE(xlsx::display(v), shown);
    }

    void storedValueShown()
    {
        xlsx::Value v;
        v.kind = xlsx::Value::Real;
        // Reals are shown with ten significant digits, so a third ends after the tenth 3.
        v.d = 1.0 / 3.0;
        QCOMPARE(xlsx::display(v), QStringLiteral("0.3333333333"));
        // A whole Real is shown without a decimal point and looks like an Int in the grid.
        v.d = 3.0;
        QCOMPARE(xlsx::display(v), QStringLiteral("3"));
        v.d = 1.5e-7;
        QCOMPARE(xlsx::display(v), QStringLiteral("1.5e-07"));
        v.kind = xlsx::Value::Time;
        v.time = QTime(9, 5, 7);
        // The fraction of a second is kept beside the QTime, which resolves milliseconds only, and
        // is shown with six digits.
        v.usec = 250000;
        QCOMPARE(xlsx::display(v), QStringLiteral("09:05:07.250000"));
        // The two numbers are the shift in rows and in columns. Moving down 2 and right 1 turns B2
        // into C4 and Sheet2!A1 into Sheet2!B3, while $C$2 is absolute and the quoted "B2" is a
        // text, so both stay.
        QCOMPARE(xlsx::translate_formula(QStringLiteral("B2*$C$2+Sheet2!A1+\"B2\"+SUM(B2:B3)"), 2, 1),
                 QStringLiteral("C4*$C$2+Sheet2!B3+\"B2\"+SUM(C4:C5)"));
        // LOG10 has the shape of a cell address, but the parenthesis after it makes it a function,
        // so it stays. TAX2023 has no parenthesis and TAX is a valid column, so it is a reference
        // and moves one row to TAX2024.
        QCOMPARE(xlsx::translate_formula(QStringLiteral("LOG10(A1)+TAX2023"), 1, 0),
                 QStringLiteral("LOG10(A2)+TAX2024"));
    }

    // A workbook that LibreOffice wrote opens with the cells, formats and cached values it holds.
    void libreOfficeWorkbookOpens()
    {
        const QString p = m_docs.data->file("sales.xlsx");
        QVERIFY(QFile::copy(fixture("sales.xlsx"), p));
        XlsxTab tab(p);
        QCOMPARE(tab.sheets->count(), 2);
        QCOMPARE(tab.sheets->tabText(0), QStringLiteral("매출"));
        QCOMPARE(tab.sheets->tabText(1), QStringLiteral("Data"));
        // The grid offers spare rows and columns beyond the data so that the user can type there;
        // the file itself holds 5 rows and 4 columns.
        QCOMPARE(tab.table->rowCount(), 5 + XlsxTab::PAD_R);
        QCOMPARE(tab.table->columnCount(), 4 + XlsxTab::PAD_C);
        QCOMPARE(item_text(tab, 0, 0), QStringLiteral("품목"));
        QVERIFY(tab.table->item(0, 0)->font().bold());
        QVERIFY(!tab.table->item(1, 1)->font().bold());
        QCOMPARE(item_text(tab, 1, 3), QStringLiteral("=B2*C2"));
        // The cell shows the formula, and the tip shows the result stored in the file. Nothing is
        // worked out on opening.
        QCOMPARE(tab.table->item(1, 3)->toolTip(), QStringLiteral("계산값: 3600"));
        QCOMPARE(tab.table->item(3, 3)->toolTip(), QStringLiteral("계산값: 16102.5"));
        QCOMPARE(tab.table->item(1, 3)->foreground().color(), theme::c(QStringLiteral("code_func")));
        QCOMPARE(item_text(tab, 2, 2), QStringLiteral("2500.5"));
        QVERIFY(tab.table->item(2, 2)->textAlignment() & Qt::AlignRight);
        QCOMPARE(item_text(tab, 4, 0), QStringLiteral("2024-03-15"));
        QCOMPARE(item_text(tab, 4, 1), QStringLiteral("TRUE"));
        // Truth values are not aligned as numbers, although the format stores them as 0 or 1.
        QVERIFY(!(tab.table->item(4, 1)->textAlignment() & Qt::AlignRight));
        QCOMPARE(item_text(tab, 4, 2), QStringLiteral("007"));
        QCOMPARE(tab.table->item(4, 3)->background().color(), QColor("#ff0000"));
        // A width in the file counts characters, and the grid takes 7.5 pixels for each: 15.75 x
        // 7.5 = 118.125, cut to 118.
        QCOMPARE(tab.table->columnWidth(0), int(15.75 * 7.5));
        QVERIFY(tab.notice->isHidden());
        QCOMPARE(tab.addr->text(), QStringLiteral("A1"));
        QCOMPARE(tab.formula->text(), QStringLiteral("품목"));
        tab.sheets->setCurrentIndex(1);
        QCOMPARE(item_text(tab, 2, 0), QStringLiteral("2"));
        // Filling the grid and switching sheets set item texts too. Neither may be taken for
        // typing, or a workbook just looked at would ask to be saved.
        QVERIFY(!tab.dirty());
    }

    // Saving writes the typed values and changes only what must change: the edited
    // sheet, the shared strings and, because formulas are there, the calculation flag.
    void saveChangesOnlyTheEditedParts()
    {
        const QString p = m_docs.data->file("sales.xlsx");
        QVERIFY(QFile::copy(fixture("sales.xlsx"), p));
        // The parts are read before the tab opens, so the later comparison is with the file as it
        // came and not with anything the editor made of it.
        const Parts before = unzip(read_all(p));
        XlsxTab tab(p);
        // Grid positions count from zero: these edits go to B2, C2, B3, A3, D5, C5, E7 and B4, and
        // are checked below as cells (2, 2), (2, 3) and so on.
        type_into(tab, 1, 1, QStringLiteral("007"));
        type_into(tab, 1, 2, QStringLiteral("1,234"));
        type_into(tab, 2, 1, QStringLiteral("true"));
        type_into(tab, 2, 0, QStringLiteral(" a "));
        type_into(tab, 4, 3, QString());             // emptied, keeps its fill
        type_into(tab, 4, 2, QString());             // emptied, no style of its own
        type_into(tab, 6, 4, QStringLiteral("42"));  // a spare row and column
        type_into(tab, 3, 1, QStringLiteral("=SUM(B2:B3)"));
        QVERIFY(tab.dirty());
        // The dot before the name marks unsaved edits.
        QCOMPARE(tab.title(), QStringLiteral("● sales.xlsx"));
        tab.save(p);
        QVERIFY(!tab.dirty());
        QVERIFY(tab.changes.isEmpty());

        const Parts after = unzip(read_all(p));
        // The new texts need the shared strings, the formulas need the calculation flag in the
        // workbook part, and the edits are in the first sheet. The other parts must come through
        // with the same bytes, the second sheet among them.
        same_parts_except(before, after, {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/workbook.xml"});
        QCOMPARE(after.size(), before.size());
        QVERIFY(after.value("xl/workbook.xml").contains("fullCalcOnLoad=\"1\""));

        // The file is opened afresh through the workbook class, up to 100 rows and columns, so
        // these checks do not rest on what the tab holds in memory.
        const xlsx::Workbook wb = xlsx::Workbook::open(p, 100, 100);
        const xlsx::Sheet &s = wb.sheets[0];
        // Gives -1 for a cell that does not exist, which tells it apart from one that exists
        // without a value (None).
        auto kind = [&](int r, int c) { return s.cell(r, c) ? int(s.cell(r, c)->value.kind) : -1; };
        QCOMPARE(kind(2, 2), int(xlsx::Value::Text));
        QCOMPARE(s.cell(2, 2)->value.s, QStringLiteral("007"));
        QCOMPARE(kind(2, 3), int(xlsx::Value::Int));
        QCOMPARE(s.cell(2, 3)->value.i, 1234);
        QCOMPARE(kind(3, 2), int(xlsx::Value::Bool));
        QCOMPARE(s.cell(3, 1)->value.s, QStringLiteral(" a "));
        QCOMPARE(kind(5, 4), int(xlsx::Value::None));
        // Emptying a cell removes its value and keeps its style, so the red fill is still in the
        // file.
        QVERIFY(wb.format(s.cell(5, 4)->style)->solidArgb.endsWith(QLatin1String("FF0000"), Qt::CaseInsensitive));
        QCOMPARE(kind(5, 3), int(xlsx::Value::None));
        QCOMPARE(s.cell(7, 5)->value.i, 42);
        // The spare row typed into is now part of the data, so the last row moves from 5 to 7, and
        // the dimension checked below grows to E7 with it.
        QCOMPARE(s.max_row, 7);
        QCOMPARE(s.cell(4, 2)->value.s, QStringLiteral("=SUM(B2:B3)"));
        QVERIFY(after.value("xl/worksheets/sheet1.xml").contains("<dimension ref=\"A1:E7\"/>"));
        // After an edit no formula carries a cached result that may be stale.
        QCOMPARE(s.cell(3, 4)->value.s, QStringLiteral("=B3*C3"));
        // D3 was not edited itself. Its result was worked out from the old B3, so it goes, and the
        // recalculation flag makes Excel fill it in on opening.
        QCOMPARE(int(s.cell(3, 4)->cached.kind), int(xlsx::Value::None));
        // The tab shows what was saved.
        QCOMPARE(tab.table->item(3, 1)->toolTip(), QStringLiteral("계산값 없음 (Excel에서 열면 계산됨)"));
        QCOMPARE(tab.table->item(2, 3)->toolTip(), QStringLiteral("계산값 없음 (Excel에서 열면 계산됨)"));
        QCOMPARE(item_text(tab, 1, 2), QStringLiteral("1234"));

        // An unchanged save writes the same package again.
        const QByteArray saved = read_all(p);
        // The tab now holds the package it has just written. Without further edits a save must
        // give back those bytes and not build the archive anew.
        tab.save(p);
        QCOMPARE(read_all(p), saved);
    }

    void sheetsAndPendingEdits()
    {
        const QString p =
            file("two.xlsx", make_zip(book({{"One", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
                                            {"Two", sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                                                              "<c r=\"B1\" t=\"s\"><v>1</v></c></row>")}},
                                           {"x", "y"})));
        XlsxTab tab(p);
        // This edit is on the first sheet and stays pending while the second one is shown; the
        // checks below make sure that neither the switch nor the undo loses it.
        type_into(tab, 0, 0, QStringLiteral("10"));
        tab.sheets->setCurrentIndex(1);
        QCOMPARE(item_text(tab, 0, 0), QStringLiteral("x"));
        // Delete on two cells of sheet 2, then undo from sheet 1.
        tab.table->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 1), true);
        // Clearing a selection is one undo step however many cells it covers. The single undo
        // further down therefore brings back both x and y.
        tab._clear_cells();
        QCOMPARE(item_text(tab, 0, 1), QString());
        tab.sheets->setCurrentIndex(0);
        QCOMPARE(item_text(tab, 0, 0), QStringLiteral("10"));  // the pending edit survived the switch
        // Undo takes back the latest step wherever it was made. That step belongs to the second
        // sheet, so the tab switches there and the edit on the first sheet stays.
        tab._undo();
        QCOMPARE(tab.sheets->currentIndex(), 1);
        QCOMPARE(item_text(tab, 0, 0), QStringLiteral("x"));
        QCOMPARE(item_text(tab, 0, 1), QStringLiteral("y"));
        // Once the cells hold their stored texts again, the sheet's entry has to go. Otherwise the
        // sheet would count as edited although nothing in it differs.
        QVERIFY(!tab.changes.contains("Two"));  // back as it was stored
        type_into(tab, 1, 0, QStringLiteral("새 글"));
        tab.save(p);
        const xlsx::Workbook wb = xlsx::Workbook::open(p, 100, 100);
        QCOMPARE(wb.sheets[0].cell(1, 1)->value.i, 10);
        QCOMPARE(wb.sheets[1].cell(2, 1)->value.s, QStringLiteral("새 글"));
        QCOMPARE(wb.sheets[1].cell(1, 2)->value.s, QStringLiteral("y"));
        const QByteArray sst = unzip(read_all(p)).value("xl/sharedStrings.xml");
        // uniqueCount is the number of entries (x, y and the new text), and count the number of
        // cells that refer to one (A1, B1 and A2 of the second sheet). Both happen to be 3 here.
        QVERIFY(sst.contains("uniqueCount=\"3\""));
        QVERIFY(sst.contains("count=\"3\""));
    }

    // Without a shared strings part a typed text is written into the cell itself.
    void textWithoutSharedStrings()
    {
        Parts parts =
            book({{"S", sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>old</t></is></c></row>")}});
        drop_shared_strings(parts);
        const QString p = file("i.xlsx", make_zip(parts));
        XlsxTab tab(p);
        QCOMPARE(item_text(tab, 0, 0), QStringLiteral("old"));
        // The text holds characters that XML must escape and a CR LF pair. An XML reader turns a
        // bare CR LF into LF, so the exact text can come back only if the CR was written in an
        // escaped form.
        type_into(tab, 0, 0, QStringLiteral("a < b & \"c\"\r\n"));
        // XML 1.0 does not allow the character U+0001 at all, not even as a character reference,
        // so it has to be written in the spreadsheet's own form, _x0001_.
        type_into(tab, 0, 1, QString::fromUtf8("\x01제어"));
        tab.save(p);
        const Parts after = unzip(read_all(p));
        QVERIFY(!after.contains("xl/sharedStrings.xml"));
        QVERIFY(after.value("xl/worksheets/sheet1.xml")
                    .contains("<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">_x0001_"));
        const xlsx::Workbook wb = xlsx::Workbook::open(p, 10, 10);
        QCOMPARE(wb.sheets[0].cell(1, 1)->value.s, QStringLiteral("a < b & \"c\"\r\n"));
    }

    void addressAndFormulaBar()
    {
        const QString p =
            file("a.xlsx", make_zip(book({{"S", sheet_xml("<row r=\"10\"><c r=\"AA10\"><v>5</v></c></row>")}})));
        XlsxTab tab(p);
        // Column 26, counted from zero, is the first one with two letters: 0 to 25 are A to Z,
        // then comes AA.
        tab.table->setCurrentCell(9, 26);
        QCOMPARE(tab.addr->text(), QStringLiteral("AA10"));
        QCOMPARE(tab.formula->text(), QStringLiteral("5"));
        tab.formula->setText(QStringLiteral("=AA10*2"));
        // Return in the bar writes its text into the current cell, by the same path as typing
        // there: the grid shows it and the edit becomes pending.
        QTest::keyClick(tab.formula, Qt::Key_Return);
        QCOMPARE(item_text(tab, 9, 26), QStringLiteral("=AA10*2"));
        QVERIFY(tab.dirty());
        // Pending edits are kept by sheet title and then by grid position counted from zero, with
        // the text as typed. They become values when saved.
        QCOMPARE(tab.changes.value("S").value({9, 26}), QStringLiteral("=AA10*2"));

        // An empty cell takes what the bar holds as well, and the save writes it.
        tab.table->setCurrentCell(2, 1);
        // There is no item to write into yet, so the bar has to create one; a bar that wrote only
        // to existing items would lose the text.
        QVERIFY(!tab.table->item(2, 1));
        tab.formula->setText(QStringLiteral("빈 칸에"));
        QTest::keyClick(tab.formula, Qt::Key_Return);
        QCOMPARE(item_text(tab, 2, 1), QStringLiteral("빈 칸에"));
        QCOMPARE(tab.formula->text(), QStringLiteral("빈 칸에"));
        // Without a path the save goes to the file the tab was opened from.
        tab.save();
        QCOMPARE(xlsx::Workbook::open(p, 20, 30).sheets[0].cell(3, 2)->value.s, QStringLiteral("빈 칸에"));
    }

    // After a save the grid shows what the file now holds, as a fresh open shows
    // it: the edited cells as stored, formulas without their old results, values a
    // formula block gave gone, a cell typed past the data with spare rows after it.
    void savedGridMatchesAFreshOpen_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("typed");
        // One sheet with the cases a save has to redraw: a bold number, an array formula in B1
        // whose second result sits in B2 as a mere value, a red cell, an ordinary formula with its
        // result, and a date stored as serial 45366, which is 2024-03-15.
        const QByteArray block =
            "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c><c r=\"B1\"><f t=\"array\" ref=\"B1:B2\">A1:A2*2</f>"
            "<v>2</v></c><c r=\"C1\" s=\"2\"><v>5</v></c><c r=\"D1\"><f>A1*3</f><v>3</v></c></row>"
            "<row r=\"2\"><c r=\"A2\"><v>3</v></c><c r=\"B2\"><v>6</v></c><c r=\"C2\" s=\"4\"><v>45366</v></c></row>";
        QTest::newRow("number over a filled cell") << block << 0 << 2 << QStringLiteral("7");
        QTest::newRow("text over a number") << block << 1 << 0 << QStringLiteral("글자");
        // The empty text clears C1, whose red fill stays in the file; the saved grid must treat
        // the emptied cell as a fresh open does.
        QTest::newRow("cleared cell") << block << 0 << 2 << QString();
        QTest::newRow("formula typed") << block << 1 << 3 << QStringLiteral("=A1+A2");
        QTest::newRow("date retyped") << block << 1 << 2 << QStringLiteral("2024-04-01");
        QTest::newRow("number with a separator") << block << 0 << 0 << QStringLiteral("1,000");
        // Row 20 and column 9 are J21, well past the two rows of data. The saved grid has to grow
        // its spare rows and columns to follow, as a fresh open would.
        QTest::newRow("past the data") << block << 20 << 9 << QStringLiteral("끝");
    }

    void savedGridMatchesAFreshOpen()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, row);
        QFETCH(int, col);
        QFETCH(QString, typed);
        // The second sheet has the same data and gets no edit. Its stored results go as well, so
        // the tab must not keep an older picture of it.
        const QString p = file("g.xlsx", make_zip(book({{"S", sheet_xml(data)}, {"T", sheet_xml(data)}})));
        XlsxTab tab(p);
        type_into(tab, row, col, typed);
        tab.save(p);
        XlsxTab fresh(p);
        // The tab that saved is compared with a new tab on the same file. Whatever it failed to
        // refresh, such as a tip, a colour, an alignment or the size of the grid, shows up as a
        // differing line.
        QCOMPARE(grid_look(tab), grid_look(fresh));
        // The other sheet, not shown at the save, shows the file too.
        tab.sheets->setCurrentIndex(1);
        fresh.sheets->setCurrentIndex(1);
        QCOMPARE(grid_look(tab), grid_look(fresh));
    }

    // A save keeps the grid where the user works: the current cell with its
    // address and text in the bar, and the place the grid is scrolled to.
    void saveKeepsTheGridsPlace()
    {
        // Enough rows that row 301 lies far below the first screen. A and C hold different
        // numbers, so a text written into the wrong cell would be noticed.
        QByteArray rows;
        for (int r = 1; r <= 400; ++r)
            rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"><v>"
                    + QByteArray::number(r) + "</v></c><c r=\"C" + QByteArray::number(r) + "\"><v>"
                    + QByteArray::number(r * 10) + "</v></c></row>";
        const QString p = file("place.xlsx", make_zip(book({{"S", sheet_xml(rows)}})));
        XlsxTab tab(p);
        tab.resize(700, 400);
        tab.show();
        // Scroll positions depend on the laid-out size of the grid, so the window has to be on
        // screen before they are read.
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        tab.table->setCurrentCell(300, 2);
        tab.table->scrollToItem(tab.table->item(300, 2));
        const int scrolled = tab.table->verticalScrollBar()->value();
        // If the grid had not scrolled, the comparison after the save would hold at 0 for a grid
        // that jumps back to the top as well.
        QVERIFY(scrolled > 0);
        type_into(tab, 300, 2, QStringLiteral("99"));
        tab.save(p);
        QCOMPARE(tab.table->currentRow(), 300);
        QCOMPARE(tab.table->currentColumn(), 2);
        QCOMPARE(tab.addr->text(), QStringLiteral("C301"));
        QCOMPARE(tab.formula->text(), QStringLiteral("99"));
        QCOMPARE(tab.table->verticalScrollBar()->value(), scrolled);
        save_shot(tab.grab().toImage(), QStringLiteral("xlsx-after-save.png"));
        // Enter in the bar writes the current cell, not another.
        tab.formula->setText(QStringLiteral("100"));
        QTest::keyClick(tab.formula, Qt::Key_Return);
        QCOMPARE(item_text(tab, 300, 2), QStringLiteral("100"));
        QCOMPARE(item_text(tab, 0, 0), QStringLiteral("1"));
    }

    void formatsWidthsAndTips()
    {
        // In order: a red cell, a white one, an empty red one, a formula without and one with a
        // stored result, a date with time and a plain date.
        const QByteArray data =
            "<row r=\"1\"><c r=\"A1\" s=\"2\"><v>1</v></c><c r=\"B1\" s=\"3\"><v>2</v></c><c r=\"C1\" s=\"2\"/>"
            "<c r=\"D1\"><f>A1+B1</f></c><c r=\"E1\"><f>A1*42</f><v>42.0</v></c>"
            "<c r=\"F1\" s=\"5\"><v>45366.75</v></c><c r=\"G1\" s=\"4\"><v>45366</v></c></row>";
        const QByteArray cols = "<cols><col min=\"1\" max=\"1\" width=\"20\" customWidth=\"1\"/>"
                                "<col min=\"2\" max=\"2\" width=\"80\" customWidth=\"1\"/></cols>";
        const QString p = file("f.xlsx", make_zip(book({{"S", sheet_xml(data, cols)}})));
        XlsxTab tab(p);
        QCOMPARE(tab.table->item(0, 0)->background().color(), QColor("#ff0000"));
        // A white fill in the file is drawn as no fill, so such a cell keeps the background of the
        // theme.
        QCOMPARE(tab.table->item(0, 1)->background().style(), Qt::NoBrush);
        QVERIFY(!tab.table->item(0, 2));  // an empty cell shows no fill
        QCOMPARE(tab.table->columnWidth(0), 150);
        // 80 characters would be 80 x 7.5 = 600 pixels. The width stops at 400 so that one column
        // cannot fill the window; the 20 characters of the first give 150.
        QCOMPARE(tab.table->columnWidth(1), 400);
        QCOMPARE(tab.table->item(0, 3)->toolTip(), QStringLiteral("계산값 없음 (Excel에서 열면 계산됨)"));
        // The stored 42.0 goes through the same display rule as a cell value and loses its empty
        // fraction.
        QCOMPARE(tab.table->item(0, 4)->toolTip(), QStringLiteral("계산값: 42"));
        // The fraction of a date serial is the part of the day: 0.75 is 18:00. Format 5 shows it,
        // while the date format in the next cell shows the day alone.
        QCOMPARE(item_text(tab, 0, 5), QStringLiteral("2024-03-15 18:00"));
        QCOMPARE(item_text(tab, 0, 6), QStringLiteral("2024-03-15"));
    }

    // A sheet larger than the shown block offers no spare rows over its data.
    void bigSheetShowsTheFirstBlock()
    {
        // 6,000 rows are more than the grid shows, yet there is one column, so rows and columns
        // take different ways: rows are cut at the limit, columns get their spare ones.
        QByteArray rows;
        for (int r = 1; r <= 6000; ++r)
            rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"><v>"
                    + QByteArray::number(r) + "</v></c></row>";
        const QString p = file("big.xlsx", make_zip(book({{"S", sheet_xml(rows)}})));
        XlsxTab tab(p);
        // No spare rows are added here. A spare row 5001 would look empty while the file has data
        // in it, and typing there would overwrite that data unseen.
        QCOMPARE(tab.table->rowCount(), XlsxTab::MAX_R);
        QCOMPARE(tab.table->columnCount(), 1 + XlsxTab::PAD_C);
        QCOMPARE(item_text(tab, 4999, 0), QStringLiteral("5000"));
        // The tab was not shown on screen, so isVisible would be false for each of its widgets.
        // isVisibleTo tells whether the notice would appear together with the tab.
        QVERIFY(tab.notice->isVisibleTo(&tab));
        QCOMPARE(tab.notice->text(), QStringLiteral("시트가 커서 앞쪽 5,000행 × 200열까지만 표시합니다."));
    }

    // Typing over a cell of formatted runs (a red word, a bold one) writes one
    // plain run: the save over the file names that loss first, and a plain cell
    // asks nothing.
    void richCellLossNamed_data()
    {
        QTest::addColumn<QByteArray>("cellXml");
        QTest::addColumn<bool>("asked");
        // The cell refers to entry 0, which the test below turns into two runs. The plain case
        // refers to entry 1 of the same table, so the question must depend on the cell's own entry
        // and not on the table holding runs somewhere.
        QTest::newRow("shared runs") << QByteArray("<c r=\"A1\" t=\"s\"><v>0</v></c>") << true;
        QTest::newRow("inline runs") << QByteArray("<c r=\"A1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>굵게</t></r>"
                                                   "<r><t> 보통</t></r></is></c>")
                                     << true;
        QTest::newRow("plain shared") << QByteArray("<c r=\"A1\" t=\"s\"><v>1</v></c>") << false;
    }
    void richCellLossNamed()
    {
        QFETCH(QByteArray, cellXml);
        QFETCH(bool, asked);
        Parts parts = book({{"S", sheet_xml("<row r=\"1\">" + cellXml + "</row>")}}, {"x", "평문"});
        // book() writes plain entries only, so the first is replaced by a red run and an ordinary
        // one. The searched text must match what book() writes for "x".
        parts["xl/sharedStrings.xml"].replace("<si><t>x</t></si>",
                                              "<si><r><rPr><color rgb=\"FFFF0000\"/></rPr><t>빨강</t></r>"
                                              "<r><t xml:space=\"preserve\"> 검정</t></r></si>");
        const QString p = file("rich.xlsx", make_zip(parts));
        const QByteArray before = read_all(p);
        XlsxTab tab(p);
        type_into(tab, 0, 0, QStringLiteral("새 글"));
        if (asked) {
            // The first save is answered with No: it ends with SaveCancelled, the file keeps its
            // bytes and the edit stays pending, so the user can decide again.
            m_docs.fake->answers << QMessageBox::No;
            QVERIFY_THROWS_EXCEPTION(SaveCancelled, tab.save());
            QCOMPARE(read_all(p), before);
            QVERIFY2(m_docs.fake->last().text.contains(QStringLiteral("서식 있는 글자 칸 1개 — 글자 서식이 빠집니다")),
                     qPrintable(m_docs.fake->last().text));
            QVERIFY(tab.dirty());
            m_docs.fake->answers << QMessageBox::Yes;
        }
        // The record of questions is emptied so that the count below is that of this save alone.
        m_docs.fake->clear();
        tab.save();
        QCOMPARE(m_docs.fake->asked.size(), asked ? 1 : 0);
        QCOMPARE(xlsx::Workbook::open(p, 10, 10).sheets[0].cell(1, 1)->value.s, QStringLiteral("새 글"));
    }

    void macrosStayInXlsm()
    {
        Parts parts = unzip(read_all(fixture("sales.xlsx")));
        // The length is given because the data holds a zero byte, at which a plain C string would
        // end: 3 letters, the zero, 7 letters and 2 control bytes make 13.
        const QByteArray vba("VBA\0project\x01\x02", 13);
        parts.insert("xl/vbaProject.bin", vba);
        QByteArray &ct = parts["[Content_Types].xml"];
        // A workbook with macros differs from a plain one in three places: the type of the
        // workbook part, the macro part with its own type entry, and the relationship that leads
        // to it. The three changes here are what a save without macros has to take back.
        ct.replace("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                   "application/vnd.ms-excel.sheet.macroEnabled.main+xml");
        ct.replace(
            "</Types>",
            "<Override PartName=\"/xl/vbaProject.bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/></Types>");
        parts["xl/_rels/workbook.xml.rels"].replace(
            "</Relationships>",
            "<Relationship Id=\"rIdV\" Type=\"http://schemas.microsoft.com/office/2006/relationships/vbaProject\" "
            "Target=\"vbaProject.bin\"/></Relationships>");
        const QString p = file("m.xlsm", make_zip(parts));
        XlsxTab tab(p);
        QVERIFY(tab.keeps_macros());
        // An edit is needed, since a save without one writes back the bytes as read and would
        // prove nothing about macros.
        type_into(tab, 1, 0, QStringLiteral("감"));
        tab.save(p);
        Parts saved = unzip(read_all(p));
        QCOMPARE(saved.value("xl/vbaProject.bin"), vba);
        QVERIFY(saved.value("[Content_Types].xml").contains("macroEnabled"));

        // Under an .xlsx name the macros go only after a question.
        const QString plain = m_docs.data->file("m.xlsx");
        m_docs.fake->answers << QMessageBox::No;
        QVERIFY_THROWS_EXCEPTION(SaveCancelled, tab.save(plain));
        // The question comes before anything is written, so after No there is no file under the
        // new name, and the tab still has its macros.
        QVERIFY(!QFile::exists(plain));
        QCOMPARE(m_docs.fake->last().title, QStringLiteral("저장"));
        QVERIFY(tab.keeps_macros());
        m_docs.fake->answers << QMessageBox::Yes;
        tab.save(plain);
        saved = unzip(read_all(plain));
        // The part, its type entry, the type of the workbook and the relationship go together. If
        // one of them stayed, the package would name a part that is not there or claim macros it
        // does not have.
        QVERIFY(!saved.contains("xl/vbaProject.bin"));
        QVERIFY(!saved.value("[Content_Types].xml").contains("vbaProject"));
        QVERIFY(!saved.value("[Content_Types].xml").contains("macroEnabled"));
        QVERIFY(!saved.value("xl/_rels/workbook.xml.rels").contains("vbaProject"));
        // After the save the tab stands for the file without macros. It no longer holds them, so
        // they cannot return by saving under an .xlsm name.
        QVERIFY(!tab.keeps_macros());
        // A later save under an .xlsm name has no macros to write, and asks nothing.
        m_docs.fake->clear();
        const QString again = m_docs.data->file("again.xlsm");
        tab.save(again);
        QVERIFY(!unzip(read_all(again)).contains("xl/vbaProject.bin"));
        // The workbook's type follows the name, or Excel refuses the file.
        QVERIFY(unzip(read_all(again)).value("[Content_Types].xml").contains("macroEnabled"));
        QVERIFY(m_docs.fake->asked.isEmpty());
    }

    // Charts, drawings and parts the editor does not read come through a save as they were.
    void unknownPartsAndSharedFormulas()
    {
        // C1 is the master of a shared formula and carries its text and range. C2 and C3 name only
        // the index si, so their own text has to be derived from the master by their distance to
        // it.
        const QByteArray data = "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c>"
                                "<c r=\"C1\"><f t=\"shared\" ref=\"C1:C3\" si=\"0\">A1*B1</f><v>2</v></c></row>"
                                "<row r=\"2\"><c r=\"A2\"><v>3</v></c><c r=\"B2\"><v>4</v></c><c r=\"C2\"><f "
                                "t=\"shared\" si=\"0\"/><v>12</v></c></row>"
                                "<row r=\"3\"><c r=\"A3\"><v>5</v></c><c r=\"B3\"><v>6</v></c><c r=\"C3\"><f "
                                "t=\"shared\" si=\"0\"/><v>30</v></c></row>";
        Parts parts = book({{"S", sheet_xml(data, {}, "<drawing r:id=\"rIdD\"/>")}});
        parts.insert("xl/worksheets/_rels/sheet1.xml.rels",
                     "<?xml version=\"1.0\"?><Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rIdD\" Type=\""
                         + kRel + "/drawing\" Target=\"../drawings/drawing1.xml\"/></Relationships>");
        // These two parts hold markup the editor has no use for, one with a comment inside. Equal
        // bytes after the save show that they were carried over and not parsed and written anew.
        parts.insert("xl/drawings/drawing1.xml",
                     "<?xml version=\"1.0\"?><xdr:wsDr xmlns:xdr=\"urn:x\"><!-- chart anchor --></xdr:wsDr>");
        parts.insert("xl/charts/chart1.xml",
                     "<?xml version=\"1.0\"?><c:chartSpace xmlns:c=\"urn:c\"><c:v>1</c:v></c:chartSpace>");
        // The calculation chain lists the cells that hold formulas, here C1. It can disagree with
        // the sheet after an edit and Excel can rebuild it, so the save drops it.
        parts.insert("xl/calcChain.xml", QByteArray("<?xml version=\"1.0\"?><calcChain xmlns=\"") + kMain
                                             + "\"><c r=\"C1\" i=\"1\"/></calcChain>");
        parts["xl/_rels/workbook.xml.rels"].replace("</Relationships>",
                                                    "<Relationship Id=\"rIdC\" Type=\"" + kRel
                                                        + "/calcChain\" Target=\"calcChain.xml\"/></Relationships>");
        parts["[Content_Types].xml"].replace(
            "</Types>",
            "<Override PartName=\"/xl/calcChain.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/></Types>");
        const QString p = file("c.xlsx", make_zip(parts));
        XlsxTab tab(p);
        QCOMPARE(item_text(tab, 1, 2), QStringLiteral("=A2*B2"));
        QCOMPARE(item_text(tab, 2, 2), QStringLiteral("=A3*B3"));
        QCOMPARE(tab.table->item(2, 2)->toolTip(), QStringLiteral("계산값: 30"));
        QVERIFY(tab.notice->isHidden());  // charts and images come through a save whole

        // The edit hits the master itself. The dependants would lose the text they refer to, so
        // the save has to give each a formula of its own.
        type_into(tab, 0, 2, QStringLiteral("=A1+B1"));
        tab.save(p);
        const Parts after = unzip(read_all(p));
        // The calculation chain is registered in the relationships and in the content types, so
        // dropping it changes those two parts as well. The drawing and the chart are not in the
        // list and must be equal.
        same_parts_except(parts, after,
                          {"xl/worksheets/sheet1.xml", "xl/workbook.xml", "xl/calcChain.xml",
                           "xl/_rels/workbook.xml.rels", "[Content_Types].xml"});
        QVERIFY(!after.contains("xl/calcChain.xml"));
        QVERIFY(!after.value("xl/_rels/workbook.xml.rels").contains("calcChain"));
        QVERIFY(!after.value("[Content_Types].xml").contains("calcChain"));
        QVERIFY(after.value("xl/workbook.xml").contains("<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/>"));
        const QByteArray sheet = after.value("xl/worksheets/sheet1.xml");
        // The dependant is now an ordinary formula, without the shared index and without its old
        // result 12.
        QVERIFY(sheet.contains("<c r=\"C2\"><f>A2*B2</f></c>"));
        QVERIFY(sheet.contains("<c r=\"C1\"><f>A1+B1</f></c>"));
        QVERIFY(sheet.contains("<drawing r:id=\"rIdD\"/>"));
        const xlsx::Workbook wb = xlsx::Workbook::open(p, 10, 10);
        QCOMPARE(wb.sheets[0].cell(3, 3)->value.s, QStringLiteral("=A3*B3"));
    }

    // Each row pairs the bytes of a package with the end of the message the user gets. The test
    // adds the common start of the message, so a reason is checked in full.
    void hostilePackagesRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says");
        QTest::newRow("not a zip") << QByteArray("plain text, no workbook") << "손상되었거나 Excel 통합 문서가 아닙니다";
        Parts noBook = book({{"S", sheet_xml("")}});
        // The relationship in _rels/.rels and the content type still name the workbook part; the
        // part itself is what the package lacks.
        noBook.remove("xl/workbook.xml");
        QTest::newRow("no workbook part") << make_zip(noBook) << "통합 문서에 필요한 부분이 없습니다";
        // 300 elements inside one another, put before the cells. A parser or tree walk that
        // recurses for each level could run out of stack, so the depth has a limit of its own and
        // a message of its own.
        QByteArray deep;
        for (int i = 0; i < 300; ++i) deep += "<x>";
        for (int i = 0; i < 300; ++i) deep += "</x>";
        QTest::newRow("deep xml") << make_zip(book({{"S", sheet_xml("<row r=\"1\"/>", deep)}})) << "XML이 너무 깊게 중첩되어 있습니다";
        // The entity b would expand to 8 times 10 characters, just 80, so size cannot be the
        // reason for the refusal: a sheet with such a document type is refused as damaged, however
        // little it would unfold to.
        const QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                                  "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                                  "<worksheet xmlns=\""
                                  + QByteArray(kMain)
                                  + "\"><sheetData><row r=\"1\"><c r=\"A1\" "
                                    "t=\"inlineStr\"><is><t>&b;</t></is></c></row></sheetData></worksheet>";
        QTest::newRow("document type") << make_zip(book({{"S", laughs}})) << "XML 내용이 손상되었습니다";
        QTest::newRow("broken xml") << make_zip(book({{"S", "<worksheet><sheetData>"}})) << "XML 내용이 손상되었습니다";
    }
    void hostilePackagesRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        const QString p = file("h.xlsx", bytes);
        try {
            // Opening happens in the constructor, which throws. Reaching the next line means that
            // the package was accepted.
            XlsxTab tab(p);
            QFAIL("a hostile package opened");
        } catch (const FileError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Excel 파일을 열 수 없습니다: ")), qPrintable(e.message()));
            QVERIFY2(e.message().endsWith(says), qPrintable(e.message()));
        }
        // Nothing was unpacked beside it.
        QCOMPARE(QDir(m_docs.data->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).filter("h"),
                 QStringList({"h.xlsx"}));
    }

    // A part that inflates past the cap from a few hundred kilobytes is refused:
    // one read whole (its stated size is checked before it is inflated), and a
    // sheet, read as a stream, whose shown rows are what inflates.
    void zipBombRefused_data()
    {
        QTest::addColumn<bool>("inSheet");
        QTest::newRow("shared strings") << false;
        QTest::newRow("first row of a sheet") << true;
    }
    void zipBombRefused()
    {
        // Spaces compress extremely well, so a part just over the cap for one entry takes little
        // room in the archive. As whitespace they are harmless to the XML, which leaves the size
        // as the reason to refuse.
        QFETCH(bool, inSheet);
        QByteArray huge(int(xlsx::CAPS.entry + 1024), ' ');
        Parts parts =
            book({{"S", sheet_xml(inSheet ? "<row r=\"1\">" + huge + "</row>" : QByteArray("<row r=\"1\"/>"))}});
        // Replaces the empty shared strings part that book() made; insert overwrites the entry of
        // the same name.
        if (!inSheet)
            parts.insert("xl/sharedStrings.xml",
                         QByteArray("<?xml version=\"1.0\"?><sst xmlns=\"") + kMain + "\">" + huge + "</sst>");
        // The text is as large as the cap and has been copied into the parts. It is released as
        // soon as it is no longer needed, and the parts after zipping, to keep the memory of the
        // test down.
        huge.clear();
        const QByteArray bomb = make_zip(parts);
        parts.clear();
        // Makes sure that the archive itself is small. Otherwise a limit on the size of the file
        // could refuse it before the inflated size was looked at.
        QVERIFY(bomb.size() < 2 * 1024 * 1024);
        const QString p = file("bomb.xlsx", bomb);
        try {
            xlsx::Workbook::open(p, 10, 10);
            QFAIL("a zip bomb opened");
        } catch (const FileError &e) {
            QVERIFY2(e.message().endsWith(QStringLiteral("압축을 푼 내용이 너무 큽니다")), qPrintable(e.message()));
        }
    }

    // The spreadsheet escape "_xHHHH_" is a character: read as one from shared and
    // inline strings (files of openpyxl, LibreOffice and by hand), and a literal
    // "_x…_" typed by the user is written so that it stays literal.
    void escapesAreCharacters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("shown");
        QTest::newRow("inline, CR escape (openpyxl)") << "escapes.xlsx" << 0 << 0 << QStringLiteral("line1\r\nline2");
        QTest::newRow("inline, tab escape (openpyxl)") << "escapes.xlsx" << 0 << 1 << QStringLiteral("tab\there");
        // "_x005F_" stands for an underscore, so a file can hold text that looks like an escape
        // without being one. The reader decodes once: what comes out of an escape is not read
        // again as the start of another.
        QTest::newRow("inline, escaped underscore (openpyxl)")
            << "escapes.xlsx" << 1 << 0 << QStringLiteral("kept _x0041_ literal");
        QTest::newRow("shared, tab (LibreOffice)") << "escapes_sst.xlsx" << 0 << 1 << QStringLiteral("tab\there");
        QTest::newRow("shared, escaped underscore (LibreOffice)")
            << "escapes_sst.xlsx" << 1 << 0 << QStringLiteral("kept _x0041_ literal");
    }
    void escapesAreCharacters()
    {
        QFETCH(QString, name);
        QFETCH(int, row);
        QFETCH(int, col);
        QFETCH(QString, shown);
        const QString p = m_docs.data->file(name);
        QVERIFY(QFile::copy(fixture(name), p));
        XlsxTab tab(p);
        QCOMPARE(item_text(tab, row, col), shown);
        // The sheet is named "R&D": its tab shows the "&", no shortcut letter.
        QCOMPARE(tab.sheets->tabText(0), QStringLiteral("R&&D"));
    }

    // A tab without edits writes exactly the package it read.
    void uneditedSaveKeepsTheBytes()
    {
        // A file from each of two writers, since their archives differ in ways a rebuilt package
        // would not reproduce, such as the order or the compression of the entries.
        for (const QString &name : {QStringLiteral("sales.xlsx"), QStringLiteral("escapes.xlsx")}) {
            const QString p = m_docs.data->file(name);
            QVERIFY(QFile::copy(fixture(name), p));
            const QByteArray before = read_all(p);
            XlsxTab tab(p);
            tab.save(p);
            QCOMPARE(read_all(p), before);
        }
    }

    void escapesWrittenAndReadBack()
    {
        // The stored entry spells the CR as _x000D_ and leaves the LF as it is, which is how a
        // line break of the form CR LF survives XML.
        const QString p =
            file("e.xlsx", make_zip(book({{"S", sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")}},
                                         {"line1_x000D_\nline2"})));
        XlsxTab tab(p);
        QCOMPARE(item_text(tab, 0, 0), QStringLiteral("line1\r\nline2"));
        type_into(tab, 0, 1, QStringLiteral("x\x01y"));
        // Written as it stands, this text would come back as "a", a CR and "b". The save writes
        // its underscore as _x005F_, giving a_x005F_x000D_b, which decodes to what the user typed.
        type_into(tab, 0, 2, QStringLiteral("a_x000D_b"));
        type_into(tab, 0, 3, QStringLiteral("line1\r\nline2"));  // the same text as A1 reuses its entry
        tab.save(p);
        const Parts parts = unzip(read_all(p));
        const QByteArray sst = parts.value("xl/sharedStrings.xml");
        QVERIFY2(sst.contains("x_x0001_y"), sst.constData());
        QVERIFY2(sst.contains("a_x005F_x000D_b"), sst.constData());
        // Texts are compared in decoded form: D1 equals the decoded entry of A1 and refers to it,
        // so the table does not get a second one.
        QCOMPARE(sst.count("line1"), 1);
        const xlsx::Workbook wb = xlsx::Workbook::open(p, 10, 10);
        QCOMPARE(wb.sheets[0].cell(1, 2)->value.s, QStringLiteral("x\x01y"));
        QCOMPARE(wb.sheets[0].cell(1, 3)->value.s, QStringLiteral("a_x000D_b"));
        QCOMPARE(wb.sheets[0].cell(1, 4)->value.s, QStringLiteral("line1\r\nline2"));
        XlsxTab again(p);
        QCOMPARE(item_text(again, 0, 2), QStringLiteral("a_x000D_b"));

        // Without shared strings the text goes inline, escaped the same way.
        const QString q = file(
            "i.xlsx",
            make_zip(book(
                {{"S", sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a_x0009_b</t></is></c></row>")}})));
        Parts noSst = unzip(read_all(q));
        XlsxTab inl(q);
        QCOMPARE(item_text(inl, 0, 0), QStringLiteral("a\tb"));
        type_into(inl, 1, 0, QStringLiteral("_x0041_"));
        inl.save(q);
        QCOMPARE(xlsx::Workbook::open(q, 10, 10).sheets[0].cell(2, 1)->value.s, QStringLiteral("_x0041_"));
    }

    // LibreOffice reads the escapes this editor wrote as the user typed them.
    void libreOfficeReadsTypedEscapes()
    {
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice.isEmpty()) QSKIP("LibreOffice (soffice) is not installed: the independent check is skipped");
        const QString p = m_docs.data->file("esc.xlsx");
        QVERIFY(QFile::copy(fixture("escapes_sst.xlsx"), p));
        {
            XlsxTab tab(p);
            type_into(tab, 2, 0, QStringLiteral("a_x000D_b"));
            type_into(tab, 2, 1, QStringLiteral("tab\there"));
            tab.save(p);
        }
        const QString out = m_docs.data->file("csv");
        QVERIFY(libreoffice_to_csv(soffice, p, out));
        // The file is named after the workbook and the sheet, and the sheet of this workbook is
        // called R&D, with a single "&".
        const QString csvText = QString::fromUtf8(read_all(out + "/esc-R&D.csv"));
        // The two cells were typed into the third row, the last one, so the end of the text is
        // enough; the rows before it are those of the fixture.
        QVERIFY2(csvText.endsWith(QStringLiteral("a_x000D_b,tab\there\n")), qPrintable(csvText));
    }

    // A cell whose reference names another row than the row element around it
    // stands where its reference says, for the grid and for the save alike.
    // A sheet whose cell addresses disagree with their rows (a cell outside its
    // row element, cells going back within a row) cannot say which cell an edit
    // means or where a new one goes: the save refuses with the address, nothing
    // is written, and the notice says so before any edit.
    void uncertainSheetRefusesEdits_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QString>("where");
        // The first row element is number 3 but holds a cell that calls itself B5, and there is a
        // real row 5 as well. A new B5 would have two possible places.
        QTest::newRow("cell outside its row")
            << QByteArray("<row r=\"3\"><c r=\"B5\"><v>1</v></c></row><row r=\"5\"><c r=\"A5\"><v>2</v></c></row>")
            << "B5";
        // The second cell has no reference and would take its place from the one before it, which
        // already contradicts its row. The address reported is the first that does not fit, A1.
        QTest::newRow("reference and row disagree, then no reference")
            << QByteArray("<row r=\"5\"><c r=\"A1\"><v>1</v></c><c><v>2</v></c></row>"
                          "<row><c r=\"C7\"><v>3</v></c></row>")
            << "A1";
        // Each address fits its row here, but A1 follows C1. A writer that inserts cells in
        // ascending order could not tell where B1 belongs.
        QTest::newRow("cells going back in a row")
            << QByteArray("<row r=\"1\"><c r=\"C1\"><v>3</v></c><c r=\"A1\"><v>1</v></c></row>") << "A1";
    }
    void uncertainSheetRefusesEdits()
    {
        QFETCH(QByteArray, rows);
        QFETCH(QString, where);
        const QByteArray bytes = make_zip(book({{"S", sheet_xml(rows)}}));
        const QString p = file("u.xlsx", bytes);
        XlsxTab tab(p);
        QVERIFY(tab.notice->isVisibleTo(&tab));
        QVERIFY2(tab.notice->text().contains(where), qPrintable(tab.notice->text()));
        // B2 is not one of the doubtful cells. The refusal holds for the whole sheet, since it is
        // the place of a new cell that cannot be told.
        type_into(tab, 1, 1, QStringLiteral("9"));
        try {
            tab.save(p);
            QFAIL("saved an edit into a sheet whose addresses disagree with its rows");
        } catch (const FileError &e) {
            // The message names the first doubtful address in parentheses, so the user can find it
            // in another program.
            QVERIFY2(e.message().contains(u'(' + where + u')'), qPrintable(e.message()));
        }
        QCOMPARE(read_all(p), bytes);
        QVERIFY(tab.dirty());
        // The workbook itself refuses too, whoever asks.
        xlsx::Edits e;
        e["S"].insert({1, 1}, xlsx::value_of(QStringLiteral("x")));
        // The check sits in the workbook and not only in the tab: patched throws even when it is
        // called directly with an edit, and a caller without a grid gets the same refusal.
        QVERIFY_THROWS_EXCEPTION(FileError, xlsx::Workbook::from_bytes(bytes, 10, 10).patched(e, false, false));
    }

    // A date, a date with a time or a time typed in the grid's own form into a
    // cell that held one is saved as that date or time, with the cell's number
    // format kept; openpyxl reads it back as a date. Other texts stay texts.
    void typedDatesStayDates_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("read");  // what openpyxl reads
        QTest::newRow("date") << 0 << 0 << "2026-03-16"
                              << "datetime|2026-03-16T00:00:00|yyyy-mm-dd";
        // The value gains the time of day although the format of the cell shows the date alone.
        // The format is kept, so only the stored serial tells.
        QTest::newRow("date with a time over a date") << 0 << 0 << "2026-03-16 10:45"
                                                      << "datetime|2026-03-16T10:45:00|yyyy-mm-dd";
        QTest::newRow("date with a time") << 1 << 0 << "2026-03-15 09:45"
                                          << "datetime|2026-03-15T09:45:00|yyyy-mm-dd h:mm:ss";
        QTest::newRow("time") << 2 << 0 << "14:30:05"
                              << "time|14:30:05|h:mm:ss";
        QTest::newRow("time without seconds") << 2 << 0 << "08:15"
                                              << "time|08:15:00|h:mm:ss";
        QTest::newRow("not a date stays text") << 0 << 0 << "다음 주"
                                               << "str|다음 주|yyyy-mm-dd";
        // The text has the form of a date, but February has no 30th. Taking it for a date would
        // move it silently into March.
        QTest::newRow("no such day stays text") << 0 << 0 << "2026-02-30"
                                                << "str|2026-02-30|yyyy-mm-dd";
        // The cell held a text before. What was in the cell decides whether a date is meant, so
        // the same typing that gives a date in the first row stays a text here.
        QTest::newRow("a date over a text stays text") << 3 << 0 << "2026-03-16"
                                                       << "str|2026-03-16|General";
    }
    void typedDatesStayDates()
    {
        QFETCH(int, row);
        QFETCH(int, col);
        QFETCH(QString, typed);
        QFETCH(QString, read);
        const QString p = m_docs.data->file("dates.xlsx");
        QVERIFY(QFile::copy(fixture("dates.xlsx"), p));
        XlsxTab tab(p);
        QCOMPARE(item_text(tab, 0, 0), QStringLiteral("2026-03-15"));
        QCOMPARE(item_text(tab, 1, 0), QStringLiteral("2026-03-15 09:30"));
        QCOMPARE(item_text(tab, 2, 0), QStringLiteral("14:30:00"));
        type_into(tab, row, col, typed);
        tab.save(p);
        // The grid shows the saved value in the form it was typed.
        QCOMPARE(item_text(tab, row, col), typed.size() == 5 ? typed + QStringLiteral(":00") : typed);
        const QString py = python_openpyxl();
        // The checks of the grid have run by now; what is skipped without openpyxl is the second
        // opinion on the file.
        if (py.isEmpty()) QSKIP("python3-openpyxl is not installed");
        // Turns the grid position into an address for openpyxl. A single letter is enough, since
        // the rows of this test use the first column.
        const QString ref = QString(QChar(u'A' + col)) + QString::number(row + 1);
        QCOMPARE(openpyxl_read(py, p, {ref}).value(0), read);
    }

    // A merged range shows as one cell; a text typed into a cell the range
    // covers is not taken (no program would show it) and the notice says where
    // to type; the range's first cell takes the text.
    void mergedRangeShowsAsOneCell()
    {
        const QString p = m_docs.data->file("dates.xlsx");
        QVERIFY(QFile::copy(fixture("dates.xlsx"), p));
        XlsxTab tab(p);
        // A7 is grid row 6, and it spans the three columns of the merged range A7:C7.
        QCOMPARE(tab.table->rowSpan(6, 0), 1);
        QCOMPARE(tab.table->columnSpan(6, 0), 3);
        QCOMPARE(item_text(tab, 6, 0), QStringLiteral("합친 칸"));
        // B7 lies under the merged range. The text set here is taken back at once: the cell is
        // empty again, the tab stays clean and no edit is pending, so a save cannot write a text
        // that no one would see.
        type_into(tab, 6, 1, QStringLiteral("숨은 글"));
        QCOMPARE(item_text(tab, 6, 1), QString());
        QVERIFY(!tab.dirty());
        QVERIFY(tab.changes.isEmpty());
        QVERIFY(tab.notice->isVisibleTo(&tab));
        QVERIFY2(tab.notice->text().contains(QStringLiteral("A7:C7")), qPrintable(tab.notice->text()));
        type_into(tab, 6, 0, QStringLiteral("보이는 글"));
        QVERIFY(tab.dirty());
        tab.save(p);
        // The grid is refreshed after a save, and the span has to be there again afterwards.
        QCOMPARE(tab.table->columnSpan(6, 0), 3);
        const QString py = python_openpyxl();
        if (py.isEmpty()) QSKIP("python3-openpyxl is not installed");
        QCOMPARE(openpyxl_read(py, p, {"A7", "B7"}),
                 QStringList({"str|보이는 글|General", "NoneType|None|General", "merged A7:C7"}));
    }

    // Two cells of one address: an edit of it is refused with a message and
    // nothing is written.
    // A save makes one pass through a sheet written in order; a sheet out of
    // order (rows not ascending, a shared formula's dependant before
    // its master) is written as exactly as one in order.
    void sheetsOutOfOrderSaved_data()
    {
        // The edits and the expected cells are written as "address=text" and split at the first
        // "=", so "C1==A1*2" means that C1 holds the formula =A1*2.
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QStringList>("edits");   // "A1=text"
        QTest::addColumn<QStringList>("expect");  // "A1=shown text" after reopening
        // Row 3 stands before row 1 in the file. A1 and B1 have to go into the later element, and
        // the new row 2 has no obvious place between the two.
        QTest::newRow("rows not ascending")
            << QByteArray("<row r=\"3\"><c r=\"A3\"><v>3</v></c></row><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")
            << QStringList{"A1=10", "A2=2", "B1=x"} << QStringList{"A1=10", "A2=2", "A3=3", "B1=x"};
        // C1 depends on a formula that comes after it and that the edit of C2 overwrites. Its own
        // text is the master's moved up one row: A2*2 becomes A1*2. A single pass would meet C1
        // before it knew the master.
        QTest::newRow("dependant before its master") << QByteArray(
            "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><f t=\"shared\" si=\"0\"/><v>2</v></c></row>"
            "<row r=\"2\"><c r=\"A2\"><v>4</v></c><c r=\"C2\"><f t=\"shared\" ref=\"C1:C2\" "
            "si=\"0\">A2*2</f><v>8</v></c></row>") << QStringList{"C2=5"}
                                                     << QStringList{"C1==A1*2", "C2=5"};
        // The same kind of edit on a sheet in order, with a new cell inside a row (B2) and a new
        // row at the end (A3).
        QTest::newRow("in order") << QByteArray(
            "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><f t=\"shared\" ref=\"C1:C2\" "
            "si=\"0\">A1*2</f><v>2</v></c></row>"
            "<row r=\"2\"><c r=\"A2\"><v>4</v></c><c r=\"C2\"><f t=\"shared\" si=\"0\"/><v>8</v></c></row>")
                                  << QStringList{"C1=5", "B2=7", "A3=9"}
                                  << QStringList{"C1=5", "C2==A2*2", "B2=7", "A3=9"};
    }
    void sheetsOutOfOrderSaved()
    {
        QFETCH(QByteArray, rows);
        QFETCH(QStringList, edits);
        QFETCH(QStringList, expect);
        const xlsx::Workbook wb = xlsx::Workbook::from_bytes(make_zip(book({{"S", sheet_xml(rows)}})), 10, 10);
        // Turns "B2" into row 2 and column 2, counted from one. It reads a single column letter,
        // which is enough for the addresses used here.
        auto at = [](const QString &ref) { return std::pair{ref.mid(1).toInt(), ref.at(0).unicode() - 'A' + 1}; };
        xlsx::Edits e;
        for (const QString &edit : edits)
            e["S"].insert(at(edit.section(u'=', 0, 0)), xlsx::value_of(edit.section(u'=', 1)));
        const QByteArray saved = wb.patched(e, false, false);
        const QByteArray sheet = unzip(saved).value("xl/worksheets/sheet1.xml");
        const xlsx::Workbook again = xlsx::Workbook::from_bytes(saved, 10, 10);
        const xlsx::Sheet &s = again.sheets[0];
        for (const QString &want : expect) {
            const QString ref = want.section(u'=', 0, 0);
            // The address has to appear exactly once: a save that appended a second cell instead
            // of replacing the first could still read back well, since the later one would win.
            QCOMPARE(sheet.count(QStringLiteral("r=\"%1\"").arg(ref).toUtf8()), 1);
            const xlsx::Cell *c = s.cell(at(ref).first, at(ref).second);
            QVERIFY2(c, qPrintable(ref));
            QCOMPARE(xlsx::display(c->value), want.section(u'=', 1));
        }
    }

    void duplicateAddressRefused()
    {
        const QByteArray bytes =
            make_zip(book({{"S", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"A1\"><v>7</v></c></row>"
                                           "<row r=\"5\"><c r=\"B5\"><v>8</v></c></row>")}}));
        const QString p = file("d.xlsx", bytes);
        XlsxTab tab(p);
        // Of two cells with the same address the later one is shown, 7 and not 1.
        QCOMPARE(item_text(tab, 0, 0), QStringLiteral("7"));
        type_into(tab, 0, 0, QStringLiteral("9"));
        try {
            tab.save(p);
            QFAIL("saved an edit of a doubled address");
        } catch (const FileError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("(A1)")), qPrintable(e.message()));
        }
        // Writing to either of the two cells would leave a doubtful result, so the file keeps its
        // bytes and the edit stays pending.
        QCOMPARE(read_all(p), bytes);
        QVERIFY(tab.dirty());
        // Other cells of that sheet still save.
        type_into(tab, 0, 0, QStringLiteral("7"));
        type_into(tab, 4, 1, QStringLiteral("80"));
        tab.save(p);
        QCOMPARE(xlsx::Workbook::open(p, 10, 10).sheets[0].cell(5, 2)->value.i, 80);
    }

    // A save that fails leaves the file as it was and the tab dirty with its edits.
    void failedSaveKeepsEverything()
    {
        const QString p = m_docs.data->file("sales.xlsx");
        QVERIFY(QFile::copy(fixture("sales.xlsx"), p));
        const QByteArray before = read_all(p);
        XlsxTab tab(p);
        type_into(tab, 1, 1, QStringLiteral("9"));
        // The folder "missing" does not exist, so writing fails after the edits have been
        // gathered.
        QVERIFY_THROWS_EXCEPTION(FileError, tab.save(m_docs.data->file("missing/x.xlsx")));
        QVERIFY(tab.dirty());
        // The new path is taken over only by a save that succeeds. Otherwise the next save without
        // a path would go to a place that does not exist.
        QCOMPARE(tab.path(), p);
        QCOMPARE(read_all(p), before);
        // The key {1, 1} is B2 in grid positions, and the text is still the one typed. The same
        // edit can then be saved to the old path without typing it again.
        QCOMPARE(tab.changes.value(QStringLiteral("매출")).value({1, 1}), QStringLiteral("9"));
        tab.save(p);
        QCOMPARE(xlsx::Workbook::open(p, 10, 10).sheets[0].cell(2, 2)->value.i, 9);
    }

    void paneOpensXlsxTabs()
    {
        const QString p = m_docs.data->file("pane.xlsx");
        QVERIFY(QFile::copy(fixture("sales.xlsx"), p));
        EditorPane pane;
        pane.resize(700, 360);
        auto *tab = qobject_cast<XlsxTab *>(pane.open_file(p));
        // The pane returns a general tab; a null pointer here means that the file was opened as
        // some other kind.
        QVERIFY(tab);
        QVERIFY(m_docs.fake->asked.isEmpty());
        type_into(*tab, 0, 0, QStringLiteral("바뀜"));
        // Applying the theme draws the grid again. The cells must then be filled from the stored
        // values together with the pending edits, or the typed text would vanish from view.
        pane.apply_theme();  // a redisplay keeps the pending edit
        QCOMPARE(item_text(*tab, 0, 0), QStringLiteral("바뀜"));
        QVERIFY(tab->dirty());
        save_shot(pane.grab().toImage(), "xlsx_tab.png");
    }

    // LibreOffice reads what this editor saved: the edited cells changed, the rest as before.
    void libreOfficeReadsTheSavedWorkbook()
    {
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice.isEmpty()) QSKIP("LibreOffice (soffice) is not installed: the independent check is skipped");
        const QString p = m_docs.data->file("sales.xlsx");
        QVERIFY(QFile::copy(fixture("sales.xlsx"), p));
        {
            // Edits on both sheets go into one save: A3, E1 and C5 on the first, and a formula in
            // A2 of the second, whose A3 is 2 and which therefore has to come out as 20.
            XlsxTab tab(p);
            type_into(tab, 2, 0, QStringLiteral("포도"));
            type_into(tab, 0, 4, QStringLiteral("비고"));
            type_into(tab, 4, 2, QStringLiteral("1,500"));
            tab.sheets->setCurrentIndex(1);
            type_into(tab, 1, 0, QStringLiteral("=A3*10"));
            tab.save(p);
        }
        const QString out = m_docs.data->file("csv");
        QVERIFY(libreoffice_to_csv(soffice, p, out));
        // Row 3 keeps its amount, 5 x 2500.5 = 12502.5, and the sum stays 3600 + 12502.5 =
        // 16102.5, although the formulas came without results: LibreOffice works out those that
        // have none.
        QCOMPARE(QString::fromUtf8(read_all(out + "/sales-매출.csv")),
                 QStringLiteral("품목,수량,단가,금액,비고\n사과,3,1200,3600,\n포도,5,2500.5,12502.5,\n합계,,,16102.5,\n"
                                "2024-03-15,TRUE,1500,빨강,\n"));
        QCOMPARE(QString::fromUtf8(read_all(out + "/sales-Data.csv")), QStringLiteral("x\n20\n2\n"));
    }

    // After one edit no formula keeps a cached result, on any sheet: LibreOffice,
    // which does not work formulas out again on opening, then shows the new
    // total where it stands and where another sheet refers to it. Nothing else
    // of the sheets changes.
    void staleResultsDropped()
    {
        const QString p = m_docs.data->file("totals.xlsx");
        QVERIFY(QFile::copy(fixture("totals.xlsx"), p));
        const Parts before = unzip(read_all(p));
        {
            XlsxTab tab(p);
            QCOMPARE(tab.table->item(4, 3)->toolTip(), QStringLiteral("계산값: 20580.5"));
            // C4 is a price: 4 x 1144.5 = 4578 instead of 4478, so the total goes from 20580.5 to
            // 20680.5. The tip changes to "no result" because the editor does not calculate.
            type_into(tab, 3, 2, QStringLiteral("1144.5"));
            tab.save(p);
            QCOMPARE(tab.table->item(4, 3)->toolTip(), QStringLiteral("계산값 없음 (Excel에서 열면 계산됨)"));
        }
        const Parts after = unzip(read_all(p));
        // The second sheet was not edited and is in the list all the same, since its formulas
        // refer to the first and their results go too. The shared strings are not, as no text was
        // typed.
        same_parts_except(before, after, {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/workbook.xml"});
        QVERIFY(after.value("xl/workbook.xml").contains("fullCalcOnLoad=\"1\""));
        // Matches a stored result directly behind its formula. The group keeps the closing tag, so
        // replacing the match by \1 removes the result alone.
        static const QRegularExpression cached(QStringLiteral("(</f>)<v>[^<]*</v>"));
        for (const QString &part :
             {QStringLiteral("xl/worksheets/sheet1.xml"), QStringLiteral("xl/worksheets/sheet2.xml")}) {
            QString was = QString::fromUtf8(before.value(part));
            const QString now = QString::fromUtf8(after.value(part));
            QVERIFY2(!now.contains(cached), qPrintable(part));
            // Without stored results in the file as it came, the check before this one would hold
            // for a save that drops nothing.
            QVERIFY(was.contains(cached));
            was.replace(cached, QStringLiteral("\\1"));
            // The edited cell is written without t="n", which is the default type and means the
            // same. With this and the removed results applied to the old text, the whole sheet has
            // to match, so any other change would show.
            was.replace(QStringLiteral("<c r=\"C4\" s=\"0\" t=\"n\"><v>1119.5</v></c>"),
                        QStringLiteral("<c r=\"C4\" s=\"0\"><v>1144.5</v></c>"));
            QCOMPARE(now, was);
        }

        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice.isEmpty()) QSKIP("LibreOffice (soffice) is not installed: the independent check is skipped");
        const QString out = m_docs.data->file("csv");
        QVERIFY(libreoffice_to_csv(soffice, p, out));
        QCOMPARE(
            QString::fromUtf8(read_all(out + "/totals-매출.csv")),
            QStringLiteral(
                "품목,수량,단가,금액\n사과,3,1200,3600\n포도,5,2500.5,12502.5\n배,4,1144.5,4578\n합계,,,20680.5\n"));
        // The second sheet shows the new total and its double, 41361. With old results left in the
        // file LibreOffice would have shown the old ones.
        QCOMPARE(QString::fromUtf8(read_all(out + "/totals-요약.csv")), QStringLiteral("총액,20680.5\n두배,41361\n"));
    }

    // The other cells of a formula block hold results too: they go with the
    // block's own, and values that no formula gave stay.
    void formulaBlocksLoseTheirResults()
    {
        // The array formula in B1 fills B1:B2. Its second result, 6, stands in B2 as a plain
        // value, and only the range in ref tells that a formula gave it.
        const QByteArray s1 =
            "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f t=\"array\" ref=\"B1:B2\">A1:A2*2</f><v>2</v></c>"
            "<c r=\"C1\"><v>5</v></c></row>"
            "<row r=\"2\"><c r=\"A2\"><v>3</v></c><c r=\"B2\"><v>6</v></c></row>";
        // On the second sheet both formulas lose their results, the one that refers to S!A1 and
        // the one that depends on no cell at all. C1 has a typed value and keeps it.
        const QByteArray s2 = "<row r=\"1\"><c r=\"A1\"><f>S!A1*10</f><v>10</v></c>"
                              "<c r=\"B1\" t=\"str\"><f>\"x\"&amp;\"y\"</f><v>xy</v></c><c r=\"C1\"><v>4</v></c></row>";
        const QString p = file("b.xlsx", make_zip(book({{"S", sheet_xml(s1)}, {"T", sheet_xml(s2)}})));
        XlsxTab tab(p);
        type_into(tab, 0, 2, QStringLiteral("7"));
        tab.save(p);
        const Parts after = unzip(read_all(p));
        // The comparison is with the exact bytes. B2 remains as a cell without a value, since its
        // result went with the block, and C1 carries the new number.
        QCOMPARE(
            after.value("xl/worksheets/sheet1.xml"),
            sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f t=\"array\" ref=\"B1:B2\">A1:A2*2</f></c>"
                      "<c r=\"C1\"><v>7</v></c></row>"
                      "<row r=\"2\"><c r=\"A2\"><v>3</v></c><c r=\"B2\"></c></row>"));
        QCOMPARE(after.value("xl/worksheets/sheet2.xml"),
                 sheet_xml("<row r=\"1\"><c r=\"A1\"><f>S!A1*10</f></c>"
                           "<c r=\"B1\" t=\"str\"><f>\"x\"&amp;\"y\"</f></c><c r=\"C1\"><v>4</v></c></row>"));
    }

    // Rows past the shown ones are not read on opening, yet a save writes them
    // all, with the edits in their places.
    void unreadRowsComeThroughASave()
    {
        QByteArray rows;
        for (int r = 1; r <= 40; ++r) {
            const QByteArray n = QByteArray::number(r);
            // Row 35 has a height and no cells, written as an element that closes itself. An edit
            // there has to open it without losing its attributes.
            if (r == 35) rows += "<row r=\"35\" ht=\"20\"/>";
            else
                rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\"><f>A" + n
                        + "*2</f><v>" + QByteArray::number(2 * r) + "</v></c></row>";
        }
        const QByteArray bytes = make_zip(book({{"S", sheet_xml(rows, "<dimension ref=\"A1:B40\"/>")}}, {"x"}));
        // The limit is 10 rows and 10 columns, so rows 11 to 40 are not held in memory. The save
        // below has to take them from the sheet's XML.
        const xlsx::Workbook wb = xlsx::Workbook::from_bytes(bytes, 10, 10);
        QVERIFY(!wb.sheets[0].complete);
        // The last row known is one past the limit, although the dimension in the file says 40.
        // That is enough to tell that the sheet goes on, and cell (11, 1) is not held.
        QCOMPARE(wb.sheets[0].max_row, 11);
        QVERIFY(!wb.sheets[0].cell(11, 1));
        xlsx::Edits edits;
        // The five edits cover the places a row can have: within the rows read, in an unread row
        // without cells, behind the cells of an unread row, after the last row, and an unread cell
        // that is emptied.
        edits["S"].insert({3, 1}, xlsx::value_of(QStringLiteral("99")));
        edits["S"].insert({35, 3}, xlsx::value_of(QStringLiteral("끝")));
        edits["S"].insert({20, 5}, xlsx::value_of(QStringLiteral("=A20+1")));
        edits["S"].insert({50, 1}, xlsx::value_of(QStringLiteral("7")));
        edits["S"].insert({36, 1}, xlsx::value_of(QString()));
        const QByteArray saved = wb.patched(edits, false, false);
        // The saved bytes are opened with room for 100 rows, so the rows that were not read before
        // can now be checked.
        const xlsx::Workbook full = xlsx::Workbook::from_bytes(saved, 100, 10);
        const xlsx::Sheet &s = full.sheets[0];
        QVERIFY(s.complete);
        QCOMPARE(s.cell(3, 1)->value.i, 99);
        QCOMPARE(s.cell(35, 3)->value.s, QStringLiteral("끝"));
        QCOMPARE(s.cell(20, 5)->value.s, QStringLiteral("=A20+1"));
        QCOMPARE(s.cell(50, 1)->value.i, 7);
        QVERIFY(!s.cell(36, 1));
        QCOMPARE(s.cell(40, 1)->value.i, 40);
        QCOMPARE(s.cell(40, 2)->value.s, QStringLiteral("=A40*2"));
        // Results also go from formulas in rows that the workbook had not read, so the removal
        // cannot rest on the cells held in memory.
        QCOMPARE(int(s.cell(40, 2)->cached.kind), int(xlsx::Value::None));
        const QByteArray sheet = unzip(saved).value("xl/worksheets/sheet1.xml");
        // The dimension covers column E, from the edit in E20, and row 50, the new last one.
        QVERIFY(sheet.contains("<dimension ref=\"A1:E50\"/>"));
        // The row keeps its height and now encloses the new cell. Its text is entry 1 of the
        // shared strings, since the book was made with "x" as entry 0.
        QVERIFY(sheet.contains("<row r=\"35\" ht=\"20\"><c r=\"C35\" t=\"s\"><v>1</v></c></row>"));
        // The new cell stands behind B20, in the order of the columns.
        QVERIFY(sheet.contains("<f>A20*2</f></c><c r=\"E20\"><f>A20+1</f></c></row>"));
        QVERIFY(sheet.endsWith("<row r=\"50\"><c r=\"A50\"><v>7</v></c></row></sheetData></worksheet>"));
    }

    // A workbook of 350,000 rows, whose sheet inflates past what one part may,
    // opens with its first 5,000 rows instead of being refused. (How a save
    // writes the rows it did not read: unreadRowsComeThroughASave.)
    void largeSheetOpensItsFirstRows()
    {
        const QString p = m_docs.data->file("large.xlsx");
        const qint64 sheetSize = write_large_book(p, 350000, 8);
        // The sheet must really be larger than the cap for one part, or opening it would prove
        // nothing. A failure to write the file, reported as -1, is caught here as well.
        QVERIFY2(sheetSize > xlsx::CAPS.entry, qPrintable(QString::number(sheetSize)));
        XlsxTab tab(p);
        QCOMPARE(tab.table->rowCount(), XlsxTab::MAX_R);
        QCOMPARE(tab.table->columnCount(), 8 + XlsxTab::PAD_C);
        QCOMPARE(item_text(tab, 0, 0), QStringLiteral("1"));
        QCOMPARE(item_text(tab, 4999, 0), QStringLiteral("5000"));
        QCOMPARE(item_text(tab, 4999, 1), QStringLiteral("품목 0"));
        // The value follows from the formula in write_large_book: 5000 x 0.25 + 8 x 1000.125 =
        // 1250 + 8001 = 9251.
        QCOMPARE(item_text(tab, 4999, 7), QStringLiteral("9251"));
        QCOMPARE(tab.notice->text(), QStringLiteral("시트가 커서 앞쪽 5,000행 × 200열까지만 표시합니다."));
        QVERIFY(!tab.dirty());
    }

    // A text typed into a cell reopens exactly as typed, whatever escapes and
    // control characters it holds, through shared strings and inline alike.
    void typedTextReopensAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        // The control character is written as _x000B_, and its first underscore would complete
        // what the user began: _x0041_x000B_ would be read as "A" and the rest. So the underscore
        // of the typed part needs an escape although the typed text holds no whole one.
        QTest::newRow("escape begun, control after") << QStringLiteral("_x0041\x0B");
        QTest::newRow("escape, control after") << QStringLiteral("_x0041_\x01");
        QTest::newRow("control, escape after") << QStringLiteral("\x01_x0041_");
        QTest::newRow("two escapes") << QStringLiteral("_x0041__x0042_");
        QTest::newRow("escaped underscore") << QStringLiteral("_x005F_");
        QTest::newRow("doubled underscore, control") << QStringLiteral("__x0041\x0B_");
        QTest::newRow("lower-case code, control") << QStringLiteral("_x00e9\x1F");
        // With three digits the written form _x004_x0001_ holds no escape but the one of the
        // control character, so the first underscore does not complete anything here.
        QTest::newRow("three digits, control") << QStringLiteral("_x004\x01");
        QTest::newRow("five digits") << QStringLiteral("_x00411_");
        QTest::newRow("underscores round a control") << QStringLiteral("_\x0B_");
        QTest::newRow("plain underscores") << QStringLiteral("a_b_c");
    }
    void typedTextReopensAsTyped()
    {
        QFETCH(QString, typed);
        // The same text goes once into the shared strings and once into the cell itself, as both
        // places need the same escaping.
        for (const bool shared : {true, false}) {
            Parts parts = book({{"S", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")}});
            if (!shared) drop_shared_strings(parts);
            const xlsx::Workbook wb = xlsx::Workbook::from_bytes(make_zip(parts), 10, 10);
            xlsx::Edits edits;
            // Cell A2, so that the number already in A1 is not touched.
            edits["S"].insert({2, 1}, xlsx::value_of(typed));
            const xlsx::Workbook again = xlsx::Workbook::from_bytes(wb.patched(edits, false, false), 10, 10);
            QVERIFY(again.sheets[0].cell(2, 1));
            QCOMPARE(again.sheets[0].cell(2, 1)->value.s, typed);
        }
    }

    // Texts built at random from the pieces of escapes, control characters and
    // surrounding spaces all reopen as typed, in one save of many cells.
    void randomTextsReopenAsTyped()
    {
        // The pieces are chosen so that chance joins them into whole, half and overlapping
        // escapes. U+FFFE is included as a character that XML 1.0 does not allow.
        const QString pieces[] = {QStringLiteral("_x"),   QStringLiteral("_"),    QStringLiteral("0041"),
                                  QStringLiteral("005F"), QStringLiteral("00e9"), QStringLiteral("x"),
                                  QStringLiteral("a"),    QStringLiteral("\x0B"), QStringLiteral("\t"),
                                  QStringLiteral("\r"),   QStringLiteral(" "),    QStringLiteral("&"),
                                  QStringLiteral("한"),   QString(QChar(0xFFFE))};
        // A fixed seed gives the same texts in each run, so a failure can be repeated.
        QRandomGenerator rng(46);
        QStringList texts;
        while (texts.size() < 3000) {
            QString t;
            // bounded(10) gives 0 to 9, so a text is made of one to ten pieces.
            for (int n = 1 + int(rng.bounded(10)); n > 0; --n) t += pieces[rng.bounded(int(std::size(pieces)))];
            // What would become a number, a truth value, an empty cell or a formula is left out;
            // those do not come back as the same string.
            if (xlsx::value_of(t).kind == xlsx::Value::Text && !t.trimmed().startsWith(u'=')) texts << t;
        }
        for (const bool shared : {true, false}) {
            Parts parts = book({{"S", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")}});
            if (!shared) drop_shared_strings(parts);
            // The limit of 4,000 rows leaves room for the 3,000 texts, which go into rows 2 to
            // 3001.
            const xlsx::Workbook wb = xlsx::Workbook::from_bytes(make_zip(parts), 4000, 10);
            xlsx::Edits edits;
            for (int i = 0; i < texts.size(); ++i) edits["S"].insert({i + 2, 1}, xlsx::value_of(texts[i]));
            const xlsx::Workbook again = xlsx::Workbook::from_bytes(wb.patched(edits, false, false), 4000, 10);
            for (int i = 0; i < texts.size(); ++i) {
                const xlsx::Cell *c = again.sheets[0].cell(i + 2, 1);
                QVERIFY(c);
                // The comparison is with the value made from the text and not with the text
                // itself, because value_of may trim surrounding spaces before anything is saved.
                QCOMPARE(c->value.s, xlsx::value_of(texts[i]).s);
            }
        }
    }

    // A shared strings table whose entries cannot be counted with certainty (an
    // <si> inside another) is said so on opening, and no edit is saved over it.
    void uncertainSharedStringsRefuseEdits()
    {
        Parts parts = book(
            {{"S", sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>")}});
        // An <si> inside the first <si>: counted by their opening tags there are three entries,
        // counted at the top level two. Cell B1 asks for entry 1, which is "c" by the second way,
        // and the grid shows that.
        parts["xl/sharedStrings.xml"] =
            QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"") + kMain
            + "\" count=\"2\" uniqueCount=\"2\"><si><t>a</t><si><t>b</t></si></si><si><t>c</t></si></sst>";
        const QByteArray bytes = make_zip(parts);
        const QString p = file("n.xlsx", bytes);
        XlsxTab tab(p);
        QCOMPARE(item_text(tab, 0, 1), QStringLiteral("c"));
        QVERIFY(tab.notice->isVisibleTo(&tab));
        QVERIFY2(tab.notice->text().contains(QStringLiteral("공유 문자열")), qPrintable(tab.notice->text()));
        // A new text would need a new entry and its number, and the numbers are what is uncertain.
        // So the save is refused, while the workbook can still be opened and read.
        type_into(tab, 1, 0, QStringLiteral("새 글"));
        try {
            tab.save(p);
            QFAIL("saved an edit over an uncertain shared strings table");
        } catch (const FileError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("저장하지 않았습니다")), qPrintable(e.message()));
        }
        QCOMPARE(read_all(p), bytes);
        QVERIFY(tab.dirty());
    }

    // A cell the file fills keeps its text readable in both themes: the file's
    // font colour where it gives one, else dark or light text by the fill.
    void filledCellsStayReadable_data()
    {
        QTest::addColumn<QString>("themeName");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }
    void filledCellsStayReadable()
    {
        QFETCH(QString, themeName);
        theme::apply(*qApp, themeName);
        // The check macros leave the function on a failure, and the guard brings the light theme
        // back on that way too. Otherwise later tests would run under the dark one.
        const auto restore = qScopeGuard([] { theme::apply(*qApp, "light"); });
        // A1 is plain on yellow, B1 plain on dark blue, C1 blue on yellow, D1 a formula on yellow,
        // E1 has no style, and F1 is black on dark blue. The s values refer to the styles set
        // below and not to those of book().
        Parts parts =
            book({{"S", sheet_xml("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c><c r=\"B1\" s=\"2\"><v>2</v></c>"
                                  "<c r=\"C1\" s=\"3\"><v>3</v></c><c r=\"D1\" s=\"1\"><f>A1*2</f><v>2</v></c>"
                                  "<c r=\"E1\"><v>5</v></c><c r=\"F1\" s=\"4\"><v>6</v></c></row>")}});
        parts["xl/styles.xml"] =
            QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"") + kMain
            + "\">"
              "<fonts count=\"3\"><font><sz val=\"11\"/><color theme=\"1\"/></font><font><sz val=\"11\"/><color "
              "rgb=\"FF0000FF\"/></font>"
              "<font><sz val=\"11\"/><color rgb=\"FF000000\"/></font></fonts>"
              "<fills count=\"4\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
              "patternType=\"gray125\"/></fill>"
              "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/></patternFill></fill>"
              "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF1F2A44\"/></patternFill></fill></fills>"
              "<borders count=\"1\"><border/></borders><cellStyleXfs count=\"1\"><xf/></cellStyleXfs>"
              "<cellXfs count=\"5\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\"/><xf numFmtId=\"0\" fontId=\"0\" "
              "fillId=\"2\"/>"
              "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"3\"/><xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\"/>"
              "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"3\"/></cellXfs></styleSheet>";
        const QString p = file("fill.xlsx", make_zip(parts));
        XlsxTab tab(p);
        // Relative luminance as the web accessibility guidelines define it: the channels are made
        // linear and weighted by how bright the eye sees them.
        auto luminance = [](const QColor &c) {
            auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
        };
        // The contrast ratio of the same guidelines, from 1 for equal colours to 1.05 / 0.05 = 21
        // for black and white. The brighter of the two goes on top, so it does not matter which
        // one is the text.
        auto ratio = [&](int c) {
            const QTableWidgetItem *it = tab.table->item(0, c);
            const double a = luminance(it->foreground().color()), b = luminance(it->background().color());
            return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        };
        QCOMPARE(tab.table->item(0, 0)->background().color(), QColor("#ffff00"));
        QVERIFY2(ratio(0) >= 3.0, qPrintable(QString::number(ratio(0))));          // yellow
        QVERIFY2(ratio(1) >= 3.0, qPrintable(QString::number(ratio(1))));          // dark blue
        QVERIFY2(ratio(3) >= 3.0, qPrintable(QString::number(ratio(3))));          // a formula on yellow
        QCOMPARE(tab.table->item(0, 2)->foreground().color(), QColor("#0000ff"));  // the file's own font colour
        // Black on this dark blue has a ratio of about 1.5, well below the 3 asked for. The colour
        // from the file is kept only where it can be read, as in C1.
        QVERIFY2(ratio(5) >= 3.0, qPrintable(QString::number(ratio(5))));    // its black font on dark blue gives way
        QCOMPARE(tab.table->item(0, 4)->foreground().style(), Qt::NoBrush);  // unfilled: the theme's text
    }

    // The address and formula row stands whole above the grid from the first
    // look, also when the workbook opens beside another tab.
    void formulaRowShowsWhole_data()
    {
        QTest::addColumn<bool>("besideAnother");
        QTest::newRow("first tab") << false;
        QTest::newRow("beside another tab") << true;
    }
    void formulaRowShowsWhole()
    {
        QFETCH(bool, besideAnother);
        const QString p = m_docs.data->file("row.xlsx");
        // QFile::copy does not overwrite, so a file left under this name would make the copy fail.
        QFile::remove(p);
        QVERIFY(QFile::copy(fixture("sales.xlsx"), p));
        EditorPane pane;
        pane.resize(900, 600);
        pane.show();
        // The test is about the layout on screen, so the pane is shown before the workbook opens
        // in it, as happens for a user.
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        if (besideAnother) pane.new_file();
        auto *tab = qobject_cast<XlsxTab *>(pane.open_file(p));
        QVERIFY(tab);
        // Layout changes made by opening the tab are partly posted as events. Positions read
        // before these are handled would be those of an unfinished layout.
        QVERIFY(drain_posted());
        save_shot(pane.grab().toImage(), QStringLiteral("xlsx-row-%1.png").arg(besideAnother ? "beside" : "first"));
        // The widgets may sit in different containers, so their positions are mapped to the tab
        // before they are compared.
        const int gridTop = tab->table->mapTo(tab, QPoint(0, 0)).y();
        for (QWidget *w : {static_cast<QWidget *>(tab->addr), static_cast<QWidget *>(tab->formula)}) {
            const QRect r(w->mapTo(tab, QPoint(0, 0)), w->size());
            // bottom() is the last pixel row inside the rectangle, top + height - 1, so a row that
            // ends right where the grid begins passes.
            QVERIFY2(r.top() >= 0 && r.bottom() < gridTop, qPrintable(QStringLiteral("%1: %2..%3, grid at %4")
                                                                          .arg(w->objectName())
                                                                          .arg(r.top())
                                                                          .arg(r.bottom())
                                                                          .arg(gridTop)));
            // A field could lie above the grid and still be squeezed flat; its own minimum size
            // hint says how much height it needs.
            QVERIFY2(r.height() >= w->minimumSizeHint().height(), qPrintable(w->objectName()));
        }
    }
};

// Creates the application object that the widgets need and runs the slots. The moc file is
// included because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestXlsxEditor)
#include "test_xlsx_editor.moc"
