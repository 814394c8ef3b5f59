// The DOCX tab: how a document's paragraphs, runs, lists and tables open on the
// page, what a save writes back into the file (and into nothing else), the
// question before pictures are lost, the toolbar, and LibreOffice as the
// independent reader of what was saved.
#include <QClipboard>
#include <QMimeData>
#include <QtTest>
#include <QXmlStreamReader>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QImage>
#include <QProcess>
#include <QScrollBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QAbstractTextDocumentLayout>
#include "base/documents/docx_doc.h"
#include "ui/documents/docx_tab.h"
#include "ui/documents/image_tab.h"
#include "base/core/errors.h"
#include "ui/theme/theme.h"
#include "ui/workspace/editor_pane.h"
#include "ui/common/clipboard_ui.h"
#include "doc_testutil.h"
#include "docx_testutil.h"

using namespace docx_fx;

namespace {

// The page's paragraphs outside tables, in order.
QList<QTextBlock> top_blocks(const DocxTab &tab)
{
    QList<QTextBlock> out;
    QTextFrame *root = tab.edit()->document()->rootFrame();
    for (QTextFrame::iterator it = root->begin(); !it.atEnd(); ++it)
        if (!it.currentFrame()) out << it.currentBlock();
    return out;
}

// A paragraph's text, each break object as the label it shows.
QString shown_text(const QTextBlock &b)
{
    QString out;
    for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (!f.isValid()) continue;
        if (f.charFormat().objectType() != DocxTab::BREAK_OBJECT) {
            out += f.text();
            continue;
        }
        const QString kind = f.charFormat().stringProperty(DocxTab::BREAK_KIND);
        const QString label = kind == u"c"   ? DocxTab::COLUMN_MARK
                              : kind == u"s" ? DocxTab::SECTION_MARK
                                             : DocxTab::PAGE_MARK;
        out += label.repeated(f.length());
    }
    return out;
}

QStringList top_texts(const DocxTab &tab)
{
    QStringList out;
    for (const QTextBlock &b : top_blocks(tab)) out << shown_text(b);
    return out;
}

QList<QTextTable *> tables(const DocxTab &tab)
{
    QList<QTextTable *> out;
    for (QTextFrame *f : tab.edit()->document()->rootFrame()->childFrames())
        if (auto *t = qobject_cast<QTextTable *>(f)) out << t;
    return out;
}

// Puts the page's cursor inside a top-level paragraph, at `offset`.
void put_cursor(DocxTab &tab, int block, int offset = 0)
{
    QTextCursor c(top_blocks(tab).at(block));
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, offset);
    tab.edit()->setTextCursor(c);
}

// Typing as the keyboard does it, Korean included.
void type(DocxTab &tab, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(tab.edit(), &press);
}

void select_block(DocxTab &tab, int block)
{
    QTextCursor c(top_blocks(tab).at(block));
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    tab.edit()->setTextCursor(c);
}

// The paragraphs of the saved body, each as its XML text.
QStringList saved_paragraphs(const QString &path)
{
    QStringList out;
    const QString body = body_of(read_all(path));
    static const QRegularExpression p(QStringLiteral("<w:p>.*?</w:p>|<w:tbl>.*?</w:tbl>"));
    for (auto it = p.globalMatch(body); it.hasNext();) out << it.next().captured();
    return out;
}

QString run_xml(const QString &text, const QString &props = {})
{
    return QStringLiteral("<w:r>")
           + (props.isEmpty() ? QString() : QStringLiteral("<w:rPr>") + props + QStringLiteral("</w:rPr>"))
           + QStringLiteral("<w:t xml:space=\"preserve\">") + text + QStringLiteral("</w:t></w:r>");
}

QString fixture(const QString &name) { return QStringLiteral(QUENLAY_FIXTURES "/docx/") + name; }

// LibreOffice run headless on `file`, converting it to `format` in `outDir`;
// the converted file's path, or empty without LibreOffice.
QString lo_convert(const QString &file, const QString &format, const QString &outDir, const QString &profile)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) return {};
    QDir().mkpath(outDir);
    QProcess lo;
    lo.setWorkingDirectory(outDir);
    lo.start(soffice, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(), "--headless",
                       "--convert-to", format, "--outdir", outDir, file});
    if (!lo.waitForFinished(240000) || lo.exitCode() != 0) return {};
    return outDir + u'/' + QFileInfo(file).completeBaseName() + u'.' + format.section(u':', 0, 0);
}

// A Python that has python-docx, or empty.
QString python_docx()
{
    for (const QString &py :
         {QStringLiteral("/usr/bin/python3"), QStandardPaths::findExecutable(QStringLiteral("python3"))}) {
        if (py.isEmpty() || !QFileInfo(py).isExecutable()) continue;
        QProcess p;
        p.start(py, {"-c", "import docx"});
        if (p.waitForFinished(60000) && p.exitCode() == 0) return py;
    }
    return {};
}

