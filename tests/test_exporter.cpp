#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <unistd.h>
#include "base/core/clock.h"
#include "base/core/errors.h"
#include "ui/records/exporter.h"
#include "ui/records/form_view.h"
#include "base/platform/fs_replace.h"
#include "testutil.h"

namespace {

const QString LABEL =
    QStringLiteral("<td bgcolor=\"#EEF1F6\" align=\"center\" width=\"15%\" style=\"font-weight:bold;\"");

QString nbsp(int n)
{
    QString s;
    for (int i = 0; i < n; ++i) s += "&nbsp;";
    return s;
}

QVariantMap design_tpl()
{
    return {{"id", 1},
            {"name", "디자인 & 인쇄"},
            {"color", "#2F6FED"},
            {"description", "시안 <2종>"},
            {"extra_fields", QStringList{"예산", "마감"}}};
}

QVariantMap full_record()
{
    return {{"id", 7},
            {"template_id", 1},
            {"title", "로고 디자인"},
            {"status", "진행중"},
            {"priority", "높음"},
            {"author", "홍길동"},
            {"tags", "로고, 명함"},
            {"who", "김대리"},
            {"what", "명함 로고\n두 가지 안"},
            {"when", "3월"},
            {"where", "온라인"},
            {"why", "브랜드 정리"},
            {"how", "시안 후 수정"},
            {"how_much", "300만원"},
            {"notes", "계약금 30%\n잔금 납품 후"},
            {"created_at", "2026-03-07 14:05"},
            {"updated_at", "2026-03-08 09:00"},
            {"extra", extra_to_variant({{"예산", "300만"}, {"장소", "서울 사무실"}, {"빈칸", "  "}})}};
}

// A path that refuses writing: a folder the test user may not write, or for root
// a place in sysfs.
QString refused_path(const QTemporaryDir &dir, bool *restore)
{
    *restore = false;
    if (::geteuid() != 0) {
        QDir(dir.path()).mkdir("ro");
        QFile::setPermissions(dir.filePath("ro"), QFile::ReadOwner | QFile::ExeOwner);
        *restore = true;
        return dir.filePath("ro/out");
    }
    if (QFileInfo::exists(QStringLiteral("/sys/kernel"))) return QStringLiteral("/sys/kernel/quenlay-export-out");
    return {};
}

int pdf_pages(const QByteArray &pdf)
{
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page ") + pdf.count("/Type /Page/")
               + pdf.count("/Type /Page>"));
}

}  // namespace

