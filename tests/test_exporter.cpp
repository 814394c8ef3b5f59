/*
 * Exports records to PDF and CSV inside fresh temporary folders, then reads the resulting bytes
 * back and compares them. Data-driven slots take their rows from the `_data` slot of the same name
 * and run once per row. The class keeps no state between slots; what a slot needs from the
 * machine, such as a folder that refuses writing, comes from the helpers at the top. The full disk
 * case changes a limit and a signal handler of the whole process and puts both back before it
 * judges the outcome.
 */
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <unistd.h>
#include "base/core/errors.h"
#include "ui/records/exporter.h"
#include "ui/records/form_view.h"
#include "base/platform/fs_replace.h"
#include "record_testutil.h"
#include "testutil.h"

namespace {

// A path that refuses writing: a folder the test user may not write, or for root
// a place in sysfs.
QString refused_path(const QTemporaryDir &dir, bool *restore)
{
    *restore = false;
    // Root is not held back by permission bits, so a folder without its write bit can only serve
    // for other users. The effective user id decides, as it does for file access.
    if (::geteuid() != 0) {
        QDir(dir.path()).mkdir("ro");
        // The execute bit stays so that paths below the folder still resolve; what gets refused is
        // creating an entry in it.
        QFile::setPermissions(dir.filePath("ro"), QFile::ReadOwner | QFile::ExeOwner);
        *restore = true;
        // `out` does not exist yet, and making it would need the write bit of `ro`. The caller
        // learns through `restore` that the folder's permissions have to be put back.
        return dir.filePath("ro/out");
    }
    // Sysfs does not let even root create ordinary files. Without it the result is an empty path,
    // which makes the caller skip the row.
    if (QFileInfo::exists(QStringLiteral("/sys/kernel"))) return QStringLiteral("/sys/kernel/quenlay-export-out");
    return {};
}

// Counts page objects by their type entry in the raw bytes, so it relies on those dictionaries
// being stored uncompressed. The character after `/Page` is part of each pattern because the page
// tree node is `/Type /Pages`: a file with one such node and two `/Type /Page` entries gives 2,
// not 3.
int pdf_pages(const QByteArray &pdf)
{
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page ") + pdf.count("/Type /Page/")
               + pdf.count("/Type /Page>"));
}

}  // namespace

class TestExporter : public QObject {
    Q_OBJECT

private slots:
    void printerLayout()
    {
        const auto screen = exporter::make_printer();
        const auto pdf = exporter::make_printer("/tmp/x.pdf");
        // The layout has to be the same with and without an output path, hence one loop over both
        // printers.
        for (QPrinter *p : {screen.get(), pdf.get()}) {
            const QPageLayout l = p->pageLayout();
            QCOMPARE(l.pageSize().id(), QPageSize::A4);
            QCOMPARE(l.orientation(), QPageLayout::Portrait);
            QCOMPARE(l.units(), QPageLayout::Millimeter);
            // The margins are read in the layout's own unit, so this relies on the millimetre
            // check before it: 18 mm left and right, 12 mm top and bottom.
            QCOMPARE(l.margins(), QMarginsF(18, 12, 18, 12));
        }
        QCOMPARE(pdf->outputFormat(), QPrinter::PdfFormat);
        QCOMPARE(pdf->outputFileName(), QStringLiteral("/tmp/x.pdf"));
        QVERIFY(screen->outputFileName().isEmpty());
        QVERIFY(pdf->resolution() >= 300);
    }

