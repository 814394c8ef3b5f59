// Opening a big workbook in the XLSX tab (350,000 rows x 8 columns by default,
// a generated export of about 23 MB): the tab as it ships, beside a bare peer
// that does the same work plainly on the interface thread: it unpacks the
// shared strings, streams the sheet to its 5,000th row with QXmlStreamReader and
// puts those cells into a QTableWidget. Wall time of the open, the longest
// time the interface thread answered no event (the window's freeze), taken by
// a 5 ms timer, and memory: the peak above what the process held before the
// open, and what it still holds with the sheet shown. Rounds alternate, medians
// with low and high.
// Run with QT_QPA_PLATFORM=offscreen:  bench_xlsx [rounds] [rows] [columns]
// (5001 rows of 200 columns show a million cells).
#include "bench/bench_stats.h"
#include "ui/documents/xlsx_tab.h"
#include "ui/theme/theme.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <zip.h>

namespace {

int kCols = 8;  // columns of the generated sheet; the third argument sets it
constexpr int kShown = 5000;

const char *kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char *kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

QByteArray head(const char *root)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<") + root;
}

// The letters of a 1-based column ("A", "Z", "AA").
QByteArray letters(int c)
{
    QByteArray out;
    for (; c > 0; c = (c - 1) / 26) out.prepend(char('A' + (c - 1) % 26));
    return out;
}

