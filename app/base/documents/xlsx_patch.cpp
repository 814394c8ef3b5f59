#include "base/documents/xlsx_detail.h"
#include "base/documents/doc_save.h"
#include <QRegularExpression>
#include <QSet>
#include <QStringEncoder>
#include <algorithm>
#include <cctype>
#include <optional>

namespace xlsx {

using office::ExtractError;
using office::XmlFeed;
using namespace detail;

namespace {

const QString kMacroType = QStringLiteral("application/vnd.ms-excel.sheet.macroEnabled.main+xml");
const QString kMacroTemplateType = QStringLiteral("application/vnd.ms-excel.template.macroEnabled.main+xml");
const QString kSheetType = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
const QString kTemplateType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml");

using office::XmlText;

// An element of interest with where its tags lie in the text.
struct Span {
    QString name, qname;
    QXmlStreamAttributes attrs;
    int depth = 0;
    int parent = -1;  // the nearest enclosing span of interest
    qsizetype start = 0, tagEnd = 0, closeStart = 0, end = 0;
    QString text;  // character data directly inside
    bool selfClosing() const { return end == tagEnd; }
    QString attr(const char *n) const { return attrs.value(QLatin1String(n)).toString(); }
    QString prefix() const
    {
        const qsizetype c = qname.indexOf(u':');
        return c < 0 ? QString() : qname.left(c + 1);
    }
};

QList<Span> scan(const QString &xml, const QSet<QString> &names)
{
    QList<Span> out;
    XmlFeed feed(xml, CAPS);
    QXmlStreamReader &x = feed.x;
    QList<int> open;  // per open element: its span index or -1
    QList<int> interest;
    while (feed.next()) {
        const auto tok = x.tokenType();
        if (tok == QXmlStreamReader::StartElement) {
            int idx = -1;
            if (names.contains(x.name().toString())) {
                Span s;
                s.name = x.name().toString();
                s.qname = x.qualifiedName().toString();
                s.attrs = x.attributes();
                s.depth = feed.depth();
                s.parent = interest.isEmpty() ? -1 : interest.last();
                s.tagEnd = x.characterOffset();
                s.start = xml.lastIndexOf(u'<', s.tagEnd - 1);
                idx = int(out.size());
                out.append(std::move(s));
                interest.append(idx);
            }
            open.append(idx);
        } else if (tok == QXmlStreamReader::Characters) {
            if (!open.isEmpty() && open.last() >= 0) out[open.last()].text += x.text();
        } else if (tok == QXmlStreamReader::EndElement) {
            const int idx = open.isEmpty() ? -1 : open.takeLast();
            if (idx < 0) continue;
            interest.removeLast();
            Span &s = out[idx];
            s.end = x.characterOffset();
            s.closeStart = s.end == s.tagEnd ? s.end : xml.lastIndexOf(u'<', s.end - 1);
        }
    }
    return out;
}

struct Splice {
    qsizetype start, end;
    QString text;
};

QString apply(QString xml, QList<Splice> splices)
{
    std::stable_sort(splices.begin(), splices.end(),
                     [](const Splice &a, const Splice &b) { return a.start > b.start; });
    for (const Splice &s : splices) xml.replace(s.start, s.end - s.start, s.text);
    return xml;
}

QString esc_text(const QString &s)
{
    // A character XML cannot hold gets the spreadsheet escape for its code.
    return office::escape_xml(s, [](char16_t u) {
        return QStringLiteral("_x") + QString::number(uint(u), 16).rightJustified(4, u'0').toUpper() + u'_';
    });
}

// Whether `s` holds "xHHHH_" right after `at`: an underscore there starts an escape.
bool escape_follows(const QString &s, qsizetype at)
{
    if (at + 6 >= s.size() || s[at + 1] != u'x' || s[at + 6] != u'_') return false;
    for (qsizetype k = at + 2; k < at + 6; ++k)
        if (!isxdigit(s[k].unicode() < 128 ? int(s[k].unicode()) : 0)) return false;
    return true;
}

// A cell text for a string element: characters XML cannot hold become escapes,
// and an underscore of the text that would start an escape in what is written,
// with the escapes written after it, is itself written as "_x005F_". Every
// reader then gets back the text as it was typed.
QString esc_value(const QString &s)
{
    if (!s.contains(u'_')) return esc_text(s);
    const QStringList pieces = s.split(u'_');
    QString out;
    QList<qsizetype> underscores;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i) {
            underscores << out.size();
            out += u'_';
        }
        out += esc_text(pieces[i]);
    }
    // From the end, so the places still to look at do not move; a replacement
    // keeps its leading underscore, so what precedes it reads the same.
    for (auto it = underscores.crbegin(); it != underscores.crend(); ++it)
        if (escape_follows(out, *it)) out.replace(*it, 1, QStringLiteral("_x005F_"));
    return out;
}

QString esc_attr(const QString &s)
{
    QString out = esc_text(s);
    out.replace(u'"', QStringLiteral("&quot;"));
    out.replace(u'\t', QStringLiteral("&#9;"));
    out.replace(u'\n', QStringLiteral("&#10;"));
    return out;
}

QString ref_of(int row, int col) { return col_letters(col) + QString::number(row); }

