// The interface thread's longest stall while the Word and picture tabs do their
// heaviest work, beside bare peers that do the same work on the interface
// thread as a plain program would:
//  - a Word document of many small tables opened and saved in the DOCX tab,
//    beside a bare reader that unpacks the same document part with libzip and
//    fills a QTextDocument with the same tables in one edit block;
//  - a 100-megapixel PNG (small on disk) opened, turned and saved in the image
//    tab, beside a bare QImageReader decode, a QImage turn and a QImageWriter
//    write on the interface thread;
//  - a 5 MB code file opened in the text tab until its colouring is done,
//    beside a bare QPlainTextEdit given the same text;
//  - a 4.9 MB Markdown file opened in the text tab until its colouring and its
//    preview are done and the preview has been laid out to its end, beside a
//    bare QTextBrowser given the same text (past its Markdown limit the preview
//    shows the text plainly, as the peer does).
// The stall is the largest gap between ticks of a 5 ms timer. Rounds alternate
// the tab and its peer, the order turning each round; medians with low and high.
// Run with QT_QPA_PLATFORM=offscreen:  bench_office_stall [rounds] [tables]
#include "bench/bench_stats.h"
#include "bench/bench_stall.h"
#include "ui/documents/docx_tab.h"
#include "ui/documents/image_tab.h"
#include "ui/theme/theme.h"
#include "ui/common/code_editor.h"
#include "ui/common/safe_browser.h"
#include "ui/workspace/editor_tab.h"
#include "ui/workspace/highlighter.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QMap>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextDocument>
#include <QTextTable>
#include <QTimer>
#include <cstdio>
#include <functional>
#include "tests/zip_parts.h"