    // A new file, and an existing file that the PDF replaces; long notes run onto more pages.
    void pdfWritten_data()
    {
        // Empty bytes mean that the target does not exist before the export; `lines` at 0 leaves
        // the notes of the sample record as they are.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("lines");
        QTest::newRow("new file") << QByteArray() << 0;
        // Large enough that a PDF written over the old content without cutting it off would
        // probably leave a tail of filler behind.
        QTest::newRow("replaces existing") << QByteArray(100000, 'x') << 0;
        QTest::newRow("long notes") << QByteArray() << 200;
    }
    void pdfWritten()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, lines);
        QTemporaryDir dir;
        const QString path = dir.filePath("기록.pdf");
        if (!before.isEmpty()) write_all(path, before);
        QVariantMap r = full_record();
        QStringList notes;
        for (int i = 0; i < lines; ++i) notes << QString("비고 %1").arg(i);
        if (lines) r.insert("notes", notes.join('\n'));
        exporter::export_pdf(r, design_tpl(), path);
        const QByteArray pdf = read_all(path);
        QVERIFY(pdf.startsWith("%PDF"));
        // A run of 64 filler bytes would be a remnant of the old file.
        QVERIFY(!pdf.contains(QByteArray(64, 'x')));
        const int pages = pdf_pages(pdf);
        // The short record has an exact page count; 200 lines of notes just have to spill past the
        // first page.
        if (lines) QVERIFY2(pages > 1, qPrintable(QString::number(pages)));
        else QCOMPARE(pages, 1);
    }

    // The first step of a PDF export opens the target without emptying it.
    void probeKeepsContent()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("keep.pdf");
        write_all(path, "old");
        {
            // The inner block destroys the `QFile`, which closes it, before the content is read
            // back.
            QFile f(path);
            QVERIFY(platform::open_for_write(f, false).ok());
        }
        QCOMPARE(read_all(path), QByteArray("old"));
        const QString fresh = dir.filePath("fresh.pdf");
        {
            QFile f(fresh);
            // The same call creates a target that does not exist yet, so a probe of a new path
            // leaves an empty file there.
            QVERIFY(platform::open_for_write(f, false).ok());
        }
        QVERIFY(QFileInfo(fresh).isFile());
    }

    void writeFailures_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("target");
        // Selects the error type a row expects: `AccessDeniedError` when true, another `FileError`
        // when false.
        QTest::addColumn<bool>("denied");
        QTest::addColumn<QString>("message");  // empty: only the type matters
        // Gives six rows, three targets for each of the two formats. A parent folder that does not
        // exist counts as a plain file error, not as a denial.
        for (const char *fmt : {"pdf", "csv"}) {
            QTest::addRow("%s folder", fmt) << fmt << "folder" << true << QString();
            QTest::addRow("%s read-only", fmt) << fmt << "readonly" << true << QString();
            QTest::addRow("%s missing folder", fmt) << fmt << "missing" << false << QString();
        }
        // Here the target opens well and fails on writing. The PDF row pins the exact message,
        // while the CSV row accepts whatever text is not empty.
        QTest::newRow("pdf nothing written") << "pdf"
                                             << "full" << false << "PDF 파일을 만들지 못했습니다.";
        QTest::newRow("csv write fails") << "csv"
                                         << "full" << false << QString();
    }
    void writeFailures()
    {
        QFETCH(QString, format);
        QFETCH(QString, target);
        QFETCH(bool, denied);
        QFETCH(QString, message);
        QTemporaryDir dir;
        bool restore = false;
        QString path;
        if (target == "folder") {
            path = dir.filePath("out");
            QDir(dir.path()).mkdir("out");
        } else if (target == "readonly") {
            path = refused_path(dir, &restore);
            if (path.isEmpty()) QSKIP("no folder that refuses writing here");
        } else if (target == "missing") {
            path = dir.filePath("gone/out");
        } else {
            // On Linux this device can be opened for writing but answers each write with "no space
            // left", so the failure arises after the open.
            if (!QFileInfo::exists("/dev/full")) QSKIP("no /dev/full");
            path = QStringLiteral("/dev/full");
        }
        bool threw = false;
        try {
            if (format == "pdf") exporter::export_pdf(full_record(), design_tpl(), path);
            else exporter::export_csv({full_record()}, {{1, design_tpl()}}, path);
        } catch (const AccessDeniedError &) {
            // Handlers are tried in order. With this one ahead of the `FileError` handler, a
            // denial lands here even if `FileError` is its base class.
            threw = true;
            QVERIFY(denied);
        } catch (const FileError &e) {
            threw = true;
            QVERIFY2(!denied, qPrintable(e.message()));
            if (!message.isEmpty()) QCOMPARE(e.message(), message);
            else QVERIFY(!e.message().isEmpty());
        }
        // Put back ahead of the remaining checks, since a failing `QVERIFY` returns from the slot
        // at once.
        if (restore) QFile::setPermissions(dir.filePath("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // An export that returns normally enters neither handler, so without this flag a silent
        // success would pass.
        QVERIFY(threw);
        // A failed export must neither put a file in the folder's place nor create the parent
        // folder that was absent.
        if (target == "folder") QVERIFY(QFileInfo(path).isDir());
        if (target == "missing") QVERIFY(!QFileInfo::exists(dir.filePath("gone")));
    }

    // Both exports onto a disk that fills midway (a file size limit stands in for
    // it): the old file stays byte for byte, no temporary file is left, and the failure
    // names the system's reason.
    void fullDiskKeepsOldFile_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("pdf") << "pdf";
        QTest::newRow("csv") << "csv";
    }
    void fullDiskKeepsOldFile()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString path = dir.filePath("기록." + format);
        const QByteArray old = "the old export, kept whole";
        write_all(path, old);
        QList<QVariantMap> many;
        // Repeats the record so that the CSV grows past the 4096 byte limit set below; the size
        // check at the end confirms it.
        for (int i = 0; i < 300; ++i) many << full_record();
        struct rlimit was {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &was) == 0);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write fails with an error code that the exporter can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = was;
        // Only the soft limit goes down. The hard limit stays, so a process without privileges may
        // raise the soft one again.
        small.rlim_cur = 4096;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        QString message;
        try {
            if (format == "pdf") exporter::export_pdf(full_record(), design_tpl(), path);
            else exporter::export_csv(many, {{1, design_tpl()}}, path);
        } catch (const FileError &e) {
            message = e.message();
        }
        ::setrlimit(RLIMIT_FSIZE, &was);
        // Limit and handler are both back before the first check that may return early; otherwise
        // later slots would run under the 4096 byte limit.
        std::signal(SIGXFSZ, oldHandler);
        // This is the C library's text for EFBIG. If the export did not throw, `message` is still
        // empty and the check fails.
        QVERIFY2(message.contains("File too large"), qPrintable(message));
        QCOMPARE(read_all(path), old);
        // Hidden entries are listed as well, because a temporary file may have a name that starts
        // with a dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"기록." + format});
        // With room again the export replaces it whole.
        if (format == "pdf") exporter::export_pdf(full_record(), design_tpl(), path);
        else exporter::export_csv(many, {{1, design_tpl()}}, path);
        QVERIFY(read_all(path).size() > 4096);
    }

    void csvBytes_data()
    {
        QTest::addColumn<QList<QVariantMap>>("records");
        QTest::addColumn<QByteArray>("expected");

        // The 14 columns that open each header. Extra columns follow them, and notes, creation
        // time and change time close the line.
        const QByteArray fixed = "ID,분류,제목,상태,우선순위,작성자,태그,누가(WHO),무엇을(WHAT),언제(WHEN),"
                                 "어디서(WHERE),왜(WHY),어떻게(HOW),얼마나(HOW MUCH)";
        QList<QVariantMap> plain = {{{"id", 3},
                                     {"template_id", QVariant()},
                                     {"title", "간단"},
                                     {"status", "초안"},
                                     {"priority", "보통"},
                                     {"author", ""},
                                     {"tags", ""},
                                     {"what", "할 일"},
                                     {"notes", ""},
                                     {"extra", QVariantList()},
                                     {"created_at", "2026-01-01 08:00"},
                                     {"updated_at", "2026-01-02 09:00"}}};
        // The output begins with the UTF-8 byte order mark and ends its lines with CR LF. A null
        // `template_id` and keys absent from the record, such as `who`, come out as empty fields,
        // so the row still has 17.
        QTest::newRow("fixed columns only")
            << plain
            << QByteArray("\xEF\xBB\xBF" + fixed
                          + ",비고,작성일,수정일\r\n"
                            "3,,간단,초안,보통,,,,할 일,,,,,,,2026-01-01 08:00,2026-01-02 09:00\r\n");

        // The extra labels appear once each in the order they first occur: two from the first
        // record, then `장소` from the second, which makes 20 columns. Rows keep the order given (7,
        // 3, 12). Template 99 is not in the map passed to the export, so its category stays empty.
        QList<QVariantMap> mixed = {{{"id", 7},
                                     {"template_id", 1},
                                     {"title", "로고, 명함"},
                                     {"status", "진행중"},
                                     {"priority", "높음"},
                                     {"author", "김\"철수\""},
                                     {"tags", "a"},
                                     {"who", "A\nB"},
                                     {"what", "x"},
                                     {"notes", "a\rb"},
                                     {"extra", extra_to_variant({{"예산", "100"}, {"마감", "금요일"}})},
                                     {"created_at", "2026-01-05 14:30"},
                                     {"updated_at", "2026-01-06 09:00"}},
                                    {{"id", 3},
                                     {"template_id", 99},
                                     {"title", "분류 없음"},
                                     {"status", "초안"},
                                     {"priority", "보통"},
                                     {"extra", extra_to_variant({{"마감", ""}, {"장소", "서울"}})},
                                     {"created_at", "2026-01-01 08:00"}},
                                    {{"id", 12}, {"title", ""}, {"extra", QVariant()}, {"when", "\"\""}}};
        // A field holding a comma, a quote, CR or LF is wrapped in quotes and its own quotes are
        // doubled. The `when` value of two quotes thus becomes six: two doubled to four, plus the
        // wrapping pair.
        QTest::newRow("quoting and extra columns")
            << mixed
            << QByteArray(
                   "\xEF\xBB\xBF" + fixed
                   + ",예산,마감,장소,비고,작성일,수정일\r\n"
                     "7,디자인 & 인쇄,\"로고, 명함\",진행중,높음,\"김\"\"철수\"\"\",a,\"A\nB\",x,,,,,,100,금요일,,"
                     "\"a\rb\",2026-01-05 14:30,2026-01-06 09:00\r\n"
                     "3,,분류 없음,초안,보통,,,,,,,,,,,,서울,,2026-01-01 08:00,\r\n"
                     "12,,,,,,,,,\"\"\"\"\"\",,,,,,,,,,\r\n");
    }
    void csvBytes()
    {
        QFETCH(QList<QVariantMap>, records);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.csv");
        write_all(path, QByteArray(5000, 'z'));  // emptied first, not written over
        exporter::export_csv(records, {{1, design_tpl()}}, path);
        const QByteArray got = read_all(path);
        // The comparison is on raw bytes; the texts are decoded just for the log, so that the
        // Korean can be read there.
        if (got != expected) {
            qWarning().noquote() << "got:\n"
                                 << QString::fromUtf8(got) << "\nexpected:\n"
                                 << QString::fromUtf8(expected);
            QFAIL("CSV bytes differ");
        }
    }

    // Look at the paper form: QUENLAY_SHOTS=dir writes it as an image.
    void shot()
    {
        const QString out = qEnvironmentVariable("QUENLAY_SHOTS");
        if (out.isEmpty()) QSKIP("QUENLAY_SHOTS not set");
        QDir().mkpath(out);
        exporter::export_pdf(full_record(), design_tpl(), out + "/record_form.pdf");
        const auto doc = exporter::build_document(full_record(), design_tpl());
        // The width has to be set before the size is read, since the height follows from where the
        // lines wrap.
        doc->setTextWidth(700);
        // The 40 extra pixels each way leave a 20 pixel border around the form, matched by the
        // painter's shift.
        QImage img(doc->size().toSize() + QSize(40, 40), QImage::Format_RGB32);
        // A new `QImage` has undefined pixels, and the document may not paint its whole
        // background.
        img.fill(Qt::white);
        QPainter p(&img);
        p.translate(20, 20);
        doc->drawContents(&p);
        // Painting has to be finished before the image it draws on is saved.
        p.end();
        QVERIFY(img.save(out + "/record_form.png"));
    }
};

// The `.moc` include after this line is needed because the class with `Q_OBJECT` is defined in a
// source file, not in a header.
QTEST_MAIN(TestExporter)
#include "test_exporter.moc"