// Sets one attribute in a start tag's text, adding it when missing.
QString set_attr(const QString &tag, const QString &name, const QString &value)
{
    const QRegularExpression re(
        QStringLiteral("(\\s)%1\\s*=\\s*(\"[^\"]*\"|'[^']*')").arg(QRegularExpression::escape(name)));
    QString out = tag;
    const QRegularExpressionMatch m = re.match(out);
    if (m.hasMatch()) {
        out.replace(m.capturedStart(), m.capturedLength(),
                    m.captured(1) + name + QStringLiteral("=\"") + esc_attr(value) + u'"');
        return out;
    }
    const qsizetype at = out.endsWith(QLatin1String("/>")) ? out.size() - 2 : out.size() - 1;
    out.insert(at, u' ' + name + QStringLiteral("=\"") + esc_attr(value) + u'"');
    return out;
}

QString prefix_of(QStringView qname)
{
    const qsizetype c = qname.indexOf(u':');
    return c < 0 ? QString() : qname.left(c + 1).toString();
}

// A self-closing start tag opened up around `inner`.
QString opened(const QString &tag, const QString &qname, const QString &inner)
{
    QString open = tag;
    open.chop(2);
    return open.trimmed() + u'>' + inner + QStringLiteral("</") + qname + u'>';
}

// The shared strings of a save: existing plain entries are reused, new texts appended.
struct SharedStrings {
    bool exists = false;
    XmlText xml;
    Span root;
    bool hasRoot = false;
    int total = 0;
    QHash<QString, int> plain;
    QStringList appended;
    qint64 refDelta = 0;

    int index_for(const QString &text)
    {
        const auto it = plain.constFind(text);
        if (it != plain.cend()) return *it;
        const int i = total++;
        appended << text;
        plain.insert(text, i);
        return i;
    }

    void load(const QByteArray &bytes)
    {
        exists = true;
        xml = XmlText::decode(bytes);
        for (const Span &s : scan(xml.text, {QStringLiteral("sst")}))
            if (s.depth == 1) {
                root = s;
                hasRoot = true;
            }
        // One entry per <si> of the root, counted as the reader counts them; only
        // entries of plain <t> text are reused, the first of equal ones.
        XmlFeed feed(xml.text, SAVE_CAPS);
        QXmlStreamReader &x = feed.x;
        bool inSi = false, rich = false, inT = false;
        QString text;
        while (feed.next()) {
            const auto tok = x.tokenType();
            if (tok == QXmlStreamReader::StartElement) {
                if (feed.depth() == 2 && x.name() == u"si") {
                    inSi = true;
                    rich = inT = false;
                    text.clear();
                } else if (inSi && feed.depth() == 3) {
                    if (x.name() == u"t") inT = true;
                    else if (x.name() == u"r" || x.name() == u"rPh") rich = true;
                }
            } else if (tok == QXmlStreamReader::Characters) {
                if (inT) text += x.text();
            } else if (tok == QXmlStreamReader::EndElement) {
                if (feed.depth() == 2) inT = false;
                else if (inSi && feed.depth() == 1) {
                    inSi = false;
                    const int i = total++;
                    if (!rich) plain.insert(decode_escapes(text), i);  // later equal texts keep the first
                }
            }
        }
    }

    bool changed() const { return !appended.isEmpty() || refDelta != 0; }

    QByteArray result() const
    {
        if (!hasRoot) return xml.encode();
        const QString p = root.prefix();
        QString added;
        for (const QString &t : appended)
            added += QStringLiteral("<%1si><%1t xml:space=\"preserve\">%2</%1t></%1si>").arg(p, esc_value(t));
        QString tag = xml.text.mid(root.start, root.tagEnd - root.start);
        if (root.attrs.hasAttribute(QLatin1String("count")))
            tag = set_attr(tag, QStringLiteral("count"),
                           QString::number(std::max<qint64>(0, root.attr("count").toLongLong() + refDelta)));
        if (root.attrs.hasAttribute(QLatin1String("uniqueCount")))
            tag = set_attr(tag, QStringLiteral("uniqueCount"), QString::number(total));
        QList<Splice> sp;
        if (root.selfClosing()) {
            sp.append({root.start, root.end, opened(tag, root.qname, added)});
        } else {
            sp.append({root.closeStart, root.closeStart, added});
            sp.append({root.start, root.tagEnd, tag});
        }
        XmlText out = xml;
        out.text = apply(xml.text, sp);
        return out.encode();
    }
};

QString cell_attrs(const QXmlStreamAttributes *old, int row, int col, const char *type)
{
    QString a = QStringLiteral(" r=\"%1\"").arg(ref_of(row, col));
    if (old)
        for (const QXmlStreamAttribute &at : *old) {
            const QStringView n = at.qualifiedName();
            if (n == u"r" || n == u"t" || n == u"cm" || n == u"vm") continue;
            a += u' ' + n.toString() + QStringLiteral("=\"") + esc_attr(at.value().toString()) + u'"';
        }
    if (type) a += QStringLiteral(" t=\"%1\"").arg(QLatin1String(type));
    return a;
}

