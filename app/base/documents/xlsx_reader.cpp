/*
 * Turns the bytes of an xlsx package into a Workbook, or streams its cell texts row by row to
 * callbacks. Both ways go through Workbook::read, which follows the relationships to the workbook
 * part, then loads shared strings and cell formats, then hands each worksheet to read_sheet. That
 * order matters, because cells refer to strings and formats by index and dates depend on the
 * workbook's date1904 flag. The row and column limits must be set on the Workbook before read
 * runs.
 */
#include "base/documents/xlsx_detail.h"
#include <QHash>
#include <algorithm>
#include <limits>

namespace xlsx {

using office::ExtractError;
using office::XmlFeed;
using namespace detail;

const office::PackageKind &detail::excel_kind()
{
    static const office::PackageKind k{QStringLiteral("Excel"), QStringLiteral("통합 문서에 필요한 부분이 없습니다"),
                                       QStringLiteral("손상되었거나 Excel 통합 문서가 아닙니다")};
    return k;
}

// Finds the merge that hides a cell. The top-left cell of a merge is excluded since it carries the
// content: for a merge over rows 2-3 and columns 2-3, (3, 2) returns the range but (2, 2) returns
// null.
const Sheet::Range *Sheet::covering(int row, int col) const
{
    for (const Range &m : merges)
        if (row >= m.r1 && row <= m.r2 && col >= m.c1 && col <= m.c2 && !(row == m.r1 && col == m.c1)) return &m;
    return nullptr;
}

const Cell *Sheet::cell(int row, int col) const
{
    // The result points into `cells`, so don't keep it across a change to that container.
    const auto it = cells.constFind(key(row, col));
    return it == cells.cend() ? nullptr : &*it;
}

const office::CellFormat *Workbook::format(int style) const
{
    // A cell without a style attribute carries -1, so the negative test must come before the cast
    // to size_t.
    if (style < 0 || size_t(style) >= m_formats.size()) return nullptr;
    return &m_formats[size_t(style)];
}

int Workbook::sheet_index(const QString &title) const
{
    // The match is exact and the first one wins. The index counts worksheets only, so it can
    // differ from the tab position in the workbook.
    for (int i = 0; i < sheets.size(); ++i)
        if (sheets[i].title == title) return i;
    return -1;
}

Workbook Workbook::open(const QString &path, int max_rows, int max_cols, const Progress &progress)
{
    return from_bytes(office::read_package_file(path, FILE_CAP, excel_kind()), max_rows, max_cols, progress);
}

Workbook Workbook::from_bytes(const QByteArray &bytes, int max_rows, int max_cols, const Progress &progress)
{
    Workbook wb;
    // read() takes its input from these members, so they are filled before it is called.
    wb.m_bytes = bytes;
    wb.m_maxRows = max_rows;
    wb.m_maxCols = max_cols;
    office::read_guarded(excel_kind(), [&] { wb.read(progress); });
    return wb;
}

namespace {

// Reads a worksheet as a stream up to its first row past `maxRows`; `share`
// hears the part of the shown rows read so far. With `rowTexts`, each row's
// cells go there as the grid shows them instead of into the sheet; false when
// it ended the reading.
bool read_sheet(office::ZipParts &zip, Sheet &sh, const QStringList &shared, const QSet<int> &rich, const Workbook &wb,
                int maxRows, int maxCols, const std::function<void(double)> &share,
                const std::function<bool(const QStringList &)> *rowTexts = nullptr)
{
    XmlFeed feed(zip, sh.part);
    QXmlStreamReader &x = feed.x;
    // Used only for progress; when it is zero or less, progress rests on row numbers alone.
    const qint64 stated = zip.stated_size(sh.part);
    QHash<QString, SharedGroup> groups;
    struct Dependent {
        quint64 key;
        QString si;
        int row, col;
    };
    // Cells that use a shared formula without holding its text. They are resolved after the loop,
    // once the masters that were read are known.
    QList<Dependent> dependents;

    SheetPlace place;
    int row = 0, col = 0, style = -1, rowsRead = 0;
    QString type, v, ftext, fType, fSi, inl;
    bool inV = false, inF = false, inIs = false, inT = false, hasF = false, hasV = false, inlRich = false;
    int phonetic = 0;
    QStringList texts;  // the row's cells, with rowTexts
    while (feed.next()) {
        const auto tok = x.tokenType();
        if (tok == QXmlStreamReader::StartElement) {
            const QStringView n = x.name();
            const auto a = x.attributes();
            // Every start and end element must pass through `place`, which keeps the current row
            // and column. A negative level means the element is neither a row nor a cell, so
            // `inCell` marks elements inside a cell.
            const int level = place.start(feed);
            const bool inCell = level < 0 && place.level == SheetPlace::Cell;
            if (level == SheetPlace::Row) {
                if (place.at.row > maxRows) {
                    // Rows past the shown ones are not read: the sheet is known to be larger.
                    sh.max_row = std::max(sh.max_row, place.at.row);
                    // Leaving here means max_row is only a lower bound, and merges, drawings and
                    // formulas are known only as far as the stream was read.
                    sh.complete = false;
                    break;
                }
                // Reports once per 256 rows to keep the callback cheap. The larger of the two
                // shares is used: at row 500 of 1000 with 20% of the bytes read, it reports 0.5.
                if (share && (++rowsRead & 255) == 0) {
                    const double byBytes = stated > 0 ? double(feed.inflated()) / double(stated) : 0;
                    share(std::min(1.0, std::max(byBytes, double(place.at.row) / maxRows)));
                }
            } else if (level == SheetPlace::Cell) {
                row = place.at.row;
                col = place.at.col;
                type = a.value(QLatin1String("t")).toString();
                // -1 keeps "no style given" apart from style 0.
                style = a.hasAttribute(QLatin1String("s")) ? a.value(QLatin1String("s")).toInt() : -1;
                // Text is appended to these buffers, so without the reset a cell with no value
                // would inherit the previous cell's.
                v.clear();
                ftext.clear();
                fType.clear();
                fSi.clear();
                inl.clear();
                hasF = hasV = inlRich = false;
            } else if (inCell && feed.depth() == 5 && n == u"f") {
                // Depth 5 is worksheet, sheetData, row, c, f. The check keeps deeper elements of
                // the same name out.
                inF = hasF = true;
                fType = a.value(QLatin1String("t")).toString();
                fSi = a.value(QLatin1String("si")).toString();
            } else if (inCell && feed.depth() == 5 && n == u"v") {
                inV = hasV = true;
            } else if (inCell && feed.depth() == 5 && n == u"is") {
                inIs = hasV = true;
            } else if (inIs && feed.depth() == 6 && n == u"r") {
                inlRich = true;
            } else if (inIs && n == u"rPh") {
                // Phonetic guides hold their own `t` elements. While this count is above zero
                // their text is skipped, so a reading is not mixed into the cell's string.
                ++phonetic;
            } else if (inIs && !phonetic && n == u"t") {
                inT = true;
            } else if (n == u"col") {
                const int lo = a.value(QLatin1String("min")).toInt();
                // Clamping keeps a definition that runs to the last column from filling the map:
                // min 2, max 16384 with maxCols 100 stores columns 2 to 100.
                const int hi = std::min(a.value(QLatin1String("max")).toInt(), maxCols);
                bool ok = false;
                const double w = a.value(QLatin1String("width")).toDouble(&ok);
                if (ok)
                    for (int c = std::max(1, lo); c <= hi; ++c) sh.widths.insert(col_letters(c), w);
            } else if (n == u"drawing" || n == u"picture") {
                sh.has_drawing = true;
            } else if (n == u"mergeCell" && place.level == SheetPlace::Outside && feed.depth() == 3) {
                // Reversed or unreadable ranges are dropped, so covering() can rely on r1 <= r2
                // and c1 <= c2.
                if (const std::optional<Block> b = block_of(a.value(QLatin1String("ref")));
                    b && b->r2 >= b->r1 && b->c2 >= b->c1)
                    sh.merges.append({b->r1, b->c1, b->r2, b->c2});
            }
        } else if (tok == QXmlStreamReader::Characters) {
            // The parser may deliver one text in several pieces, hence appending.
            if (inV) v += x.text();
            else if (inF) ftext += x.text();
            else if (inT) inl += x.text();
        } else if (tok == QXmlStreamReader::EndElement) {
            const QStringView n = x.name();
            const int left = place.end(feed);
            if (left == SheetPlace::Row && rowTexts) {
                // Called once per row element, even an empty one. Rows absent from the XML are not
                // reported, so the count of calls is not the row number.
                if (!(*rowTexts)(texts)) return false;
                texts.clear();
            } else if (left == SheetPlace::Cell) {
                if (row < 1 || col < 1) continue;
                // The extent is taken before the limit check, so it also counts cells beyond
                // maxCols.
                sh.max_row = std::max(sh.max_row, row);
                sh.max_col = std::max(sh.max_col, col);
                if (hasF) sh.formulas = true;
                // Recorded before the limit check too, so a visible cell can still resolve against
                // a master that lies past maxCols.
                if (hasF && fType == u"shared" && !ftext.isEmpty()) groups.insert(fSi, {row, col, ftext});
                if (row > maxRows || col > maxCols) continue;
                Cell cell;
                cell.style = style;
                Value val;
                if (type == u"s") {
                    bool ok = false;
                    const int i = v.trimmed().toInt(&ok);
                    // A bad or out-of-range index leaves the value empty. The strings already went
                    // through decode_escapes in read(), so they are not decoded again here.
                    if (ok && i >= 0 && i < shared.size()) val = Value::text(shared[i]);
                    cell.rich = ok && rich.contains(i);
                } else if (type == u"b") {
                    if (hasV) {
                        val.kind = Value::Bool;
                        val.b = v.trimmed() == u"1" || v.trimmed() == u"true";
                    }
                } else if (type == u"str") {
                    if (hasV) val = Value::text(decode_escapes(v));
                } else if (type == u"e") {
                    if (hasV) val = Value::text(v);
                } else if (type == u"inlineStr") {
                    val = Value::text(decode_escapes(inl));
                    cell.rich = inlRich;
                } else if (type == u"d") {
                    if (hasV) val = iso_value(v);
                } else if (hasV) {
                    // Any other type, including none, is read as a number; the format and date1904
                    // are passed along because dates are stored as plain numbers.
                    val = number_value(v, wb.format(style), wb.date1904);
                }
                if (rowTexts) {
                    // A formula's value here is its cached result.
                    while (texts.size() < col) texts.append(QString());
                    texts[col - 1] = display(val);
                    continue;
                }
                if (hasF) {
                    cell.cached = val;
                    if (fType == u"shared" && ftext.isEmpty()) {
                        dependents.append({Sheet::key(row, col), fSi, row, col});
                        // A placeholder, replaced after the loop.
                        cell.value = Value::text(QStringLiteral("="));
                    } else if (fType == u"array" || fType == u"dataTable" || !ftext.isEmpty()) {
                        cell.value = Value::text(u'=' + ftext);
                    } else {
                        // An `f` element without text offers no formula to show, so its result
                        // becomes the plain value.
                        cell.value = val;
                        cell.cached = Value();
                    }
                } else {
                    cell.value = val;
                }
                // If a cell occurs twice, the later one replaces the earlier.
                sh.cells.insert(Sheet::key(row, col), cell);
            } else if (n == u"v") {
                inV = false;
            } else if (n == u"f") {
                inF = false;
            } else if (n == u"t") {
                inT = false;
            } else if (n == u"rPh") {
                --phonetic;
            } else if (n == u"is") {
                inIs = false;
            }
        }
    }
    sh.odd = place.at.odd;
    for (const Dependent &d : dependents) {
        // The key exists already, as each dependent's cell was inserted in the same pass that
        // queued it.
        Cell &cell = sh.cells[d.key];
        const auto g = groups.constFind(d.si);
        if (g == groups.cend()) {  // no master: the value stands alone
            cell.value = cell.cached;
            cell.cached = Value();
            continue;
        }
        // The master's formula is shifted by the distance to this cell: master in row 2 with A2*2,
        // dependent in row 5 of the same column, gives offsets 3 and 0 and so =A5*2.
        cell.value = Value::text(u'=' + translate_formula(g->formula, d.row - g->row, d.col - g->col));
    }
    return true;
}

}  // namespace

// Holds references only, so both callbacks must outlive the read; a false from either ends it.
struct Workbook::TextSink {
    const std::function<bool(const QString &)> &sheet;
    const std::function<bool(const QStringList &)> &row;
};

void Workbook::read_texts(const QByteArray &bytes, const office::Caps &caps,
                          const std::function<bool(const QString &)> &sheet,
                          const std::function<bool(const QStringList &)> &row)
{
    Workbook wb;
    wb.m_bytes = bytes;
    wb.m_caps = caps;
    // With this limit no row is ever past the end, so each sheet is read in full.
    wb.m_maxRows = std::numeric_limits<int>::max();
    wb.m_maxCols = 16384;  // the format's last column
    const TextSink sink{sheet, row};
    // Runs outside read_guarded, unlike from_bytes, so an ExtractError reaches the caller as
    // thrown.
    wb.read({}, &sink);
}

void Workbook::read(const Progress &progress, const TextSink *texts)
{
    auto report = [&](double done) {
        if (progress) progress(std::clamp(done, 0.0, 1.0));
    };
    office::ZipParts zip(m_bytes, m_caps);
    m_wbPart = office::main_part(zip, QStringLiteral("xl/workbook.xml"));
    if (!zip.has(m_wbPart)) throw ExtractError("MissingPart");
    const QHash<QString, office::Rel> rels = office::read_rels(zip, m_wbPart);
    QString stylesPart;
    m_sstPart.clear();
    m_calcChainPart.clear();
    m_vbaPart.clear();
    for (const office::Rel &r : rels) {
        // Matched by ending, because transitional and strict files use different prefixes for the
        // same relationship type.
        if (r.type.endsWith(u"/sharedStrings")) m_sstPart = r.target;
        else if (r.type.endsWith(u"/styles")) stylesPart = r.target;
        else if (r.type.endsWith(u"/calcChain")) m_calcChainPart = r.target;
        else if (r.type.endsWith(u"/vbaProject")) m_vbaPart = r.target;
    }
    // A relationship may name a part that the package lacks; clearing the path makes it count as
    // absent.
    if (!m_sstPart.isEmpty() && !zip.has(m_sstPart)) m_sstPart.clear();
    if (!m_vbaPart.isEmpty() && !zip.has(m_vbaPart)) m_vbaPart.clear();

    int activeTab = 0;
    QList<std::pair<QString, QString>> entries;  // every sheet: title, worksheet part or empty
    {
        XmlFeed feed(zip, m_wbPart, XmlFeed::Whole);
        QXmlStreamReader &x = feed.x;
        while (feed.next()) {
            if (x.tokenType() != QXmlStreamReader::StartElement) continue;
            const auto a = x.attributes();
            if (x.name() == u"workbookPr") {
                const QStringView v = a.value(QLatin1String("date1904"));
                date1904 = v == u"1" || v == u"true";
            } else if (x.name() == u"workbookView") {
                activeTab = a.value(QLatin1String("activeTab")).toInt();
            } else if (x.name() == u"sheet") {
                QString rid;
                for (const QXmlStreamAttribute &at : a)
                    if (at.name() == u"id" && office::is_rels_ns(at.namespaceUri())) rid = at.value().toString();
                // An unknown id yields an empty Rel, and the entry then gets no part, like a chart
                // sheet.
                const office::Rel r = rels.value(rid);
                entries.append({a.value(QLatin1String("name")).toString(),
                                r.type.endsWith(u"/worksheet") && zip.has(r.target) ? r.target : QString()});
            }
        }
    }
    report(0.02);
    QSet<int> rich;
    QStringList shared = office::read_shared_strings(zip, m_sstPart, &m_sstCertain, &rich);
    for (QString &t : shared) t = decode_escapes(t);
    m_formats = office::read_cell_formats(zip, stylesPart);
    // The shared strings are read whole; the sheets only as far as they are shown.
    const double stringsShare = m_sstPart.isEmpty() ? 0.05 : 0.3;
    report(stringsShare);

    sheets.clear();
    active = 0;
    int shown = 0;
    for (const auto &e : std::as_const(entries)) shown += e.second.isEmpty() ? 0 : 1;
    // With shared strings and three worksheets each gets 0.7 / 3, about 0.233, so the second
    // starts near 0.533. The max avoids dividing by zero.
    const double perSheet = (1.0 - stringsShare) / std::max(1, shown);
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].second.isEmpty()) continue;
        // activeTab counts all tabs, `active` only worksheets. For a chart sheet followed by two
        // worksheets, activeTab 2 becomes active 1.
        if (i == activeTab) active = int(sheets.size());
        Sheet sh;
        sh.title = entries[i].first;
        sh.part = entries[i].second;
        if (texts) {
            // A refusal ends the whole read, not just this sheet.
            if (!texts->sheet(sh.title)) return;
            if (!read_sheet(zip, sh, shared, rich, *this, m_maxRows, m_maxCols, {}, &texts->row)) return;
            continue;
        }
        // Must be computed before the append below, while sheets.size() still equals the number of
        // finished sheets.
        const double from = stringsShare + perSheet * double(sheets.size());
        read_sheet(zip, sh, shared, rich, *this, m_maxRows, m_maxCols, [&](double d) { report(from + perSheet * d); });
        sheets.append(std::move(sh));
        report(from + perSheet);
    }
    // Text mode never fills `sheets`, so an empty list is an error only when loading for display.
    if (sheets.isEmpty() && !texts) throw ExtractError("MissingPart");
}

}  // namespace xlsx
