// The Word document model behind the DOCX tab: what it reads of paragraphs,
// runs and tables (text inside links, insertions, fields and content controls
// included), how styles are found by name, and what a save may change in the
// package: only the body of the main part, with the root, the section
// properties and every other part kept byte for byte.
#include <QtTest>
#include "base/documents/docx_doc.h"
#include "base/core/errors.h"
#include "docx_testutil.h"
#include "testutil.h"

using namespace docx_fx;

class TestDocxDoc : public QObject {
    Q_OBJECT

private slots:
    void paragraphPropertiesAndRunFormats()
    {
        const QByteArray body =
            "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/><w:jc w:val=\"center\"/></w:pPr>"
            "<w:r><w:rPr><w:b/><w:i w:val=\"0\"/><w:u w:val=\"none\"/><w:sz w:val=\"23\"/><w:color "
            "w:val=\"FF0000\"/></w:rPr>"
            "<w:t>가\t</w:t><w:tab/><w:t xml:space=\"preserve\"> 나</w:t><w:br/><w:t>다</w:t></w:r>"
            "<w:r><w:rPr><w:b w:val=\"false\"/><w:i/><w:u w:val=\"double\"/><w:color "
            "w:val=\"auto\"/></w:rPr><w:t>라</w:t></w:r>"
            "<w:r><w:rPr><w:color w:val=\"red\"/></w:rPr><w:t>마</w:t></w:r></w:p>"
            "<w:p><w:pPr><w:pStyle w:val=\"Unknown7\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId "
            "w:val=\"3\"/></w:numPr></w:pPr></w:p>"
            "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:numId w:val=\"0\"/></w:numPr></w:pPr></w:p>";
        const docx::Document d = docx::Document::from_bytes(package(body));
        QCOMPARE(d.body.size(), 4);
        QCOMPARE(d.body[0].tag, QString("p"));
        const docx::Paragraph &p = d.body[0].p;
        QCOMPARE(p.style, QString("heading 2"));
        QCOMPARE(p.align, QString("center"));
        QVERIFY(!p.numbered);
        QCOMPARE(p.runs.size(), 3);
        QCOMPARE(p.runs[0].text, QString("가\t\t 나\n다"));
        QVERIFY(p.runs[0].bold && !p.runs[0].italic && !p.runs[0].underline);
        QCOMPARE(p.runs[0].size, std::optional<double>(11.5));
        QCOMPARE(p.runs[0].colour, docx::Run::Rgb);
        QCOMPARE(p.runs[0].rgb, QString("FF0000"));
        QVERIFY(!p.runs[1].bold && p.runs[1].italic && p.runs[1].underline);
        QCOMPARE(p.runs[1].colour, docx::Run::AutoColour);
        QVERIFY(!p.runs[1].size);
        QCOMPARE(p.runs[2].colour, docx::Run::NoColour);  // not a colour the file format knows
        // A style id without a style keeps the id as its name; numId 0 switches numbering off.
        QCOMPARE(d.body[1].p.style, QString("Unknown7"));
        QVERIFY(d.body[1].p.numbered);
        QCOMPARE(d.body[2].p.style, QString("List Paragraph"));
        QVERIFY(!d.body[2].p.numbered);
        QCOMPARE(d.body[3].tag, QString("sectPr"));
    }