// The new XML of one cell; empty when the cell goes away.
QString cell_xml(const QString &p, const QXmlStreamAttributes *old, int row, int col, const Value &v,
                 SharedStrings &sst)
{
    const bool styled = old && old->hasAttribute(QLatin1String("s"));
    switch (v.kind) {
    case Value::None: return styled ? QStringLiteral("<%1c%2/>").arg(p, cell_attrs(old, row, col, nullptr)) : QString();
    case Value::Bool:
        return QStringLiteral("<%1c%2><%1v>%3</%1v></%1c>").arg(p, cell_attrs(old, row, col, "b"), v.b ? u"1" : u"0");
    case Value::Int:
        return QStringLiteral("<%1c%2><%1v>%3</%1v></%1c>")
            .arg(p, cell_attrs(old, row, col, nullptr), QString::number(v.i));
    case Value::Real:
        return QStringLiteral("<%1c%2><%1v>%3</%1v></%1c>").arg(p, cell_attrs(old, row, col, nullptr), real_text(v.d));
    case Value::Text:
        if (v.is_formula())
            return QStringLiteral("<%1c%2><%1f>%3</%1f></%1c>")
                .arg(p, cell_attrs(old, row, col, nullptr), esc_text(v.s.mid(1)));
        if (sst.exists) {
            ++sst.refDelta;
            return QStringLiteral("<%1c%2><%1v>%3</%1v></%1c>")
                .arg(p, cell_attrs(old, row, col, "s"), QString::number(sst.index_for(v.s)));
        }
        return QStringLiteral("<%1c%2><%1is><%1t xml:space=\"preserve\">%3</%1t></%1is></%1c>")
            .arg(p, cell_attrs(old, row, col, "inlineStr"), esc_value(v.s));
    case Value::Date:
    case Value::DateTime:
    case Value::Time: {
        // A date cell without a date format: an ISO 8601 date, as the reader took it.
        QString iso;
        if (v.kind == Value::Date) iso = v.date.toString(Qt::ISODate);
        else if (v.kind == Value::DateTime) iso = v.dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        else {
            iso = v.time.toString(QStringLiteral("HH:mm:ss"));
            if (v.usec) iso += QStringLiteral(".%1").arg(v.usec, 6, 10, QLatin1Char('0'));
        }
        return QStringLiteral("<%1c%2><%1v>%3</%1v></%1c>").arg(p, cell_attrs(old, row, col, "d"), iso);
    }
    default:
        return QStringLiteral("<%1c%2><%1is><%1t xml:space=\"preserve\">%3</%1t></%1is></%1c>")
            .arg(p, cell_attrs(old, row, col, "inlineStr"), esc_value(display(v)));
    }
}

using SheetEdits = QMap<std::pair<int, int>, Value>;

// What a first pass over an edited worksheet learns before anything is written.
struct SheetFacts {
    QHash<quint64, int> cells;            // edited addresses -> how many cells stand there
    QSet<int> rows;                       // the numbers of the row elements
    QHash<QString, SharedGroup> masters;  // shared groups whose master is edited, by si
    bool formulaTouched = false;          // an edited cell held a formula
};

SheetFacts survey(office::ZipParts &zip, const QString &part, const SheetEdits &edits)
{
    SheetFacts facts;
    XmlFeed feed(zip, part, XmlFeed::Whole);
    QXmlStreamReader &x = feed.x;
    SheetPlace place;
    bool edited = false, inMaster = false;
    QString si, formula;
    while (feed.next()) {
        const auto tok = x.tokenType();
        if (tok == QXmlStreamReader::StartElement) {
            const int level = place.start(feed);
            if (level == SheetPlace::Row) {
                facts.rows.insert(place.at.row);
            } else if (level == SheetPlace::Cell) {
                edited = edits.contains({place.at.row, place.at.col});
                if (edited) ++facts.cells[Sheet::key(place.at.row, place.at.col)];
            } else if (level < 0 && edited && place.level == SheetPlace::Cell && feed.depth() == 5
                       && x.name() == u"f") {
                facts.formulaTouched = true;
                const auto a = x.attributes();
                inMaster = a.value(QLatin1String("t")) == u"shared";
                si = a.value(QLatin1String("si")).toString();
                formula.clear();
            }
        } else if (tok == QXmlStreamReader::Characters) {
            if (inMaster) formula += x.text();
        } else if (tok == QXmlStreamReader::EndElement) {
            if (inMaster && feed.depth() == 4) {
                inMaster = false;
                if (!formula.isEmpty()) facts.masters.insert(si, {place.at.row, place.at.col, formula});
            }
            place.end(feed);
        }
    }
    if (!place.sawData) throw ExtractError("MissingPart");
    return facts;
}

// The text of one part read in splice mode, written out again piece by piece:
// what is copied comes out as it came in, what is put is new.
class SpliceOut {
public:
    explicit SpliceOut(const XmlFeed &feed) : m_feed(feed) {}

    void begin()
    {
        switch (m_feed.form()) {
        case XmlText::Utf8Bom:
            m_out = "\xEF\xBB\xBF";
            m_enc = QStringEncoder(QStringConverter::Utf8);
            break;
        case XmlText::Utf16Le:
            m_out = "\xFF\xFE";
            m_enc = QStringEncoder(QStringConverter::Utf16LE);
            break;
        case XmlText::Utf16Be:
            m_out = "\xFE\xFF";
            m_enc = QStringEncoder(QStringConverter::Utf16BE);
            break;
        default: m_enc = QStringEncoder(QStringConverter::Utf8); break;
        }
        m_started = true;
    }
    bool started() const { return m_started; }
    qint64 copied() const { return m_copied; }

