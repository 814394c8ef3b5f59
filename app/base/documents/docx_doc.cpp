/*
 * Reads the main part of a Word package into a list of body elements and writes that list back as
 * XML. Reading streams the part, builds a node tree for one child of the body at a time and turns
 * it into a paragraph or table, with the child's source text kept beside it. Writing sets the
 * elements between the kept head and tail, copying raw text where there is some and generating
 * markup where it is empty. An element edited through its fields therefore needs its raw text
 * cleared. Reading comes first, as it finds the prefixes, styles and text width that writing uses.
 */
#include "base/documents/docx_doc.h"
#include "base/core/size_text.h"
#include "base/documents/doc_save.h"
#include "base/core/finance.h"  // group_thousands
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace docx {

using office::ExtractError;
using office::XmlFeed;

namespace {

// Built on first use and shared by the package reader and the guard around parsing, so both word
// their failures for the same kind of file.
const office::PackageKind &word_kind()
{
    static const office::PackageKind k{QStringLiteral("Word"), QStringLiteral("문서에 필요한 부분이 없습니다"),
                                       QStringLiteral("손상되었거나 Word 문서가 아닙니다")};
    return k;
}

// One element of a body child, read whole.
struct Node {
    QString name;    // local name
    bool w = false;  // in the main namespace
    QXmlStreamAttributes attrs;
    std::vector<Node> kids;
    QString text;                // character data directly inside
    // Offsets into the decoded part, from the opening angle bracket to just past the end tag.
    // Ctx::raw cuts out this range, so both must be set before an element's source text is asked
    // for.
    qsizetype from = 0, to = 0;  // the element's text in the part
};

// What the reader of one body element needs besides the element.
struct Ctx {
    // A view and two references, not copies: the part's text and both maps must outlive the
    // context. It is built anew for each child of the body.
    QStringView xml;
    const QHash<QString, QString> &styleNames;
    const QHash<QString, QString> &numFormats;
    QString raw(const Node &n) const { return xml.mid(n.from, n.to - n.from).toString(); }
};

// An attribute of the main namespace (or, from lax writers, without one).
QString wattr(const Node &n, QLatin1String name)
{
    for (const QXmlStreamAttribute &a : n.attrs)
        if (a.name() == name && (a.namespaceUri().isEmpty() || office::is_w_ns(a.namespaceUri())))
            return a.value().toString();
    // A missing attribute and an empty one look the same to the callers.
    return {};
}

// Looks at direct children in the main namespace and gives the first match, or null. The pointer
// leads into n.kids and holds only as long as that vector is not changed.
const Node *child(const Node &n, QLatin1String name)
{
    for (const Node &k : n.kids)
        if (k.w && k.name == name) return &k;
    return nullptr;
}

// An on/off property: on unless its value says off.
bool on(const Node *n)
{
    // A missing element is off, but an element without a value is on: a bare b has an empty val,
    // which is none of the three off words. A val of 0 gives false.
    if (!n) return false;
    const QString v = wattr(*n, QLatin1String("val")).toLower();
    return v != u"0" && v != u"false" && v != u"off";
}

// Whether an element holds something a reader would miss: text (deleted,
// mathematical or plain) or a picture.
bool holds_content(const Node &n)
{
    // Names are compared without their namespace, so the t of a formula counts just as the t of a
    // run does.
    if (n.name == u"t" || n.name == u"delText" || n.name == u"drawing" || n.name == u"pict" || n.name == u"object")
        return true;
    for (const Node &k : n.kids)
        if (holds_content(k)) return true;
    return false;
}

// Narrower than holds_content, so that callers can tell a picture inside foreign markup from other
// content there. Callers ask this first, since a picture satisfies both.
bool holds_picture(const Node &n)
{
    if (n.name == u"drawing" || n.name == u"pict" || n.name == u"object") return true;
    for (const Node &k : n.kids)
        if (holds_picture(k)) return true;
    return false;
}

// Ids of the comment and bookmark marks in a paragraph: a comment or bookmark
// counts once, whether both its ends stand here or only one (the other end, in
// another paragraph, is left dangling when this one is written anew).
struct MarkIds {
    QSet<QString> comments, bookmarks, goBack;
};

// What rewriting the paragraph from the page would lose, counted over its content.
void count_losses(const Node &n, Losses &l, MarkIds &ids)
{
    for (const Node &k : n.kids) {
        if (!k.w) {
            // A foreign subtree adds at most one and is not entered. Compatibility markup that
            // holds a drawing and a pict as its fallback thus counts as one picture, not two.
            if (holds_picture(k)) ++l[Losses::Pictures];
            else if (holds_content(k)) ++l[Losses::Other];
            continue;
        }
        const QString &name = k.name;
        // Properties are not content: an ins inside the rPr of the paragraph mark, for example,
        // does not count as a tracked change here.
        if (name == u"pPr" || name == u"rPr") continue;
        // The picture is not entered, so text or bookmarks inside a text box add nothing beyond
        // the one picture.
        if (name == u"drawing" || name == u"pict" || name == u"object") {
            ++l[Losses::Pictures];
            continue;
        }
        // A complex field consists of several fldChar marks, of which only the begin mark counts,
        // so begin, separate and end make one field. The wrappers counted in this chain are still
        // entered below, and what they hold is counted as well.
        if (name == u"fldSimple") ++l[Losses::Fields];
        else if (name == u"fldChar" && wattr(k, QLatin1String("fldCharType")) == u"begin") ++l[Losses::Fields];
        else if (name == u"ins" || name == u"del" || name == u"moveFrom" || name == u"moveTo") ++l[Losses::Tracked];
        else if (name == u"sdt") ++l[Losses::Controls];
        else if (name == u"commentReference" || name == u"commentRangeStart" || name == u"commentRangeEnd")
            ids.comments.insert(wattr(k, QLatin1String("id")));
        else if (name == u"footnoteReference" || name == u"endnoteReference") ++l[Losses::Notes];
        else if (name == u"bookmarkStart" && wattr(k, QLatin1String("name")) == u"_GoBack")
            ids.goBack.insert(wattr(k, QLatin1String("id")));  // Word's own "last edit" mark
        else if (name == u"bookmarkStart" || name == u"bookmarkEnd")
            ids.bookmarks.insert(wattr(k, QLatin1String("id")));
        else if (name == u"sym" || name == u"ruby") ++l[Losses::Other];
        count_losses(k, l, ids);
    }
}

void count_losses(const Node &n, Losses &l)
{
    MarkIds ids;
    count_losses(n, l, ids);
    l[Losses::Comments] += int(ids.comments.size());
    // A bookmark's end mark carries the id but no name, so the end of _GoBack lands among the
    // ordinary bookmarks and is taken out here by id. With _GoBack as id 0 and a real bookmark as
    // id 1, the sets are {0, 1} and {0}, and one bookmark is counted.
    l[Losses::Bookmarks] += int((ids.bookmarks - ids.goBack).size());
}

// Sets the flags the page shows. They are a simplified view: the run's complete properties stay in
// rpr_xml, which write_runs prefers to them.
void read_run_props(const Node &rPr, Run &r)
{
    r.bold = on(child(rPr, QLatin1String("b")));
    r.italic = on(child(rPr, QLatin1String("i")));
    // Any value but none underlines, a missing one included. The kind of line survives only in
    // rpr_xml.
    if (const Node *u = child(rPr, QLatin1String("u")))
        r.underline = wattr(*u, QLatin1String("val")).compare(QLatin1String("none"), Qt::CaseInsensitive) != 0;
    if (const Node *sz = child(rPr, QLatin1String("sz"))) {
        bool ok = false;
        const double half = wattr(*sz, QLatin1String("val")).toDouble(&ok);
        // The value is in half points, so 21 gives 10.5. Zero, negative, infinite and unreadable
        // values leave the size unset.
        if (ok && half > 0 && std::isfinite(half)) r.size = half / 2.0;
    }
    // A value that is neither auto nor six hex digits leaves the colour as the run was created
    // with.
    if (const Node *c = child(rPr, QLatin1String("color"))) {
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
        const QString v = wattr(*c, QLatin1String("val"));
        if (v.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
            r.colour = Run::AutoColour;
        } else if (hex.match(v).hasMatch()) {
            r.colour = Run::Rgb;
            r.rgb = v;
        }
    }
}

void read_run(const Ctx &ctx, const Node &n, const Link &link, Paragraph &p)
{
    Run r;
    r.link = link;
    // The properties are kept word for word, so that fonts, languages and whatever else has no
    // field here survive a rewrite of the paragraph.
    if (const Node *rPr = child(n, QLatin1String("rPr"))) r.rpr_xml = ctx.raw(*rPr);
    // Text and marks are joined in document order: a t with "a", a tab and a t with "b" give the
    // one text "a\tb", which write_runs takes apart again. Names run_mark does not know yield a
    // null character and fall through to the later cases.
    for (const Node &k : n.kids) {
        if (!k.w) {
            if (holds_picture(k)) r.picture = true;  // a drawing inside compatibility markup
            else if (holds_content(k)) ++p.unsupported;
            continue;
        }
        if (k.name == u"rPr") read_run_props(k, r);
        else if (k.name == u"t") r.text += k.text;
        else if (const QChar m = run_mark(k.name, k.name == u"br" ? wattr(k, QLatin1String("type")) : QString());
                 !m.isNull())
            r.text += m;
        else if (k.name == u"drawing" || k.name == u"pict" || k.name == u"object") r.picture = true;
        else if (k.name == u"footnoteReference" || k.name == u"endnoteReference" || k.name == u"sym") ++p.unsupported;
        else if (holds_content(k)) ++p.unsupported;  // phonetic guides and the like
    }
    // The run is appended even when its text is empty, so one that holds just a picture still has
    // its place among the others.
    p.runs.append(std::move(r));
}

// The content of a paragraph, or of an inline wrapper inside one: runs are
// read wherever links, tracked insertions, smart tags, simple fields and inline
// content controls put them.
void read_inline(const Ctx &ctx, const Node &n, const Link &link, Paragraph &p)
{
    for (const Node &k : n.kids) {
        if (!k.w) {
            // Formulas and other foreign markup between runs are counted but give no run, so their
            // text does not reach the page.
            if (holds_content(k)) ++p.unsupported;
            continue;
        }
        if (k.name == u"pPr") continue;
        if (k.name == u"r") {
            read_run(ctx, k, link, p);
        } else if (k.name == u"hyperlink") {
            Link l;
            // The prefix is up to the document, so the id is recognised by its namespace. That
            // namespace is kept with the link because write_runs must write the id back in the
            // same one.
            for (const QXmlStreamAttribute &a : k.attrs)
                if (a.name() == u"id" && office::is_rels_ns(a.namespaceUri())) {
                    l.rid = a.value().toString();
                    l.rel_ns = a.namespaceUri().toString();
                }
            l.anchor = wattr(k, QLatin1String("anchor"));
            // A hyperlink that names neither target passes on the link around it; otherwise the
            // inner link replaces the outer one for all runs inside.
            read_inline(ctx, k, l.empty() ? link : l, p);
        } else if (k.name == u"ins" || k.name == u"moveTo" || k.name == u"smartTag" || k.name == u"customXml"
                   || k.name == u"fldSimple" || k.name == u"dir" || k.name == u"bdo") {
            read_inline(ctx, k, link, p);
        } else if (k.name == u"sdt") {
            // Only the control's content is read; its own properties give no runs, and a control
            // without sdtContent adds nothing.
            if (const Node *c = child(k, QLatin1String("sdtContent"))) read_inline(ctx, *c, link, p);
        } else if (holds_content(k)) {
            ++p.unsupported;  // deleted or moved-away text, and the like
        }
    }
}

// Collects properties, runs and losses from one p element. The losses are counted over the whole
// tree rather than over the runs, because they also cover things that never become a run, such as
// bookmarks and comment marks.
Paragraph read_paragraph(const Ctx &ctx, const Node &n)
{
    Paragraph p;
    if (const Node *pPr = child(n, QLatin1String("pPr"))) {
        if (const Node *s = child(*pPr, QLatin1String("pStyle"))) {
            const QString id = wattr(*s, QLatin1String("val"));
            // The paragraph holds the style's name, or its id when no paragraph style with that id
            // is known. Writing goes the other way through style_id.
            p.style = ctx.styleNames.value(id, id);
        }
        if (const Node *jc = child(*pPr, QLatin1String("jc"))) p.align = wattr(*jc, QLatin1String("val"));
        if (const Node *num = child(*pPr, QLatin1String("numPr"))) {
            // numId 0 is how a paragraph switches off the numbering of its style.
            const Node *id = child(*num, QLatin1String("numId"));
            const QString numId = id ? wattr(*id, QLatin1String("val")).trimmed() : QString();
            p.numbered = numId != u"0";
            // A missing ilvl means level 0, so numId 5 alone looks up "5/0" and with ilvl 1 "5/1".
            // An unknown pair leaves the format empty while the paragraph still counts as
            // numbered.
            const Node *lvl = child(*num, QLatin1String("ilvl"));
            const QString level = lvl ? wattr(*lvl, QLatin1String("val")).trimmed() : QStringLiteral("0");
            p.num_format = ctx.numFormats.value(numId + u'/' + level);
        }
        // The properties without a section break: the break belongs to this one
        // paragraph, while the rest may pass on to a paragraph split off from it.
        p.ppr_xml = ctx.raw(*pPr);
        // The text before and after the break is joined by offsets: properties holding keepNext
        // and then sectPr keep just keepNext. The break waits in sect_xml, from which patch_ppr
        // puts it back, so clearing that field removes it.
        if (const Node *sect = child(*pPr, QLatin1String("sectPr"))) {
            p.sect_xml = ctx.raw(*sect);
            p.ppr_xml = ctx.xml.mid(pPr->from, sect->from - pPr->from).toString()
                        + ctx.xml.mid(sect->to, pPr->to - sect->to).toString();
        }
    }
    read_inline(ctx, n, Link{}, p);
    count_losses(n, p.losses);
    return p;
}

// The text of a table cell: its paragraphs joined by line breaks.
void cell_paragraphs(const Ctx &ctx, const Node &n, QStringList &out, int &unsupported, int &nested)
{
    // Each paragraph adds one line to out, an empty one too, so blank lines in a cell are kept.
    // Wrappers are entered with the same lists and counters.
    for (const Node &k : n.kids) {
        if (!k.w) {
            if (holds_content(k)) ++unsupported;
            continue;
        }
        if (k.name == u"p") {
            const Paragraph p = read_paragraph(ctx, k);
            QString text;
            for (const Run &r : p.runs) {
                // A cell is plain text in the model, so a picture in it can only be counted.
                if (r.picture) ++unsupported;
                text += r.text;
            }
            unsupported += p.unsupported;
            out << text;
        } else if (k.name == u"sdt") {
            if (const Node *c = child(k, QLatin1String("sdtContent")))
                cell_paragraphs(ctx, *c, out, unsupported, nested);
        } else if (k.name == u"customXml") {
            cell_paragraphs(ctx, k, out, unsupported, nested);
        } else if (k.name == u"tbl") {
            // A table inside the cell: its cells' text, row by row, as lines of
            // this cell, so that rewriting the outer table keeps it.
            ++nested;
            // The inner cells are appended flat, one line for each paragraph: an inner table of
            // two rows and two columns with one paragraph per cell adds four lines. Tables deeper
            // down go the same way and raise the count again.
            for (const Node &tr : k.kids)
                if (tr.w && tr.name == u"tr")
                    for (const Node &tc : tr.kids)
                        if (tc.w && tc.name == u"tc") cell_paragraphs(ctx, tc, out, unsupported, nested);
        } else if (k.name != u"tcPr" && holds_content(k)) {
            ++unsupported;
        }
    }
}

Table read_table(const Ctx &ctx, const Node &n)
{
    Table t;
    int gridCols = 0;
    // The grid gives the number of columns the table declares; the rows below may turn out wider.
    if (const Node *grid = child(n, QLatin1String("tblGrid")))
        for (const Node &k : grid->kids)
            if (k.w && k.name == u"gridCol") ++gridCols;
    int widest = 0;
    for (const Node &tr : n.kids) {
        if (!tr.w || tr.name != u"tr") continue;
        QStringList row;
        for (const Node &tc : tr.kids) {
            if (!tc.w || tc.name != u"tc") continue;
            // A missing, zero or unreadable span ends as 1, since toInt gives 0 on failure and
            // clamp raises it. The upper bound keeps a huge value from filling the row with empty
            // cells.
            int span = 1;
            if (const Node *pr = child(tc, QLatin1String("tcPr")))
                if (const Node *gs = child(*pr, QLatin1String("gridSpan")))
                    span = std::clamp(wattr(*gs, QLatin1String("val")).toInt(), 1, 1000);
            QStringList paras;
            cell_paragraphs(ctx, tc, paras, t.unsupported, t.nested);
            row << paras.join(u'\n');
            // A cell "A" that spans three columns gives "A", "" and "", which keeps the cells
            // after it in their proper columns.
            for (int i = 1; i < span; ++i) row << QString();  // a merged cell's text stays at its first column
        }
        widest = std::max(widest, int(row.size()));
        t.cells << row;
    }
    t.rows = int(t.cells.size());
    // Rows wider than the grid would lose text: the grid grows to hold them.
    t.cols = t.rows ? std::max(gridCols, widest) : gridCols;
    // From here on each row is exactly cols long. With three grid columns and rows of two and four
    // cells, cols is 4 and the shorter row gains two empty cells.
    for (QStringList &row : t.cells)
        while (row.size() < t.cols) row << QString();
    return t;
}

// Text and attribute values as written; characters XML cannot hold are left out.
QString esc(const QString &s, bool attr)
{
    // The callback answers for characters XML does not allow, and its empty string drops them.
    // Double quotes need escaping only in attributes, because the attribute values written here
    // stand between double quotes.
    QString out = office::escape_xml(s, [](char16_t) { return QString(); });
    if (attr) out.replace(u'"', QStringLiteral("&quot;"));
    return out;
}

// A page measure in twips; 0 for the unit forms of strict documents.
int twips(const QString &v)
{
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : 0;
}

// How often `qname` opens an element in `xml`: a cheap count over the text for
// naming a document's size once it is known to be too large to read.
qint64 count_tags(QStringView xml, const QString &qname)
{
    const QString open = u'<' + qname;
    qint64 n = 0;
    for (qsizetype at = xml.indexOf(open); at >= 0; at = xml.indexOf(open, at + open.size())) {
        const qsizetype end = at + open.size();
        // A match at the very end of the text cannot be a complete tag.
        if (end >= xml.size()) break;
        const QChar c = xml[end];
        // The name has to end here, otherwise counting w:p would also count w:pPr and w:pgSz.
        if (c == u'>' || c == u'/' || c.isSpace()) ++n;
    }
    return n;
}

// Counts what the page would have to hold while the body is read, and refuses
// the document as soon as one count passes what the page can show.
struct SizeGuard {
    QStringView xml;
    qint64 paras = 0, cells = 0, chars = 0;
    qint64 tableCells = 0;  // of the body-level table being read, nested ones included

    // `top`: the element is a child of the body.
    void start(const QXmlStreamReader &x, bool top)
    {
        // Each child of the body starts a fresh table count, while the other counts run on through
        // the document. A nested table does not reset it, so its cells weigh on the outer table.
        if (top) tableCells = 0;
        // The limits are inclusive: a document with exactly PARAGRAPH_LIMIT paragraphs still
        // opens, the next one is refused. The caller passes elements of the main namespace only,
        // before it stores their nodes.
        if (x.name() == u"p" && ++paras > PARAGRAPH_LIMIT) refuse(x, QStringLiteral("p"));
        else if (x.name() == u"tc" && (++cells > CELL_LIMIT || ++tableCells > TABLE_CELL_LIMIT))
            refuse(x, QStringLiteral("tc"));
    }
    void text(const QXmlStreamReader &x)
    {
        // Counts UTF-16 units, so a character outside the basic plane counts as two.
        chars += x.text().size();
        if (chars > TEXT_LIMIT) refuse(x, {});
    }

    // An empty local name stands for the text limit. The other two messages count tags over the
    // whole part instead of using the counters, which stopped just past the limit and would not
    // tell the document's real size.
    [[noreturn]] void refuse(const QXmlStreamReader &x, const QString &local) const
    {
        // The source text is searched for tags as written, so the prefix of the element that hit
        // the limit goes in front of the name.
        const QString prefix = x.prefix().isEmpty() || local.isEmpty() ? QString() : x.prefix().toString() + u':';
        QString size;
        if (local == u"p") {
            size = QStringLiteral("문단 %1개").arg(group_thousands(count_tags(xml, prefix + local)));
        } else if (local == u"tc") {
            size = QStringLiteral("표 칸 %1개(행 %2개)")
                       .arg(group_thousands(count_tags(xml, prefix + local)),
                            group_thousands(count_tags(xml, prefix + QStringLiteral("tr"))));
        } else {
            size = QStringLiteral("글자 %1자 넘게").arg(group_thousands(TEXT_LIMIT));
        }
        throw FileError(QStringLiteral("문서가 너무 커서 열 수 없습니다: %1, 본문 %2. "
                                       "이 편집기는 문단 %3개, 표 칸 %4개(표 하나에 %5개), 글자 %6자까지 보여 줍니다.")
                            .arg(size, human_size(xml.size()),
                                 group_thousands(PARAGRAPH_LIMIT), group_thousands(CELL_LIMIT),
                                 group_thousands(TABLE_CELL_LIMIT), group_thousands(TEXT_LIMIT)));
    }
};

}  // namespace

// Maps an element inside a run to the single character that stands for it in the run's text. A
// null character means that the element is no mark, and read_run tests for that.
QChar run_mark(QStringView local, QStringView breakType)
{
    if (local == u"tab" || local == u"ptab") return u'\t';
    if (local == u"cr") return LINE_BREAK;
    // This one does not come back as an element: write_runs has no case for it and writes the
    // character as ordinary text.
    if (local == u"noBreakHyphen") return QChar(0x2011);
    if (local != u"br") return {};
    // A page or column break stays what it was; any other type is a line break.
    if (breakType == u"page") return PAGE_BREAK;
    if (breakType == u"column") return COLUMN_BREAK;
    return LINE_BREAK;
}

void Table::set_cell(int row, int col, const QString &text)
{
    // The table does not grow here: a position outside rows and cols is ignored. The cells may
    // hold fewer rows or columns than declared, so they are padded before the write. The element's
    // raw text is not touched, and as long as it is there Document::xml copies it instead of this
    // change.
    if (row < 0 || col < 0 || row >= rows || col >= cols) return;
    while (cells.size() < rows) cells << QStringList();
    QStringList &r = cells[row];
    while (r.size() < cols) r << QString();
    r[col] = text;
}

Document Document::open(const QString &path)
{
    return from_bytes(office::read_package_file(path, FILE_CAP, word_kind()));
}

Document Document::from_bytes(const QByteArray &bytes)
{
    Document d;
    // The bytes are kept because package builds the new archive from them; they must be in place
    // before read, which unpacks its parts from them.
    d.m_bytes = bytes;
    office::read_guarded(word_kind(), [&d] { d.read(); });
    return d;
}

void Document::read()
{
    // Reads styles and numbering before the body, since paragraphs look up style names and number
    // formats while the body is streamed.
    office::ZipParts zip(m_bytes, CAPS);
    m_part = office::main_part(zip, QStringLiteral("word/document.xml"));
    m_xml = office::XmlText::decode(zip.read_all(m_part));

    // Style names by id, from the styles part the document names.
    QString stylesPart = office::folder_of(m_part) + QStringLiteral("/styles.xml");
    // An empty folder would leave a leading slash on the name. This path is only the default: a
    // styles relationship of the main part replaces it.
    if (stylesPart.startsWith(u'/')) stylesPart.remove(0, 1);
    for (const office::Rel &r : office::read_rels(zip, m_part))
        if (r.type.endsWith(u"/styles")) stylesPart = r.target;
    if (zip.has(stylesPart)) {
        XmlFeed feed(zip, stylesPart);
        QXmlStreamReader &x = feed.x;
        while (feed.next()) {
            if (x.tokenType() != QXmlStreamReader::StartElement || !office::is_w_ns(x.namespaceUri())) continue;
            // The depth includes the element just started, with the root as 1. A style is thus a
            // child of the root and its name a child of the style, which keeps equally named
            // elements further down out.
            if (feed.depth() == 2 && x.name() == u"style") {
                Style s;
                for (const QXmlStreamAttribute &a : x.attributes()) {
                    if (a.name() == u"styleId") s.id = a.value().toString();
                    else if (a.name() == u"type") s.type = a.value().toString();
                }
                // A style that states no type counts as a paragraph style.
                if (s.type.isEmpty()) s.type = QStringLiteral("paragraph");
                m_styles.append(s);
            } else if (feed.depth() == 3 && x.name() == u"name" && !m_styles.isEmpty()) {
                for (const QXmlStreamAttribute &a : x.attributes())
                    if (a.name() == u"val") m_styles.last().name = a.value().toString();
            }
        }
    }
    // The first definition of an id wins, and a style without a name goes by its id. Table styles
    // are not in this map; they stay in m_styles, where style_id finds them by type.
    for (const Style &s : m_styles)
        if (s.type == u"paragraph" && !s.id.isEmpty() && !m_styleNames.contains(s.id))
            m_styleNames.insert(s.id, s.name.isEmpty() ? s.id : s.name);

    // Number formats by numbering id and level, from the numbering part: whether
    // a list is numbered or bulleted is said there, not by the paragraph.
    QString numberingPart;
    for (const office::Rel &r : office::read_rels(zip, m_part))
        if (r.type.endsWith(u"/numbering")) numberingPart = r.target;
    if (!numberingPart.isEmpty() && zip.has(numberingPart)) {
        QHash<QString, QHash<QString, QString>> abstract;  // abstractNumId → level → format
        QHash<QString, QString> nums;                      // numId → abstractNumId
        QString abstractId, numId, level;
        XmlFeed feed(zip, numberingPart);
        QXmlStreamReader &x = feed.x;
        auto val = [&x](QLatin1String name) {
            for (const QXmlStreamAttribute &a : x.attributes())
                if (a.name() == name) return a.value().toString();
            return QString();
        };
        while (feed.next()) {
            if (x.tokenType() != QXmlStreamReader::StartElement || !office::is_w_ns(x.namespaceUri())) continue;
            const int depth = feed.depth();
            if (depth == 2 && x.name() == u"abstractNum") {
                abstractId = val(QLatin1String("abstractNumId"));
                // Setting one id clears the other, so a numFmt is taken only inside an abstractNum
                // and an abstractNumId only inside a num.
                numId.clear();
            } else if (depth == 2 && x.name() == u"num") {
                numId = val(QLatin1String("numId"));
                abstractId.clear();
            } else if (depth == 3 && x.name() == u"lvl") {
                level = val(QLatin1String("ilvl"));
            } else if (depth == 4 && x.name() == u"numFmt" && !abstractId.isEmpty()) {
                abstract[abstractId].insert(level, val(QLatin1String("val")));
            } else if (depth == 3 && x.name() == u"abstractNumId" && !numId.isEmpty()) {
                nums.insert(numId, val(QLatin1String("val")));
            }
        }
        // The two tables are joined after the whole part is read, so the order of the definitions
        // does not matter. If num 5 points to abstract 2, whose levels 0 and 1 are decimal and
        // bullet, the results are "5/0" decimal and "5/1" bullet. A num that points to an unknown
        // abstract adds nothing.
        for (auto it = nums.cbegin(); it != nums.cend(); ++it) {
            const QHash<QString, QString> levels = abstract.value(it.value());
            for (auto l = levels.cbegin(); l != levels.cend(); ++l)
                m_numFormats.insert(it.key() + u'/' + l.key(), l.value());
        }
    }

    const QString &xml = m_xml.text;
    XmlFeed feed(xml, CAPS);
    QXmlStreamReader &x = feed.x;
    QHash<QString, QString> decls;  // prefix → namespace in scope at the body
    bool inBody = false, bodyDone = false;
    qsizetype bodyStart = -1, bodyTagEnd = -1, elStart = 0;
    QString bodyQName;
    // The pointers lead into the kids vectors of nodes still being filled. They stay valid because
    // a node is added only to the innermost open one: the vector that holds an open node cannot
    // grow, and so cannot move it, until that node is closed.
    std::vector<Node *> open;  // the element being read and its open descendants
    Node top;
    SizeGuard guard{xml};
    while (feed.next()) {
        const auto tok = x.tokenType();
        if (tok == QXmlStreamReader::StartElement) {
            const int depth = feed.depth();
            const bool isBody = depth == 2 && !bodyDone && x.name() == u"body" && office::is_w_ns(x.namespaceUri());
            // Declarations on the root and on the body are in scope for every child of the body,
            // so new elements can use them. Those further inside are not collected, as they end
            // with their element.
            if (depth == 1 || isBody) {
                for (const QXmlStreamNamespaceDeclaration &d : x.namespaceDeclarations())
                    decls.insert(d.prefix().toString(), d.namespaceUri().toString());
            }
            if (isBody) {
                inBody = true;
                m_wNs = x.namespaceUri().toString();
                bodyQName = x.qualifiedName().toString();
                bodyTagEnd = x.characterOffset();
                // The offset lies just past the tag, and the nearest opening bracket before it is
                // the tag's start, because XML forbids a bare one inside attribute values. The
                // same search finds the start of the other elements.
                bodyStart = xml.lastIndexOf(u'<', bodyTagEnd - 1);
            } else if (inBody && depth == 3) {
                // The guard runs before the node is built, so a document over the limits is
                // refused without the tree growing further.
                if (office::is_w_ns(x.namespaceUri())) guard.start(x, true);
                elStart = xml.lastIndexOf(u'<', x.characterOffset() - 1);
                top = Node{};
                top.name = x.name().toString();
                top.w = office::is_w_ns(x.namespaceUri());
                top.attrs = x.attributes();
                top.from = elStart;
                open.assign(1, &top);
            } else if (inBody && depth > 3 && !open.empty()) {
                if (office::is_w_ns(x.namespaceUri())) guard.start(x, false);
                Node n;
                n.name = x.name().toString();
                n.w = office::is_w_ns(x.namespaceUri());
                n.attrs = x.attributes();
                n.from = xml.lastIndexOf(u'<', x.characterOffset() - 1);
                open.back()->kids.push_back(std::move(n));
                open.push_back(&open.back()->kids.back());
            }
        } else if (tok == QXmlStreamReader::Characters) {
            if (!open.empty() && open.back()->w && open.back()->name == u"t") guard.text(x);
            // Character data may arrive in several pieces, so it is appended. Text of other
            // elements is kept too, though only that of t counts towards the limit.
            if (!open.empty()) open.back()->text += x.text();
        } else if (tok == QXmlStreamReader::EndElement) {
            const int depth = feed.depth();  // already without the element that ends
            // By that depth, 3 or more ends something inside a child of the body, 2 ends the child
            // itself and 1 ends the body.
            if (inBody && depth >= 3 && !open.empty()) {
                open.back()->to = x.characterOffset();
                open.pop_back();
            } else if (inBody && depth == 2 && !open.empty()) {
                open.clear();
                top.to = x.characterOffset();
                const Ctx ctx{xml, m_styleNames, m_numFormats};
                Element e;
                // Markup of other namespaces never passes for a paragraph or a table.
                e.tag = top.w ? top.name : QStringLiteral("?") + top.name;
                // Every child of the body gets its source text, also the kinds that are not
                // interpreted, such as content controls. That is how they pass through a save
                // unchanged.
                e.raw = xml.mid(elStart, x.characterOffset() - elStart);
                if (top.w && top.name == u"p") {
                    e.p = read_paragraph(ctx, top);
                } else if (top.w && top.name == u"tbl") {
                    e.t = read_table(ctx, top);
                } else if (top.w && top.name == u"sectPr") {
                    if (const Node *sz = child(top, QLatin1String("pgSz"))) {
                        const int width = twips(wattr(*sz, QLatin1String("w")));
                        int margins = 0;
                        if (const Node *mar = child(top, QLatin1String("pgMar")))
                            margins =
                                twips(wattr(*mar, QLatin1String("left"))) + twips(wattr(*mar, QLatin1String("right")));
                        // A page 11906 wide with margins of 1440 on both sides gives 9026 twips,
                        // which write_table shares among its columns. A width of 720 or less, as
                        // comes from measures twips cannot read, leaves the value as it was.
                        if (width - margins > 720) m_textWidth = width - margins;
                    }
                }
                body.append(std::move(e));
            } else if (inBody && depth == 1) {
                inBody = false;
                bodyDone = true;
                const qsizetype end = x.characterOffset();
                if (end == bodyTagEnd) {
                    // <w:body/>: opened and closed here, so new content has a place.
                    QString tag = xml.mid(bodyStart, bodyTagEnd - bodyStart);
                    tag.chop(2);
                    m_head = xml.left(bodyStart) + tag + u'>';
                    m_tail = QStringLiteral("</") + bodyQName + u'>' + xml.mid(end);
                } else {
                    // The head runs to just past the body's start tag and the tail begins at its
                    // end tag, so xml can set the elements between them.
                    const qsizetype close = xml.lastIndexOf(u'<', end - 1);
                    m_head = xml.left(bodyTagEnd);
                    m_tail = xml.mid(close);
                }
            }
        }
    }
    if (!bodyDone) throw ExtractError("MissingPart");

    // The prefixes new elements are written with.
    for (auto it = decls.cbegin(); it != decls.cend(); ++it)
        if (!m_prefixes.contains(it.value()) || m_prefixes.value(it.value()).isEmpty())
            m_prefixes.insert(it.value(), it.key());
    // A body written as w:body gives the prefix w. A body in the default namespace takes a named
    // prefix declared for the same namespace if there is one; above, a named prefix replaces an
    // empty one for this purpose.
    const qsizetype colon = bodyQName.indexOf(u':');
    m_w = colon > 0 ? bodyQName.left(colon) : m_prefixes.value(m_wNs);
    if (m_w.isEmpty()) {
        // Attributes need a prefix: new elements declare one of their own.
        m_w = QStringLiteral("w");
        m_wDecl = QStringLiteral(" xmlns:w=\"") + esc(m_wNs, true) + u'"';
    }
}

// Keeps one element, the last sectPr at body level, because the document's page setup is there. It
// is sought from the end and becomes the only entry; styles, head and tail stay.
void Document::clear_body()
{
    int keep = -1;
    for (int i = int(body.size()) - 1; i >= 0; --i)
        if (body[i].tag == u"sectPr") {
            keep = i;
            break;
        }
    QList<Element> rest;
    if (keep >= 0) rest.append(body[keep]);
    body = std::move(rest);
}

// Upper and lower case do not matter and the first match wins. The result is empty when no style
// of that type has the name, and writers then leave the style out.
QString Document::style_id(const QString &name, const QString &type) const
{
    for (const Style &s : m_styles)
        if (s.type == type && !s.id.isEmpty() && s.name.compare(name, Qt::CaseInsensitive) == 0) return s.id;
    return {};
}

namespace {

// The closing sectPr has to remain the last child of the body, so new elements go in front of it.
// A body of two paragraphs and a sectPr gives 2, and so does one of two paragraphs alone.
int insert_at(const QList<Element> &body)
{
    return !body.isEmpty() && body.last().tag == u"sectPr" ? int(body.size()) - 1 : int(body.size());
}

}  // namespace

// The new element has no raw text, so it is written from its fields. The reference leads into body
// and holds only until that list next changes.
Paragraph &Document::append_paragraph(const QString &style)
{
    Element e;
    e.tag = QStringLiteral("p");
    e.p.style = style;
    const int at = insert_at(body);
    body.insert(at, std::move(e));
    return body[at].p;
}

Table &Document::append_table(int rows, int cols)
{
    Element e;
    e.tag = QStringLiteral("tbl");
    // Negative sizes become 0, and write_table writes nothing for a table without rows or columns.
    e.t.rows = std::max(rows, 0);
    e.t.cols = std::max(cols, 0);
    for (int r = 0; r < e.t.rows; ++r) {
        QStringList row;
        for (int c = 0; c < e.t.cols; ++c) row << QString();
        e.t.cells << row;
    }
    const int at = insert_at(body);
    body.insert(at, std::move(e));
    return body[at].t;
}

// The text goes into the part as it is, so it must be well formed and use prefixes bound there.
// The tag matches no known kind, which keeps the element from being taken for a paragraph or
// table.
void Document::append_raw(const QString &xml)
{
    Element e;
    e.tag = QStringLiteral("?raw");
    e.raw = xml;
    body.insert(insert_at(body), std::move(e));
}

// Writes text, marks, properties and links. A run's picture flag produces nothing, which is one of
// the losses count_losses reports for a paragraph written anew.
QString Document::write_runs(const QList<Run> &runs) const
{
    const QString &w = m_w;
    QString out;
    Link open;
    auto close_link = [&] {
        if (!open.empty()) out += QStringLiteral("</%1:hyperlink>").arg(w);
        open = Link{};
    };
    for (const Run &r : runs) {
        // Neighbouring runs with an equal link share one hyperlink element. Two runs with link A
        // followed by one without a link give a hyperlink around the first two, closed before the
        // third.
        if (!(r.link == open)) {
            close_link();
            if (!r.link.empty()) {
                out += QStringLiteral("<%1:hyperlink").arg(w);
                if (!r.link.rid.isEmpty()) {
                    const QString relNs =
                        r.link.rel_ns.isEmpty()
                            ? QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships")
                            : r.link.rel_ns;
                    // Without a usable prefix for the relationship namespace, r is declared on the
                    // hyperlink itself and holds just for that element.
                    QString rp = m_prefixes.value(relNs);
                    if (rp.isEmpty()) {
                        rp = QStringLiteral("r");
                        out += QStringLiteral(" xmlns:r=\"") + esc(relNs, true) + u'"';
                    }
                    out += QStringLiteral(" %1:id=\"%2\"").arg(rp, esc(r.link.rid, true));
                }
                if (!r.link.anchor.isEmpty())
                    out += QStringLiteral(" %1:anchor=\"%2\"").arg(w, esc(r.link.anchor, true));
                out += u'>';
                open = r.link;
            }
        }
        // The order of the pieces matters: the schema gives run properties a fixed sequence, with
        // size before underline.
        QString props;
        if (r.bold) props += QStringLiteral("<%1:b/>").arg(w);
        if (r.italic) props += QStringLiteral("<%1:i/>").arg(w);
        if (r.colour == Run::Rgb && !r.rgb.isEmpty())
            props += QStringLiteral("<%1:color %1:val=\"%2\"/>").arg(w, esc(r.rgb, true));
        if (r.size) {
            // Back to half points: 10.5 becomes 21, and 10.3 is rounded from 20.6 to 21. A size
            // that rounds to nothing is left out.
            const int half = int(std::nearbyint(*r.size * 2.0));
            if (half > 0) props += QStringLiteral("<%1:sz %1:val=\"%2\"/><%1:szCs %1:val=\"%2\"/>").arg(w).arg(half);
        }
        if (r.underline) props += QStringLiteral("<%1:u %1:val=\"single\"/>").arg(w);
        out += QStringLiteral("<%1:r>").arg(w);
        // The kept source properties win over the flags. A change to bold or size on a run that
        // was read takes effect only once rpr_xml is empty.
        if (!r.rpr_xml.isEmpty()) out += r.rpr_xml;
        else if (!props.isEmpty()) out += QStringLiteral("<%1:rPr>%2</%1:rPr>").arg(w, props);
        QString piece;
        // Text gathered so far must go out before each mark to keep the order: "a\tb" gives a t, a
        // tab and a second t. An empty piece writes no element, and the preserve attribute keeps
        // spaces at either end.
        auto flush = [&] {
            if (!piece.isEmpty())
                out += QStringLiteral("<%1:t xml:space=\"preserve\">%2</%1:t>").arg(w, esc(piece, false));
            piece.clear();
        };
        for (QChar c : r.text) {
            if (c == u'\t') {
                flush();
                out += QStringLiteral("<%1:tab/>").arg(w);
            } else if (c == LINE_BREAK) {
                flush();
                out += QStringLiteral("<%1:br/>").arg(w);
            } else if (c == PAGE_BREAK) {
                flush();
                out += QStringLiteral("<%1:br %1:type=\"page\"/>").arg(w);
            } else if (c == COLUMN_BREAK) {
                flush();
                out += QStringLiteral("<%1:br %1:type=\"column\"/>").arg(w);
            } else piece += c;
        }
        flush();
        out += QStringLiteral("</%1:r>").arg(w);
    }
    close_link();
    return out;
}

namespace {

// Children of paragraph properties that follow the alignment, and the section
// properties, in the order the schema gives them.
bool after_jc(QStringView local)
{
    static const char *const names[] = {"textDirection", "textAlignment", "textboxTightWrap", "outlineLvl", "divId",
                                        "cnfStyle",      "rPr",           "sectPr",           "pPrChange"};
    for (const char *n : names)
        if (local == QLatin1String(n)) return true;
    return false;
}

}  // namespace

// Replaces the alignment and section break in properties that were read and keeps the other
// children as text, in their order. An empty jc or sect removes the old one without writing a new
// one.
QString Document::patch_ppr(const QString &ppr, const QString &jc, const QString &sect) const
{
    // The properties' own children, by their text; prefixes stay as they were
    // written, so the part's declarations still bind them.
    QXmlStreamReader x(ppr);
    // The fragment was cut out of the part without the declarations above it, so with namespace
    // processing on, its prefixes would be undeclared and the reader would stop with an error.
    x.setNamespaceProcessing(false);
    struct Kid {
        QString local;
        qsizetype from, to;
    };
    QList<Kid> kids;
    qsizetype openEnd = -1, closeFrom = ppr.size();
    int depth = 0;
    while (!x.atEnd()) {
        const auto tok = x.readNext();
        if (tok == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) openEnd = x.characterOffset();
            else if (depth == 2) {
                const QString q = x.qualifiedName().toString();
                // The end is -1 until the child's end tag is met. The name is taken without its
                // prefix, which may be missing altogether.
                kids.append({q.mid(q.indexOf(u':') + 1), ppr.lastIndexOf(u'<', x.characterOffset() - 1), -1});
            }
        } else if (tok == QXmlStreamReader::EndElement) {
            if (depth == 2 && !kids.isEmpty()) kids.last().to = x.characterOffset();
            if (depth == 1) closeFrom = ppr.lastIndexOf(u'<', x.characterOffset() - 1);
            --depth;
        }
    }
    if (x.hasError() || openEnd < 0) return ppr;  // not a fragment to patch: as it came
    QString open = ppr.left(openEnd), close;
    if (open.endsWith(QLatin1String("/>"))) {
        // <w:pPr/>: opened and closed at once.
        open.chop(2);
        open += u'>';
        // From w:pPr with the closing slash cut off and a bracket added, this takes the name up to
        // the first space, so attributes do not get into the end tag.
        const QString name = open.mid(1).section(u' ', 0, 0).remove(u'>');
        close = QStringLiteral("</") + name + u'>';
    } else {
        close = ppr.mid(closeFrom);
    }
    const QString newJc = jc.isEmpty() ? QString() : QStringLiteral("<%1:jc %1:val=\"%2\"/>").arg(m_w, esc(jc, true));
    QString out;
    bool jcDone = false, sectDone = sect.isEmpty();
    // The schema fixes the order of the children, so the new alignment goes in before the first
    // child that must follow it. With keepNext, jc and rPr, the old jc is dropped and the new one
    // lands between keepNext and rPr. The section break goes before pPrChange, or at the end when
    // there is none.
    for (const Kid &k : std::as_const(kids)) {
        if (k.to < 0) continue;
        if (!jcDone && after_jc(k.local)) {
            out += newJc;
            jcDone = true;
        }
        if (!sectDone && k.local == u"pPrChange") {
            out += sect;
            sectDone = true;
        }
        if (k.local == u"jc" || k.local == u"sectPr") continue;
        out += ppr.mid(k.from, k.to - k.from);
    }
    if (!jcDone) out += newJc;
    if (!sectDone) out += sect;
    return out.isEmpty() ? QString() : open + out + close;  // nothing left to say: no properties
}