    // Text that sits inside links, tracked insertions, smart tags, simple fields and
    // inline content controls is read as runs; deleted text and equations are counted.
    void textInsideInlineWrappers()
    {
        const QByteArray body =
            "<w:p><w:r><w:t xml:space=\"preserve\">앞 </w:t></w:r>"
            "<w:hyperlink r:id=\"rId9\" w:history=\"1\"><w:r><w:rPr><w:rStyle "
            "w:val=\"Hyperlink\"/></w:rPr><w:t>링크</w:t></w:r></w:hyperlink>"
            "<w:hyperlink w:anchor=\"_Toc1\"><w:r><w:t>목차</w:t></w:r></w:hyperlink>"
            "<w:ins w:id=\"1\" w:author=\"김\"><w:r><w:t>삽입</w:t></w:r></w:ins>"
            "<w:del w:id=\"2\" w:author=\"김\"><w:r><w:delText>삭제</w:delText></w:r></w:del>"
            "<w:smartTag w:uri=\"u\" w:element=\"e\"><w:r><w:t>태그</w:t></w:r></w:smartTag>"
            "<w:fldSimple w:instr=\" PAGE \"><w:r><w:t>7</w:t></w:r></w:fldSimple>"
            "<w:sdt><w:sdtPr><w:alias "
            "w:val=\"x\"/></w:sdtPr><w:sdtContent><w:r><w:t>컨트롤</w:t></w:r></w:sdtContent></w:sdt>"
            "<w:bookmarkStart w:id=\"0\" w:name=\"b\"/><w:bookmarkEnd w:id=\"0\"/><w:proofErr w:type=\"spellStart\"/>"
            "<m:oMath "
            "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"><m:r><m:t>x</m:t></m:r></m:oMath>"
            "</w:p>";
        const docx::Document d = docx::Document::from_bytes(package(body));
        const docx::Paragraph &p = d.body[0].p;
        QStringList texts;
        for (const docx::Run &r : p.runs) texts << r.text;
        QCOMPARE(texts, QStringList({"앞 ", "링크", "목차", "삽입", "태그", "7", "컨트롤"}));
        QCOMPARE(p.runs[1].link.rid, QString("rId9"));
        QCOMPARE(p.runs[1].link.rel_ns, QString::fromLatin1(R));
        QCOMPARE(p.runs[2].link.anchor, QString("_Toc1"));
        QVERIFY(p.runs[0].link.empty() && p.runs[3].link.empty());
        QCOMPARE(p.unsupported, 2);  // the deletion and the equation
    }

    void picturesAndTables()
    {
        const QByteArray body =
            "<w:p><w:r><w:t>그림:</w:t></w:r>" + PICTURE_RUN
            + "<w:r><mc:AlternateContent><mc:Choice "
              "Requires=\"wps\"><w:drawing/></mc:Choice></mc:AlternateContent></w:r>"
              "<w:r><w:footnoteReference w:id=\"1\"/></w:r><w:r><w:sym w:font=\"Wingdings\" w:char=\"F0FC\"/></w:r>"
              "<w:r><w:ruby><w:rt><w:r><w:t>한</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>漢</w:t></w:r></w:rubyBase></"
              "w:ruby></w:r>"
              "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r></w:p>"
              "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>"
              "<w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr><w:p><w:r><w:t>합친 칸</w:t></w:r></w:p></w:tc>"
              "<w:tc><w:p><w:r><w:t>첫 줄</w:t></w:r></w:p><w:p><w:hyperlink r:id=\"rId9\"><w:r><w:t>둘째 "
              "줄</w:t></w:r></w:hyperlink></w:p></w:tc></w:tr>"
              "<w:tr><w:tc><w:p>"
            + PICTURE_RUN
            + "</w:p></w:tc><w:tc><w:tbl><w:tr><w:tc><w:p><w:r><w:t>안</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/></"
              "w:tc></w:tr></w:tbl>"
              // No grid written: the rows still say how wide the table is.
              "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>b</w:t></w:r></w:p></"
              "w:tc></w:tr></w:tbl>"
              "<w:tbl><w:tblGrid><w:gridCol/></w:tblGrid></w:tbl>";
        const docx::Document d = docx::Document::from_bytes(package(body));
        const docx::Paragraph &p = d.body[0].p;
        QCOMPARE(p.runs.size(), 8);
        QVERIFY(!p.runs[0].picture && p.runs[1].picture && p.runs[2].picture);
        // The footnote mark, the symbol and the phonetic guide; a field's code is no content.
        QCOMPARE(p.unsupported, 3);
        const docx::Table &t = d.body[1].t;
        QCOMPARE(t.rows, 2);
        QCOMPARE(t.cols, 3);
        QCOMPARE(t.cells[0], QStringList({"합친 칸", "", "첫 줄\n둘째 줄"}));
        // A nested table's text joins its cell's lines.
        QCOMPARE(t.cells[1], QStringList({"", "안\n", ""}));
        QCOMPARE(t.unsupported, 1);  // the picture
        QCOMPARE(t.nested, 1);
        QCOMPARE(d.body[2].t.cols, 2);
        QCOMPARE(d.body[2].t.cells[0], QStringList({"a", "b"}));
        QCOMPARE(d.body[3].t.rows, 0);
    }