    void copy_to(qint64 pos)
    {
        if (pos <= m_copied) return;
        m_out += m_enc.encode(
            QStringView(m_feed.window()).mid(qsizetype(m_copied - m_feed.window_base()), qsizetype(pos - m_copied)));
        m_copied = pos;
    }
    void skip_to(qint64 pos) { m_copied = std::max(m_copied, pos); }
    void put(const QString &text)
    {
        if (!text.isEmpty()) m_out += m_enc.encode(text);
    }
    void copy_rest() { copy_to(m_feed.window_base() + m_feed.window().size()); }

    // The text of the tag that ends at `tagEnd`, and where it begins.
    qint64 tag_start(qint64 tagEnd) const
    {
        const qsizetype at = m_feed.window().lastIndexOf(u'<', qsizetype(tagEnd - m_feed.window_base() - 1));
        return at < 0 ? tagEnd : m_feed.window_base() + at;
    }
    QString text(qint64 from, qint64 to) const
    {
        return m_feed.window().mid(qsizetype(from - m_feed.window_base()), qsizetype(to - from));
    }
    // Whether the tag that ends at `tagEnd` closes itself ("/>").
    bool ends_closed(qint64 tagEnd) const
    {
        const qsizetype at = qsizetype(tagEnd - m_feed.window_base());
        return at >= 2 && m_feed.window()[at - 2] == u'/';
    }
    QByteArray take() { return std::move(m_out); }

private:
    const XmlFeed &m_feed;
    QStringEncoder m_enc;
    QByteArray m_out;
    qint64 m_copied = 0;
    bool m_started = false;
};

struct SheetPatch {
    QByteArray bytes;      // empty when nothing had to change
    bool dropped = false;  // cached results were taken out
    // A pass without a survey guessed that cells and rows stand in order and
    // that a shared formula's master comes before its dependants; false when
    // the sheet proved otherwise, so the pass is made again with what it learned.
    bool sound = true;
    QString odd;  // where the sheet's addresses disagree with its rows (CellCursor)
};

using RowCells = QMap<int, const Value *>;  // by column
using Rows = QMap<int, RowCells>;           // by row

// One worksheet streamed through: edited cells written anew, new cells put in
// their rows in column order and new rows in row order, dependants of an edited
// shared-formula master given their own formula, and, with `dropCached`, the
// cached result of every formula and formula block left out, so none can stay
// stale. Everything else is copied as it was.
// With `known` (a survey of the sheet) every decision is certain. Without it the
// one pass decides as it goes, as for a sheet written in order, and learns what
// a survey would; `sound` then says whether its guesses held.
class SheetPatcher {
public:
    SheetPatcher(office::ZipParts &zip, const QString &part, const SheetEdits &edits, const SheetFacts *known,
                 SharedStrings &sst, bool dropCached, const std::function<void(double)> &share)
        : m_edits(edits), m_guessing(!known), m_facts(known ? *known : SheetFacts()), m_sst(sst),
          m_dropCached(dropCached), m_share(share), m_feed(zip, part, XmlFeed::Splice), m_stated(zip.stated_size(part)),
          m_out(m_feed)
    {
        plan();
    }