// python-docx's reading of a document: per paragraph its style name, whether it
// carries numbering, its text, and the number of inline pictures at the end.
QStringList python_docx_read(const QString &py, const QString &path)
{
    QProcess p;
    p.start(py, {"-c",
                 "import sys, docx\n"
                 "d = docx.Document(sys.argv[1])\n"
                 "for q in d.paragraphs:\n"
                 "    n = q._p.pPr is not None and q._p.pPr.numPr is not None\n"
                 "    print('%s|%d|%s' % (q.style.name, n, q.text))\n"
                 "print('pictures %d' % len(d.inline_shapes))\n",
                 path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {QString::fromUtf8(p.readAllStandardError())};
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// What a saved package's main part refers to that the package lacks: styles,
// numbering, footnotes and relationships by id, and a namespace prefix bound
// nowhere. Empty when every reference resolves.
QStringList dangling_references(const QString &path)
{
    const Parts parts = unzip(read_all(path));
    QStringList out;
    const auto ids = [&](const QByteArray &part, const QString &pattern) {
        QSet<QString> found;
        static QHash<QString, QRegularExpression> cache;
        if (!cache.contains(pattern)) cache.insert(pattern, QRegularExpression(pattern));
        for (auto it = cache[pattern].globalMatch(QString::fromUtf8(parts.value(part))); it.hasNext();)
            found.insert(it.next().captured(1));
        return found;
    };
    const QSet<QString> styles = ids("word/styles.xml", QStringLiteral("w:styleId=\"([^\"]+)\""));
    const QSet<QString> nums = ids("word/numbering.xml", QStringLiteral("<w:num w:numId=\"([^\"]+)\""));
    const QSet<QString> notes = ids("word/footnotes.xml", QStringLiteral("<w:footnote [^>]*w:id=\"([^\"]+)\""));
    const QSet<QString> rels = ids("word/_rels/document.xml.rels", QStringLiteral("Id=\"([^\"]+)\""));
    const std::pair<QString, const QSet<QString> *> checks[] = {
        {QStringLiteral("<w:(?:pStyle|rStyle|tblStyle) w:val=\"([^\"]+)\""), &styles},
        {QStringLiteral("<w:numId w:val=\"([^\"]+)\""), &nums},
        {QStringLiteral("<w:footnoteReference w:id=\"([^\"]+)\""), &notes},
        {QStringLiteral("r:(?:id|embed)=\"([^\"]+)\""), &rels},
    };
    for (const auto &[pattern, known] : checks)
        for (const QString &id : ids("word/document.xml", pattern))
            if (!known->contains(id) && id != u"0") out << id;
    QXmlStreamReader x(parts.value("word/document.xml"));
    while (!x.atEnd()) x.readNext();
    if (x.hasError()) out << x.errorString();
    return out;
}

const QByteArray KOREAN_STYLES = style("paragraph", "a", "Normal") + style("paragraph", "1", "heading 1")
                                 + style("paragraph", "2", "heading 2") + style("paragraph", "3", "heading 3")
                                 + style("paragraph", "a3", "Title") + style("table", "a4", "Table Grid");

}  // namespace

class TestDocxEditor : public QObject {
    Q_OBJECT

    DocFolder m_docs;

    QString file(const QString &name, const QByteArray &bytes) const { return m_docs.file(name, bytes); }

private slots:
    void initTestCase() { theme::apply(*qApp, "light"); }
    void init() { m_docs.start(); }
    void cleanup() { m_docs.stop(); }

    // Headings open at their level's size in bold and are saved with the
    // template's own style id for the level, which Korean templates name apart.
    void headings_data()
    {
        QTest::addColumn<QByteArray>("styles");
        QTest::addColumn<QByteArray>("styleId");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("savedStyle");
        const QByteArray withFive = english_styles() + style("paragraph", "Heading5", "heading 5");
        QTest::newRow("Heading 2") << english_styles() << QByteArray("Heading2") << 2 << "Heading2";
        QTest::newRow("Heading 5 as level 3") << withFive << QByteArray("Heading5") << 3 << "Heading3";
        QTest::newRow("Title as level 1") << english_styles() << QByteArray("Title") << 1 << "Heading1";
        QTest::newRow("Korean numeric id") << KOREAN_STYLES << QByteArray("2") << 2 << "2";
        QTest::newRow("Korean name") << style("paragraph", "제목1", "heading 1") + style("paragraph", "a5", "제목 2")
                                     << QByteArray("a5") << 2 << "";
        QTest::newRow("id with no style") << QByteArray() << QByteArray("Heading3") << 3 << "";
    }
    void headings()
    {
        QFETCH(QByteArray, styles);
        QFETCH(QByteArray, styleId);
        QFETCH(int, level);
        QFETCH(QString, savedStyle);
        const QString p =
            file("h.docx", package("<w:p><w:pPr><w:pStyle w:val=\"" + styleId
                                       + "\"/></w:pPr>"
                                         "<w:r><w:rPr><w:i/><w:sz w:val=\"40\"/></w:rPr><w:t>제목 글</w:t></w:r></w:p>",
                                   styles));
        DocxTab tab(p);
        const QTextBlock b = top_blocks(tab).at(0);
        QCOMPARE(b.blockFormat().headingLevel(), level);
        const QTextCharFormat f = b.begin().fragment().charFormat();
        QCOMPARE(f.fontPointSize(), double(DocxTab::HEADING_PT[level]));
        QCOMPARE(f.fontWeight(), int(QFont::Bold));
        QVERIFY(f.fontItalic());
        put_cursor(tab, 0, 1);
        QCOMPARE(tab.style_box->currentIndex(), level);
        QCOMPARE(tab.style_box->currentText(), QStringLiteral("제목 %1").arg(level));
        QVERIFY(tab.b_bold->isChecked());
        QVERIFY(!tab.notice->isVisible());

        // A heading made on the page is saved with the template's style for its
        // level: the style gives size and weight, the run keeps its italic. The
        // heading read from the file, untouched, stays as it was.
        const QString was = saved_paragraphs(p).at(0);
        QTextCursor c(tab.edit()->document());
        c.movePosition(QTextCursor::End);
        c.insertBlock(QTextBlockFormat(), QTextCharFormat());
        tab.edit()->setTextCursor(c);
        type(tab, QStringLiteral("새 제목"));
        select_block(tab, 1);
        tab._apply_style(level);
        tab._fmt({}, true, {});
        tab.save(p);
        const QString pPr = savedStyle.isEmpty()
                                ? QString()
                                : QStringLiteral("<w:pPr><w:pStyle w:val=\"%1\"/></w:pPr>").arg(savedStyle);
        QCOMPARE(saved_paragraphs(p), QStringList({was, "<w:p>" + pPr + run_xml("새 제목", "<w:i/>") + "</w:p>"}));
    }

    // Consecutive list paragraphs form one list; a paragraph of another kind ends it.
    // Lists are saved with the template's list styles.
    void listsOpenAndSave()
    {
        const QByteArray numPr = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
        const QString p = file("l.docx", package(styled("ListNumber", "하나") + styled("ListNumber", "둘")
                                                 + para("사이") + styled("ListNumber", "셋")
                                                 + para("글머리", "<w:pStyle w:val=\"ListParagraph\"/>" + numPr)
                                                 + para("번호만", numPr)));
        DocxTab tab(p);
        const QList<QTextBlock> b = top_blocks(tab);
        QCOMPARE(top_texts(tab), QStringList({"하나", "둘", "사이", "셋", "글머리", "번호만"}));
        QVERIFY(b[0].textList() && b[0].textList() == b[1].textList());
        QCOMPARE(b[0].textList()->format().style(), QTextListFormat::ListDecimal);
        QVERIFY(!b[2].textList());
        QVERIFY(b[3].textList() && b[3].textList() != b[0].textList());
        QVERIFY(b[4].textList() && b[4].textList() == b[5].textList());
        QCOMPARE(b[4].textList()->format().style(), QTextListFormat::ListDisc);
        QCOMPARE(b[0].textList()->itemText(b[1]), QStringLiteral("2."));

        // Lists made on the page are saved with the template's list styles; the
        // list paragraphs of the file keep their own properties, edited or not.
        const QStringList was = saved_paragraphs(p);
        put_cursor(tab, 2, 2);
        QTest::keyClick(tab.edit(), Qt::Key_Return);
        type(tab, QStringLiteral("새 번호"));
        tab._list(QTextListFormat::ListDecimal);
        QTest::keyClick(tab.edit(), Qt::Key_Return);
        type(tab, QStringLiteral("새 글머리"));
        tab._list(QTextListFormat::ListDisc);
        put_cursor(tab, 6, 0);
        type(tab, QStringLiteral("+"));
        tab.save(p);
        QVERIFY(m_docs.fake->asked.isEmpty());
        const auto in = [](const char *id, const char *text) {
            return QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"%1\"/></w:pPr>").arg(QLatin1String(id))
                   + run_xml(QString::fromUtf8(text)) + QStringLiteral("</w:p>");
        };
        QCOMPARE(
            saved_paragraphs(p),
            QStringList({was[0], was[1], was[2], in("ListNumber", "새 번호"), in("ListBullet", "새 글머리"), was[3],
                         QString(was[4]).replace(QStringLiteral(">글머리<"), QStringLiteral(">+글머리<")), was[5]}));
    }

    // Without list styles in the template, list paragraphs become plain paragraphs
    // that begin with a bullet, numbered ones too.
    void listsWithoutListStyles()
    {
        const QString p = file("n.docx", package(para("가") + para("나") + para("다"), KOREAN_STYLES));
        DocxTab tab(p);
        QTextCursor c(top_blocks(tab).at(0));
        c.setPosition(top_blocks(tab).at(1).position() + 1, QTextCursor::KeepAnchor);
        tab.edit()->setTextCursor(c);
        tab._list(QTextListFormat::ListDecimal);
        QVERIFY(top_blocks(tab).at(0).textList());
        QCOMPARE(top_blocks(tab).at(0).textList(), top_blocks(tab).at(1).textList());
        QVERIFY(!top_blocks(tab).at(2).textList());
        QVERIFY(tab.dirty());
        // The question says what becomes of the numbering.
        m_docs.fake->answers << QMessageBox::Yes;
        tab.save(p);
        QCOMPARE(m_docs.fake->last().text,
                 QStringLiteral("지원하지 않는 요소 2개가 원본에서 빠지거나 바뀝니다.\n"
                                "· 목록 문단 2개 — 번호·글머리표 대신 '• ' 글자로 저장됩니다\n"
                                "그래도 덮어쓸까요?"));
        QCOMPARE(saved_paragraphs(p),
                 QStringList({"<w:p>" + run_xml("• ") + run_xml("가") + "</w:p>",
                              "<w:p>" + run_xml("• ") + run_xml("나") + "</w:p>", "<w:p>" + run_xml("다") + "</w:p>"}));
        tab.load();
        QCOMPARE(top_texts(tab), QStringList({"• 가", "• 나", "다"}));
        QVERIFY(!top_blocks(tab).at(0).textList());
    }

    // A picture shows as a marker and is counted; the saved file holds neither the
    // picture nor the marker, while the rest of the package stays as it was.
    void picturesAreCountedAndDropped()
    {
        const Parts before = parts("<w:p><w:r><w:t>앞</w:t></w:r>" + PICTURE_RUN + "<w:r><w:t>뒤</w:t></w:r></w:p>");
        const QString p = file("pic.docx", make_zip(before));
        DocxTab tab(p);
        QCOMPARE(top_texts(tab), QStringList({"앞[이미지]뒤"}));
        QCOMPARE(tab.unsupported, 1);
        QVERIFY(!tab.notice->isHidden());
        // It promises no loss: untouched, the paragraph goes back as the file had it.
        QCOMPARE(tab.notice->text(),
                 QStringLiteral("이 문서의 이미지·도형 등 1개 요소는 편집기에 보이지 않습니다. 그 요소가 든 "
                                "문단이나 표를 고치지 않으면 저장해도 그대로 남고, 고쳤다면 덮어쓰기 전에 "
                                "무엇이 빠지는지 묻습니다."));
        QTextCursor c(top_blocks(tab).at(0));
        QCOMPARE(top_blocks(tab).at(0).begin().fragment().text(), QStringLiteral("앞"));
        const QTextFragment mark = (++top_blocks(tab).at(0).begin()).fragment();
        QCOMPARE(mark.text(), DocxTab::IMAGE_MARK);
        QCOMPARE(mark.charFormat().foreground().color(), theme::c(QStringLiteral("text_3")));

        // Untouched, the picture stays; edited, the question names it.
        put_cursor(tab, 0, 0);
        type(tab, QStringLiteral("맨"));
        m_docs.fake->answers << QMessageBox::Yes;
        tab.save(p);
        QCOMPARE(m_docs.fake->last().text, QStringLiteral("지원하지 않는 요소 1개가 원본에서 빠지거나 바뀝니다.\n"
                                                          "· 그림·도형 1개 — 빠집니다\n그래도 덮어쓸까요?"));
        QCOMPARE(saved_paragraphs(p), QStringList({"<w:p>" + run_xml("맨앞") + run_xml("뒤") + "</w:p>"}));
        // Text typed right after the marker takes its look but not its text along.
        put_cursor(tab, 0, 2 + int(DocxTab::IMAGE_MARK.size()));
        type(tab, QStringLiteral("옆"));
        QCOMPARE(top_texts(tab), QStringList({"맨앞[이미지]옆뒤"}));
        tab.save(p);
        QVERIFY(!saved_paragraphs(p).at(0).contains(DocxTab::IMAGE_MARK));
        QVERIFY(saved_paragraphs(p).at(0).contains(QStringLiteral(">옆</w:t>")));
        const Parts after = unzip(read_all(p));
        same_parts_except(before, after, {"word/document.xml"});
        // Saves do not change the count nor the notice.
        QCOMPARE(tab.unsupported, 1);
        QVERIFY(!tab.notice->isHidden());
    }

    // Body-level content controls and bookmarks are counted and written back where
    // they stood; an empty table is dropped without being counted; a table becomes
    // a grid of plain text, kept as it was until one of its cells is edited.
    void bodyLevelElements()
    {
        const QString p =
            file("b.docx", package("<w:sdt><w:sdtPr/><w:sdtContent>" + para("컨트롤 안")
                                   + "</w:sdtContent></w:sdt>"
                                     "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol/></w:tblGrid></w:tbl>"
                                     "<w:bookmarkStart w:id=\"1\" w:name=\"b\"/>"
                                   + para("본문")
                                   + "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></"
                                     "w:tblGrid><w:tr><w:tc><w:p><w:r><w:rPr><w:b/></w:rPr><w:t>가</w:t></w:r></w:p>"
                                     "<w:p><w:r><w:t>가2</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc></w:tr>"
                                     "<w:tr><w:tc><w:p><w:r><w:t>다</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>라</"
                                     "w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
                                   + para("끝")));
        DocxTab tab(p);
        QCOMPARE(tab.unsupported, 2);
        QVERIFY(tab.notice->text().contains(QStringLiteral(" 2개 요소")));
        QCOMPARE(top_texts(tab), QStringList({"본문", "끝"}));
        const QList<QTextTable *> t = tables(tab);
        QCOMPARE(t.size(), 1);
        QCOMPARE(t[0]->rows(), 2);
        QCOMPARE(t[0]->columns(), 2);
        QCOMPARE(t[0]->cellAt(0, 0).firstCursorPosition().block().text(), QStringLiteral("가"));
        QCOMPARE(t[0]->cellAt(0, 0).lastCursorPosition().block().text(), QStringLiteral("가2"));
        QCOMPARE(t[0]->format().border(), 1.0);
        QCOMPARE(t[0]->format().borderBrush().color(), theme::c(QStringLiteral("cell_line")));

        const QString sdt = "<w:sdt><w:sdtPr/><w:sdtContent>" + para("컨트롤 안") + "</w:sdtContent></w:sdt>";
        put_cursor(tab, 0, 2);
        type(tab, QStringLiteral("+"));
        tab.save(p);
        QVERIFY(m_docs.fake->asked.isEmpty());
        QString body = body_of(read_all(p));
        QVERIFY2(body.startsWith(sdt + "<w:bookmarkStart w:id=\"1\" w:name=\"b\"/>" + "<w:p>" + run_xml("본문+")
                                 + "</w:p><w:tbl>"),
                 qPrintable(body));
        QVERIFY(!body.contains("<w:tbl><w:tblPr/><w:tblGrid><w:gridCol/></w:tblGrid></w:tbl>"));

        t[0]->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("새"));
        m_docs.fake->answers << QMessageBox::Yes;
        tab.save(p);
        QVERIFY(m_docs.fake->last().text.contains(
            QStringLiteral("· 고친 표 1개 — 칸 병합·너비·색 없이 글자만 저장됩니다")));
        const QStringList saved = saved_paragraphs(p);
        QCOMPARE(saved.size(), 4);  // the control's paragraph, the body, the table, the end
        QVERIFY2(saved[2].startsWith("<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/>"), qPrintable(saved[2]));
        QVERIFY(saved[2].contains(
            "<w:p><w:r><w:t xml:space=\"preserve\">가</w:t><w:br/><w:t xml:space=\"preserve\">가2</w:t></w:r></w:p>"));
        QVERIFY(saved[2].contains(run_xml("새라")));
        QCOMPARE(saved[3], para("끝"));
        body = body_of(read_all(p));
        QVERIFY(body.contains(sdt));
        QVERIFY(body.contains("bookmarkStart"));
    }

    // Colours that are the page's own text colours, and the body size, are not
    // written for text formatted on the page; other colours and sizes are.
    void coloursAndSizes_data()
    {
        QTest::addColumn<QString>("colour");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("flags");  // 1 bold, 2 italic, 4 underline
        QTest::addColumn<QString>("saved");
        QTest::newRow("page text colour") << "#1F2937" << 0.0 << 0 << "";
        QTest::newRow("black") << "#000000" << 0.0 << 0 << "";
        QTest::newRow("red") << "#FF0000" << 0.0 << 0 << "<w:color w:val=\"FF0000\"/>";
        QTest::newRow("11 pt") << "" << 11.0 << 0 << "";
        QTest::newRow("11.5 pt") << "" << 11.5 << 0 << "<w:sz w:val=\"23\"/><w:szCs w:val=\"23\"/>";
        QTest::newRow("12 pt") << "" << 12.0 << 0 << "<w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/>";
        QTest::newRow("bold italic underline") << "" << 0.0 << 7 << "<w:b/><w:i/><w:u w:val=\"single\"/>";
    }
    void coloursAndSizes()
    {
        QFETCH(QString, colour);
        QFETCH(double, size);
        QFETCH(int, flags);
        QFETCH(QString, saved);
        const QString p = file("c.docx", package("<w:p/>"));
        DocxTab tab(p);
        QTextCharFormat f;
        if (!colour.isEmpty()) f.setForeground(QColor(colour));
        if (size > 0) f.setFontPointSize(size);
        if (flags & 1) f.setFontWeight(QFont::Bold);
        if (flags & 2) f.setFontItalic(true);
        if (flags & 4) f.setFontUnderline(true);
        QTextCursor(tab.edit()->document()).insertText(QStringLiteral("글"), f);
        tab.save(p);
        QCOMPARE(saved_paragraphs(p), QStringList({"<w:p>" + run_xml("글", saved) + "</w:p>"}));
    }

    // What a run of the file says opens on the page; an edited paragraph keeps
    // the run properties of the text that still looks as it did.
    void runPropertiesRead_data()
    {
        QTest::addColumn<QByteArray>("props");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("underline");
        QTest::newRow("automatic colour") << QByteArray("<w:color w:val=\"auto\"/>") << "" << false;
        QTest::newRow("red") << QByteArray("<w:color w:val=\"FF0000\"/>") << "#ff0000" << false;
        QTest::newRow("underline none") << QByteArray("<w:u w:val=\"none\"/>") << "" << false;
        QTest::newRow("font and underline")
            << QByteArray("<w:rFonts w:ascii=\"Batang\"/><w:u w:val=\"double\"/>") << "" << true;
    }
    void runPropertiesRead()
    {
        QFETCH(QByteArray, props);
        QFETCH(QString, colour);
        QFETCH(bool, underline);
        const QString p = file("r.docx", package("<w:p><w:r><w:rPr>" + props + "</w:rPr><w:t>글</w:t></w:r></w:p>"));
        DocxTab tab(p);
        const QTextCharFormat f = top_blocks(tab).at(0).begin().fragment().charFormat();
        QCOMPARE(f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color().name() : QString(), colour);
        QCOMPARE(f.fontUnderline(), underline);
        put_cursor(tab, 0, 1);
        type(tab, QStringLiteral("자"));
        tab.save(p);
        QCOMPARE(saved_paragraphs(p), QStringList({"<w:p><w:r><w:rPr>" + QString::fromUtf8(props)
                                                   + "</w:rPr><w:t xml:space=\"preserve\">글자</w:t></w:r></w:p>"}));
    }

    // Breaks stay the breaks they were: a line break of the file stays inside its
    // paragraph (a list item of two lines is one item), page and column breaks
    // show as their stand-ins, and an edited paragraph writes each back, with one
    // typed with Shift+Enter as a line break; nothing about them is asked.
    void breaks()
    {
        const QByteArray listItem = "<w:p><w:pPr><w:pStyle w:val=\"ListBullet\"/><w:jc w:val=\"center\"/></w:pPr>";
        const QString p =
            file("br.docx", package("<w:p><w:r><w:t>첫</w:t><w:br/><w:t>둘</w:t></w:r></w:p>" + listItem
                                    + "<w:r><w:t>항목</w:t><w:br/><w:t>이어짐</w:t></w:r></w:p>"
                                      "<w:p><w:r><w:t>쪽 끝</w:t></w:r><w:r><w:br w:type=\"page\"/></w:r></w:p>"
                                      "<w:p><w:r><w:br w:type=\"column\"/></w:r><w:r><w:t>오른쪽</w:t></w:r></w:p>"
                                      "<w:p><w:r><w:t>그대로</w:t><w:br w:type=\"textWrapping\"/><w:cr/></w:r></w:p>"));
        const QString ls(QChar::LineSeparator);
        DocxTab tab(p);
        QCOMPARE(top_texts(tab), QStringList({"첫" + ls + "둘", "항목" + ls + "이어짐", "쪽 끝" + DocxTab::PAGE_MARK,
                                              DocxTab::COLUMN_MARK + "오른쪽", "그대로" + ls + ls}));
        QCOMPARE(top_blocks(tab).at(1).textList()->count(), 1);
        QCOMPARE(tab.unsupported, 0);
        QVERIFY(tab.notice->isHidden());

        put_cursor(tab, 0, 1);
        type(tab, QStringLiteral("째"));
        put_cursor(tab, 0, int(top_texts(tab).at(0).size()));
        QTest::keyClick(tab.edit(), Qt::Key_Return, Qt::ShiftModifier);
        type(tab, QStringLiteral("줄"));
        QCOMPARE(top_texts(tab).at(0), "첫째" + ls + "둘" + ls + "줄");
        put_cursor(tab, 1, 0);
        type(tab, QStringLiteral("새 "));
        put_cursor(tab, 2, 0);
        type(tab, QStringLiteral("새 "));
        put_cursor(tab, 3, 1 + 3);  // a break is one character of the page
        type(tab, QStringLiteral(" 끝"));
        tab.save();
        QVERIFY(m_docs.fake->asked.isEmpty());
        const QString br = "<w:br/>", t = "<w:t xml:space=\"preserve\">";
        QCOMPARE(saved_paragraphs(p),
                 QStringList(
                     {"<w:p><w:r>" + t + "첫째</w:t>" + br + t + "둘</w:t>" + br + t + "줄</w:t></w:r></w:p>",
                      QString::fromUtf8(listItem) + "<w:r>" + t + "새 항목</w:t>" + br + t + "이어짐</w:t></w:r></w:p>",
                      "<w:p>" + run_xml("새 쪽 끝") + "<w:r><w:br w:type=\"page\"/></w:r></w:p>",
                      "<w:p><w:r><w:br w:type=\"column\"/></w:r>" + run_xml("오른쪽 끝") + "</w:p>",
                      "<w:p><w:r><w:t>그대로</w:t><w:br w:type=\"textWrapping\"/><w:cr/></w:r></w:p>"}));
        DocxTab again(p);
        QCOMPARE(top_texts(again), top_texts(tab));

        // A break is one character: text typed right after it is the paragraph's
        // own (not the break's), and Backspace takes the break away whole.
        put_cursor(again, 2, top_blocks(again).at(2).length() - 1);
        type(again, QStringLiteral("다음"));
        const QTextBlock third = top_blocks(again).at(2);
        const QTextFragment typed = (--third.end()).fragment();
        QCOMPARE(typed.text(), QStringLiteral("다음"));
        QVERIFY(!typed.charFormat().hasProperty(DocxTab::BREAK_KIND));
        QVERIFY(!typed.charFormat().hasProperty(QTextFormat::TextToolTip));
        put_cursor(again, 2, third.length() - 3);
        QTest::keyClick(again.edit(), Qt::Key_Backspace);
        QCOMPARE(top_texts(again).at(2), QStringLiteral("새 쪽 끝다음"));
        again.save();
        QVERIFY(!saved_paragraphs(p).at(2).contains(QStringLiteral("w:br")));
        QCOMPARE(top_texts(DocxTab(p)).at(2), QStringLiteral("새 쪽 끝다음"));

        // Copied, a break leaves no stray character behind.
        put_cursor(again, 3, 0);
        QTextCursor line = again.edit()->textCursor();
        line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        again.edit()->setTextCursor(line);
        again.edit()->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("오른쪽 끝"));
        QVERIFY(!QGuiApplication::clipboard()->mimeData()->html().contains(QChar::ObjectReplacementCharacter));
    }

    // A document LibreOffice wrote (tests/fixtures/docx/lo_breaks.docx, made from
    // lo_breaks.fodt beside it with `soffice --headless --convert-to
    // docx:"MS Word 2007 XML" lo_breaks.fodt`): "page break before" written as a
    // page break ending the paragraph before, a column break, and line breaks in
    // a paragraph and in a list item. Edited, each paragraph keeps its breaks, and
    // LibreOffice reads the saved file with the breaks and list items of the original.
    void libreOfficeBreaks()
    {
        const QString p = m_docs.data->file("breaks.docx");
        QVERIFY(QFile::copy(fixture("lo_breaks.docx"), p));
        QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
        const QString ls(QChar::LineSeparator);
        DocxTab tab(p);
        QCOMPARE(top_texts(tab),
                 QStringList({"첫 쪽 문단" + DocxTab::PAGE_MARK, "둘째 쪽 문단" + ls + "같은 문단 둘째 줄",
                              "번호 항목" + ls + "둘째 줄", "다음 항목", DocxTab::SECTION_MARK, "왼쪽 단",
                              DocxTab::COLUMN_MARK + "오른쪽 단", DocxTab::SECTION_MARK, "끝"}));
        const QList<QTextBlock> b = top_blocks(tab);
        QVERIFY(b[2].textList() && b[2].textList() == b[3].textList());
        QCOMPARE(b[2].textList()->count(), 2);
        QVERIFY(tab.notice->isHidden());

        for (int block : {0, 1, 2}) {
            put_cursor(tab, block, 0);
            type(tab, QStringLiteral("고침 "));
        }
        put_cursor(tab, 6, int(top_texts(tab).at(6).size()));
        type(tab, QStringLiteral(" 고침"));
        tab.save();
        QVERIFY(m_docs.fake->asked.isEmpty());
        const QStringList saved = saved_paragraphs(p);
        QVERIFY2(
            saved[0].contains(QStringLiteral("고침 첫 쪽 문단</w:t></w:r><w:r><w:br w:type=\"page\"/></w:r></w:p>")),
            qPrintable(saved[0]));
        QVERIFY2(saved[1].contains(QStringLiteral("고침 둘째 쪽 문단</w:t><w:br/>")), qPrintable(saved[1]));
        QVERIFY2(saved[2].contains(QStringLiteral("<w:numPr>"))
                     && saved[2].contains(QStringLiteral("고침 번호 항목</w:t><w:br/>")),
                 qPrintable(saved[2]));
        QVERIFY2(saved[6].contains(QStringLiteral("<w:br w:type=\"column\"/></w:r>")), qPrintable(saved[6]));
        DocxTab again(p);
        QCOMPARE(top_texts(again).size(), 9);
        QCOMPARE(top_texts(again).at(0), "고침 첫 쪽 문단" + DocxTab::PAGE_MARK);

        // LibreOffice's reading of the saved file and of the original.
        const auto lo_counts = [&](const QString &docx, const QString &out) {
            const QString fodt =
                lo_convert(docx, QStringLiteral("fodt"), m_docs.data->file(out), m_docs.data->file("lo-profile"));
            const QString text = QString::fromUtf8(read_all(fodt));
            QStringList counts;
            for (const char *what :
                 {"<text:line-break/>", "fo:break-before=\"page\"", "fo:break-before=\"column\"", "<text:list-item>"})
                counts << QStringLiteral("%1 %2")
                              .arg(QString::fromLatin1(what))
                              .arg(text.count(QString::fromLatin1(what)));
            return fodt.isEmpty() ? QStringList() : counts;
        };
        const QStringList original = lo_counts(fixture("lo_breaks.docx"), QStringLiteral("lo-original"));
        if (original.isEmpty()) QSKIP("LibreOffice (soffice) is not installed: its reading of the breaks is skipped");
        QCOMPARE(original, QStringList({"<text:line-break/> 2", "fo:break-before=\"page\" 1",
                                        "fo:break-before=\"column\" 1", "<text:list-item> 2"}));
        QCOMPARE(lo_counts(p, QStringLiteral("lo-saved")), original);
    }

    // Section breaks as LibreOffice writes them (tests/fixtures/docx/lo_sections.docx,
    // made from lo_sections.fodt beside it with `soffice --headless --convert-to
    // docx:"MS Word 2007 XML" lo_sections.fodt`): each in an empty paragraph of
    // its own or at the end of the last paragraph of a page style. Each shows as
    // an object on the page; merging its empty line into the line before keeps
    // it, and only deleting the object itself ends the section. LibreOffice
    // reads the saved file with the original's columns, page orientations and
    // headers.
    void libreOfficeSections()
    {
        const QString p = m_docs.data->file("sections.docx");
        QVERIFY(QFile::copy(fixture("lo_sections.docx"), p));
        QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
        const QString S = DocxTab::SECTION_MARK;
        DocxTab tab(p);
        QCOMPARE(top_texts(tab), QStringList({"첫 제목", S, "왼쪽 단 글", "오른쪽 단 글", S, "세로 쪽 끝 문단" + S,
                                              "가로 쪽 문단" + S, "다시 세로 쪽"}));
        QVERIFY(tab.notice->isHidden());

        // Delete at the end of the two-column part's last line and of the heading.
        put_cursor(tab, 3, int(QStringLiteral("오른쪽 단 글").size()));
        QTest::keyClick(tab.edit(), Qt::Key_Delete);
        put_cursor(tab, 0, int(QStringLiteral("첫 제목").size()));
        QTest::keyClick(tab.edit(), Qt::Key_Delete);
        QCOMPARE(top_texts(tab), QStringList({"첫 제목" + S, "왼쪽 단 글", "오른쪽 단 글" + S, "세로 쪽 끝 문단" + S,
                                              "가로 쪽 문단" + S, "다시 세로 쪽"}));
        tab.save();
        QVERIFY(m_docs.fake->asked.isEmpty());
        const QString body = body_of(read_all(p));
        QCOMPARE(body.count(QStringLiteral("<w:sectPr>")), 5);
        QVERIFY(body.contains(QStringLiteral("<w:cols w:num=\"2\"")));
        QVERIFY(body.contains(QStringLiteral("w:orient=\"landscape\"")));
        const QStringList saved = saved_paragraphs(p);
        QVERIFY2(saved[0].contains(QStringLiteral("첫 제목")) && saved[0].contains(QStringLiteral("r:id=\"rId2\"")),
                 qPrintable(saved[0]));
        QVERIFY2(saved[2].contains(QStringLiteral("오른쪽 단 글"))
                     && saved[2].contains(QStringLiteral("<w:cols w:num=\"2\"")),
                 qPrintable(saved[2]));
        DocxTab again(p);
        QCOMPARE(top_texts(again), top_texts(tab));

        // LibreOffice's reading of the saved file and of the original.
        const auto lo_counts = [&](const QString &docx, const QString &out) {
            const QString fodt =
                lo_convert(docx, QStringLiteral("fodt"), m_docs.data->file(out), m_docs.data->file("lo-profile"));
            const QString text = QString::fromUtf8(read_all(fodt));
            QStringList counts;
            for (const char *what : {"fo:column-count=\"2\"", "style:print-orientation=\"landscape\"",
                                     "style:master-page-name=", "가로 머리글", "세로 머리글"})
                counts << QStringLiteral("%1 %2").arg(QString::fromUtf8(what)).arg(text.count(QString::fromUtf8(what)));
            return fodt.isEmpty() ? QStringList() : counts;
        };
        const QStringList original = lo_counts(fixture("lo_sections.docx"), QStringLiteral("lo-original"));
        if (!original.isEmpty()) {
            QCOMPARE(original, QStringList({"fo:column-count=\"2\" 1", "style:print-orientation=\"landscape\" 1",
                                            "style:master-page-name= 2", "가로 머리글 1", "세로 머리글 2"}));
            QCOMPARE(lo_counts(p, QStringLiteral("lo-saved")), original);
        }

        // Deleting the object itself ends the section there, without a question.
        put_cursor(tab, 0, int(QStringLiteral("첫 제목").size()));
        QTest::keyClick(tab.edit(), Qt::Key_Delete);
        QCOMPARE(top_texts(tab).at(0), QStringLiteral("첫 제목"));
        tab.save();
        QVERIFY(m_docs.fake->asked.isEmpty());
        QCOMPARE(body_of(read_all(p)).count(QStringLiteral("<w:sectPr>")), 4);
        QVERIFY(!body_of(read_all(p)).contains(QStringLiteral("r:id=\"rId2\"")));
        if (original.isEmpty()) QSKIP("LibreOffice (soffice) is not installed: its reading of the sections is skipped");
    }

    // Text typed after a section break object goes on in a paragraph of its own
    // after the section's end.
    void textAfterSectionBreak()
    {
        const QByteArray sect = "<w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/></w:sectPr>";
        const QString p =
            file("after.docx", package(para("가로") + "<w:p><w:pPr>" + sect + "</w:pPr></w:p>" + para("세로")));
        DocxTab tab(p);
        QCOMPARE(top_texts(tab), QStringList({"가로", DocxTab::SECTION_MARK, "세로"}));
        put_cursor(tab, 1, 1);
        type(tab, QStringLiteral("뒤"));
        tab.save();
        QCOMPARE(saved_paragraphs(p),
                 QStringList({"<w:p>" + run_xml("가로") + "</w:p>",
                              "<w:p><w:pPr>" + QString::fromUtf8(sect) + "</w:pPr></w:p>",
                              "<w:p>" + run_xml("뒤") + "</w:p>", "<w:p>" + run_xml("세로") + "</w:p>"}));
    }

    // What goes with every paragraph an edit touched is named: the one merged
    // into the paragraph before, and the far end of a comment or bookmark that
    // spans two paragraphs.
    void lossesAcrossParagraphs_data()
    {
        QTest::addColumn<QByteArray>("first");   // content of the first paragraph, after a run "앞"
        QTest::addColumn<QByteArray>("second");  // content of the second paragraph, after a run "뒤"
        QTest::addColumn<QString>("edit");       // "merge" (Delete at the end of the first), "first", "second"
        QTest::addColumn<QString>("line");
        QTest::newRow("footnote of the paragraph merged away")
            << QByteArray() << QByteArray("<w:r><w:footnoteReference w:id=\"1\"/></w:r>") << "merge"
            << "· 각주·미주 표시 1개 — 빠집니다";
        QTest::newRow("bookmark of the paragraph merged away")
            << QByteArray()
            << QByteArray(
                   "<w:bookmarkStart w:id=\"5\" w:name=\"장\"/><w:r><w:t>표시</w:t></w:r><w:bookmarkEnd w:id=\"5\"/>")
            << "merge"
            << "· 책갈피 1개 — 빠집니다";
        QTest::newRow("comment from the first into the second, first edited")
            << QByteArray("<w:commentRangeStart w:id=\"0\"/><w:r><w:t>글</w:t></w:r>")
            << QByteArray(
                   "<w:r><w:t>끝</w:t></w:r><w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r>")
            << "first"
            << "· 메모 1개 — 빠집니다";
        QTest::newRow("bookmark from the first into the second, second edited")
            << QByteArray("<w:bookmarkStart w:id=\"7\" w:name=\"범위\"/><w:r><w:t>글</w:t></w:r>")
            << QByteArray("<w:r><w:t>끝</w:t></w:r><w:bookmarkEnd w:id=\"7\"/>") << "second"
            << "· 책갈피 1개 — 빠집니다";
    }
    void lossesAcrossParagraphs()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, edit);
        QFETCH(QString, line);
        const QByteArray one = "<w:p><w:r><w:t>앞</w:t></w:r>" + first + "</w:p>";
        const QByteArray two = "<w:p><w:r><w:t>뒤</w:t></w:r>" + second + "</w:p>";
        const QString p = file("across.docx", package(one + two + para("끝")));
        DocxTab tab(p);
        if (edit == u"merge") {
            QTextCursor c(top_blocks(tab).at(0));
            c.movePosition(QTextCursor::EndOfBlock);
            tab.edit()->setTextCursor(c);
            QTest::keyClick(tab.edit(), Qt::Key_Delete);
        } else {
            put_cursor(tab, edit == u"first" ? 0 : 1, 0);
            type(tab, QStringLiteral("새"));
        }
        const QByteArray kept = read_all(p);
        m_docs.fake->answers << QMessageBox::No;
        QVERIFY_THROWS_EXCEPTION(SaveCancelled, tab.save());
        QCOMPARE(m_docs.fake->last().text, QStringLiteral("지원하지 않는 요소 1개가 원본에서 빠지거나 바뀝니다.\n")
                                               + line + QStringLiteral("\n그래도 덮어쓸까요?"));
        QCOMPARE(read_all(p), kept);
    }

    // A hyperlink pasted into the page keeps its text; the question says that
    // its address goes.
    void pastedLinkNamed()
    {
        const QString p = file("link.docx", package(para("본문")));
        DocxTab tab(p);
        QTextCursor c(top_blocks(tab).at(0));
        c.movePosition(QTextCursor::EndOfBlock);
        c.insertHtml(QStringLiteral(" <a href=\"https://example.com/a\">주소</a>"));
        m_docs.fake->answers << QMessageBox::Yes;
        tab.save();
        QCOMPARE(m_docs.fake->last().text,
                 QStringLiteral("지원하지 않는 요소 1개가 원본에서 빠지거나 바뀝니다.\n"
                                "· 붙여 넣은 링크 1개 — 글자만 남고 링크 주소는 빠집니다\n그래도 덮어쓸까요?"));
        QVERIFY(body_of(read_all(p)).contains(QStringLiteral("주소")));
    }

    // A table inside a table cell shows its text as lines of the cell; editing
    // the outer table keeps that text and the question names the nested table.
    void nestedTableKeepsItsText()
    {
        const QByteArray inner = "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid><w:tr><w:tc>" + para("안 하나")
                                 + "</w:tc><w:tc>" + para("안 둘") + "</w:tc></w:tr></w:tbl>";
        const QByteArray outer = "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid><w:tr><w:tc>" + para("바깥")
                                 + "</w:tc><w:tc>" + inner + "<w:p/></w:tc></w:tr></w:tbl>";
        const QString p = file("nested.docx", package(outer + para("끝")));
        DocxTab tab(p);
        QTextTable *t = tables(tab).value(0);
        QVERIFY(t);
        QTextCursor cell = t->cellAt(0, 1).firstCursorPosition();
        cell.setPosition(t->cellAt(0, 1).lastCursorPosition().position(), QTextCursor::KeepAnchor);
        QCOMPARE(cell.selectedText(), QStringLiteral("안 하나\u2029안 둘\u2029"));
        QTextCursor edit = t->cellAt(0, 0).firstCursorPosition();
        edit.insertText(QStringLiteral("고친 "));
        m_docs.fake->answers << QMessageBox::Yes;
        tab.save();
        QCOMPARE(m_docs.fake->last().text,
                 QStringLiteral(
                     "지원하지 않는 요소 2개가 원본에서 빠지거나 바뀝니다.\n"
                     "· 고친 표 1개 — 칸 병합·너비·색 없이 글자만 저장됩니다\n"
                     "· 표 안의 표 1개 — 표 모양은 빠지고 그 글자는 바깥 칸의 줄로 남습니다\n그래도 덮어쓸까요?"));
        const QString body = body_of(read_all(p));
        QVERIFY2(body.contains(QStringLiteral("고친 바깥")) && body.contains(QStringLiteral("안 하나"))
                     && body.contains(QStringLiteral("안 둘")),
                 qPrintable(body));
    }

    // A document far beyond what the page can show is refused as the tab opens,
    // naming its size, and a reload of such a file leaves the page as it was.
    void oversizedRefused()
    {
        QByteArray body;
        body.reserve(6 * 1'000'000);
        for (int i = 0; i < 1'000'000; ++i) body += "<w:p/>";
        const QByteArray huge = package(body);
        QVERIFY(huge.size() < 100'000);
        const QString p = file("huge.docx", huge);
        try {
            DocxTab tab(p);
            QFAIL("a million paragraphs opened");
        } catch (const FileError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("문서가 너무 커서 열 수 없습니다: 문단 1,000,000개")),
                     qPrintable(e.message()));
        }
        const QString small = file("small.docx", package(para("작은 문서")));
        DocxTab tab(small);
        write_all(small, huge);
        QVERIFY_THROWS_EXCEPTION(FileError, tab.load());
        QCOMPARE(top_texts(tab), QStringList({"작은 문서"}));
        QVERIFY(!tab.dirty());
    }

    // The lossy question: asked once per tab when the save goes into the tab's own
    // file; No writes nothing and asks again next time; a save under another name
    // never asks and takes the file at the tab's path as its template.
    void lossyOverwriteQuestion()
    {
        const QByteArray bytes = package("<w:p><w:r><w:t>글</w:t></w:r>" + PICTURE_RUN + "</w:p>" + para("둘"));
        const QString p = file("q.docx", bytes);
        DocxTab tab(p);
        type(tab, QStringLiteral("새"));
        QVERIFY(tab.dirty());

        m_docs.fake->answers << QMessageBox::No;
        QVERIFY_THROWS_EXCEPTION(SaveCancelled, tab.save());
        QCOMPARE(m_docs.fake->asked.size(), 1);
        const FakePrompts::Asked q = m_docs.fake->last();
        QCOMPARE(q.title, QStringLiteral("저장"));
        QCOMPARE(q.text, QStringLiteral("지원하지 않는 요소 1개가 원본에서 빠지거나 바뀝니다.\n· 그림·도형 1개 — "
                                        "빠집니다\n그래도 덮어쓸까요?"));
        QCOMPARE(q.icon, QMessageBox::Warning);
        QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(read_all(p), bytes);
        QVERIFY(tab.dirty());
        m_docs.fake->answers << QMessageBox::No;
        QVERIFY_THROWS_EXCEPTION(SaveCancelled, tab.save());
        QCOMPARE(m_docs.fake->asked.size(), 2);  // asked again
        QCOMPARE(read_all(p), bytes);

        m_docs.fake->answers << QMessageBox::Yes;
        tab.save(p);
        QCOMPARE(m_docs.fake->asked.size(), 3);
        QVERIFY(!tab.dirty());
        QCOMPARE(top_texts(tab).at(0), QStringLiteral("새글[이미지]"));
        QCOMPARE(saved_paragraphs(p).at(0), "<w:p>" + run_xml("새글") + "</w:p>");
        // What was agreed to is gone from the file: later saves have nothing to ask.
        put_cursor(tab, 1, 0);
        type(tab, QStringLiteral("또 "));
        tab.save(p);
        put_cursor(tab, 0, 0);
        type(tab, QStringLiteral("더 "));
        tab.save(p);
        QCOMPARE(m_docs.fake->asked.size(), 3);
        tab.load();
        tab.save(p);
        QCOMPARE(m_docs.fake->asked.size(), 3);

        // Another name: no question, and the template is the package the tab read,
        // not what another program has since put at its path.
        const QString p2 = file("q2.docx", bytes);
        DocxTab other(p2);
        Parts changed = unzip(bytes);
        changed.insert("word/header1.xml",
                       "<w:hdr xmlns:w=\"" + W + "\"><w:p><w:r><w:t>바뀐 머리글</w:t></w:r></w:p></w:hdr>");
        write_all(p2, make_zip(changed));
        const QString target = m_docs.data->file("사본.docx");
        put_cursor(other, 1, 0);
        type(other, QStringLiteral("새"));
        other.save(target);
        QCOMPARE(m_docs.fake->asked.size(), 3);
        QCOMPARE(other.path(), target);
        QVERIFY(!other.dirty());
        const Parts copy = unzip(read_all(target));
        QCOMPARE(copy.value("word/header1.xml"), unzip(bytes).value("word/header1.xml"));
        QCOMPARE(saved_paragraphs(target).at(1), "<w:p>" + run_xml("새둘") + "</w:p>");
        QVERIFY(saved_paragraphs(target).at(0).contains("<w:drawing>"));
        // Unedited, a save under another name writes the very bytes that were read.
        DocxTab third(p);
        const QString copy2 = m_docs.data->file("사본2.docx");
        third.save(copy2);
        QCOMPARE(read_all(copy2), read_all(p));
        QCOMPARE(other.saved_mtime(), file_mtime(target));
    }

    void alignment_data()
    {
        QTest::addColumn<QString>("jc");
        QTest::addColumn<int>("shown");
        QTest::newRow("centred") << "center" << int(Qt::AlignHCenter);
        QTest::newRow("justified") << "both" << int(Qt::AlignJustify);
        QTest::newRow("distributed") << "distribute" << int(Qt::AlignJustify);
        QTest::newRow("right") << "right" << int(Qt::AlignRight);
        QTest::newRow("end") << "end" << int(Qt::AlignRight);
        QTest::newRow("left") << "left" << int(Qt::AlignLeft);
        QTest::newRow("start") << "start" << int(Qt::AlignLeft);
        QTest::newRow("none set") << "" << 0;
    }
    void alignment()
    {
        QFETCH(QString, jc);
        QFETCH(int, shown);
        const QByteArray pPr = jc.isEmpty() ? QByteArray() : "<w:jc w:val=\"" + jc.toUtf8() + "\"/>";
        const QString p = file("a.docx", package(para("정렬", pPr)));
        DocxTab tab(p);
        const QTextBlockFormat bf = top_blocks(tab).at(0).blockFormat();
        QCOMPARE(bf.hasProperty(QTextFormat::BlockAlignment), shown != 0);
        if (shown) QCOMPARE(int(bf.alignment() & Qt::AlignHorizontal_Mask), shown);
        // Edited, the paragraph keeps the alignment value the file gave it; set
        // anew, centre, right and justify are written and left is not.
        put_cursor(tab, 0, 2);
        type(tab, QStringLiteral("!"));
        tab.save(p);
        const auto props = [](const QString &v) {
            return v.isEmpty() ? QString() : QStringLiteral("<w:pPr><w:jc w:val=\"%1\"/></w:pPr>").arg(v);
        };
        QCOMPARE(saved_paragraphs(p), QStringList({"<w:p>" + props(jc) + run_xml("정렬!") + "</w:p>"}));
        tab._align(Qt::AlignRight);
        tab.save(p);
        QCOMPARE(saved_paragraphs(p), QStringList({"<w:p>" + props(shown == int(Qt::AlignRight) ? jc : "right")
                                                   + run_xml("정렬!") + "</w:p>"}));
        tab._align(Qt::AlignLeft);
        tab.save(p);
        QCOMPARE(saved_paragraphs(p),
                 QStringList({"<w:p>" + props(shown == int(Qt::AlignLeft) ? jc : "") + run_xml("정렬!") + "</w:p>"}));
    }

    // Text inside a hyperlink, a tracked insertion, a smart tag, a simple field and
    // an inline content control is shown; an edit saves the link with its
    // relationship (kept in the package) and the others as plain runs, after a
    // question that names each of them.
    void wrappedTextIsKept()
    {
        const Parts before =
            parts("<w:p><w:r><w:t xml:space=\"preserve\">보기: </w:t></w:r>"
                  "<w:hyperlink r:id=\"rId9\" w:history=\"1\"><w:r><w:rPr><w:rStyle "
                  "w:val=\"Hyperlink\"/></w:rPr><w:t>예제 링크</w:t></w:r></w:hyperlink>"
                  "<w:ins w:id=\"1\" w:author=\"이\"><w:r><w:t xml:space=\"preserve\"> 삽입</w:t></w:r></w:ins>"
                  "<w:smartTag w:uri=\"u\" w:element=\"place\"><w:r><w:t xml:space=\"preserve\"> "
                  "서울</w:t></w:r></w:smartTag>"
                  "<w:fldSimple w:instr=\" NUMPAGES \"><w:r><w:t xml:space=\"preserve\"> 3</w:t></w:r></w:fldSimple>"
                  "<w:sdt><w:sdtPr><w:tag w:val=\"t\"/></w:sdtPr><w:sdtContent><w:r><w:t xml:space=\"preserve\"> "
                  "날짜</w:t></w:r></w:sdtContent></w:sdt>"
                  "</w:p>");
        const QString p = file("link.docx", make_zip(before));
        DocxTab tab(p);
        QCOMPARE(top_texts(tab), QStringList({"보기: 예제 링크 삽입 서울 3 날짜"}));
        QCOMPARE(tab.unsupported, 0);
        QVERIFY(tab.notice->isHidden());

        // Typing inside the link's text keeps it in the link.
        put_cursor(tab, 0, 5);
        type(tab, QStringLiteral("새"));
        m_docs.fake->answers << QMessageBox::Yes;
        tab.save();
        QCOMPARE(m_docs.fake->last().text,
                 QStringLiteral("지원하지 않는 요소 3개가 원본에서 빠지거나 바뀝니다.\n"
                                "· 필드(쪽 번호·날짜 등) 1개 — 지금 보이는 글자로 바뀝니다\n"
                                "· 변경 내용 추적 1곳 — 삽입은 받아들여지고 삭제된 글자는 빠집니다\n"
                                "· 콘텐츠 컨트롤 1개 — 컨트롤은 없어지고 글자만 남습니다\n"
                                "그래도 덮어쓸까요?"));
        QCOMPARE(saved_paragraphs(p), QStringList({"<w:p>" + run_xml("보기: ") + "<w:hyperlink r:id=\"rId9\">"
                                                   + run_xml("예새제 링크", "<w:rStyle w:val=\"Hyperlink\"/>")
                                                   + "</w:hyperlink>" + run_xml(" 삽입 서울 3 날짜") + "</w:p>"}));
        same_parts_except(before, unzip(read_all(p)), {"word/document.xml"});
    }

    // The toolbar follows the cursor and formats the selection or what is typed next.
    void toolbar()
    {
        const QString p = file("t.docx", package("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>굵은</w:t></w:r>"
                                                 "<w:r><w:t xml:space=\"preserve\"> 보통</w:t></w:r></w:p>"
                                                 + para("둘째")));
        DocxTab tab(p);
        // Shortcuts reach a page that has the focus in an active window.
        tab.show();
        QApplication::setActiveWindow(&tab);
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        tab.edit()->setFocus();
        QCOMPARE(tab.edit()->objectName(), QStringLiteral("DocPage"));
        QCOMPARE(tab.edit()->document()->documentMargin(), 36.0);
        QCOMPARE(tab.edit()->document()->defaultFont().pointSize(), DocxTab::BASE_PT);
        QCOMPARE(tab.b_bold->toolTip(), QStringLiteral("굵게 (Ctrl+B)"));
        QCOMPARE(tab.b_center->toolTip(), QStringLiteral("가운데 정렬"));
        put_cursor(tab, 0, 1);
        QVERIFY(tab.b_bold->isChecked());
        put_cursor(tab, 0, 4);
        QVERIFY(!tab.b_bold->isChecked());
        QVERIFY(!tab.dirty());  // following the cursor changes nothing

        // A selection made bold with the button, italic with Ctrl+I.
        QTextCursor c(top_blocks(tab).at(0));
        c.setPosition(top_blocks(tab).at(0).position() + 2);
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        tab.edit()->setTextCursor(c);
        tab.b_bold->click();
        QVERIFY(tab.dirty());
        QTest::keyClick(tab.edit(), Qt::Key_I, Qt::ControlModifier);
        QVERIFY(tab.b_italic->isChecked());
        tab.save(p);
        QCOMPARE(saved_paragraphs(p).at(0),
                 "<w:p>" + run_xml("굵은", "<w:b/>") + run_xml(" 보통", "<w:b/><w:i/>") + "</w:p>");

        // Nothing selected: the format applies to the text typed next.
        put_cursor(tab, 1, 2);
        QTest::keyClick(tab.edit(), Qt::Key_U, Qt::ControlModifier);
        QVERIFY(tab.b_under->isChecked());
        type(tab, QStringLiteral("밑"));
        QCOMPARE(top_blocks(tab).at(1).text(), QStringLiteral("둘째밑"));

        // Heading level from the style box, as one undoable step.
        tab.style_box->setCurrentIndex(2);
        emit tab.style_box->activated(2);
        QTextBlock b = top_blocks(tab).at(1);
        QCOMPARE(b.blockFormat().headingLevel(), 2);
        QCOMPARE(b.begin().fragment().charFormat().fontPointSize(), 15.0);
        QCOMPARE(b.begin().fragment().charFormat().fontWeight(), int(QFont::Bold));
        tab.edit()->undo();
        QCOMPARE(top_blocks(tab).at(1).blockFormat().headingLevel(), 0);
        QVERIFY(!top_blocks(tab).at(1).begin().fragment().charFormat().hasProperty(QTextFormat::FontPointSize));
        tab.edit()->redo();
        put_cursor(tab, 1, 1);
        QCOMPARE(tab.style_box->currentIndex(), 2);
        tab._apply_style(0);
        b = top_blocks(tab).at(1);
        QCOMPARE(b.blockFormat().headingLevel(), 0);
        QCOMPARE(b.begin().fragment().charFormat().fontPointSize(), 11.0);
        QCOMPARE(b.begin().fragment().charFormat().fontWeight(), int(QFont::Normal));

        // Lists switch on and off; the other style moves the paragraph to a new list.
        tab.b_bullets->click();
        QCOMPARE(top_blocks(tab).at(1).textList()->format().style(), QTextListFormat::ListDisc);
        tab.b_numbers->click();
        QCOMPARE(top_blocks(tab).at(1).textList()->format().style(), QTextListFormat::ListDecimal);
        tab.b_numbers->click();
        QVERIFY(!top_blocks(tab).at(1).textList());
        QCOMPARE(top_blocks(tab).at(1).blockFormat().indent(), 0);

        tab.b_right->click();
        QCOMPARE(top_blocks(tab).at(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        QCOMPARE(top_blocks(tab).at(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        tab.b_center->click();
        tab.save(p);
        QCOMPARE(saved_paragraphs(p).at(1), "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>" + run_xml("둘째")
                                                + run_xml("밑", "<w:u w:val=\"single\"/>") + "</w:p>");
    }

    // When the file can no longer serve as the template the save writes nothing and
    // says why; a file that is gone is written anew from the package as last read.
    // The file at the path is no longer a Word document (emptied by a sync
    // client, replaced by text, removed): the package the tab read still takes
    // the edits, under the file's own name and under another.
    void templateTroubles_data()
    {
        QTest::addColumn<QByteArray>("outside");
        QTest::addColumn<bool>("copy");
        QTest::newRow("text") << QByteArray("no longer a package") << false;
        QTest::newRow("emptied") << QByteArray() << false;
        QTest::newRow("emptied, other name") << QByteArray() << true;
        QTest::newRow("removed") << QByteArray("-") << false;
    }
    void templateTroubles()
    {
        QFETCH(QByteArray, outside);
        QFETCH(bool, copy);
        const QString p = file("gone.docx", package(para("원래")));
        DocxTab tab(p);
        type(tab, QStringLiteral("더 "));
        if (outside == "-") QVERIFY(QFile::remove(p));
        else write_all(p, outside);

        // A reload that fails leaves the page as it was.
        if (outside != "-") {
            QVERIFY_THROWS_EXCEPTION(FileError, tab.load());
            QCOMPARE(top_texts(tab), QStringList({"더 원래"}));
        }
        type(tab, QStringLiteral("!"));
        QVERIFY(tab.dirty());

        const QString target = copy ? m_docs.data->file("사본.docx") : p;
        tab.save(target);
        const Parts saved = unzip(read_all(target));
        QVERIFY(saved.contains("word/header1.xml"));
        QCOMPARE(saved_paragraphs(target), QStringList({"<w:p>" + run_xml("더 !원래") + "</w:p>"}));
        QVERIFY(!tab.dirty());

        // A failed write leaves the tab dirty and the target untouched.
        type(tab, QStringLiteral("x"));
        QVERIFY_THROWS_EXCEPTION(FileError, tab.save(m_docs.data->file("no/such/folder/x.docx")));
        QVERIFY(tab.dirty());
        QCOMPARE(tab.path(), target);
    }

    // Another program saved the report while the tab held edits (the user kept
    // them): the save writes the tab's body into the package it read, never
    // into the other program's, whose styles, numbering, notes and ids the body
    // does not know. python-docx and a reference check read the result.
    void outsideResaveThenSave_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::newRow("Ctrl+S") << false;
        QTest::newRow("other name") << true;
    }
    void outsideResaveThenSave()
    {
        QFETCH(bool, copy);
        const QString p = m_docs.data->file("report.docx");
        QVERIFY(QFile::copy(fixture("pandoc_report.docx"), p));
        const Parts read = unzip(read_all(p));
        DocxTab tab(p);
        put_cursor(tab, 0, 0);
        type(tab, QStringLiteral("고친 "));
        QVERIFY(QFile::remove(p));
        QVERIFY(QFile::copy(fixture("pandoc_report_lo.docx"), p));

        const QString target = copy ? m_docs.data->file("사본.docx") : p;
        tab.save(target);
        QCOMPARE(dangling_references(target), QStringList());
        const Parts saved = unzip(read_all(target));
        for (const char *part : {"word/styles.xml", "word/numbering.xml", "word/footnotes.xml",
                                 "word/_rels/document.xml.rels", "word/media/rId22.png"})
            QVERIFY2(saved.value(part) == read.value(part), part);
        QVERIFY(top_texts(DocxTab(target)).first().startsWith(QStringLiteral("고친 보고서")));

        const QString py = python_docx();
        if (py.isEmpty()) QSKIP("python-docx is not installed");
        const QStringList lines = python_docx_read(py, target);
        QVERIFY2(!lines.isEmpty() && lines.first() == QStringLiteral("Heading 1|0|고친 보고서"),
                 qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.last(), QStringLiteral("pictures 1"));
    }

    // A large package (a picture that does not pack, many tables) is read and
    // written on a worker behind the progress dialog: the same page, the same save.
    void largePackageOnAWorker()
    {
        QByteArray body;
        for (int i = 0; i < 300; ++i)
            body += para(QByteArray("문단 ") + QByteArray::number(i))
                    + "<w:tbl><w:tblGrid><w:gridCol/></w:tblGrid>"
                      "<w:tr><w:tc><w:p><w:r><w:t>칸 "
                    + QByteArray::number(i) + "</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
        Parts ps = parts(body);
        QByteArray noise(400 * 1024, Qt::Uninitialized);
        quint32 seed = 7;
        for (char &c : noise) c = char((seed = seed * 1664525u + 1013904223u) >> 24);
        ps.insert("word/media/noise.bin", noise);
        const QString p = file("large.docx", make_zip(ps));
        QVERIFY(QFileInfo(p).size() > 300 * 1024);
        DocxTab tab(p);
        QCOMPARE(tables(tab).size(), 300);
        QCOMPARE(top_texts(tab).first(), QStringLiteral("문단 0"));
        put_cursor(tab, 0, 0);
        type(tab, QStringLiteral("첫 "));
        tab.save();
        QVERIFY(!tab.dirty());
        const Parts saved = unzip(read_all(p));
        QCOMPARE(saved.value("word/media/noise.bin"), noise);
        QCOMPARE(saved_paragraphs(p).first(), "<w:p>" + run_xml("첫 문단 0") + "</w:p>");
        QCOMPARE(top_texts(DocxTab(p)).first(), QStringLiteral("첫 문단 0"));
    }

    // A tab with no edits writes nothing over its file, and a copy gets the very
    // bytes that were read.
    void unchangedSaveWritesNothing()
    {
        const QString p = m_docs.data->file("목록.docx");
        QVERIFY(QFile::copy(fixture("lo_numbered.docx"), p));
        const QByteArray before = read_all(p);
        const QDateTime mtime = QFileInfo(p).lastModified();
        DocxTab tab(p);
        QVERIFY(drain_posted());  // nothing the opening posted marks it edited
        tab.save();
        QCOMPARE(read_all(p), before);
        QCOMPARE(QFileInfo(p).lastModified(), mtime);
        QVERIFY(m_docs.fake->asked.isEmpty());
        const QString copy = m_docs.data->file("사본.docx");
        tab.save(copy);
        QCOMPARE(read_all(copy), before);
        // Typed and taken back: the page holds what the file held, and so does the save.
        DocxTab again(p);
        put_cursor(again, 0, 1);
        type(again, QStringLiteral("x"));
        QTest::keyClick(again.edit(), Qt::Key_Backspace);
        QVERIFY(again.dirty());
        again.save();
        QCOMPARE(read_all(p), before);
    }

    // A numbered list LibreOffice wrote opens numbered, and an edit of one item
    // keeps the list's numbering and the paragraphs' own style, as LibreOffice and
    // python-docx read the saved file.
    void libreOfficeNumberedList()
    {
        const QString p = m_docs.data->file("numbered.docx");
        QVERIFY(QFile::copy(fixture("lo_numbered.docx"), p));
        DocxTab tab(p);
        QCOMPARE(top_texts(tab),
                 QStringList({"회의 안건은 다음과 같습니다.", "예산 검토", "일정 확정", "이상입니다."}));
        const QList<QTextBlock> b = top_blocks(tab);
        QVERIFY(b[1].textList() && b[1].textList() == b[2].textList());
        QCOMPARE(b[1].textList()->format().style(), QTextListFormat::ListDecimal);
        QCOMPARE(b[1].textList()->itemText(b[2]), QStringLiteral("2."));
        QCOMPARE(tab.unsupported, 0);

        put_cursor(tab, 2, 5);
        type(tab, QStringLiteral(" (수정)"));
        put_cursor(tab, 3, 0);
        type(tab, QStringLiteral("모두 "));
        QCOMPARE(tab.pending_losses().total(), 0);
        tab.save();
        QVERIFY(m_docs.fake->asked.isEmpty());
        const QStringList saved = saved_paragraphs(p);
        QCOMPARE(saved.size(), 4);
        for (int i : {1, 2}) {
            QVERIFY2(
                saved[i].contains(
                    "<w:pStyle w:val=\"TextBody\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"),
                qPrintable(saved[i]));
            QVERIFY(!saved[i].contains(QStringLiteral("• ")));
        }
        QVERIFY(saved[3].contains("<w:pStyle w:val=\"TextBody\"/>"));

        const QString py = python_docx();
        if (!py.isEmpty()) {
            QCOMPARE(python_docx_read(py, p),
                     QStringList({"Body Text|0|회의 안건은 다음과 같습니다.", "Body Text|1|예산 검토",
                                  "Body Text|1|일정 확정 (수정)", "Body Text|0|모두 이상입니다.", "pictures 0"}));
        }
        const QString txt = lo_convert(p, QStringLiteral("txt:Text (encoded):UTF8"), m_docs.data->file("txt"),
                                       m_docs.data->file("lo-profile"));
        if (txt.isEmpty()) QSKIP("LibreOffice (soffice) is not installed: its reading of the list is skipped");
        const QString text = QString::fromUtf8(read_all(txt));
        QVERIFY2(text.contains(QStringLiteral("1. 예산 검토\n"))
                     && text.contains(QStringLiteral("2. 일정 확정 (수정)\n")),
                 qPrintable(text));
    }

    // What a save cannot carry over from an edited paragraph is named in the
    // question with what becomes of it; No writes nothing. The same content in a
    // paragraph left alone is kept as the file had it, without a question.
    void lossesNamed_data()
    {
        QTest::addColumn<QByteArray>("content");  // runs of the paragraph after a first run "앞 "
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        QTest::newRow("tracked insertion")
            << QByteArray("<w:ins w:id=\"3\" w:author=\"김\"><w:r><w:t>넣음</w:t></w:r></w:ins>")
            << "· 변경 내용 추적 1곳 — 삽입은 받아들여지고 삭제된 글자는 빠집니다"
            << "앞 넣음";
        QTest::newRow("tracked deletion")
            << QByteArray("<w:del w:id=\"4\" w:author=\"김\"><w:r><w:delText>지움</w:delText></w:r></w:del>")
            << "· 변경 내용 추적 1곳 — 삽입은 받아들여지고 삭제된 글자는 빠집니다"
            << "앞 ";
        QTest::newRow("PAGE field") << QByteArray(
            "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE "
            "</w:instrText></w:r>"
            "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar "
            "w:fldCharType=\"end\"/></w:r>")
                                    << "· 필드(쪽 번호·날짜 등) 1개 — 지금 보이는 글자로 바뀝니다"
                                    << "앞 1";
        QTest::newRow("content control") << QByteArray(
            "<w:sdt><w:sdtPr><w:alias "
            "w:val=\"이름\"/></w:sdtPr><w:sdtContent><w:r><w:t>홍길동</w:t></w:r></w:sdtContent></w:sdt>")
                                         << "· 콘텐츠 컨트롤 1개 — 컨트롤은 없어지고 글자만 남습니다"
                                         << "앞 홍길동";
        QTest::newRow("picture") << PICTURE_RUN << "· 그림·도형 1개 — 빠집니다"
                                 << "앞 [이미지]";
        QTest::newRow("comment") << QByteArray(
            "<w:commentRangeStart w:id=\"0\"/><w:r><w:t>글</w:t></w:r><w:commentRangeEnd w:id=\"0\"/>"
            "<w:r><w:commentReference w:id=\"0\"/></w:r>")
                                 << "· 메모 1개 — 빠집니다"
                                 << "앞 글";
        QTest::newRow("footnote") << QByteArray("<w:r><w:footnoteReference w:id=\"1\"/></w:r>")
                                  << "· 각주·미주 표시 1개 — 빠집니다"
                                  << "앞 ";
        QTest::newRow("bookmark") << QByteArray(
            "<w:bookmarkStart w:id=\"0\" w:name=\"_Toc1\"/><w:r><w:t>장</w:t></w:r><w:bookmarkEnd w:id=\"0\"/>")
                                  << "· 책갈피 1개 — 빠집니다"
                                  << "앞 장";
    }
    void lossesNamed()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, line);
        QFETCH(QString, shown);
        const QByteArray paragraph = "<w:p><w:r><w:t xml:space=\"preserve\">앞 </w:t></w:r>" + content + "</w:p>";
        const QByteArray bytes = package(paragraph + paragraph + para("끝"));
        const QString p = file("loss.docx", bytes);
        DocxTab tab(p);
        QCOMPARE(top_texts(tab).at(0), shown);

        // Left alone, it is written back as it was.
        put_cursor(tab, 2, 0);
        type(tab, QStringLiteral("맨 "));
        tab.save();
        QVERIFY(m_docs.fake->asked.isEmpty());
        QVERIFY(body_of(read_all(p)).startsWith(QString::fromUtf8(paragraph + paragraph)));

        const QByteArray kept = read_all(p);
        put_cursor(tab, 0, 0);
        type(tab, QStringLiteral("새 "));
        QCOMPARE(tab.pending_losses().total(), 1);
        m_docs.fake->answers << QMessageBox::No;
        QVERIFY_THROWS_EXCEPTION(SaveCancelled, tab.save());
        QCOMPARE(m_docs.fake->last().title, QStringLiteral("저장"));
        QCOMPARE(m_docs.fake->last().text, QStringLiteral("지원하지 않는 요소 1개가 원본에서 빠지거나 바뀝니다.\n")
                                               + line + QStringLiteral("\n그래도 덮어쓸까요?"));
        QCOMPARE(read_all(p), kept);

        m_docs.fake->answers << QMessageBox::Yes;
        tab.save();
        const QStringList saved = saved_paragraphs(p);
        QVERIFY2(saved[0].startsWith(QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">새 앞 ")),
                 qPrintable(saved[0]));
        QCOMPARE(saved[1], QString::fromUtf8(paragraph));
    }

    // A picture pasted into the page cannot be saved: the question says so.
    void pastedPictureNamed()
    {
        const QString p = file("paste.docx", package(para("본문")));
        DocxTab tab(p);
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(Qt::red);
        tab.edit()->document()->addResource(QTextDocument::ImageResource, QUrl("mem:pasted"), img);
        QTextCursor c(top_blocks(tab).at(0));
        c.movePosition(QTextCursor::EndOfBlock);
        QTextImageFormat f;
        f.setName(QStringLiteral("mem:pasted"));
        c.insertImage(f);
        QVERIFY(tab.dirty());
        m_docs.fake->answers << QMessageBox::Yes;
        tab.save();
        QCOMPARE(m_docs.fake->last().text,
                 QStringLiteral("지원하지 않는 요소 1개가 원본에서 빠지거나 바뀝니다.\n"
                                "· 붙여 넣은 그림 1개 — 저장되지 않습니다\n그래도 덮어쓸까요?"));
        QCOMPARE(saved_paragraphs(p), QStringList({"<w:p>" + run_xml("본문") + "</w:p>"}));
    }

    // A picture python-docx put into a document survives an edit of another
    // paragraph, as python-docx reads the saved file.
    void pythonDocxPictureKept()
    {
        const QString p = m_docs.data->file("picture.docx");
        QVERIFY(QFile::copy(fixture("pydocx_picture.docx"), p));
        DocxTab tab(p);
        QCOMPARE(tab.unsupported, 1);
        put_cursor(tab, 2, 0);
        type(tab, QStringLiteral("고친 "));
        tab.save();
        QVERIFY(m_docs.fake->asked.isEmpty());
        QVERIFY(body_of(read_all(p)).contains(QStringLiteral("<w:drawing>")));
        const QString py = python_docx();
        if (py.isEmpty()) QSKIP("python-docx is not installed: its reading is skipped");
        QCOMPARE(python_docx_read(py, p),
                 QStringList({"Normal|0|사진 앞 문단", "Normal|0|사진: ", "Normal|0|고친 사진 뒤 문단", "pictures 1"}));
    }

    // The page is paper-white with the document's own colours in both themes;
    // the tool row follows the theme.
    void pageColoursInBothThemes()
    {
        const QString p = file(
            "dark.docx", package("<w:p><w:r><w:rPr><w:color w:val=\"000000\"/></w:rPr><w:t>검은 글자</w:t></w:r></w:p>"
                                 "<w:p><w:r><w:t>자동 색</w:t></w:r></w:p>"));
        QHash<QString, QColor> bars;
        for (const char *mode : {"dark", "light"}) {
            theme::apply(*qApp, mode);
            DocxTab tab(p);
            tab.resize(600, 300);
            tab.show();
            QVERIFY(QTest::qWaitForWindowExposed(&tab));
            const QImage page = tab.edit()->viewport()->grab().toImage();
            QCOMPARE(page.pixelColor(page.width() - 5, page.height() - 5), QColor(DocxTab::PAGE_PAPER));
            // Both lines are drawn dark on the paper.
            for (int line = 0; line < 2; ++line) {
                const QRect r =
                    tab.edit()->document()->documentLayout()->blockBoundingRect(top_blocks(tab).at(line)).toRect();
                int darkest = 255;
                for (int y = r.top(); y < r.bottom(); ++y)
                    for (int x = r.left(); x < std::min(r.right(), page.width()); ++x)
                        darkest = std::min(darkest, qGray(page.pixel(x, y)));
                QVERIFY2(darkest < 80, qPrintable(QStringLiteral("%1 line %2: %3").arg(mode).arg(line).arg(darkest)));
            }
            const QImage whole = tab.grab().toImage();
            bars[mode] = whole.pixelColor(whole.width() - 3, 3);
            save_shot(tab.grab().toImage(), QStringLiteral("docx_tab_%1.png").arg(mode));
        }
        QVERIFY(qGray(bars["dark"].rgb()) < 100);
        QVERIFY(qGray(bars["light"].rgb()) > 150);
    }

    // A reload after an outside change rebuilds the page and counts again.
    void reloadRecounts()
    {
        const QString p = file("r.docx", package(para("하나")));
        DocxTab tab(p);
        QCOMPARE(tab.unsupported, 0);
        write_all(p, package(para("둘") + "<w:p>" + PICTURE_RUN + PICTURE_RUN + "</w:p>"));
        QSignalSpy dirty(&tab, &FileTab::dirtyChanged);
        tab.load();
        QCOMPARE(top_texts(tab), QStringList({"둘", "[이미지][이미지]"}));
        QCOMPARE(tab.unsupported, 2);
        QVERIFY(!tab.notice->isHidden());
        QVERIFY(!tab.dirty());
        QCOMPARE(dirty.size(), 1);
        QVERIFY(!tab.edit()->document()->isUndoAvailable());
        QCOMPARE(tab.title(), QStringLiteral("r.docx"));
        type(tab, QStringLiteral("a"));
        QCOMPARE(tab.title(), QStringLiteral("● r.docx"));
    }

    // A document LibreOffice wrote opens with its heading, formats, list, table and
    // link, and its link survives a save.
    void libreOfficeDocumentOpens()
    {
        const QString p = m_docs.data->file("report.docx");
        QVERIFY(QFile::copy(fixture("report.docx"), p));
        DocxTab tab(p);
        QCOMPARE(tab.unsupported, 0);
        QCOMPARE(top_texts(tab), QStringList({"분기 보고서", "매출이 늘었습니다. 비용은 줄었습니다.", "첫 항목",
                                              "둘째 항목", "자세한 내용은 안내 페이지(링크)를 보세요."}));
        const QList<QTextBlock> b = top_blocks(tab);
        QCOMPARE(b[0].blockFormat().headingLevel(), 1);
        QVERIFY(b[2].textList() && b[2].textList() == b[3].textList());
        QCOMPARE(b[2].textList()->format().style(), QTextListFormat::ListDisc);
        QCOMPARE(b[4].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QStringList bold, red;
        for (QTextBlock::iterator it = b[1].begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().fontWeight() >= QFont::DemiBold) bold << it.fragment().text();
            if (it.fragment().charFormat().foreground().color() == QColor("#c00000")) red << it.fragment().text();
        }
        QCOMPARE(bold, QStringList({"늘었습니다"}));
        QCOMPARE(red, QStringList({"줄었습니다"}));
        const QList<QTextTable *> t = tables(tab);
        QCOMPARE(t.size(), 1);
        QCOMPARE(t[0]->cellAt(1, 0).firstCursorPosition().block().text(), QStringLiteral("1분기"));

        const QByteArray rels = unzip(read_all(p)).value("word/_rels/document.xml.rels");
        put_cursor(tab, 4, 0);
        type(tab, QStringLiteral("※ "));
        tab.save(p);
        QVERIFY(m_docs.fake->asked.isEmpty());
        const QString last = saved_paragraphs(p).last();
        QVERIFY2(QRegularExpression(QStringLiteral("<w:hyperlink r:id=\"rId2\"><w:r>(<w:rPr>.*</w:rPr>)?<w:t "
                                                   "xml:space=\"preserve\">링크</w:t></w:r></w:hyperlink>"))
                     .match(last)
                     .hasMatch(),
                 qPrintable(last));
        QVERIFY(last.contains(QStringLiteral(">※ ")));
        QCOMPARE(unzip(read_all(p)).value("word/_rels/document.xml.rels"), rels);
    }

    // The page cannot begin with a table: the empty paragraph it puts before one
    // is not written, unless something was typed into it.
    void documentThatBeginsWithATable()
    {
        const QByteArray table =
            "<w:tbl><w:tblGrid><w:gridCol/></w:tblGrid><w:tr><w:tc>" + para("칸") + "</w:tc></w:tr></w:tbl>";
        const QString p = file("tf.docx", package(table + para("뒤")));
        DocxTab tab(p);
        QCOMPARE(top_texts(tab), QStringList({"", "뒤"}));
        tab.save(p);
        QStringList saved = saved_paragraphs(p);
        QCOMPARE(saved.size(), 2);
        QVERIFY(saved[0].startsWith("<w:tbl>"));
        tab.load();
        QCOMPARE(top_texts(tab), QStringList({"", "뒤"}));
        put_cursor(tab, 0);
        type(tab, QStringLiteral("머리"));
        tab.save(p);
        saved = saved_paragraphs(p);
        QCOMPARE(saved.size(), 3);
        QCOMPARE(saved[0], "<w:p>" + run_xml("머리") + "</w:p>");
    }

    void paneOpensDocxTabs()
    {
        const QString p = file("창.docx", package(styled("Heading1", "회의록") + para("참석: 김, 이")
                                                  + styled("ListBullet", "안건 하나") + styled("ListBullet", "안건 둘")
                                                  + "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid><w:tr><w:tc>"
                                                  + para("항목") + "</w:tc><w:tc>" + para("담당")
                                                  + "</w:tc></w:tr></w:tbl>" + "<w:p>" + PICTURE_RUN + "</w:p>"));
        EditorPane pane;
        pane.resize(760, 460);
        auto *tab = qobject_cast<DocxTab *>(pane.open_file(p));
        QVERIFY(tab);
        QVERIFY(m_docs.fake->asked.isEmpty());
        select_block(*tab, 1);
        QCOMPARE(pane.selected_text(), QStringLiteral("참석: 김, 이"));
        pane.show();
        save_shot(pane.grab().toImage(), "docx_tab.png");
    }

    // What the pane copies or hands to Claude Code from a page with breaks is the
    // text alone: a break object leaves no stray character in it.
    void paneTextLeavesBreaksOut()
    {
        const QString p = m_docs.data->file("나누기.docx");
        QVERIFY(QFile::copy(fixture("lo_breaks.docx"), p));
        EditorPane pane;
        pane.resize(760, 460);
        auto *tab = qobject_cast<DocxTab *>(pane.open_file(p));
        QVERIFY(tab);
        QVERIFY(tab->edit()->toPlainText().contains(QChar::ObjectReplacementCharacter));
        pane.btn_copy->click();
        const QString whole = QGuiApplication::clipboard()->text();
        QVERIFY(whole.contains(tab->edit()->document()->firstBlock().text().remove(QChar::ObjectReplacementCharacter)));
        QVERIFY(!whole.contains(QChar::ObjectReplacementCharacter));
        tab->edit()->selectAll();
        const QString sel = pane.selected_text();
        QVERIFY(!sel.isEmpty());
        QVERIFY(!sel.contains(QChar::ObjectReplacementCharacter));
    }

    // LibreOffice opens what this editor saved, with the edited text changed and the
    // rest (styles with Korean ids, the header, the link) kept.
    void libreOfficeReadsTheSavedDocument()
    {
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice.isEmpty()) QSKIP("LibreOffice (soffice) is not installed: the independent check is skipped");
        const QString p =
            file("검사.docx",
                 package("<w:p><w:pPr><w:pStyle w:val=\"1\"/></w:pPr><w:r><w:t>옛 제목</w:t></w:r></w:p>"
                         "<w:p><w:r><w:t xml:space=\"preserve\">링크: </w:t></w:r><w:hyperlink "
                         "r:id=\"rId9\"><w:r><w:t>예제</w:t></w:r></w:hyperlink></w:p>"
                         "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid><w:tr><w:tc>"
                             + para("가") + "</w:tc><w:tc>" + para("나") + "</w:tc></w:tr></w:tbl>" + para("그대로"),
                         KOREAN_STYLES));
        {
            DocxTab tab(p);
            select_block(tab, 0);
            type(tab, QStringLiteral("새 제목"));
            put_cursor(tab, 2, 3);
            type(tab, QStringLiteral(" 남음"));
            tab.save();
        }
        // LibreOffice's own format keeps the body and the page styles (with the
        // header) in two parts: both are read back.
        const QString out = m_docs.data->file("odt");
        QDir().mkpath(out);
        QProcess lo;
        lo.setWorkingDirectory(out);
        lo.start(soffice, {QStringLiteral("-env:UserInstallation=")
                               + QUrl::fromLocalFile(m_docs.data->file("lo-profile")).toString(),
                           "--headless", "--convert-to", "odt", "--outdir", out, p});
        QVERIFY(lo.waitForFinished(240000));
        QCOMPARE(lo.exitCode(), 0);
        const Parts odt = unzip(read_all(out + "/검사.odt"));
        const QString content = QString::fromUtf8(odt.value("content.xml"));
        // The template's style "1" is its heading 1.
        QVERIFY2(content.contains(QStringLiteral("text:style-name=\"Heading_20_1\">새 제목<")),
                 qPrintable(content.mid(content.indexOf(QLatin1String("<office:body")))));
        QVERIFY(!content.contains(QStringLiteral("옛 제목")));
        QVERIFY(content.contains(QStringLiteral(">그대로 남음<")));
        QVERIFY(content.contains(QStringLiteral("xlink:href=\"https://example.com/a?b=1&amp;c=2\"")));
        QVERIFY(QRegularExpression(QStringLiteral("<table:table-cell[^>]*><text:p[^>]*>가</text:p>"))
                    .match(content)
                    .hasMatch());
        QVERIFY(QString::fromUtf8(odt.value("styles.xml")).contains(QStringLiteral("머리글 문구")));
    }

    // In a pane narrower than its tool row, the Word and the image tab wrap the row onto
    // a second line: every control whole inside the tab, nothing scrolling sideways.
    void toolRowWraps_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("width");
        QTest::newRow("docx") << "docx" << 420;
        QTest::newRow("image") << "image" << 480;
    }
    void toolRowWraps()
    {
        QFETCH(QString, kind);
        QFETCH(int, width);
        std::unique_ptr<QWidget> owner;
        if (kind == "docx") {
            owner = std::make_unique<DocxTab>(file("wrap.docx", package("<w:p><w:r><w:t>본문</w:t></w:r></w:p>")));
        } else {
            QImage pic(400, 300, QImage::Format_RGB32);
            pic.fill(Qt::white);
            const QString p = m_docs.data->file("wrap.png");
            QVERIFY(pic.save(p));
            owner = std::make_unique<ImageEditTab>(p);
        }
        QWidget &tab = *owner;
        tab.resize(width, 400);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QApplication::processEvents();
        auto *bar = tab.findChild<QFrame *>(QStringLiteral("FmtBar"));
        QVERIFY(bar);
        int lines = 0, lastTop = -1;
        for (QWidget *w : bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w->isHidden()) continue;
            const QRect r(w->mapTo(&tab, QPoint()), w->size());
            QVERIFY2(tab.rect().contains(r), qPrintable(QStringLiteral("%1 at %2..%3 of %4")
                                                            .arg(w->metaObject()->className())
                                                            .arg(r.left())
                                                            .arg(r.right())
                                                            .arg(tab.width())));
            // A width set on the control (the colour swatch's) stands for its hint.
            const int least = w->minimumWidth() > 0 ? w->minimumWidth() : w->minimumSizeHint().width();
            QVERIFY2(w->width() >= least, w->metaObject()->className());
            if (r.top() > lastTop + 4) ++lines, lastTop = r.top();
        }
        QVERIFY2(lines > 1, "the row did not wrap");
        for (QScrollBar *s : tab.findChildren<QScrollBar *>())
            if (s->orientation() == Qt::Horizontal && s->isVisible()) QVERIFY(!bar->isAncestorOf(s));
    }
};

QTEST_MAIN(TestDocxEditor)
#include "test_docx_editor.moc"