class TestExporter : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { clock_::set_now({}); }

    void recordHtml_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QVariantMap>("tpl");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QStringList>("plain");  // in the rendered document's text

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

        QTest::newRow("id with more digits")
            << QVariantMap{{"id", 1234567}} << QVariantMap() << QStringList{"문서번호 5W2H-1234567</td>"}
            << QStringList{} << QStringList{};

        QTest::newRow("category without colour")
            << QVariantMap{} << QVariantMap{{"id", 2}, {"name", "미팅"}, {"color", QVariant()}}
            << QStringList{"<span style=\"background-color:#4A5568; color:white;"} << QStringList{} << QStringList{};

        QTest::newRow("colour that is not #rrggbb")
            << QVariantMap{} << QVariantMap{{"id", 2}, {"name", "x"}, {"color", "red\"><img src=\"a.png"}}
            << QStringList{"<span style=\"background-color:#4A5568; color:white;"} << QStringList{"<img", "red"}
            << QStringList{};
        QTest::newRow("short colour") << QVariantMap{} << QVariantMap{{"id", 2}, {"name", "x"}, {"color", "#abc"}}
                                      << QStringList{"<span style=\"background-color:#4A5568; color:white;"}
                                      << QStringList{"#abc"} << QStringList{};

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

        QTest::newRow("three extra fields")
            << full_record() << design_tpl()
            << QStringList{"<tr><td colspan=\"6\" bgcolor=\"#DCE3EE\" align=\"center\" style=\"font-weight:bold; "
                           "letter-spacing:2px;\">세 부 항 목</td></tr>",
                           "<tr>" + LABEL + ">예산</td><td colspan=\"2\">300만</td>" + LABEL
                               + ">마감</td><td colspan=\"2\">&nbsp;</td></tr>",
                           "<tr>" + LABEL + ">장소</td><td colspan=\"5\">서울 사무실</td></tr>",
                           "2026 년 &nbsp; 03 월 &nbsp; 07 일"}
            << QStringList{"빈칸"} << QStringList{"세 부 항 목", "서울 사무실"};

        QTest::newRow("extra without category, as a name map")
            << QVariantMap{{"extra", QVariantMap{{"고객", "ㄱ사"}}}} << QVariantMap()
            << QStringList{"<tr>" + LABEL + ">고객</td><td colspan=\"5\">ㄱ사</td></tr>"} << QStringList{}
            << QStringList{};

        QTest::newRow("blank author") << QVariantMap{{"author", "   "}} << QVariantMap()
                                      << QStringList{"작성자 : &nbsp;" + nbsp(16) + " &nbsp; (인)"} << QStringList{}
                                      << QStringList{};

        QTest::newRow("date from the clock") << QVariantMap{{"created_at", ""}} << QVariantMap()
                                             << QStringList{"<p align=\"center\" style=\"font-size:11pt; "
                                                            "margin-top:12px;\">2025 년 &nbsp; 12 월 &nbsp; 31 일</p>"}
                                             << QStringList{} << QStringList{};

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
        clock_::set_now([] { return QDateTime(QDate(2025, 12, 31), QTime(23, 59)); });
        const QString html = exporter::record_html(record, tpl);
        for (const QString &p : present)
            if (!html.contains(p)) QFAIL(qPrintable("missing: " + p + "\n---\n" + html));
        for (const QString &a : absent)
            if (html.contains(a)) QFAIL(qPrintable("unexpected: " + a));
        const QString text = exporter::build_document(record, tpl)->toPlainText();
        for (const QString &p : plain) {
            if (!text.contains(p)) QFAIL(qPrintable("not shown: " + p + "\n---\n" + text));
        }
    }

    // The five header and form rows in order, and the 5W2H rows in field order.
    void recordHtmlOrder()
    {
        const QString html = exporter::record_html(full_record(), design_tpl());
        const QStringList order = {"문서번호",    "5W2H 기록서", "시안",        ">제 목<",  ">분 류<",
                                   ">진행 상태<", ">우선순위<",  ">작 성 자<",  ">태 그<",  "육하원칙 · 5W2H",
                                   "WHO",         "WHAT",        "WHEN",        "WHERE",    "WHY",
                                   "HOW<",        "HOW MUCH",    "세 부 항 목", "특약사항", "기록으로 보관함",
                                   "03 월",       "(인)"};
        int at = 0;
        for (const QString &s : order) {
            const int i = html.indexOf(s, at);
            if (i < 0) QFAIL(qPrintable("out of order: " + s));
            at = i;
        }
        QVERIFY(html.contains("<body style=\"font-family:'Malgun Gothic'; font-size:9.5pt; color:#1F2937;\">"));
        QVERIFY(html.contains("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"7\" "
                              "style=\"border-collapse:collapse; border-color:#6B7280; margin-top:10px;\">"));
    }

    void printerLayout()
    {
        const auto screen = exporter::make_printer();
        const auto pdf = exporter::make_printer("/tmp/x.pdf");
        for (QPrinter *p : {screen.get(), pdf.get()}) {
            const QPageLayout l = p->pageLayout();
            QCOMPARE(l.pageSize().id(), QPageSize::A4);
            QCOMPARE(l.orientation(), QPageLayout::Portrait);
            QCOMPARE(l.units(), QPageLayout::Millimeter);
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
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("lines");
        QTest::newRow("new file") << QByteArray() << 0;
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
        QVERIFY(!pdf.contains(QByteArray(64, 'x')));
        const int pages = pdf_pages(pdf);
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
            QFile f(path);
            QVERIFY(platform::open_for_write(f, false).ok());
        }
        QCOMPARE(read_all(path), QByteArray("old"));
        const QString fresh = dir.filePath("fresh.pdf");
        {
            QFile f(fresh);
            QVERIFY(platform::open_for_write(f, false).ok());
        }
        QVERIFY(QFileInfo(fresh).isFile());
    }

    void writeFailures_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("denied");
        QTest::addColumn<QString>("message");  // empty: only the type matters
        for (const char *fmt : {"pdf", "csv"}) {
            QTest::addRow("%s folder", fmt) << fmt << "folder" << true << QString();
            QTest::addRow("%s read-only", fmt) << fmt << "readonly" << true << QString();
            QTest::addRow("%s missing folder", fmt) << fmt << "missing" << false << QString();
        }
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
            if (!QFileInfo::exists("/dev/full")) QSKIP("no /dev/full");
            path = QStringLiteral("/dev/full");
        }
        bool threw = false;
        try {
            if (format == "pdf") exporter::export_pdf(full_record(), design_tpl(), path);
            else exporter::export_csv({full_record()}, {{1, design_tpl()}}, path);
        } catch (const AccessDeniedError &) {
            threw = true;
            QVERIFY(denied);
        } catch (const FileError &e) {
            threw = true;
            QVERIFY2(!denied, qPrintable(e.message()));
            if (!message.isEmpty()) QCOMPARE(e.message(), message);
            else QVERIFY(!e.message().isEmpty());
        }
        if (restore) QFile::setPermissions(dir.filePath("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(threw);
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
        for (int i = 0; i < 300; ++i) many << full_record();
        struct rlimit was {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &was) == 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = was;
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
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY2(message.contains("File too large"), qPrintable(message));
        QCOMPARE(read_all(path), old);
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
        QTest::newRow("fixed columns only")
            << plain
            << QByteArray("\xEF\xBB\xBF" + fixed
                          + ",비고,작성일,수정일\r\n"
                            "3,,간단,초안,보통,,,,할 일,,,,,,,2026-01-01 08:00,2026-01-02 09:00\r\n");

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
        doc->setTextWidth(700);
        QImage img(doc->size().toSize() + QSize(40, 40), QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.translate(20, 20);
        doc->drawContents(&p);
        p.end();
        QVERIFY(img.save(out + "/record_form.png"));
    }
};

QTEST_MAIN(TestExporter)
#include "test_exporter.moc"