    SheetPatch run(SheetFacts *learned)
    {
        QXmlStreamReader &x = m_feed.x;
        while (m_feed.next()) {
            if (!m_out.started()) m_out.begin();
            m_off = x.characterOffset();
            const auto tok = x.tokenType();
            if (tok == QXmlStreamReader::StartElement) start_element();
            else if (tok == QXmlStreamReader::Characters && m_inMasterF) m_masterText += x.text();
            else if (tok == QXmlStreamReader::EndElement) end_element();
        }
        if (!m_place.sawData) throw ExtractError("MissingPart");
        m_res.odd = m_place.at.odd;
        if (learned) *learned = m_facts;
        if (m_guessing) {
            check_guesses();
            if (!m_res.sound) return m_res;
        }
        if (!m_changed) return m_res;
        m_out.copy_rest();
        m_res.bytes = m_out.take();
        return m_res;
    }

private:
    // New cells by row and column; rows without an element of their own. A pass
    // that guesses holds every edit as a new row until its row shows up.
    void plan()
    {
        for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it) {
            if (it.value().kind == Value::None) continue;
            if (!m_guessing && m_facts.cells.contains(Sheet::key(it.key().first, it.key().second))) continue;
            auto &into = !m_guessing && m_facts.rows.contains(it.key().first) ? m_inserts : m_newRows;
            into[it.key().first][it.key().second] = &it.value();
            m_maxRow = std::max(m_maxRow, it.key().first);
            m_maxCol = std::max(m_maxCol, it.key().second);
        }
    }

    // The text of the start tag being read, and whether it closes itself.
    QString tag() const { return m_out.text(m_start, m_off); }
    bool self_closing() const { return m_out.ends_closed(m_off); }

    // New cells of row `r` as XML; a guessing pass remembers them.
    QString take_cells(RowCells &cells, int r)
    {
        QString out;
        for (auto c = cells.cbegin(); c != cells.cend(); ++c) {
            out += cell_xml(m_p, nullptr, r, c.key(), **c, m_sst);
            if (m_guessing) m_madeCells.insert(Sheet::key(r, c.key()));
        }
        cells.clear();
        m_changed = true;
        return out;
    }
    // The new rows before `until` as XML, taken from those still to put.
    QString take_rows(Rows::iterator until)
    {
        QString out;
        for (auto r = m_newRows.begin(); r != until; ++r) {
            if (m_guessing) m_madeRows.insert(r.key());
            out +=
                QStringLiteral("<%1row r=\"%2\">%3</%1row>").arg(m_p).arg(r.key()).arg(take_cells(r.value(), r.key()));
        }
        m_newRows.erase(m_newRows.begin(), until);
        m_changed = true;
        return out;
    }

    void start_element()
    {
        const QXmlStreamReader &x = m_feed.x;
        if (m_replacing && m_guessing && m_feed.depth() == 5 && x.name() == u"f") learn_formula();
        if (m_replacing || m_skipDepth) return;
        m_start = m_out.tag_start(m_off);
        const int level = m_place.start(m_feed);
        if (level == SheetPlace::Data) {
            start_data();
        } else if (level == SheetPlace::Row) {
            start_row();
        } else if (level == SheetPlace::Cell) {
            start_cell();
        } else if (level < 0 && m_place.level == SheetPlace::Cell && m_feed.depth() == 5) {
            if (x.name() == u"f") start_formula();
            else if (x.name() == u"v" && m_dropCached && (m_cellHasFormula || m_cellInBlock)) drop_cached_value();
        } else if (level < 0 && m_feed.depth() == 2 && x.name() == u"dimension" && !m_dimensionDone && m_maxRow > 0) {
            widen_dimension();
        }
    }

    // What the survey learns of an edited cell's formula.
    void learn_formula()
    {
        m_facts.formulaTouched = true;
        const auto a = m_feed.x.attributes();
        if (a.value(QLatin1String("t")) == u"shared") m_masterSi = a.value(QLatin1String("si")).toString();
        m_inMasterF = true;
    }

    void start_data()
    {
        const QXmlStreamReader &x = m_feed.x;
        m_p = prefix_of(x.qualifiedName());
        if (m_newRows.isEmpty() || !self_closing()) return;
        m_out.copy_to(m_start);
        m_out.skip_to(m_off);
        m_out.put(opened(tag(), x.qualifiedName().toString(), take_rows(m_newRows.end())));
    }

    void start_row()
    {
        const QXmlStreamReader &x = m_feed.x;
        const int r = m_place.at.row;
        if (m_guessing) m_facts.rows.insert(r);
        if (!m_newRows.isEmpty() && m_newRows.firstKey() < r) {
            const auto until = m_newRows.lowerBound(r);
            m_out.copy_to(m_start);
            m_out.put(take_rows(until));
        }
        if (!m_inserts.isEmpty()) m_rowInserts = m_inserts.take(r);
        if (m_guessing && !m_newRows.isEmpty() && m_newRows.firstKey() == r) m_rowInserts = m_newRows.take(r);
        if (!m_rowInserts.isEmpty() && self_closing()) {
            m_out.copy_to(m_start);
            m_out.skip_to(m_off);
            m_out.put(opened(tag(), x.qualifiedName().toString(), take_cells(m_rowInserts, r)));
        }
        if (m_share && (++m_rowsSeen & 1023) == 0 && m_stated > 0)
            m_share(double(m_feed.inflated()) / double(m_stated));
    }

    void start_cell()
    {
        const int r = m_place.at.row, c = m_place.at.col;
        if (!m_rowInserts.isEmpty() && m_rowInserts.firstKey() < c) {
            RowCells before;
            while (!m_rowInserts.isEmpty() && m_rowInserts.firstKey() < c) {
                const int first = m_rowInserts.firstKey();
                before.insert(first, m_rowInserts.take(first));
            }
            m_out.copy_to(m_start);
            m_out.put(take_cells(before, r));
        }
        const auto e = m_edits.isEmpty() ? m_edits.cend() : m_edits.constFind({r, c});
        if (e != m_edits.cend()) {
            replace_cell(e.value());
            return;
        }
        m_cellHasFormula = false;
        m_cellInBlock = false;
        if (m_dropCached)
            for (const Block &b : std::as_const(m_blocks))
                if (b.holds(r, c)) m_cellInBlock = true;
    }

    // An edited cell: everything up to its end is left out, its new XML put there.
    void replace_cell(const Value &v)
    {
        if (m_guessing) {
            ++m_facts.cells[Sheet::key(m_place.at.row, m_place.at.col)];
            m_rowInserts.remove(m_place.at.col);
            m_masterText.clear();
            m_masterSi.reset();
        }
        m_out.copy_to(m_start);
        m_replacing = true;
        m_oldAttrs = m_feed.x.attributes();
        m_newValue = &v;
        if (m_oldAttrs.value(QLatin1String("t")) == u"s") --m_sst.refDelta;
        m_changed = true;
    }

    // The formula of a cell left as it is: a block it opens is noted, and a
    // dependant of an edited master gets a formula of its own.
    void start_formula()
    {
        const QXmlStreamReader &x = m_feed.x;
        const auto a = x.attributes();
        m_cellHasFormula = true;
        const QStringView type = a.value(QLatin1String("t"));
        if (m_dropCached && (type == u"array" || type == u"dataTable"))
            if (const auto b = block_of(a.value(QLatin1String("ref")))) m_blocks.append(*b);
        const auto m = type == u"shared" ? m_facts.masters.constFind(a.value(QLatin1String("si")).toString())
                                         : m_facts.masters.cend();
        if (m_guessing && type == u"shared" && m == m_facts.masters.cend())
            m_dependantsBefore.insert(a.value(QLatin1String("si")).toString());
        if (m == m_facts.masters.cend() || (m->row == m_place.at.row && m->col == m_place.at.col)) return;
        m_out.copy_to(m_start);
        m_skipDepth = 5;
        const QString fp = prefix_of(x.qualifiedName());
        m_afterSkip =
            QStringLiteral("<%1f>%2</%1f>")
                .arg(fp, esc_text(translate_formula(m->formula, m_place.at.row - m->row, m_place.at.col - m->col)));
        m_changed = true;
    }

    void drop_cached_value()
    {
        m_out.copy_to(m_start);
        m_skipDepth = 5;
        m_afterSkip.clear();
        m_changed = m_res.dropped = true;
    }

    // The used range grows to hold the new cells.
    void widen_dimension()
    {
        m_dimensionDone = true;
        const QString ref = m_feed.x.attributes().value(QLatin1String("ref")).toString();
        const auto b = block_of(ref);
        if (!b) return;
        const int r2 = std::max(b->r2, m_maxRow), c2 = std::max(b->c2, m_maxCol);
        if (r2 == b->r2 && c2 == b->c2) return;
        m_out.copy_to(m_start);
        m_out.skip_to(m_off);
        m_out.put(set_attr(tag(), QStringLiteral("ref"),
                           ref_of(std::min(b->r1, m_maxRow), std::min(b->c1, m_maxCol)) + u':' + ref_of(r2, c2)));
        m_changed = true;
    }

    void end_element()
    {
        if (m_inMasterF && m_feed.depth() == 4) learn_master();
        if (m_skipDepth) {
            if (m_feed.depth() == m_skipDepth - 1) {
                m_out.skip_to(m_off);
                m_out.put(m_afterSkip);
                m_skipDepth = 0;
            }
            return;
        }
        const int level = m_place.end(m_feed);
        if (m_replacing) {
            if (level == SheetPlace::Cell) {
                m_out.skip_to(m_off);
                m_out.put(cell_xml(m_p, &m_oldAttrs, m_place.at.row, m_place.at.col, *m_newValue, m_sst));
                m_replacing = false;
            }
            return;
        }
        if (level == SheetPlace::Row) {
            if (!m_rowInserts.isEmpty()) {
                m_out.copy_to(m_out.tag_start(m_off));
                m_out.put(take_cells(m_rowInserts, m_place.at.row));
            }
            // Keep the text held in memory short.
            if (m_off - m_out.copied() > (1 << 18)) m_out.copy_to(m_off);
            m_feed.release_before(m_out.copied());
        } else if (level == SheetPlace::Data && !m_newRows.isEmpty()) {
            m_out.copy_to(m_out.tag_start(m_off));
            m_out.put(take_rows(m_newRows.end()));
        }
    }

    // The shared formula of an edited cell, as a guessing pass reads it.
    void learn_master()
    {
        m_inMasterF = false;
        if (!m_masterSi || m_masterText.isEmpty()) return;
        if (m_dependantsBefore.contains(*m_masterSi)) m_res.sound = false;
        m_facts.masters.insert(*m_masterSi, {m_place.at.row, m_place.at.col, m_masterText});
    }

    // A cell or row put in as new that the sheet holds after all, or an edited
    // master whose dependants came first: the guesses did not hold.
    void check_guesses()
    {
        for (const quint64 k : std::as_const(m_madeCells))
            if (m_facts.cells.contains(k)) m_res.sound = false;
        for (const int r : std::as_const(m_madeRows))
            if (m_facts.rows.contains(r)) m_res.sound = false;
    }

    const SheetEdits &m_edits;
    const bool m_guessing;
    SheetFacts m_facts;
    SharedStrings &m_sst;
    const bool m_dropCached;
    const std::function<void(double)> &m_share;
    XmlFeed m_feed;
    const qint64 m_stated;
    SpliceOut m_out;
    SheetPatch m_res;

    Rows m_inserts, m_newRows;
    int m_maxRow = 0, m_maxCol = 0;
    // What a guessing pass put in as new, and the shared groups whose dependants
    // it passed before their edited master.
    QSet<quint64> m_madeCells;
    QSet<int> m_madeRows;
    QSet<QString> m_dependantsBefore;
    bool m_changed = false;
    QString m_p;  // the prefix of the sheet's elements

    SheetPlace m_place;
    qint64 m_off = 0, m_start = 0;  // where the token read ends; where its start tag begins
    QList<Block> m_blocks;          // formula blocks seen so far; their other cells come after them
    RowCells m_rowInserts;          // still to put into the current row
    bool m_dimensionDone = false;
    // A cell being written anew: everything up to its end is left out.
    bool m_replacing = false;
    QXmlStreamAttributes m_oldAttrs;
    const Value *m_newValue = nullptr;
    // A child of a cell being left out (a cached value) or replaced (a formula).
    int m_skipDepth = 0;
    QString m_afterSkip;
    bool m_cellHasFormula = false, m_cellInBlock = false;
    int m_rowsSeen = 0;
    // The shared formula of an edited cell, read by a guessing pass.
    std::optional<QString> m_masterSi;
    QString m_masterText;
    bool m_inMasterF = false;
};

