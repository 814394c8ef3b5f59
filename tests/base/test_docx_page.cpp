// The DOCX page without its editor: a body read into a QTextDocument, what a
// save of the page plans (which elements go back as the file had them, which
// are written anew and what that loses), and where the file's text stands after
// a save.
#include <QtTest>
#include "base/documents/docx_page.h"
#include "docx_testutil.h"
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace docx_fx;

namespace {

const QByteArray FIELD =
    "<w:p><w:r><w:t xml:space=\"preserve\">쪽 </w:t></w:r><w:fldSimple w:instr=\" PAGE \"><w:r><w:t>1</w:t></w:r>"
    "</w:fldSimple></w:p>";
const QByteArray PICTURE = "<w:p><w:r><w:t>그림 앞</w:t></w:r>" + PICTURE_RUN + "</w:p>";
const QByteArray BOOKMARK = "<w:bookmarkStart w:id=\"1\" w:name=\"b\"/>";
const QByteArray TABLE =
    "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>가</w:t></w:r></w:p></w:tc>"
    "<w:tc><w:p><w:r><w:t>나</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
const QByteArray BODY = styled("Heading1", "제목") + FIELD + BOOKMARK + PICTURE + TABLE + para("끝");

const docx::PageLook LOOK{QColor(0x9c, 0xa3, 0xaf), QColor(0xd1, 0xd5, 0xdb)};

struct Page {
    QTextDocument text;
    docx::PageMap map;
    int unsupported = 0;
    explicit Page(const docx::Document &doc) { unsupported = map.load(&text, doc, LOOK); }
    QTextBlock block(int n) const { return text.findBlockByNumber(n); }
    void type_at_end(int n, const QString &s)
    {
        QTextCursor cur(block(n));
        cur.movePosition(QTextCursor::EndOfBlock);
        cur.insertText(s);
    }
};

QList<int> kinds(const docx::PageMap::Plan &pl)
{
    QList<int> out;
    for (const auto &o : pl.outs) out << int(o.kind);
    return out;
}

QByteArray saved(docx::Document doc, const docx::PageMap::Plan &pl)
{
    docx::PageMap::write(doc, pl);
    return doc.package();
}

}  // namespace

class TestDocxPage : public QObject {
    Q_OBJECT
private slots:
    // The page shows the headings, runs and tables; what it cannot show is
    // counted, and an untouched page plans the file's own text, losing nothing.
    void untouchedPageWritesTheFile()
    {
        const docx::Document doc = docx::Document::from_bytes(package(BODY));
        Page page(doc);
        QCOMPARE(page.unsupported, 2);  // the picture and the body-level bookmark
        QCOMPARE(page.block(0).text(), QString("제목"));
        QCOMPARE(page.block(0).blockFormat().headingLevel(), 1);
        QCOMPARE(page.block(1).text(), QString("쪽 1"));
        QCOMPARE(page.block(2).text(), "그림 앞" + docx::IMAGE_MARK);

        const docx::PageMap::Plan pl = page.map.plan(&page.text, doc);
        using O = docx::PageMap::Out;
        QCOMPARE(kinds(pl), QList<int>({O::Raw, O::Raw, O::Raw, O::Raw, O::Raw}));
        QCOMPARE(pl.losses.total(), 0);
        QCOMPARE(pl.extras.size(), 1);
        QCOMPARE(pl.extras[0].first, 2);  // before the picture's paragraph, where it stood
        docx::Document again = docx::Document::from_bytes(package(BODY));
        docx::PageMap::write(again, pl);
        QVERIFY(again.same_as_read());
    }

