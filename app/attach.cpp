/*
 * Loads a file as an attachment map and turns a list of such maps into message content.
 * load_attachment chooses by extension: images go through prepare_image, PDFs are kept as they
 * are, and the rest becomes text through docx_text, xlsx_text or plain_text_of. The two Office
 * readers share ZipParts, which unpacks under size caps, and XmlFeed, which parses a part chunk by
 * chunk so that reading can stop early. Their ExtractError failures are turned into AttachError
 * with a message for the user. content_blocks later reads the keys that load_attachment wrote, so
 * both must agree on them.
 */
#include "app/attach.h"
#include "app/paths.h"
#include "app/workspace/text_io.h"
#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QXmlStreamReader>
#include <cmath>
#include <new>
#include <vector>
#include <zip.h>

namespace {

// A failure while taking text out of a Word or Excel file; its type name is
// what the user sees in brackets.
class ExtractError : public AppError {
public:
    // The pointer is stored, not the characters, so pass a string literal or other text that
    // outlives the exception.
    explicit ExtractError(const char *type) : AppError(QString::fromLatin1(type)), m_type(type) {}
    const char *typeName() const noexcept override { return m_type; }
private:
    const char *m_type;
};

// Reads parts of a zip held in memory, with caps on what one part and all
// parts together may expand to.
class ZipParts {
public:
    // Opens the archive from memory or throws. If it throws, the destructor does not run, but at
    // that point no archive is open and the source has already been released.
    explicit ZipParts(const QByteArray &bytes) : m_bytes(bytes)
    {
        zip_error_t err;
        zip_error_init(&err);
        // The zero flag leaves ownership of the buffer with m_bytes, so libzip does not free it.
        zip_source_t *src = zip_source_buffer_create(m_bytes.constData(), zip_uint64_t(m_bytes.size()), 0, &err);
        if (src) {
            m_zip = zip_open_from_source(src, ZIP_RDONLY, &err);
            // A successful open takes over the source. After a failed one it still belongs to this
            // code and must be freed here, once.
            if (!m_zip) zip_source_free(src);
        }
        zip_error_fini(&err);
        if (!m_zip) throw ExtractError("BadZipFile");
    }
    // Discarding closes the archive without trying to write anything back, which suits a read-only
    // one.
    ~ZipParts() { if (m_zip) zip_discard(m_zip); }
    ZipParts(const ZipParts &) = delete;
    ZipParts &operator=(const ZipParts &) = delete;

    bool has(const QString &name) const { return zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0; }

    // The caller owns the returned handle and must close it before the archive goes away; XmlFeed
    // does this in its destructor.
    zip_file_t *open(const QString &name)
    {
        const zip_int64_t idx = zip_name_locate(m_zip, name.toUtf8().constData(), 0);
        if (idx < 0) throw ExtractError("MissingPart");
        zip_file_t *f = zip_fopen_index(m_zip, zip_uint64_t(idx), 0);
        if (!f) throw ExtractError("BadZipFile");
        return f;
    }

    // Reads the next chunk of an open part; 0 at its end. `entryTotal` counts
    // what this part has expanded to so far.
    qint64 read_chunk(zip_file_t *f, char *buf, qint64 size, qint64 &entryTotal)
    {
        const zip_int64_t n = zip_fread(f, buf, zip_uint64_t(size));
        if (n < 0) throw ExtractError("BadZipFile");
        // Counts unpacked bytes, since a small archive can expand enormously. m_total runs across
        // all parts read through this object, and a part opened twice counts twice. The test
        // follows the read, so the excess is at most one chunk.
        entryTotal += n;
        m_total += n;
        if (entryTotal > attach::ZIP_ENTRY_CAP || m_total > attach::ZIP_TOTAL_CAP) throw ExtractError("ZipTooLarge");
        return n;
    }

private:
    QByteArray m_bytes;  // libzip reads from this buffer; it must outlive m_zip
    zip_t *m_zip = nullptr;
    qint64 m_total = 0;
};

// Compares the ending alone, so that the transitional and strict forms of the namespace both
// match.
bool is_rels_ns(QStringView ns) { return ns.endsWith(u"relationships"); }

// Relationship id -> (type, absolute part name) of one .rels part.
struct Rel { QString type, target; };

QString resolve_target(const QString &baseDir, const QString &target)
{
    // Names inside the zip have no leading slash: "/xl/styles.xml" becomes "xl/styles.xml". Others
    // are relative to the folder, so "xl" with "../docs/a.xml" gives "docs/a.xml".
    if (target.startsWith('/')) return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(baseDir.isEmpty() ? target : baseDir + '/' + target);
}

QString folder_of(const QString &part)
{
    const int slash = part.lastIndexOf('/');
    return slash < 0 ? QString() : part.left(slash);
}

QString rels_name_of(const QString &part)
{
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty part name gives
    // "_rels/.rels", the relationships of the package itself, which main_part relies on.
    const QString dir = folder_of(part);
    const QString file = part.mid(part.lastIndexOf('/') + 1);
    return (dir.isEmpty() ? QString() : dir + '/') + "_rels/" + file + ".rels";
}

void check_depth(int depth)
{
    if (depth > attach::XML_MAX_DEPTH) throw ExtractError("XMLTooDeep");
}

// Parses one part while it is being unpacked, so that reading stops as soon as
// enough text is found and a damaged part fails where it breaks.
class XmlFeed {
public:
    // Opens the part at once and throws if it is missing. The ZipParts object is held by reference
    // and must outlive the feed.
    XmlFeed(ZipParts &zip, const QString &name) : m_zip(zip), m_file(zip.open(name)) {}
    ~XmlFeed() { zip_fclose(m_file); }
    XmlFeed(const XmlFeed &) = delete;
    XmlFeed &operator=(const XmlFeed &) = delete;