SheetPatch patch_sheet(office::ZipParts &zip, const QString &part, const SheetEdits &edits, const SheetFacts *known,
                       SheetFacts *learned, SharedStrings &sst, bool dropCached,
                       const std::function<void(double)> &share)
{
    return SheetPatcher(zip, part, edits, known, sst, dropCached, share).run(learned);
}

QString part_name(const QString &absPartName)
{
    return absPartName.startsWith(u'/') ? absPartName.mid(1) : absPartName;
}

const QString &unsure_strings_text()
{
    static const QString t = QStringLiteral(
        "이 통합 문서의 공유 문자열 표(sharedStrings)는 항목을 확실히 셀 수 없게 되어 있어(<si> 안에 <si>), "
        "셀이 어느 글자를 가리키는지 정할 수 없습니다. 고친 내용을 저장하지 않았습니다.");
    return t;
}

}  // namespace

QString uncertain_sheet_text(const QString &title, const QString &where)
{
    return QStringLiteral("시트 '%1'의 셀 주소(%2)가 행 번호나 순서와 맞지 않아, 고친 내용을 어느 셀에 쓸지 정할 수 "
                          "없습니다. 저장하지 않았습니다.")
        .arg(title, where);
}

QByteArray Workbook::patched(const Edits &edits, bool keep_macros, bool macro_name, const Progress &progress) const
{
    try {
        office::ZipParts zip(m_bytes, SAVE_CAPS);
        QHash<QString, QByteArray> replace;
        QSet<QString> remove;
        SharedStrings sst;

        bool anyEdit = false;
        for (auto it = edits.cbegin(); it != edits.cend(); ++it)
            if (!it.value().isEmpty() && sheet_index(it.key()) >= 0) anyEdit = true;
        if (anyEdit && !m_sstCertain) throw FileError(unsure_strings_text());
        if (anyEdit && !m_sstPart.isEmpty()) sst.load(zip.read_all(m_sstPart));

        // Every sheet an edit reaches, and after any edit every sheet that may
        // hold formulas: their cached results may now be stale.
        QList<int> todo;
        for (int i = 0; i < sheets.size(); ++i)
            if (!edits.value(sheets[i].title).isEmpty() || (anyEdit && (sheets[i].formulas || !sheets[i].complete)))
                todo << i;
        bool formulaTouched = false, dropped = false;
        for (int k = 0; k < todo.size(); ++k) {
            const Sheet &sh = sheets[todo[k]];
            const SheetEdits mine = edits.value(sh.title);
            const auto share = [&](double d) {
                if (progress) progress(std::clamp((k + d) / double(todo.size()), 0.0, 1.0));
            };
            // One pass as a rule; a sheet out of order is surveyed and passed again.
            SheetFacts facts;
            const SharedStrings sstBefore = sst;
            SheetPatch r = patch_sheet(zip, sh.part, mine, nullptr, &facts, sst, anyEdit, share);
            if (!r.sound) {
                sst = sstBefore;
                facts = survey(zip, sh.part, mine);
                r = patch_sheet(zip, sh.part, mine, &facts, nullptr, sst, anyEdit, share);
            }
            // Of two cells with one address only one is shown; an edit of it
            // cannot say which of them it means.
            for (auto it = mine.cbegin(); it != mine.cend(); ++it)
                if (facts.cells.value(Sheet::key(it.key().first, it.key().second)) > 1)
                    throw FileError(
                        QStringLiteral("시트 '%1'에 주소가 같은 셀(%2)이 둘 이상 있어, 고친 내용을 어느 셀에 쓸지 "
                                       "정할 수 없습니다. 저장하지 않았습니다.")
                            .arg(sh.title, ref_of(it.key().first, it.key().second)));
            // Cells whose addresses leave their rows or go back: which cell an edit
            // means, and where a new one goes, cannot be told with certainty.
            if (!mine.isEmpty() && !r.odd.isEmpty()) throw FileError(uncertain_sheet_text(sh.title, r.odd));
            formulaTouched |= facts.formulaTouched;
            for (const Value &v : mine) formulaTouched |= v.is_formula();
            dropped |= r.dropped;
            if (!r.bytes.isEmpty()) replace.insert(sh.part, r.bytes);
        }
        if (sst.changed()) replace.insert(m_sstPart, sst.result());

        // Drop what no longer holds: the calculation order after a formula change,
        // the macro project when the target keeps none.
        if (formulaTouched && !m_calcChainPart.isEmpty()) remove.insert(m_calcChainPart);
        if (!keep_macros && !m_vbaPart.isEmpty()) {
            remove.insert(m_vbaPart);
            const QString vbaRels = office::rels_name_of(m_vbaPart);
            if (zip.has(vbaRels)) {
                remove.insert(vbaRels);
                for (const office::Rel &r : office::read_rels(zip, m_vbaPart)) remove.insert(r.target);
            }
        }

        // Formulas are worked out again on opening: Excel follows the flag, and a
        // formula without a cached result is worked out by every reader.
        bool mayHoldFormulas = dropped || formulaTouched;
        for (const Sheet &sh : sheets) mayHoldFormulas |= sh.formulas || !sh.complete;
        if (anyEdit && mayHoldFormulas) {
            XmlText wb = XmlText::decode(zip.read_all(m_wbPart));
            const QList<Span> spans =
                scan(wb.text, {QStringLiteral("calcPr"), QStringLiteral("sheets"), QStringLiteral("functionGroups"),
                               QStringLiteral("externalReferences"), QStringLiteral("definedNames")});
            const Span *calc = nullptr, *after = nullptr;
            for (const Span &s : spans) {
                if (s.depth != 2) continue;
                if (s.name == u"calcPr") calc = &s;
                else after = &s;
            }
            QList<Splice> sp;
            if (calc) {
                if (calc->attr("fullCalcOnLoad") != u"1" && calc->attr("fullCalcOnLoad") != u"true")
                    sp.append({calc->start, calc->tagEnd,
                               set_attr(wb.text.mid(calc->start, calc->tagEnd - calc->start),
                                        QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"))});
            } else if (after) {
                sp.append(
                    {after->end, after->end, QStringLiteral("<%1calcPr fullCalcOnLoad=\"1\"/>").arg(after->prefix())});
            }
            if (!sp.isEmpty()) {
                wb.text = apply(wb.text, sp);
                replace.insert(m_wbPart, wb.encode());
            }
        }

        // Relationships to removed parts go with them.
        if (!remove.isEmpty()) {
            const QString relsName = office::rels_name_of(m_wbPart);
            if (zip.has(relsName)) {
                XmlText rels = XmlText::decode(zip.read_all(relsName));
                QList<Splice> sp;
                for (const Span &s : scan(rels.text, {QStringLiteral("Relationship")}))
                    if (s.attr("TargetMode") != u"External"
                        && remove.contains(office::resolve_target(office::folder_of(m_wbPart), s.attr("Target"))))
                        sp.append({s.start, s.end, QString()});
                if (!sp.isEmpty()) {
                    rels.text = apply(rels.text, sp);
                    replace.insert(relsName, rels.encode());
                }
            }
        }

        // Content types: removed parts leave, the workbook's type follows the target.
        const QString ctName = QStringLiteral("[Content_Types].xml");
        if (zip.has(ctName)) {
            XmlText ct = XmlText::decode(zip.read_all(ctName));
            QList<Splice> sp;
            for (const Span &s : scan(ct.text, {QStringLiteral("Override")})) {
                const QString part = part_name(s.attr("PartName"));
                if (remove.contains(part)) {
                    sp.append({s.start, s.end, QString()});
                } else if (part == m_wbPart) {
                    const QString type = s.attr("ContentType");
                    QString want = type;
                    if (macro_name && type == kSheetType) want = kMacroType;
                    else if (macro_name && type == kTemplateType) want = kMacroTemplateType;
                    else if (!macro_name && type == kMacroType) want = kSheetType;
                    else if (!macro_name && type == kMacroTemplateType) want = kTemplateType;
                    if (want != type)
                        sp.append(
                            {s.start, s.tagEnd,
                             set_attr(ct.text.mid(s.start, s.tagEnd - s.start), QStringLiteral("ContentType"), want)});
                }
            }
            if (!sp.isEmpty()) {
                ct.text = apply(ct.text, sp);
                replace.insert(ctName, ct.encode());
            }
        }
        // Nothing to change: the package goes out as it came in, byte for byte.
        if (replace.isEmpty() && remove.isEmpty()) return m_bytes;
        return office::rezip(m_bytes, replace, remove, QStringLiteral("Excel 파일을 만들지 못했습니다"));
    } catch (const ExtractError &e) {
        throw FileError(office::read_error_text(e.typeName(), excel_kind()));
    } catch (const std::bad_alloc &) {
        throw FileError(QStringLiteral("Excel 파일을 저장할 수 없습니다: 메모리가 부족합니다. 저장하지 않았습니다."));
    }
}

Workbook Workbook::written(const QString &path, const Edits &edits, bool keep_macros, bool macro_name,
                           const Progress &progress) const
{
    const QByteArray bytes = patched(edits, keep_macros, macro_name, [&](double d) {
        if (progress) progress(0.9 * d);
    });
    write_bytes_file(path, bytes);
    return from_bytes(bytes, m_maxRows, m_maxCols);
}

void Workbook::save(const QString &path, const Edits &edits, bool keep_macros, bool macro_name,
                    const Progress &progress)
{
    *this = written(path, edits, keep_macros, macro_name, progress);
}

}  // namespace xlsx