namespace {

double stall_of(const std::function<void()> &work) { return watch_loop(work, 5).stall; }

const QByteArray kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// A report of `tables` small tables of two rows and two columns, a paragraph
// before each.
QByteArray tables_docx(int tables)
{
    QByteArray body;
    for (int i = 0; i < tables; ++i) {
        const QByteArray n = QByteArray::number(i);
        body += "<w:p><w:r><w:t>표 " + n + "</w:t></w:r></w:p><w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid>";
        for (int r = 0; r < 2; ++r) {
            body += "<w:tr>";
            for (int c = 0; c < 2; ++c)
                body += "<w:tc><w:p><w:r><w:t>" + n + "-" + QByteArray::number(r * 2 + c) + "</w:t></w:r></w:p></w:tc>";
            body += "</w:tr>";
        }
        body += "</w:tbl>";
    }
    QMap<QString, QByteArray> parts;
    parts.insert(
        "[Content_Types].xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "</Types>");
    parts.insert("_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                                "2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>");
    parts.insert("word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"" + kW
                                          + "\"><w:body>" + body + "<w:sectPr/></w:body></w:document>");
    return make_zip(parts);
}

// The bare peer's open: the document part unpacked, and its tables put into a
// QTextDocument in one edit block.
void bare_docx_open(const QByteArray &bytes, int tables, QTextDocument &page)
{
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *src = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &err);
    zip_t *za = zip_open_from_source(src, ZIP_RDONLY, &err);
    zip_stat_t st;
    zip_stat(za, "word/document.xml", 0, &st);
    QByteArray xml(qsizetype(st.size), '\0');
    zip_file_t *f = zip_fopen(za, "word/document.xml", 0);
    zip_fread(f, xml.data(), st.size);
    zip_fclose(f);
    zip_close(za);
    zip_error_fini(&err);
    QTextCursor cur(&page);
    cur.beginEditBlock();
    for (int i = 0; i < tables; ++i) {
        cur.insertText(QStringLiteral("표 %1").arg(i));
        QTextTable *t = cur.insertTable(2, 2);
        for (int k = 0; k < 4; ++k) t->cellAt(k / 2, k % 2).firstCursorPosition().insertText(QString::number(k));
        cur.movePosition(QTextCursor::End);
    }
    cur.endEditBlock();
}

// A long Markdown note: headings, paragraphs, lists, a code block and a small
// table in turn, to about `size` bytes.
QByteArray markdown_of(qsizetype size)
{
    QByteArray text;
    for (int i = 0; text.size() < size; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "## 회의 기록 " + n + "\n\n";
        text += "오늘 **" + n + "번** 안건은 일정과 비용이었다. 고객은 _다음 주_까지 시안을 원하고, "
                "견적은 [지난 견적](https://example.com/q" + n + ")을 따른다.\n\n";
        text += "- 시안 두 가지\n- 비용 " + n + "만 원\n- 납기 확인\n\n";
        text += "```python\ndef fee_" + n + "(hours):\n    return hours * 50000\n```\n\n";
        text += "| 항목 | 금액 |\n|---|---:|\n| 디자인 | " + n + " |\n| 수정 | 2 |\n\n";
    }
    return text;
}

// Runs the event loop until the view's layout has reached the document's end:
// the scroll range stops growing for a while (the layout works in steps).
void settle(QAbstractScrollArea *view)
{
    QElapsedTimer still;
    still.start();
    int range = view->verticalScrollBar()->maximum();
    while (still.elapsed() < 400) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (const int now = view->verticalScrollBar()->maximum(); now != range) {
            range = now;
            still.restart();
        }
    }
}

void report(const char *name, const QList<double> &v)
{
    const Stats s = stats_of(v);
    std::printf("  %-34s %8.1f ms  (%.1f … %.1f)\n", name, s.median, s.low, s.high);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    theme::apply(app, "light");
    const QStringList a = app.arguments();
    const int rounds = a.size() > 1 ? std::max(1, a[1].toInt()) : 5;
    const int tables = a.size() > 2 ? std::max(1, a[2].toInt()) : 2000;

    QTemporaryDir dir;
    const QString docx = dir.filePath("tables.docx");
    const QByteArray docxBytes = tables_docx(tables);
    {
        QFile f(docx);
        f.open(QIODevice::WriteOnly);
        f.write(docxBytes);
    }
    const QString png = dir.filePath("big.png");
    {
        QImage img(11500, 8690, QImage::Format_RGB32);  // just under the tab's 100 MP
        img.fill(QColor(40, 120, 200));
        QImageWriter(png, "png").write(img);
    }
    const QString code = dir.filePath("big.py");
    {
        QByteArray text;
        for (int i = 0; text.size() < 5'000'000; ++i)
            text += "def handler_" + QByteArray::number(i) + "(self, value): return value * 2  # note\n";
        QFile f(code);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    const QString note = dir.filePath("big.md");
    const QByteArray noteBytes = markdown_of(4'900'000);
    {
        QFile f(note);
        f.open(QIODevice::WriteOnly);
        f.write(noteBytes);
    }
    std::printf("DOCX of %d tables, %.0f KB; PNG of 100 MP, %.0f KB; %d rounds\n", tables, docxBytes.size() / 1024.0,
                QFile(png).size() / 1024.0, rounds);

    QList<double> codeOpen, bareCode, noteOpen, bareNote;
    QList<double> tabOpen, tabSave, bareOpen, bareSave, imgOpen, imgTurn, imgSave, bareDecode, bareTurn, bareWrite;
    QWidget window;
    window.resize(1200, 800);
    window.show();
    for (int i = 0; i < rounds; ++i) {
        for (int k = 0; k < 2; ++k) {
            if ((k + i) % 2 == 0) {
                DocxTab *tab = nullptr;
                tabOpen << stall_of([&] { tab = new DocxTab(docx, &window); });
                QTextCursor c(tab->edit()->document());
                c.insertText(QStringLiteral("x"));
                tabSave << stall_of([&] { tab->save(); });
                delete tab;
                ImageEditTab *pic = nullptr;
                imgOpen << stall_of([&] { pic = new ImageEditTab(png, &window); });
                imgTurn << stall_of([&] { pic->_transform(90); });
                imgSave << stall_of([&] { pic->save(); });
                delete pic;
                EditorTab *text = nullptr;
                codeOpen << stall_of([&] {
                    text = new EditorTab(code, &window);
                    while (text->highlighter && !text->highlighter->done()) QApplication::processEvents();
                });
                delete text;
                EditorTab *md = nullptr;
                noteOpen << stall_of([&] {
                    md = new EditorTab(note, &window);
                    md->resize(1000, 700);
                    md->show();
                    bool shown = false;
                    QObject::connect(md->preview, &SafeBrowser::rendered, [&] { shown = true; });
                    while (!shown || (md->highlighter && !md->highlighter->done()))
                        QApplication::processEvents(QEventLoop::AllEvents, 20);
                    settle(md->preview);
                });
                delete md;
            } else {
                QPlainTextEdit plain(&window);
                QFile f(code);
                f.open(QIODevice::ReadOnly);
                const QString all = QString::fromUtf8(f.readAll());
                bareCode << stall_of([&] { plain.setPlainText(all); });
                QTextBrowser browser(&window);
                browser.resize(500, 700);
                browser.show();
                const QString noteText = QString::fromUtf8(noteBytes);
                bareNote << stall_of([&] {
                    browser.setPlainText(noteText);
                    settle(&browser);
                });
                QTextDocument page;
                bareOpen << stall_of([&] { bare_docx_open(docxBytes, tables, page); });
                bareSave << stall_of([&] {
                    QFile f(dir.filePath("bare.docx"));
                    f.open(QIODevice::WriteOnly);
                    f.write(tables_docx(tables));
                });
                QImage img;
                bareDecode << stall_of([&] {
                    QImageReader r(png);
                    r.setAllocationLimit(0);
                    img = r.read();
                });
                bareTurn << stall_of([&] { img = img.transformed(QTransform().rotate(90)); });
                bareWrite << stall_of([&] { QImageWriter(dir.filePath("bare.png"), "png").write(img); });
            }
        }
    }
    std::printf("longest interface stall, DOCX tab:\n");
    report("open", tabOpen);
    report("save after one edit", tabSave);
    std::printf("bare peer on the interface thread (libzip + one edit block; writing the package):\n");
    report("open", bareOpen);
    report("save", bareSave);
    std::printf("longest interface stall, image tab:\n");
    report("open", imgOpen);
    report("turn", imgTurn);
    report("save", imgSave);
    std::printf("bare QImage on the interface thread:\n");
    report("decode", bareDecode);
    report("turn", bareTurn);
    report("write", bareWrite);
    std::printf("longest interface stall, 5 MB code file:\n");
    report("text tab, open and colour", codeOpen);
    report("bare QPlainTextEdit", bareCode);
    std::printf("longest interface stall, 4.9 MB Markdown file:\n");
    report("text tab, open, colour and preview", noteOpen);
    report("bare QTextBrowser::setPlainText", bareNote);
    return 0;
}
