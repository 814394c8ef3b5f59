#pragma once
// Small Word documents written by hand for the DOCX tests: a body of the test's
// own, a styles part of chosen styles, and the parts a save must leave alone
// (a header, a picture, the hyperlink relationships, document properties).
#include "zip_testutil.h"
#include <QByteArray>
#include <QList>
#include <utility>

namespace docx_fx {

inline const QByteArray W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline const QByteArray R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The root start tag as Word writes it: many namespaces and ignorable prefixes.
inline const QByteArray ROOT =
    "<w:document xmlns:wpc=\"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:r=\""
    + R
    + "\" "
      "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
      "xmlns:w=\""
    + W
    + "\" "
      "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
      "xmlns:wp14=\"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "mc:Ignorable=\"w14 wp14\">";

inline const QByteArray SECT =
    "<w:sectPr w:rsidR=\"00A15F2E\"><w:headerReference w:type=\"default\" r:id=\"rId3\"/>"
    "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1701\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" "
    "w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/></w:sectPr>";

inline QByteArray style(const QByteArray &type, const QByteArray &id, const QByteArray &name)
{
    return "<w:style w:type=\"" + type + "\" w:styleId=\"" + id + "\"><w:name w:val=\"" + name + "\"/></w:style>";
}

// Styles as an English Word template names them.
inline QByteArray english_styles()
{
    return style("paragraph", "Normal", "Normal") + style("paragraph", "Heading1", "heading 1")
           + style("paragraph", "Heading2", "heading 2") + style("paragraph", "Heading3", "heading 3")
           + style("paragraph", "Title", "Title") + style("paragraph", "ListNumber", "List Number")
           + style("paragraph", "ListBullet", "List Bullet") + style("paragraph", "ListParagraph", "List Paragraph")
           + style("table", "TableGrid", "Table Grid") + style("character", "Hyperlink", "Hyperlink");
}

inline QByteArray styles_part(const QByteArray &styles)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:styles xmlns:w=\"" + W + "\">"
           + "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault></w:docDefaults>" + styles
           + "</w:styles>";
}

inline QByteArray document_part(const QByteArray &body, const QByteArray &root = ROOT, const QByteArray &sect = SECT)
{
    const QByteArray close = root.startsWith("<w:") ? "</w:document>" : "</document>";
    const QByteArray bodyOpen = root.startsWith("<w:") ? "<w:body>" : "<body>";
    const QByteArray bodyClose = root.startsWith("<w:") ? "</w:body>" : "</body>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n" + root + bodyOpen + body + sect
           + bodyClose + close;
}

inline Parts parts(const QByteArray &body, const QByteArray &styles = english_styles())
{
    Parts p;
    p.insert("[Content_Types].xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Default Extension=\"png\" ContentType=\"image/png\"/>"
             "<Override PartName=\"/word/document.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
             "<Override PartName=\"/word/styles.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
             "<Override PartName=\"/word/header1.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>"
             "<Override PartName=\"/docProps/core.xml\" "
             "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
             "</Types>");
    p.insert("_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\""
                                + R
                                + "/officeDocument\" Target=\"word/document.xml\"/>"
                                  "<Relationship Id=\"rId2\" "
                                  "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                                  "core-properties\" Target=\"docProps/core.xml\"/>"
                                  "</Relationships>");
    p.insert("word/_rels/document.xml.rels",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\""
                 + R
                 + "/styles\" Target=\"styles.xml\"/>"
                   "<Relationship Id=\"rId3\" Type=\""
                 + R
                 + "/header\" Target=\"header1.xml\"/>"
                   "<Relationship Id=\"rId5\" Type=\""
                 + R
                 + "/image\" Target=\"media/image1.png\"/>"
                   "<Relationship Id=\"rId9\" Type=\""
                 + R
                 + "/hyperlink\" Target=\"https://example.com/a?b=1&amp;c=2\" TargetMode=\"External\"/>"
                   "</Relationships>");
    p.insert("word/document.xml", document_part(body));
    p.insert("word/styles.xml", styles_part(styles));
    p.insert("word/header1.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:hdr xmlns:w=\""
                                     + W + "\"><w:p><w:r><w:t>머리글 문구</w:t></w:r></w:p></w:hdr>");
    p.insert("word/media/image1.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(40, '\x7f'));
    p.insert("docProps/core.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
             "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>시험 문서</dc:title></cp:coreProperties>");
    return p;
}

inline QByteArray package(const QByteArray &body, const QByteArray &styles = english_styles())
{
    return make_zip(parts(body, styles));
}

// A paragraph of one plain run, with optional paragraph properties.
inline QByteArray para(const QByteArray &text, const QByteArray &pPr = {})
{
    return "<w:p>" + (pPr.isEmpty() ? QByteArray() : "<w:pPr>" + pPr + "</w:pPr>") + "<w:r><w:t xml:space=\"preserve\">"
           + text + "</w:t></w:r></w:p>";
}

inline QByteArray styled(const QByteArray &styleId, const QByteArray &text)
{
    return para(text, "<w:pStyle w:val=\"" + styleId + "\"/>");
}

// A run holding an inline picture, as Word writes one.
inline const QByteArray PICTURE_RUN =
    "<w:r><w:drawing><wp:inline><wp:extent cx=\"100\" cy=\"100\"/><a:graphic><a:graphicData "
    "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"/></a:graphic></wp:inline></w:drawing></w:r>";

// The body of the main document part, between the body tags.
inline QString body_of(const QByteArray &package)
{
    const QString xml = QString::fromUtf8(unzip(package).value("word/document.xml"));
    const qsizetype a = xml.indexOf(QLatin1String("<w:body>"));
    const qsizetype b = xml.lastIndexOf(QLatin1String("</w:body>"));
    return a < 0 || b < 0 ? QString() : xml.mid(a + 8, b - a - 8);
}

}  // namespace docx_fx