    // An edited element is written anew from the page and loses, once, what the
    // page did not show of it; every other element keeps its text.
    void editedElementsCountTheirLosses_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("out");
        QTest::newRow("field") << 1 << int(docx::Losses::Fields) << 1;
        QTest::newRow("picture") << 2 << int(docx::Losses::Pictures) << 2;
        QTest::newRow("table cell") << 3 << int(docx::Losses::TableFormat) << 3;
    }
    void editedElementsCountTheirLosses()
    {
        QFETCH(int, block);
        QFETCH(int, kind);
        QFETCH(int, out);
        const docx::Document doc = docx::Document::from_bytes(package(BODY));
        Page page(doc);
        page.type_at_end(block, QStringLiteral("+"));
        const docx::PageMap::Plan pl = page.map.plan(&page.text, doc);
        QCOMPARE(pl.losses.total(), 1);
        QCOMPARE(pl.losses[docx::Losses::Kind(kind)], 1);
        for (qsizetype k = 0; k < pl.outs.size(); ++k) QCOMPARE(pl.outs[k].kind == docx::PageMap::Out::Raw, k != out);

        const QString body = body_of(saved(doc, pl));
        QVERIFY(body.contains(QString::fromUtf8(styled("Heading1", "제목"))));
        QVERIFY(body.contains(QString::fromUtf8(BOOKMARK + (out == 2 ? QByteArray("<w:p>") : PICTURE))));
        QVERIFY(body.contains("+"));
    }

    // A paragraph split with Enter: the part that still looks as read goes back
    // as the file had it (field and all), the new one is written anew.
    void splitParagraphKeepsTheFilesText()
    {
        const docx::Document doc = docx::Document::from_bytes(package(FIELD + para("끝")));
        Page page(doc);
        QTextCursor cur(page.block(0));
        cur.movePosition(QTextCursor::EndOfBlock);
        cur.insertBlock();
        cur.insertText(QStringLiteral("새 문단"));
        const docx::PageMap::Plan pl = page.map.plan(&page.text, doc);
        using O = docx::PageMap::Out;
        QCOMPARE(kinds(pl), QList<int>({O::Raw, O::Block, O::Raw}));
        QCOMPARE(pl.losses.total(), 0);
        QCOMPARE(pl.outs[1].para.runs.value(0).text, QString("새 문단"));
        QVERIFY(body_of(saved(doc, pl)).startsWith(QString::fromUtf8(FIELD)));
    }

    // Page and column breaks are one object each on the page and come back as
    // the breaks they were when their paragraph is written anew.
    void breaksComeBack()
    {
        const QByteArray body =
            "<w:p><w:r><w:t>가</w:t><w:br/><w:t>나</w:t><w:br w:type=\"page\"/><w:br w:type=\"column\"/><w:t>다</w:t>"
            "</w:r></w:p>";
        const docx::Document doc = docx::Document::from_bytes(package(body));
        Page page(doc);
        const QString obj(QChar::ObjectReplacementCharacter);
        QCOMPARE(page.block(0).text(), QString("가") + QChar::LineSeparator + "나" + obj + obj + "다");
        QStringList breaks;
        for (auto it = page.block(0).begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().objectType() == docx::BREAK_OBJECT)
                breaks << it.fragment().charFormat().stringProperty(docx::BREAK_KIND).repeated(it.fragment().length());
        QCOMPARE(breaks.join(QString()), QString("pc"));
        page.type_at_end(0, QStringLiteral("라"));
        const docx::PageMap::Plan pl = page.map.plan(&page.text, doc);
        QCOMPARE(pl.outs.size(), 1);
        QCOMPARE(pl.outs[0].kind, docx::PageMap::Out::Block);
        QString text;
        for (const docx::Run &r : pl.outs[0].para.runs) text += r.text;
        QCOMPARE(text, QString("가\n나\f\v다라"));
    }

    // After a save the written text is each element's text in the file: the
    // next save of the same page plans it back as it is, losing nothing more.
    void rebindTakesTheWrittenText()
    {
        const docx::Document doc = docx::Document::from_bytes(package(BODY));
        Page page(doc);
        page.type_at_end(1, QStringLiteral("+"));
        const docx::PageMap::Plan first = page.map.plan(&page.text, doc);
        QCOMPARE(first.losses[docx::Losses::Fields], 1);
        const QByteArray bytes = saved(doc, first);
        page.map.rebind(first, bytes);

        const docx::Document written = docx::Document::from_bytes(bytes);
        const docx::PageMap::Plan next = page.map.plan(&page.text, written);
        QCOMPARE(next.losses.total(), 0);
        for (const auto &o : next.outs) QCOMPARE(o.kind, docx::PageMap::Out::Raw);
        docx::Document again = docx::Document::from_bytes(bytes);
        docx::PageMap::write(again, next);
        QVERIFY(again.same_as_read());
    }
};

QTEST_MAIN(TestDocxPage)
#include "test_docx_page.moc"
