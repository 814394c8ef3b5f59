/*
 * Pulls plain words out of a Word document in one streaming pass, without building a tree. A stack
 * of open elements gives each element its depth, and remembered depths tell whether the reader is
 * in a top-level table, a paragraph or a part to leave out. Text gathers in one buffer, which at a
 * paragraph's end goes to the body paragraphs or to the current cell; cells then close into rows.
 * Paragraphs and rows stay apart until the end, so table rows follow the paragraphs wherever the
 * tables stood.
 */
#include "base/documents/docx_text.h"
#include "base/documents/docx_doc.h"
#include <QXmlStreamReader>
#include <vector>

namespace docx {

namespace {

// True for an empty string too, so paragraphs without any text are dropped as well.
bool is_space_only(const QString &s)
{
    for (QChar c : s)
        if (!c.isSpace()) return false;
    return true;
}

struct WEl {
    QString name;
    bool w;
};

}  // namespace

using office::is_w_ns;
using office::XmlFeed;

QString body_text(const QByteArray &bytes, const office::Caps &caps, qsizetype limit)
{
    office::ZipParts zip(bytes, caps);
    XmlFeed feed(zip, office::main_part(zip, QStringLiteral("word/document.xml")));

    QStringList paragraphs, rows;
    qsizetype paraChars = 0, rowChars = 0;
    std::vector<WEl> st;
    // Depths count open elements with the root as 1; 0 means not inside one. Typically the body is
    // at 2, a table at 3, its row at 4, the cell at 5 and the cell's paragraph at 6.
    int skipDepth = 0;  // inside a text box or drawing: not body text
    int paraDepth = 0;  // depth of the paragraph being read
    bool paraInCell = false;
    int tblDepth = 0;  // depth of the top-level table being read
    bool inText = false;
    QString para;
    QStringList cellParas, cells;

    // Body-level: only content controls between the body and the element.
    auto at_body_level = [&](size_t upto) {
        // Callers pass the element's own index as `upto`, since it is already pushed, so only its
        // ancestors are tested.
        if (st.size() < 2 || st[1].name != u"body") return false;
        for (size_t i = 2; i < upto; ++i)
            if (st[i].name != u"sdt" && st[i].name != u"sdtContent") return false;
        return true;
    };

    QXmlStreamReader &x = feed.x;
    while (feed.next()) {
        const auto tok = x.tokenType();
        if (tok == QXmlStreamReader::StartElement) {
            office::check_depth(int(st.size()) + 1, caps.depth);
            const QString name = x.name().toString();
            const bool w = is_w_ns(x.namespaceUri());
            const bool parentIsRun = !st.empty() && st.back().w && st.back().name == u"r";
            st.push_back({name, w});
            const int depth = int(st.size());
            // Tested after the push: end tags inside a skipped part pop the stack too.
            if (skipDepth) continue;
            if (paraDepth) {
                if (name == u"txbxContent" || name == u"drawing" || name == u"pict" || name == u"AlternateContent"
                    || name == u"object" || name == u"del") {
                    skipDepth = depth;
                } else if (w && parentIsRun) {
                    // Breaks of every kind end a line here.
                    if (name == u"t") inText = true;
                    else if (const QChar m = run_mark(name); !m.isNull()) para += m;
                }
                continue;
            }
            if (!w) continue;
            if (name == u"tbl" && !tblDepth && at_body_level(st.size() - 1)) {
                // A table inside a cell does not replace this one. With the outer table at 3, the
                // inner one's paragraphs sit at 9, not 6, so their text is left out.
                tblDepth = depth;
            } else if (tblDepth && name == u"tr" && depth == tblDepth + 1) {
                cells.clear();
            } else if (tblDepth && name == u"tc" && depth == tblDepth + 2) {
                cellParas.clear();
            } else if (name == u"p") {
                if (!tblDepth && at_body_level(st.size() - 1)) {
                    paraDepth = depth;
                    paraInCell = false;
                    para.clear();
                } else if (tblDepth && depth == tblDepth + 3 && st[size_t(depth) - 2].name == u"tc") {
                    paraDepth = depth;
                    paraInCell = true;
                    para.clear();
                }
            }
        } else if (tok == QXmlStreamReader::Characters) {
            if (inText && !skipDepth) para += x.text();
        } else if (tok == QXmlStreamReader::EndElement) {
            // Taken before the pop, so it equals the depth noted at the start tag.
            const int depth = int(st.size());
            const QString name = st.back().name;
            st.pop_back();
            if (skipDepth) {
                if (depth == skipDepth) skipDepth = 0;
                continue;
            }
            if (name == u"t") inText = false;
            if (paraDepth && depth == paraDepth) {
                paraDepth = 0;
                inText = false;
                if (paraInCell) {
                    cellParas << para;
                } else if (!is_space_only(para)) {
                    paragraphs << para;
                    // The extra 1 is the joining line break. With a limit of 10, paragraphs of 6
                    // and 4 characters count 7, then 12, and reading stops with the second kept
                    // whole.
                    paraChars += para.size() + 1;
                    // Paragraphs come first in the result: past the limit the rest cannot show.
                    if (paraChars > limit) break;
                }
            } else if (tblDepth && depth == tblDepth + 2 && name == u"tc") {
                // An empty cell still adds an empty string, which keeps the later cells in their
                // columns.
                cells << cellParas.join('\n').trimmed();
            } else if (tblDepth && depth == tblDepth + 1 && name == u"tr") {
                // Past the limit only rows stop being added; reading goes on, because later
                // paragraphs still come before them in the result.
                if (rowChars <= limit) {
                    const QString line = cells.join('\t');
                    rows << line;
                    rowChars += line.size() + 1;
                }
            } else if (tblDepth && depth == tblDepth) {
                tblDepth = 0;
            }
        }
    }
    return (paragraphs + rows).join('\n');
}

}  // namespace docx