// The workbook as an export writes it: ids, texts from a table of 1,000, reals.
void write_book(const QString &path, int rows)
{
    QByteArray sheet = head("worksheet") + " xmlns=\"" + kMain + "\"><dimension ref=\"A1:" + letters(kCols)
                       + QByteArray::number(rows) + "\"/><sheetData>";
    sheet.reserve(qsizetype(rows) * 420);
    for (int r = 1; r <= rows; ++r) {
        const QByteArray n = QByteArray::number(r);
        sheet += "<row r=\"" + n + "\" spans=\"1:" + QByteArray::number(kCols) + "\">";
        for (int c = 1; c <= kCols; ++c) {
            const QByteArray ref = letters(c) + n;
            if (c == 1) sheet += "<c r=\"" + ref + "\"><v>" + n + "</v></c>";
            else if (c == 2) sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + QByteArray::number(r % 1000) + "</v></c>";
            else
                sheet += "<c r=\"" + ref + "\" s=\"1\"><v>" + QByteArray::number(r * 0.37 + c * 1000.125, 'f', 4)
                         + "</v></c>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    QByteArray sst =
        head("sst") + " xmlns=\"" + kMain + "\" count=\"" + QByteArray::number(rows) + "\" uniqueCount=\"1000\">";
    for (int i = 0; i < 1000; ++i) sst += "<si><t>" + QStringLiteral("품목 %1").arg(i).toUtf8() + "</t></si>";
    sst += "</sst>";
    const QList<std::pair<QByteArray, QByteArray>> parts = {
        {"[Content_Types].xml",
         head("Types")
             + " xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
               "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
               "<Override PartName=\"/xl/workbook.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
               "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
               "<Override PartName=\"/xl/sharedStrings.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
               "<Override PartName=\"/xl/styles.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>"},
        {"_rels/.rels", head("Relationships")
                            + " xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                              "<Relationship Id=\"rId1\" Type=\""
                            + kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", head("workbook") + " xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel
                                + "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", head("Relationships")
                                           + " xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                             "<Relationship Id=\"rId1\" Type=\""
                                           + kRel
                                           + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                             "<Relationship Id=\"rId2\" Type=\""
                                           + kRel
                                           + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                                             "<Relationship Id=\"rId3\" Type=\""
                                           + kRel + "/styles\" Target=\"styles.xml\"/></Relationships>"},
        {"xl/styles.xml", head("styleSheet") + " xmlns=\"" + kMain
                              + "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/></numFmts>"
                                "<fonts count=\"1\"><font/></fonts><fills count=\"1\"><fill/></fills><borders "
                                "count=\"1\"><border/></borders>"
                                "<cellXfs count=\"2\"><xf/><xf numFmtId=\"164\"/></cellXfs></styleSheet>"},
        {"xl/sharedStrings.xml", sst},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    for (const auto &[name, bytes] : parts) {
        const zip_int64_t i = zip_file_add(za, name.constData(),
                                           zip_source_buffer(za, bytes.constData(), zip_uint64_t(bytes.size()), 0), 0);
        zip_set_file_compression(za, zip_uint64_t(i), ZIP_CM_DEFLATE, 6);  // as office programs write
    }
    zip_close(za);
    std::printf("workbook: %d rows x %d columns, %.1f MB, sheet XML %.1f MiB\n", rows, kCols,
                double(QFile(path).size()) / 1e6, double(sheet.size()) / (1024.0 * 1024.0));
}

// The bare peer: the same shown cells, read and laid out plainly.
void bare_open(const QString &path, QTableWidget &grid)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    zip_error_t err;
    zip_error_init(&err);
    zip_t *za = zip_open_from_source(zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &err),
                                     ZIP_RDONLY, &err);
    auto stream = [&](const char *name, const std::function<bool(QXmlStreamReader &)> &token) {
        zip_file_t *zf = zip_fopen(za, name, 0);
        QXmlStreamReader x;
        char buf[65536];
        for (;;) {
            const auto t = x.readNext();
            if (x.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
                const zip_int64_t n = zip_fread(zf, buf, sizeof buf);
                if (n <= 0) break;
                x.addData(QByteArray(buf, qsizetype(n)));
                continue;
            }
            if (x.hasError() || t == QXmlStreamReader::EndDocument || !token(x)) break;
        }
        zip_fclose(zf);
    };
    QStringList strings;
    QString text;
    stream("xl/sharedStrings.xml", [&](QXmlStreamReader &x) {
        if (x.isStartElement() && x.name() == u"si") text.clear();
        else if (x.isCharacters()) text += x.text();
        else if (x.isEndElement() && x.name() == u"si") strings << text;
        return true;
    });
    grid.clear();
    grid.setColumnCount(kCols + 8);
    grid.setRowCount(kShown);
    int row = 0, col = 0;
    bool shared = false;
    QString v;
    stream("xl/worksheets/sheet1.xml", [&](QXmlStreamReader &x) {
        if (x.isStartElement() && x.name() == u"row") {
            row = x.attributes().value(QLatin1String("r")).toInt();
            col = 0;
            return row <= kShown;
        }
        if (x.isStartElement() && x.name() == u"c") {
            shared = x.attributes().value(QLatin1String("t")) == u"s";
            v.clear();
        } else if (x.isCharacters()) {
            v += x.text();
        } else if (x.isEndElement() && x.name() == u"c") {
            grid.setItem(row - 1, col++, new QTableWidgetItem(shared ? strings.value(v.toInt()) : v));
        }
        return true;
    });
    zip_discard(za);
}

// The bare peer of a save of one edit: the sheet inflated whole, the cell's
// text replaced, the package written anew with every other part copied as it is.
void bare_save(const QString &path, const QString &target, const QByteArray &cell, const QByteArray &with)
{
    int code = 0;
    zip_t *in = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    const char *sheetName = "xl/worksheets/sheet1.xml";
    QByteArray sheet;
    zip_file_t *zf = zip_fopen(in, sheetName, 0);
    char buf[65536];
    for (zip_int64_t n; (n = zip_fread(zf, buf, sizeof buf)) > 0;) sheet.append(buf, qsizetype(n));
    zip_fclose(zf);
    const qsizetype at = sheet.indexOf("<c r=\"" + cell + "\"");
    const qsizetype end = sheet.indexOf("</c>", at) + 4;
    sheet.replace(at, end - at, with);
    zip_t *out = zip_open(QFile::encodeName(target).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    const zip_int64_t n = zip_get_num_entries(in, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char *name = zip_get_name(in, zip_uint64_t(i), 0);
        zip_source_t *src = qstrcmp(name, sheetName) == 0
                                ? zip_source_buffer(out, sheet.constData(), zip_uint64_t(sheet.size()), 0)
                                : zip_source_zip(out, in, zip_uint64_t(i), ZIP_FL_COMPRESSED, 0, -1);
        const zip_int64_t k = zip_file_add(out, name, src, 0);
        if (qstrcmp(name, sheetName) == 0) zip_set_file_compression(out, zip_uint64_t(k), ZIP_CM_DEFLATE, 6);
    }
    zip_close(out);
    zip_discard(in);
}

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM").
double status_mib(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith(key))
            return l.mid(qsizetype(qstrlen(key)) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Starts a fresh peak count: freed memory goes back first, then the kernel's
// high-water mark is set to what is held now.
double reset_peak()
{
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
    return status_mib("VmRSS");
}

struct Run {
    double wall, stall, peak, held;  // ms, ms, MiB, MiB
};

// Runs `open` and measures its wall time, the longest the event loop went
// without a tick of a 5 ms timer while it ran, and the memory it took.
Run measure(const std::function<void()> &open)
{
    const double base = reset_peak();
    QElapsedTimer clock, sinceTick;
    double longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    tick.start();
    clock.start();
    sinceTick.start();
    open();
    longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
    const double wall = double(clock.nsecsElapsed()) / 1e6;
    tick.stop();
    return {wall, longest, status_mib("VmHWM") - base, status_mib("VmRSS") - base};
}

void line(const QString &name, const Stats &s, const char *unit)
{
    std::printf("%-40s %9.1f %-3s [%8.1f-%8.1f]\n", qPrintable(name), s.median, unit, s.low, s.high);
}

// The runs of one side of one job.
class Series {
public:
    explicit Series(const char *name) : m_name(QString::fromUtf8(name)) {}
    Series &operator<<(const Run &r)
    {
        m_wall << r.wall;
        m_stall << r.stall;
        m_peak << r.peak;
        m_held << r.held;
        return *this;
    }
    double median_wall() const { return stats_of(m_wall).median; }
    double median_peak() const { return stats_of(m_peak).median; }
    void print() const
    {
        line(m_name, stats_of(m_wall), "ms");
        line(m_name + QStringLiteral(", longest freeze"), stats_of(m_stall), "ms");
        line(m_name + QStringLiteral(", memory peak"), stats_of(m_peak), "MiB");
        line(m_name + QStringLiteral(", memory held"), stats_of(m_held), "MiB");
    }

private:
    QString m_name;
    QList<double> m_wall, m_stall, m_peak, m_held;
};

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    theme::apply(app, "light");
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    const int rows = argc > 2 ? std::max(kShown + 1, QString::fromLocal8Bit(argv[2]).toInt()) : 350000;
    if (argc > 3) kCols = std::clamp(QString::fromLocal8Bit(argv[3]).toInt(), 1, 200);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.xlsx"));
    write_book(path, rows);
    std::printf("%d rounds, alternated, median [low-high]\n", rounds);

    // Each job alternates the tab as it ships with its bare peer.
    const QString target = dir.filePath(QStringLiteral("saved.xlsx"));
    Series tabOpen("XLSX tab: open"), peerOpen("bare peer: open");
    Series tabSave("XLSX tab: save one edit"), peerSave("bare peer: save one edit");
    for (int r = 0; r < rounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            if ((r + side) % 2 == 0) {
                std::unique_ptr<XlsxTab> tab;
                tabOpen << measure([&] { tab = std::make_unique<XlsxTab>(path); });
                if (tab->table->rowCount() != kShown) std::printf("the tab showed %d rows\n", tab->table->rowCount());
            } else {
                QTableWidget grid;
                peerOpen << measure([&] { bare_open(path, grid); });
            }
            QCoreApplication::processEvents();
        }
    }
    // The tab's save writes the package and reads back what it wrote.
    for (int r = 0; r < rounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            QFile::remove(target);
            if ((r + side) % 2 == 0) {
                XlsxTab tab(path);
                tab.table->item(2, 2)->setText(QStringLiteral("12345"));
                tabSave << measure([&] { tab.save(target); });
            } else {
                peerSave << measure([&] { bare_save(path, target, "C3", "<c r=\"C3\" s=\"1\"><v>12345</v></c>"); });
            }
            QCoreApplication::processEvents();
        }
    }
    for (const Series *s : {&tabOpen, &peerOpen, &tabSave, &peerSave}) s->print();
    std::printf("open, tab / peer: %.2f\n", tabOpen.median_wall() / std::max(1e-9, peerOpen.median_wall()));
    std::printf("memory peak on opening, tab / peer: %.2f\n",
                tabOpen.median_peak() / std::max(1e-9, peerOpen.median_peak()));
    std::printf("save, tab / peer: %.2f\n", tabSave.median_wall() / std::max(1e-9, peerSave.median_wall()));
    return 0;
}