    QXmlStreamReader x;
    // Elements open at the current token, counting a start element itself.
    int depth() const { return m_depth; }

    // Moves to the next token; false after the document's end; checks the nesting.
    bool next()
    {
        // Running out of buffered data is reported by the reader as a premature end, an error it
        // recovers from once more data is added. It is therefore the signal to unpack another
        // chunk, and must be tested before the general error check.
        for (;;) {
            const auto tok = x.readNext();
            if (x.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
                // With no data left, a premature end is normal if the root element was closed;
                // otherwise the part was cut off.
                if (m_eof) {
                    if (m_rootClosed) return false;
                    throw ExtractError("XMLSyntaxError");
                }
                feed();
                continue;
            }
            if (x.hasError()) throw ExtractError("XMLSyntaxError");
            if (tok == QXmlStreamReader::StartElement) {
                check_depth(++m_depth);
            } else if (tok == QXmlStreamReader::EndElement) {
                // The count drops before the token is handed out, so at an end element depth() no
                // longer includes the element being closed.
                if (--m_depth == 0) m_rootClosed = true;
            } else if (tok == QXmlStreamReader::EndDocument) {
                return false;
            }
            return true;
        }
    }

private:
    void feed()
    {
        char buf[65536];
        const qint64 n = m_zip.read_chunk(m_file, buf, sizeof buf, m_read);
        // An empty read just sets the flag. next() then loops, meets the premature end again and
        // decides whether the document was complete.
        if (n == 0) m_eof = true;
        else x.addData(QByteArray(buf, qsizetype(n)));
    }

    ZipParts &m_zip;
    zip_file_t *m_file;
    qint64 m_read = 0;
    int m_depth = 0;
    bool m_eof = false;
    bool m_rootClosed = false;
};

// Reads the relationships of a part, keyed by id. A part without a .rels file gives an empty
// table, and a repeated id keeps the last entry.
QHash<QString, Rel> read_rels(ZipParts &zip, const QString &part)
{
    QHash<QString, Rel> rels;
    const QString name = rels_name_of(part);
    if (!zip.has(name)) return rels;
    XmlFeed feed(zip, name);
    QXmlStreamReader &x = feed.x;
    while (feed.next()) {
        const auto tok = x.tokenType();
        if (tok == QXmlStreamReader::StartElement) {
            if (x.name() == u"Relationship") {
                const auto a = x.attributes();
                // External targets point outside the archive, so they can't be opened as parts.
                if (a.value(QLatin1String("TargetMode")) == u"External") continue;
                // Targets are relative to the folder of the part itself, not to its _rels folder:
                // for "xl/workbook.xml", "worksheets/sheet1.xml" becomes
                // "xl/worksheets/sheet1.xml".
                rels.insert(a.value(QLatin1String("Id")).toString(),
                            {a.value(QLatin1String("Type")).toString(), resolve_target(folder_of(part), a.value(QLatin1String("Target")).toString())});
            }
        } else if (tok == QXmlStreamReader::EndElement) {
        }
    }
    return rels;
}

// Finds the document's main part through the package relationships, since its name is not fixed.
// The usual name serves as fallback when no such relationship is listed.
QString main_part(ZipParts &zip, const QString &fallback)
{
    for (const Rel &r : read_rels(zip, QString()))
        if (r.type.endsWith(u"/officeDocument")) return r.target;
    return fallback;
}

bool is_space_only(const QString &s)
{
    for (QChar c : s)
        if (!c.isSpace()) return false;
    return true;
}

// ---------------------------------------------------------------- Word

bool is_w_ns(QStringView ns) { return ns.endsWith(u"wordprocessingml/2006/main") || ns.endsWith(u"wordprocessingml/main"); }

// One open element on the stack of docx_text: its local name and whether it belongs to the Word
// namespace.
struct WEl {
    QString name;
    bool w;
};

} // namespace