    // Korean templates name their styles in English but give them ids of their own.
    void stylesAreFoundByName_data()
    {
        QTest::addColumn<QByteArray>("styles");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("id");
        const QByteArray korean = style("paragraph", "a", "Normal") + style("paragraph", "1", "heading 1")
                                  + style("paragraph", "2", "heading 2") + style("paragraph", "제목1", "heading 3")
                                  + style("paragraph", "a3", "Title") + style("table", "a4", "Table Grid");
        QTest::newRow("numeric id") << korean << "Heading 1"
                                    << "paragraph"
                                    << "1";
        QTest::newRow("Korean id") << korean << "Heading 3"
                                   << "paragraph"
                                   << "제목1";
        QTest::newRow("table style") << korean << "Table Grid"
                                     << "table"
                                     << "a4";
        QTest::newRow("a table style is no paragraph style") << korean << "Table Grid"
                                                             << "paragraph"
                                                             << "";
        QTest::newRow("missing") << korean << "List Number"
                                 << "paragraph"
                                 << "";
        QTest::newRow("English ids") << english_styles() << "heading 2"
                                     << "paragraph"
                                     << "Heading2";
    }
    void stylesAreFoundByName()
    {
        QFETCH(QByteArray, styles);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, id);
        const docx::Document d = docx::Document::from_bytes(package(para("x"), styles));
        QCOMPARE(d.style_id(name, type), id);
        QCOMPARE(d.has_style(name, type), !id.isEmpty());
    }

    // A paragraph's own properties and its runs' properties are kept as read, so a
    // paragraph written anew keeps its numbering, spacing and fonts; the number
    // format comes from the numbering part; what a rewrite loses is counted.
    void propertiesAsRead()
    {
        const QByteArray pPr =
            "<w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"2\"/></w:numPr>"
            "<w:spacing w:after=\"0\"/><w:jc w:val=\"left\"/><w:rPr><w:b/></w:rPr>";
        const QByteArray sect = "<w:sectPr><w:pgSz w:w=\"100\"/></w:sectPr>";
        const QByteArray rPr = "<w:rPr><w:rFonts w:ascii=\"Batang\"/></w:rPr>";
        Parts p = parts("<w:p>" + pPr + sect + "</w:pPr><w:r>" + rPr
                        + "<w:t>가</w:t></w:r>"
                          "<w:fldSimple w:instr=\"PAGE\"><w:r><w:t>1</w:t></w:r></w:fldSimple>"
                          "<w:ins w:id=\"1\"><w:r><w:drawing/></w:r></w:ins><w:bookmarkStart w:id=\"2\" "
                          "w:name=\"_GoBack\"/></w:p>");
        p.insert("word/numbering.xml",
                 "<w:numbering xmlns:w=\"" + W
                     + "\"><w:abstractNum w:abstractNumId=\"7\">"
                       "<w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/></w:lvl>"
                       "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"decimal\"/></w:lvl></w:abstractNum>"
                       "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"7\"/></w:num></w:numbering>");
        QByteArray rels = p.value("word/_rels/document.xml.rels");
        rels.replace("</Relationships>", "<Relationship Id=\"rId7\" Type=\"" + R
                                             + "/numbering\" Target=\"numbering.xml\"/></Relationships>");
        p.insert("word/_rels/document.xml.rels", rels);
        docx::Document d = docx::Document::from_bytes(make_zip(p));
        const docx::Paragraph para = d.body[0].p;
        QCOMPARE(para.num_format, QString("decimal"));
        QCOMPARE(para.ppr_xml, QString::fromUtf8(pPr + "</w:pPr>"));
        QCOMPARE(para.sect_xml, QString::fromUtf8(sect));
        QCOMPARE(para.runs[0].rpr_xml, QString::fromUtf8(rPr));
        QCOMPARE(para.losses[docx::Losses::Fields], 1);
        QCOMPARE(para.losses[docx::Losses::Tracked], 1);
        QCOMPARE(para.losses[docx::Losses::Pictures], 1);
        QCOMPARE(para.losses[docx::Losses::Bookmarks], 0);  // Word's own mark of the last edit
        QCOMPARE(para.losses.total(), 3);

        d.clear_body();
        docx::Paragraph &w = d.append_paragraph();
        w = para;
        w.runs.resize(1);
        w.align = QStringLiteral("center");
        const QString run = QString::fromUtf8("<w:r>" + rPr + "<w:t xml:space=\"preserve\">가</w:t></w:r>");
        QCOMPARE(body_of(d.package()), QString::fromUtf8("<w:p>" + pPr).replace("left", "center")
                                           + QString::fromUtf8(sect) + "</w:pPr>" + run + "</w:p>"
                                           + QString::fromUtf8(SECT));
        // No alignment and no section: both go, the rest stays in its order.
        w.align.clear();
        w.sect_xml.clear();
        QCOMPARE(body_of(d.package()), QString::fromUtf8("<w:p>" + pPr).remove("<w:jc w:val=\"left\"/>") + "</w:pPr>"
                                           + run + "</w:p>" + QString::fromUtf8(SECT));
        // An element given as text is written as it is.
        d.clear_body();
        d.append_raw(QStringLiteral("<w:p><w:r><w:t>그대로</w:t></w:r></w:p>"));
        QVERIFY(body_of(d.package()).startsWith("<w:p><w:r><w:t>그대로</w:t></w:r></w:p><w:sectPr"));
    }

    // A document read and written back without changes keeps its main part as it was.
    void unchangedDocumentWritesTheSameText()
    {
        const QByteArray body = "<w:p><w:r><w:t>😀 이모지 뒤</w:t></w:r></w:p>\r\n  "
                                "<w:bookmarkStart w:id=\"0\" w:name=\"x\"/><w:p w14:paraId=\"1A2B\"/>"
                                "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>&amp;&lt;</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
        const Parts before = parts(body);
        const docx::Document d = docx::Document::from_bytes(make_zip(before));
        QCOMPARE(d.body.size(), 5);
        QCOMPARE(d.body[1].tag, QString("bookmarkStart"));
        QCOMPARE(d.body[2].raw, QString("<w:p w14:paraId=\"1A2B\"/>"));
        QCOMPARE(d.body[3].t.cells[0][0], QString("&<"));
        // Only the space between body elements is not kept.
        const QString expected = QString::fromUtf8(before.value("word/document.xml"))
                                     .replace(QStringLiteral("</w:p>\r\n  <"), QStringLiteral("</w:p><"));
        QCOMPARE(d.xml(), expected);
    }

    // A save replaces the body's content and nothing else: the root start tag with
    // its namespaces and ignorable prefixes, the section properties, and every
    // other part of the package stay byte for byte.
    void saveChangesOnlyTheBody()
    {
        TempData data;
        const Parts before = parts(para("옛 문단") + styled("Heading1", "옛 제목"));
        const QString path = data.file("a.docx");
        write_all(path, make_zip(before));
        docx::Document d = docx::Document::open(path);
        d.clear_body();
        QCOMPARE(d.body.size(), 1);
        docx::Paragraph &h = d.append_paragraph(QStringLiteral("Heading 1"));
        h.align = QStringLiteral("center");
        docx::Run run;
        run.text = QStringLiteral("새 제목 & <태그>\t탭\n줄");
        h.runs << run;
        docx::Paragraph &body = d.append_paragraph();
        docx::Run fmt;
        fmt.text = QStringLiteral("굵게");
        fmt.bold = fmt.italic = fmt.underline = true;
        fmt.size = 12.5;
        fmt.colour = docx::Run::Rgb;
        fmt.rgb = QStringLiteral("C00000");
        body.runs << fmt;
        docx::Run bad;
        bad.text = QStringLiteral("제어\x01문자\xFFFF끝");
        body.runs << bad;
        docx::Table &t = d.append_table(1, 2);
        t.style = QStringLiteral("Table Grid");
        t.set_cell(0, 1, QStringLiteral("칸\n둘째"));
        t.set_cell(5, 5, QStringLiteral("밖"));  // outside the table: ignored
        d.write(path);

        const Parts after = unzip(read_all(path));
        same_parts_except(before, after, {"word/document.xml"});
        QCOMPARE(after.keys(), before.keys());
        const QString xml = QString::fromUtf8(after.value("word/document.xml"));
        QVERIFY(xml.startsWith(QString::fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                                                 + ROOT + "<w:body>")));
        QVERIFY(xml.endsWith(QString::fromUtf8(SECT + "</w:body></w:document>")));
        const QString b = body_of(read_all(path));
        QCOMPARE(b, QString::fromUtf8(
                        "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:jc w:val=\"center\"/></w:pPr>"
                        "<w:r><w:t xml:space=\"preserve\">새 제목 &amp; &lt;태그&gt;</w:t><w:tab/><w:t "
                        "xml:space=\"preserve\">탭</w:t><w:br/>"
                        "<w:t xml:space=\"preserve\">줄</w:t></w:r></w:p>"
                        "<w:p><w:r><w:rPr><w:b/><w:i/><w:color w:val=\"C00000\"/><w:sz w:val=\"25\"/><w:szCs "
                        "w:val=\"25\"/><w:u w:val=\"single\"/></w:rPr>"
                        "<w:t xml:space=\"preserve\">굵게</w:t></w:r><w:r><w:t "
                        "xml:space=\"preserve\">제어문자끝</w:t></w:r></w:p>"
                        "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>"
                        "<w:tblGrid><w:gridCol w:w=\"4513\"/><w:gridCol w:w=\"4513\"/></w:tblGrid>"
                        "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"4513\" w:type=\"dxa\"/></w:tcPr><w:p></w:p></w:tc>"
                        "<w:tc><w:tcPr><w:tcW w:w=\"4513\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t "
                        "xml:space=\"preserve\">칸</w:t><w:br/>"
                        "<w:t xml:space=\"preserve\">둘째</w:t></w:r></w:p></w:tc></w:tr></w:tbl>")
                        + QString::fromUtf8(SECT));

        // What was written reads back the same.
        const docx::Document again = docx::Document::open(path);
        QCOMPARE(again.body.size(), 4);
        QCOMPARE(again.body[0].p.style, QString("heading 1"));
        QCOMPARE(again.body[0].p.runs[0].text, run.text);
        QCOMPARE(again.body[1].p.runs[0].size, std::optional<double>(12.5));
        QCOMPARE(again.body[2].t.cells[0], QStringList({"", "칸\n둘째"}));
    }

    // Runs of one link are written inside one hyperlink element with the link's
    // relationship id, which stays valid because the relationships part is kept.
    void hyperlinksAreWrittenBack()
    {
        docx::Document d = docx::Document::from_bytes(package(para("x")));
        d.clear_body();
        docx::Paragraph &p = d.append_paragraph();
        docx::Run a, b, c, e;
        a.text = "앞 ";
        b.text = "링";
        b.link.rid = "rId9";
        b.link.rel_ns = QString::fromLatin1(R);
        c = b;
        c.text = "크";
        c.bold = true;
        e.text = "목차";
        e.link.anchor = "_Toc1";
        p.runs << a << b << c << e;
        QCOMPARE(
            body_of(d.package()),
            QString::fromUtf8(
                "<w:p><w:r><w:t xml:space=\"preserve\">앞 </w:t></w:r>"
                "<w:hyperlink r:id=\"rId9\"><w:r><w:t xml:space=\"preserve\">링</w:t></w:r>"
                "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">크</w:t></w:r></w:hyperlink>"
                "<w:hyperlink w:anchor=\"_Toc1\"><w:r><w:t xml:space=\"preserve\">목차</w:t></w:r></w:hyperlink></w:p>")
                + QString::fromUtf8(SECT));
    }

    // Documents whose body binds other prefixes, or none: new elements still name
    // the main namespace, declaring it themselves where the body binds no prefix.
    void otherPrefixes_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own prefix") << QByteArray("<?xml version=\"1.0\"?><x:document xmlns:x=\"" + W + "\" xmlns:q=\""
                                                  + R + "\"><x:body><x:p/><x:sectPr/></x:body></x:document>")
                                    << "<x:document xmlns:x=\"" + QString::fromLatin1(W) + "\" xmlns:q=\""
                                           + QString::fromLatin1(R)
                                           + "\"><x:body><x:p><x:hyperlink q:id=\"rId9\"><x:r><x:t "
                                             "xml:space=\"preserve\">새</x:t></x:r></x:hyperlink></x:p>"
                                             "<x:sectPr/></x:body></x:document>";
        QTest::newRow("default namespace")
            << QByteArray("<?xml version=\"1.0\"?><document xmlns=\"" + W + "\"><body/></document>")
            << "<document xmlns=\"" + QString::fromLatin1(W) + "\"><body><w:p xmlns:w=\"" + QString::fromLatin1(W)
                   + "\"><w:hyperlink xmlns:r=\"" + QString::fromLatin1(R)
                   + "\" r:id=\"rId9\"><w:r><w:t "
                     "xml:space=\"preserve\">새</w:t></w:r></w:hyperlink></w:p></body></document>";
    }
    void otherPrefixes()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, expected);
        Parts p = parts({});
        p.insert("word/document.xml", xml);
        docx::Document d = docx::Document::from_bytes(make_zip(p));
        d.clear_body();
        docx::Run r;
        r.text = "새";
        r.link.rid = "rId9";
        r.link.rel_ns = QString::fromLatin1(R);
        d.append_paragraph().runs << r;
        QVERIFY(d.xml().endsWith(expected));
        const docx::Document again = docx::Document::from_bytes(d.package());
        QCOMPARE(again.body[0].p.runs.value(0).text, QString("새"));
        QCOMPARE(again.body[0].p.runs.value(0).link.rid, QString("rId9"));
    }

    // Breaks are characters of a run's text (line, page and column breaks as
    // LINE_BREAK, PAGE_BREAK and COLUMN_BREAK; other break types and carriage
    // returns are line breaks), in table cells too, and are written back as the
    // break elements they stand for.
    void breaksInRuns()
    {
        const QByteArray body =
            "<w:p><w:r><w:t>가</w:t><w:br/><w:t>나</w:t><w:br w:type=\"page\"/><w:br w:type=\"column\"/>"
            "<w:br w:type=\"textWrapping\" w:clear=\"all\"/><w:cr/><w:t>다</w:t></w:r></w:p>"
            "<w:tbl><w:tblGrid><w:gridCol/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>칸</w:t><w:br "
            "w:type=\"page\"/></w:r></w:p>"
            "</w:tc></w:tr></w:tbl>";
        docx::Document d = docx::Document::from_bytes(package(body));
        QCOMPARE(d.body[0].p.runs[0].text, QString("가\n나\f\v\n\n다"));
        QCOMPARE(d.body[1].t.cells[0][0], QString("칸\f"));
        docx::Run r;
        r.text = QStringLiteral("a\nb\fc\vd");
        d.append_paragraph().runs << r;
        docx::Table &t = d.append_table(1, 1);
        t.set_cell(0, 0, QStringLiteral("e\ff"));
        const QString t0 = "<w:t xml:space=\"preserve\">";
        QVERIFY2(d.xml().contains("<w:p><w:r>" + t0 + "a</w:t><w:br/>" + t0 + "b</w:t><w:br w:type=\"page\"/>" + t0
                                  + "c</w:t><w:br w:type=\"column\"/>" + t0 + "d</w:t></w:r></w:p>"),
                 qPrintable(d.xml()));
        QVERIFY(d.xml().contains("<w:r>" + t0 + "e</w:t><w:br w:type=\"page\"/>" + t0 + "f</w:t></w:r>"));
        const docx::Document again = docx::Document::from_bytes(d.package());
        QCOMPARE(again.body[2].p.runs[0].text, r.text);
    }

    // A body beyond what the page can show is refused while it is read, naming
    // its size; at the limits it opens. The packed files are small: a million
    // empty paragraphs and a 3000 × 3000 table in the default namespace, as a
    // terse writer puts them, take some tens of KB.
    void oversizedRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says");
        QByteArray paras;
        for (int i = 0; i < 1'000'000; ++i) paras += "<w:p/>";
        QTest::newRow("a million empty paragraphs") << package(paras) << "문단 1,000,000개, 본문 ";

        const QByteArray row = "<tr>" + QByteArray("<tc><p/></tc>").repeated(3000) + "</tr>";
        QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><document xmlns=\"" + W + "\"><body><tbl><tblGrid>"
                         + QByteArray("<gridCol/>").repeated(3000) + "</tblGrid>";
        doc.reserve(doc.size() + row.size() * 3000 + 64);
        for (int i = 0; i < 3000; ++i) doc += row;
        doc += "</tbl></body></document>";
        Parts table = parts({});
        table.insert("word/document.xml", doc);
        doc.clear();
        QTest::newRow("a 3000 × 3000 table") << make_zip(table) << "표 칸 9,000,000개(행 3,000개), 본문 ";
        table.clear();
        QTest::newRow("text") << package(para(QByteArray(int(docx::TEXT_LIMIT) + 1, 'x'))) << "글자 5,000,000자 넘게";

        QByteArray many;
        for (qint64 i = 0; i < docx::PARAGRAPH_LIMIT; ++i) many += "<w:p/>";
        QTest::newRow("paragraphs at the limit") << package(many) << "";
        const QByteArray oneTable =
            "<w:tbl><w:tr>" + QByteArray("<w:tc/>").repeated(int(docx::TABLE_CELL_LIMIT)) + "</w:tr></w:tbl>";
        QTest::newRow("one oneTable at its limit") << package(oneTable) << "";
        QTest::newRow("oneTables at the limit")
            << package(oneTable.repeated(int(docx::CELL_LIMIT / docx::TABLE_CELL_LIMIT))) << "";
        QTest::newRow("one oneTable beyond its limit") << package(
            "<w:tbl><w:tr>" + QByteArray("<w:tc/>").repeated(int(docx::TABLE_CELL_LIMIT) + 1) + "</w:tr></w:tbl>")
                                                       << "표 칸 10,001개(행 1개), 본문 ";
        QTest::newRow("oneTables beyond the limit") << package(
            oneTable.repeated(int(docx::CELL_LIMIT / docx::TABLE_CELL_LIMIT)) + "<w:tbl><w:tr><w:tc/></w:tr></w:tbl>")
                                                    << "표 칸 100,001개(행 11개), 본문 ";
    }
    void oversizedRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        QVERIFY(bytes.size() < 1'000'000);
        try {
            const docx::Document d = docx::Document::from_bytes(bytes);
            QVERIFY2(says.isEmpty(), "a document beyond the limits opened");
            QVERIFY(d.body.size() >= 2);
        } catch (const FileError &e) {
            QVERIFY2(!says.isEmpty(), qPrintable(e.message()));
            QVERIFY2(e.message().startsWith(QStringLiteral("문서가 너무 커서 열 수 없습니다: ") + says),
                     qPrintable(e.message()));
            QVERIFY2(
                e.message().endsWith(QStringLiteral("이 편집기는 문단 100,000개, 표 칸 100,000개(표 하나에 10,000개), "
                                                    "글자 5,000,000자까지 보여 줍니다.")),
                qPrintable(e.message()));
        }
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says");
        Parts noDoc = parts(para("x"));
        noDoc.remove("word/document.xml");
        Parts noBody = parts({});
        noBody.insert("word/document.xml", "<w:document xmlns:w=\"" + W + "\"></w:document>");
        Parts broken = parts({});
        broken.insert("word/document.xml", "<w:document xmlns:w=\"" + W + "\"><w:body><w:p></w:body>");
        Parts dtd = parts({});
        dtd.insert("word/document.xml",
                   "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><w:document xmlns:w=\"" + W + "\"><w:body/></w:document>");
        QTest::newRow("not a zip") << QByteArray("PK but no zip")
                                   << "Word 파일을 열 수 없습니다: 손상되었거나 Word 문서가 아닙니다";
        QTest::newRow("no main part") << make_zip(noDoc)
                                      << "Word 파일을 열 수 없습니다: 문서에 필요한 부분이 없습니다";
        QTest::newRow("no body") << make_zip(noBody)
                                 << "Word 파일을 열 수 없습니다: 문서에 필요한 부분이 없습니다";
        QTest::newRow("broken xml") << make_zip(broken)
                                    << "Word 파일을 열 수 없습니다: XML 내용이 손상되었습니다";
        QTest::newRow("document type") << make_zip(dtd) << "XML 내용이 손상되었습니다";
    }
    void unreadableFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        try {
            docx::Document::from_bytes(bytes);
            QFAIL("read");
        } catch (const FileError &e) {
            QVERIFY2(e.message().contains(says), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestDocxDoc)
#include "test_docx_doc.moc"