QString Document::write_paragraph(const Paragraph &p) const
{
    const QString &w = m_w;
    QString props;
    // An unknown style name gives no id, and the paragraph is then written without a pStyle.
    const QString id = p.style.isEmpty() ? QString() : style_id(p.style);
    if (!id.isEmpty()) props += QStringLiteral("<%1:pStyle %1:val=\"%2\"/>").arg(w, esc(id, true));
    if (!p.align.isEmpty()) props += QStringLiteral("<%1:jc %1:val=\"%2\"/>").arg(w, esc(p.align, true));
    props += p.sect_xml;
    QString out = QStringLiteral("<%1:p%2>").arg(w, m_wDecl);
    // Kept properties take precedence over the ones built above, and only alignment and section
    // break are brought up to date in them. A changed style is written only when ppr_xml is empty.
    if (!p.ppr_xml.isEmpty()) out += patch_ppr(p.ppr_xml, p.align, p.sect_xml);
    else if (!props.isEmpty()) out += QStringLiteral("<%1:pPr>%2</%1:pPr>").arg(w, props);
    out += write_runs(p.runs);
    out += QStringLiteral("</%1:p>").arg(w);
    return out;
}

QString Document::write_table(const Table &t) const
{
    const QString &w = m_w;
    if (t.rows <= 0 || t.cols <= 0) return {};
    // Integer division: 9026 over four columns gives 2256 each. The floor of 1 keeps the width
    // positive for very many columns. All columns are equally wide, whatever the table looked like
    // when it was read.
    const int colWidth = std::max(m_textWidth / t.cols, 1);
    QString out = QStringLiteral("<%1:tbl%2><%1:tblPr>").arg(w, m_wDecl);
    // Table styles share the name lookup with paragraph styles, so the type must be given to find
    // the right one.
    const QString id = t.style.isEmpty() ? QString() : style_id(t.style, QStringLiteral("table"));
    if (!id.isEmpty()) out += QStringLiteral("<%1:tblStyle %1:val=\"%2\"/>").arg(w, esc(id, true));
    out += QStringLiteral("<%1:tblW %1:w=\"0\" %1:type=\"auto\"/></%1:tblPr><%1:tblGrid>").arg(w);
    for (int c = 0; c < t.cols; ++c) out += QStringLiteral("<%1:gridCol %1:w=\"%2\"/>").arg(w).arg(colWidth);
    out += QStringLiteral("</%1:tblGrid>").arg(w);
    for (int r = 0; r < t.rows; ++r) {
        out += QStringLiteral("<%1:tr>").arg(w);
        for (int c = 0; c < t.cols; ++c) {
            // A cell must contain a paragraph, so one is written even when the cell has no text.
            // It needs no declaration of its own, since the one on the table covers everything
            // inside.
            out += QStringLiteral("<%1:tc><%1:tcPr><%1:tcW %1:w=\"%2\" %1:type=\"dxa\"/></%1:tcPr><%1:p>")
                       .arg(w)
                       .arg(colWidth);
            Run run;
            // Rows or cells missing from the list read as empty text, so the output has rows by
            // cols cells in any case.
            run.text = t.cells.value(r).value(c);
            if (!run.text.isEmpty()) out += write_runs({run});
            out += QStringLiteral("</%1:p></%1:tc>").arg(w);
        }
        out += QStringLiteral("</%1:tr>").arg(w);
    }
    out += QStringLiteral("</%1:tbl>").arg(w);
    return out;
}

QString Document::xml() const
{
    QString out = m_head;
    for (const Element &e : body) {
        // Raw text is looked at before the tag, so it wins for paragraphs and tables too. Without
        // it, an element that is neither of the two writes nothing.
        if (!e.raw.isEmpty()) out += e.raw;
        else if (e.tag == u"p") out += write_paragraph(e.p);
        else if (e.tag == u"tbl") out += write_table(e.t);
    }
    out += m_tail;
    return out;
}

QByteArray Document::package() const
{
    // Works on a copy, so the text that was read stays as it is and the method can be called again
    // after further edits. The copy also carries whatever else decode stored for encode to use.
    // Only the main part is replaced in the archive.
    office::XmlText part = m_xml;
    part.text = xml();
    return office::rezip(m_bytes, {{m_part, part.encode()}}, {}, QStringLiteral("Word 파일을 만들지 못했습니다"));
}

// The package is complete in memory before the save begins, so a failure while building it happens
// before the target is approached.
void Document::write(const QString &path) const { write_bytes_file(path, package()); }

}  // namespace docx