// Collects body paragraphs and top-level table rows in one pass, with a stack of open elements and
// the depths at which a paragraph, table or skipped part began. The result lists all paragraphs
// first and the rows after them, not in document order. Cells are separated by tabs.
QString docx_text(const QByteArray &zipBytes)
{
    ZipParts zip(zipBytes);
    XmlFeed feed(zip, main_part(zip, QStringLiteral("word/document.xml")));

    QStringList paragraphs, rows;
    // Both counters include one extra character for each entry, the newline that the final join
    // adds.
    qsizetype paraChars = 0, rowChars = 0;
    std::vector<WEl> st;
    int skipDepth = 0;        // inside a text box or drawing: not body text
    int paraDepth = 0;        // depth of the paragraph being read
    bool paraInCell = false;
    int tblDepth = 0;         // depth of the top-level table being read
    bool inText = false;
    QString para;
    QStringList cellParas, cells;

    // Body-level: only content controls between the body and the element.
    auto at_body_level = [&](size_t upto) {
        // st[0] is the root and st[1] the body. Callers pass the size less one to leave out the
        // new element itself: for document, body, sdt, sdtContent, p the loop checks entries 2 and
        // 3.
        if (st.size() < 2 || st[1].name != u"body") return false;
        for (size_t i = 2; i < upto; ++i)
            if (st[i].name != u"sdt" && st[i].name != u"sdtContent") return false;
        return true;
    };

    QXmlStreamReader &x = feed.x;
    while (feed.next()) {
        const auto tok = x.tokenType();
        if (tok == QXmlStreamReader::StartElement) {
            check_depth(int(st.size()) + 1);
            const QString name = x.name().toString();
            const bool w = is_w_ns(x.namespaceUri());
            // Must be taken before the push, while the top of the stack is still the parent.
            const bool parentIsRun = !st.empty() && st.back().w && st.back().name == u"r";
            st.push_back({name, w});
            const int depth = int(st.size());
            // The element has been pushed all the same, so that its end tag pops the right entry
            // and depths stay correct inside skipped parts.
            if (skipDepth) continue;
            if (paraDepth) {
                if (name == u"txbxContent" || name == u"drawing" || name == u"pict" || name == u"AlternateContent"
                    || name == u"object" || name == u"del") {
                    // Remembering the depth lets the skip end at the matching end tag, whatever is
                    // nested inside. Tracked deletions (`del`) are left out in the same way as
                    // drawings.
                    skipDepth = depth;
                } else if (w && parentIsRun) {
                    // Just direct children of a run count. The tab elements in paragraph
                    // properties define tab stops and would otherwise add stray tab characters.
                    if (name == u"t") inText = true;
                    else if (name == u"tab") para += '\t';
                    else if (name == u"br" || name == u"cr") para += '\n';
                }
                continue;
            }
            if (!w) continue;
            // A table is tracked when no other is open and it sits at body level. With the table
            // at depth 3, rows are matched at 4, cells at 5 and cell paragraphs at 6, so the
            // contents of nested tables, which lie deeper, are not collected.
            if (name == u"tbl" && !tblDepth && at_body_level(st.size() - 1)) {
                tblDepth = depth;
            } else if (tblDepth && name == u"tr" && depth == tblDepth + 1) {
                cells.clear();
            } else if (tblDepth && name == u"tc" && depth == tblDepth + 2) {
                cellParas.clear();
            } else if (name == u"p") {
                // Outside a table a paragraph must be at body level. Inside one it must be a
                // direct child of a cell; st[depth - 2] is the parent, as the element itself is at
                // depth - 1.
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
            // Taken before the pop, so it equals the depth recorded at the matching start tag.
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
                // Blank paragraphs in a cell are kept as line breaks until the cell is trimmed as
                // a whole, while blank body paragraphs are dropped.
                if (paraInCell) {
                    cellParas << para;
                } else if (!is_space_only(para)) {
                    paragraphs << para;
                    paraChars += para.size() + 1;
                    // Paragraphs come first in the result: past the limit the rest cannot show.
                    if (paraChars > attach::TEXT_LIMIT) break;
                }
            } else if (tblDepth && depth == tblDepth + 2 && name == u"tc") {
                cells << cellParas.join('\n').trimmed();
            } else if (tblDepth && depth == tblDepth + 1 && name == u"tr") {
                // Past the limit further rows are not stored, but reading goes on, because later
                // body paragraphs still go ahead of the rows in the result.
                if (rowChars <= attach::TEXT_LIMIT) {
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

namespace {

// ---------------------------------------------------------------- Excel

struct Styles {
    // Indexed by the style number of a cell, so it needs one entry for each xf of cellXfs, in file
    // order.
    std::vector<bool> xfIsDate;
    // A negative or out-of-range style, including the -1 that xlsx_text uses for a cell without
    // one, is no date.
    bool is_date(int s) const { return s >= 0 && size_t(s) < xfIsDate.size() && xfIsDate[size_t(s)]; }
};

// Asked for format ids that the styles part does not define itself; a definition in the file wins.
bool builtin_date_format(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// Removes literal text from a number format and then looks for a date or time letter. `0.00"days"`
// leaves "0.00" and is a number, while `[h]:mm` leaves "h:mm" and is a time.
bool code_is_date(const QString &code)
{
    QString plain;
    bool quoted = false, bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) { if (c == '"') quoted = false; continue; }
        if (bracket) { if (c == ']') bracket = false; continue; }
        if (c == '"') { quoted = true; continue; }
        if (c == '[') {
            // [h], [mm], [ss] are elapsed times; colours and locales are not.
            const qsizetype end = code.indexOf(']', i);
            const QString inner = end > i ? code.mid(i + 1, end - i - 1).toLower() : QString();
            // Accepts a bracket holding one letter repeated, such as [mm]. [Red] fails this, so
            // its "d" does not make a number look like a date.
            if (!inner.isEmpty() && inner.count(inner[0]) == inner.size() && QStringLiteral("hms").contains(inner[0]))
                plain += inner[0];
            bracket = true;
            continue;
        }
        // These marks apply to the character after them, which is skipped too: in `0\d` the "d" is
        // literal.
        if (c == '\\' || c == '_' || c == '*') { ++i; continue; }
        plain += c.toLower();
    }
    if (plain.contains(QLatin1String("general"))) return false;
    for (QChar c : plain)
        if (c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 's') return true;
    return false;
}

// Works out for each cell style whether its number format shows a date. The formats must be known
// before cellXfs is read, which holds because numFmts comes earlier in a styles part. A missing
// part gives an empty table, so no cell counts as a date.
Styles read_styles(ZipParts &zip, const QString &part)
{
    Styles st;
    if (part.isEmpty() || !zip.has(part)) return st;
    XmlFeed feed(zip, part);
    QHash<int, bool> custom;
    QXmlStreamReader &x = feed.x;
    bool inCellXfs = false;
    int xfDepth = 0;
    while (feed.next()) {
        const auto tok = x.tokenType();
        if (tok == QXmlStreamReader::StartElement) {
            if (x.name() == u"numFmt") {
                custom.insert(x.attributes().value(QLatin1String("numFmtId")).toInt(),
                              code_is_date(x.attributes().value(QLatin1String("formatCode")).toString()));
            } else if (x.name() == u"cellXfs") {
                inCellXfs = true;
                // Limits the match to direct children of cellXfs. Other lists in the part, such as
                // cellStyleXfs, also hold xf elements, and counting those would shift the indexes.
                xfDepth = feed.depth() + 1;
            } else if (inCellXfs && feed.depth() == xfDepth && x.name() == u"xf") {
                const int id = x.attributes().value(QLatin1String("numFmtId")).toInt();
                st.xfIsDate.push_back(custom.contains(id) ? custom.value(id) : builtin_date_format(id));
            }
        } else if (tok == QXmlStreamReader::EndElement) {
            if (x.name() == u"cellXfs") inCellXfs = false;
        }
    }
    return st;
}

// Returns the shared strings in file order, since cells refer to them by position. A string made
// of several formatted runs has several `t` elements, which are joined into one entry.
QStringList read_shared_strings(ZipParts &zip, const QString &part)
{
    QStringList out;
    if (part.isEmpty() || !zip.has(part)) return out;
    XmlFeed feed(zip, part);
    QXmlStreamReader &x = feed.x;
    // Counts open phonetic guides, whose `t` elements give a reading of the text and not the text
    // itself.
    int phonetic = 0;
    bool inSi = false, inT = false;
    QString cur;
    while (feed.next()) {
        const auto tok = x.tokenType();
        if (tok == QXmlStreamReader::StartElement) {
            if (x.name() == u"si") { inSi = true; cur.clear(); }
            else if (x.name() == u"rPh") ++phonetic;
            else if (inSi && !phonetic && x.name() == u"t") inT = true;
        } else if (tok == QXmlStreamReader::Characters) {
            if (inT) cur += x.text();
        } else if (tok == QXmlStreamReader::EndElement) {
            // An empty string is added as well; leaving it out would shift each later index.
            if (x.name() == u"t") inT = false;
            else if (x.name() == u"rPh") --phonetic;
            else if (x.name() == u"si") { out << cur; inSi = false; }
        }
    }
    return out;
}

// Gives the 1-based column of a cell reference, reading letters up to the first other character:
// "AB12" is 1 * 26 + 2 = 28. Without leading letters the result is 0.
int column_of(QStringView ref)
{
    int col = 0;
    for (QChar c : ref) {
        if (c >= 'A' && c <= 'Z') col = col * 26 + (c.unicode() - 'A' + 1);
        else if (c >= 'a' && c <= 'z') col = col * 26 + (c.unicode() - 'a' + 1);
        else break;
        // 16384 is column XFD, the last one in Excel. Testing after each letter prevents overflow
        // on long input and bounds the width of a row in xlsx_text.
        if (col > 16384) return -1;
    }
    return col;
}

// Turns a serial day number into text: 45292.5 becomes "2024-01-01 12:00:00", 45292 just the date,
// and 0.75 the time "18:00:00".
QString serial_to_text(const QString &v, bool date1904)
{
    bool ok = false;
    const double serial = v.toDouble(&ok);
    // Anything that is not a number in this range is returned as written, so the cell still shows
    // its content.
    if (!ok || !std::isfinite(serial) || serial < 0 || serial > 2958466) return v;
    // Excel counts a 29 February 1900 that did not exist. Starting from 1899-12-30 makes up for
    // it, so that serial 61 is 1900-03-01.
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    qint64 days = qint64(std::floor(serial));
    qint64 secs = qint64(std::nearbyint((serial - double(days)) * 86400.0));
    // Rounding to whole seconds can reach a full day. 45292.999999 gives 86400 seconds and is
    // carried over to 2024-01-02 at midnight.
    if (secs >= 86400) { ++days; secs -= 86400; }
    const QTime t = QTime(0, 0).addSecs(int(secs));
    // Below one day the value is a bare time. In the 1904 system day 0 is a real date, 1904-01-01,
    // so it keeps its date.
    if (days == 0 && !date1904 && serial < 1) return t.toString(QStringLiteral("HH:mm:ss"));
    const QDate d = epoch.addDays(days);
    if (secs == 0) return d.toString(QStringLiteral("yyyy-MM-dd"));
    return d.toString(QStringLiteral("yyyy-MM-dd")) + ' ' + t.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

// Follows the workbook's relationships to its strings, styles and sheets, then streams the sheets
// in order. Each sheet gives a heading line and one tab-separated line for each row with visible
// text, until TEXT_LIMIT is passed.
QString xlsx_text(const QByteArray &zipBytes)
{
    ZipParts zip(zipBytes);
    const QString wbPart = main_part(zip, QStringLiteral("xl/workbook.xml"));
    const QHash<QString, Rel> rels = read_rels(zip, wbPart);
    // Either name stays empty if the workbook has no such part; the readers then return empty
    // tables.
    QString sharedPart, stylesPart;
    for (const Rel &r : rels) {
        if (r.type.endsWith(u"/sharedStrings")) sharedPart = r.target;
        else if (r.type.endsWith(u"/styles")) stylesPart = r.target;
    }

    // The sheets in workbook order.
    QList<std::pair<QString, QString>> sheets;  // title, part
    bool date1904 = false;
    {
        XmlFeed feed(zip, wbPart);
        QXmlStreamReader &x = feed.x;
        while (feed.next()) {
            const auto tok = x.tokenType();
            if (tok == QXmlStreamReader::StartElement) {
                    if (x.name() == u"workbookPr") {
                    const QStringView v = x.attributes().value(QLatin1String("date1904"));
                    date1904 = v == u"1" || v == u"true";
                } else if (x.name() == u"sheet") {
                    QString rid;
                    // The relationship id is recognised by namespace and local name, because the
                    // prefix in front of it is up to the file.
                    for (const QXmlStreamAttribute &a : x.attributes())
                        if (a.name() == u"id" && is_rels_ns(a.namespaceUri())) rid = a.value().toString();
                    // An unknown id gives an empty Rel, whose type fails the next test. Chart
                    // sheets are dropped by the same test.
                    const Rel r = rels.value(rid);
                    if (r.type.endsWith(u"/worksheet"))
                        sheets.append(std::make_pair(x.attributes().value(QLatin1String("name")).toString(), r.target));
                }
            } else if (tok == QXmlStreamReader::EndElement) {
                }
        }
    }
    // Needed before any sheet is read, as cells hold just indexes into both tables.
    const QStringList shared = read_shared_strings(zip, sharedPart);
    const Styles styles = read_styles(zip, stylesPart);

    QStringList lines;
    qsizetype chars = 0;
    for (const auto &[title, part] : sheets) {
        const QString head = QStringLiteral("[시트: ") + title + ']';
        lines << head;
        chars += head.size() + 1;
        if (chars > attach::TEXT_LIMIT) break;
        // The heading stays in the result even if the sheet's part is missing.
        if (!zip.has(part)) continue;
        XmlFeed feed(zip, part);
        QXmlStreamReader &x = feed.x;
        std::vector<QString> row;
        bool rowHasValue = false;
        int col = 0, style = -1;
        QString type, value;
        bool inV = false, inIs = false, inT = false, hasV = false;
        // The limit is tested first, so nothing more is unpacked once it is passed. The count
        // grows at row ends, so the last row is always whole.
        while (chars <= attach::TEXT_LIMIT && feed.next()) {
            const auto tok = x.tokenType();
            if (tok == QXmlStreamReader::StartElement) {
                    const QStringView n = x.name();
                if (n == u"row") {
                    row.clear();
                    rowHasValue = false;
                    col = 0;
                } else if (n == u"c") {
                    const auto a = x.attributes();
                    const QStringView ref = a.value(QLatin1String("r"));
                    // The reference is optional; a cell without one follows the cell before it.
                    col = ref.isEmpty() ? col + 1 : column_of(ref);
                    type = a.value(QLatin1String("t")).toString();
                    style = a.hasAttribute(QLatin1String("s")) ? a.value(QLatin1String("s")).toInt() : -1;
                    value.clear();
                    // Tells a cell that is merely formatted from one that holds a value, even an
                    // empty one.
                    hasV = false;
                } else if (n == u"v") {
                    inV = true;
                    hasV = true;
                } else if (n == u"is") {
                    inIs = true;
                    hasV = true;
                } else if (inIs && n == u"t") {
                    inT = true;
                } else if (inIs && n == u"rPh") {
                    inIs = false;  // phonetic guide, not the cell's text
                }
            } else if (tok == QXmlStreamReader::Characters) {
                if (inV || inT) value += x.text();
            } else if (tok == QXmlStreamReader::EndElement) {
                    const QStringView n = x.name();
                if (n == u"v") inV = false;
                else if (n == u"t") inT = false;
                else if (n == u"is") inIs = false;
                else if (n == u"c") {
                    // Cells without a value, or with a column that column_of could not place,
                    // leave the row as it was.
                    if (!hasV || col <= 0) continue;
                    QString text;
                    if (type == u"s") {
                        bool ok = false;
                        const int i = value.trimmed().toInt(&ok);
                        // A bad index into the shared strings gives an empty cell instead of
                        // failing the whole file.
                        text = ok && i >= 0 && i < shared.size() ? shared[i] : QString();
                    } else if (type == u"b") {
                        text = value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                    } else if (type == u"str" || type == u"inlineStr" || type == u"e" || type == u"d") {
                        // Formula strings, inline strings, error codes and ISO dates already hold
                        // their display text.
                        text = value;
                    } else {
                        // The remaining cells are numbers. Dates are stored as plain numbers too,
                        // so the cell's style alone tells them apart.
                        text = styles.is_date(style) ? serial_to_text(value.trimmed(), date1904) : value.trimmed();
                    }
                    // Empty cells are often absent from the file. Padding keeps columns aligned: a
                    // row with just "x" in column C becomes two tabs and "x".
                    if (row.size() < size_t(col)) row.resize(size_t(col));
                    row[size_t(col) - 1] = text;
                    if (!text.trimmed().isEmpty()) rowHasValue = true;
                } else if (n == u"row") {
                    if (!rowHasValue) continue;
                    QString line;
                    for (size_t i = 0; i < row.size(); ++i) {
                        if (i) line += '\t';
                        line += row[i];
                    }
                    while (line.endsWith('\t')) line.chop(1);
                    lines << line;
                    chars += line.size() + 1;
                }
            }
        }
    }
    return lines.join('\n');
}

// Rounds to whole KB with a minimum of 1, so an empty file shows "1KB"; from 1048576 bytes on it
// shows MB with one decimal, 5242880 being "5.0MB".
QString size_label(qint64 n)
{
    if (n < 1048576) {
        const qint64 kb = std::max<qint64>(1, qint64(std::nearbyint(double(n) / 1024.0)));
        return QString::number(kb) + QStringLiteral("KB");
    }
    return QString::number(double(n) / 1048576.0, 'f', 1) + QStringLiteral("MB");
}

namespace {

// The extension includes its dot. An empty result means that the format can't be sent unchanged.
QString media_type_of(const QString &ext)
{
    for (const auto &[e, type] : attach::IMAGE_TYPES)
        if (e == ext) return type;
    return {};
}

// Returns no bytes if saving fails, which prepare_image treats like a result that is too large and
// moves on to the next format.
QByteArray encode(const QImage &img, const char *format, int quality = -1)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    if (!img.save(&buf, format, quality)) return {};
    return out;
}

// (media type, bytes) to send for an image file.
std::pair<QString, QByteArray> prepare_image(const QByteArray &bytes, const QString &ext)
{
    const QString passType = media_type_of(ext);
    QSize size;
    {
        // QBuffer wants a non-const array. The copy shares its data with the original, so this
        // costs little.
        QByteArray copy = bytes;
        QBuffer buf(&copy);
        buf.open(QIODevice::ReadOnly);
        QImageReader r(&buf);
        // Asks for the dimensions without decoding the picture; the result is invalid if they
        // can't be determined.
        size = r.size();
    }
    const bool sizeOk = size.isValid() && size.width() > 0 && size.height() > 0;
    const bool fits = sizeOk && std::max(size.width(), size.height()) <= attach::IMAGE_MAX_EDGE;
    // A GIF's edge is not tested, but one whose header cannot be read is no image.
    const bool gifOk = ext == u".gif" && sizeOk;
    // Sends the original bytes untouched where possible, which avoids quality loss and keeps an
    // animated GIF moving.
    if (!passType.isEmpty() && bytes.size() <= attach::IMAGE_MAX_BYTES && (fits || gifOk))
        return {passType, bytes};

    QImage img;
    {
        QByteArray copy = bytes;
        QBuffer buf(&copy);
        buf.open(QIODevice::ReadOnly);
        QImageReader r(&buf);
        // The rotation stored in a photo's metadata must be applied to the pixels here, since the
        // re-encoded image is sent in its place.
        r.setAutoTransform(true);
        img = r.read();
    }
    if (img.isNull()) throw AttachError(QStringLiteral("이미지를 열 수 없습니다"));
    // Only shrinks: the longer side becomes IMAGE_MAX_EDGE and the other follows in proportion.
    if (std::max(img.width(), img.height()) > attach::IMAGE_MAX_EDGE)
        img = img.scaled(attach::IMAGE_MAX_EDGE, attach::IMAGE_MAX_EDGE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // PNG comes first because it loses nothing; JPEG at falling quality is tried when the PNG is
    // too large.
    const QByteArray png = encode(img, "PNG");
    if (!png.isEmpty() && png.size() <= attach::IMAGE_MAX_BYTES) return {QStringLiteral("image/png"), png};
    // JPEG has no transparency, so the alpha channel is dropped first.
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    for (int q : {85, 70, 55}) {
        const QByteArray jpg = encode(rgb, "JPEG", q);
        if (!jpg.isEmpty() && jpg.size() <= attach::IMAGE_MAX_BYTES) return {QStringLiteral("image/jpeg"), jpg};
    }
    throw AttachError(QStringLiteral("이미지가 너무 큽니다"));
}

QString plain_text_of(const QByteArray &bytes)
{
    // A zero byte near the start marks a binary file. The exception has no message because
    // load_attachment supplies its own.
    if (bytes.left(8192).contains('\0')) throw BinaryFileError(QString());
    QString text = decode_bytes(bytes).text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

} // namespace

// Reads a file and returns name, path and size plus a `kind` of "image", "pdf" or "text". Images
// and PDFs carry base64 in `data`, and images also `media_type`; text carries `text`. Extensions
// not listed here are tried as plain text.
QVariantMap load_attachment(const QString &path)
{
    const QFileInfo fi(path);
    if (fi.isDir()) throw AttachError(QStringLiteral("폴더는 첨부할 수 없습니다"));
    const QString ext = paths::extension_of(fi.fileName());
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw AttachError(QStringLiteral("파일을 읽을 수 없습니다 (%1)").arg(f.errorString()));
    // A PDF over the limit is refused before it is read into memory.
    if (ext == u".pdf" && f.size() > attach::PDF_MAX_BYTES)
        throw AttachError(QStringLiteral("PDF가 너무 큽니다 (30MB 이하)"));
    QByteArray bytes;
    try {
        bytes = f.readAll();
    } catch (const std::bad_alloc &) {
        throw AttachError(QStringLiteral("파일을 읽을 수 없습니다 (메모리가 부족합니다)"));
    }
    // readAll returns whatever it got before a failure, so the error state must be checked or a
    // partial file would pass as complete.
    if (f.error() != QFileDevice::NoError)
        throw AttachError(QStringLiteral("파일을 읽을 수 없습니다 (%1)").arg(f.errorString()));
    f.close();

    QVariantMap a;
    a.insert(QStringLiteral("name"), fi.fileName());
    a.insert(QStringLiteral("path"), fi.absoluteFilePath());
    a.insert(QStringLiteral("size"), size_label(bytes.size()));

    if (!media_type_of(ext).isEmpty() || attach::CONVERT_IMAGES.contains(ext)) {
        const auto [type, data] = prepare_image(bytes, ext);
        a.insert(QStringLiteral("kind"), QStringLiteral("image"));
        a.insert(QStringLiteral("media_type"), type);
        a.insert(QStringLiteral("data"), QString::fromLatin1(data.toBase64()));
        return a;
    }
    if (ext == u".pdf") {
        // Tests the bytes actually read, as the earlier check used the size reported before
        // reading.
        if (bytes.size() > attach::PDF_MAX_BYTES) throw AttachError(QStringLiteral("PDF가 너무 큽니다 (30MB 이하)"));
        a.insert(QStringLiteral("kind"), QStringLiteral("pdf"));
        a.insert(QStringLiteral("data"), QString::fromLatin1(bytes.toBase64()));
        return a;
    }

    QString text;
    // The order of the handlers matters: bad_alloc derives from std::exception and must come
    // before it. ExtractError arrives in the AppError handler, which shows its type name, such as
    // "BadZipFile".
    try {
        if (ext == u".docx") text = docx_text(bytes);
        else if (ext == u".xlsx" || ext == u".xlsm") text = xlsx_text(bytes);
        else text = plain_text_of(bytes);
    } catch (const AttachError &) {
        throw;
    } catch (const BinaryFileError &) {
        throw AttachError(QStringLiteral("읽을 수 없는 형식입니다"));
    } catch (const AppError &e) {
        throw AttachError(QStringLiteral("내용을 읽지 못했습니다 (%1)").arg(QString::fromLatin1(e.typeName())));
    } catch (const std::bad_alloc &) {
        throw AttachError(QStringLiteral("내용을 읽지 못했습니다 (MemoryError)"));
    } catch (const std::exception &) {
        throw AttachError(QStringLiteral("내용을 읽지 못했습니다 (Error)"));
    }
    if (text.trimmed().isEmpty()) throw AttachError(QStringLiteral("내용이 비어 있습니다"));
    a.insert(QStringLiteral("kind"), QStringLiteral("text"));
    // The extractors stop after passing the limit, not exactly at it, so the final cut is made
    // here.
    a.insert(QStringLiteral("text"), text.left(attach::TEXT_LIMIT));
    return a;
}

namespace {

// A file name inside the tag's quotes: escaped, so that no name can close the
// attribute or the tag, or start a line of its own.
QString tag_attribute(const QString &name)
{
    // Escaping comes first. If the line breaks were replaced before it, the "&" of "&#10;" would
    // itself be escaped.
    QString s = name.toHtmlEscaped();
    s.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
    s.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    return s;
}

} // namespace

// Returns a plain string when there are just text attachments or none, and an array of blocks
// otherwise. Images and PDFs become blocks in list order; text attachments are gathered and put in
// front of the prompt, which comes last. An unknown kind adds nothing.
ojson content_blocks(const QList<QVariantMap> &attachments, const QString &prompt)
{
    ojson blocks = ojson::array();
    QStringList sections;
    for (const QVariantMap &a : attachments) {
        const QString kind = a.value(QStringLiteral("kind")).toString();
        const std::string name = a.value(QStringLiteral("name")).toString().toStdString();
        const std::string data = a.value(QStringLiteral("data")).toString().toStdString();
        if (kind == u"image") {
            // The image block has no field for a name, so a text block before it gives one. A PDF
            // carries its name as title.
            blocks.push_back({{"type", "text"}, {"text", "[첨부 이미지: " + name + "]"}});
            blocks.push_back({{"type", "image"},
                              {"source", {{"type", "base64"},
                                          {"media_type", a.value(QStringLiteral("media_type")).toString().toStdString()},
                                          {"data", data}}}});
        } else if (kind == u"pdf") {
            blocks.push_back({{"type", "document"},
                              {"title", name},
                              {"source", {{"type", "base64"}, {"media_type", "application/pdf"}, {"data", data}}}});
        } else if (kind == u"text") {
            sections << QStringLiteral("<attachment name=\"") + tag_attribute(a.value(QStringLiteral("name")).toString())
                            + QStringLiteral("\">\n") + a.value(QStringLiteral("text")).toString()
                            + QStringLiteral("\n</attachment>");
        }
    }
    // Without text attachments the prompt is used unchanged, with no blank lines in front.
    const QString full = sections.isEmpty() ? prompt : sections.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n") + prompt;
    if (blocks.empty()) return full.toStdString();
    blocks.push_back({{"type", "text"}, {"text", full.toStdString()}});
    return blocks;
}
