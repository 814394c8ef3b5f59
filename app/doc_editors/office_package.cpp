/*
 * Reads zipped XML office documents from memory. ZipParts opens the archive and caps the bytes
 * unpacked; XmlFeed pulls one part through the XML reader in chunks and caps its depth; the
 * readers below loop over a feed to collect relationships, cell formats and shared strings. A feed
 * keeps a pointer to its ZipParts, which must outlive it. Failures found here are thrown as
 * ExtractError with a short code.
 */
#include "app/doc_editors/office_package.h"
#include <QDir>
#include <zip.h>

namespace office {

ZipParts::ZipParts(const QByteArray &bytes, const Caps &caps) : m_bytes(bytes), m_caps(caps)
{
    zip_error_t err;
    zip_error_init(&err);
    // The 0 tells libzip not to free the buffer. It reads straight from m_bytes, which must stay
    // unchanged while the archive is open.
    zip_source_t *src = zip_source_buffer_create(m_bytes.constData(), zip_uint64_t(m_bytes.size()), 0, &err);
    if (src) {
        m_zip = zip_open_from_source(src, ZIP_RDONLY, &err);
        // The archive takes over the source only when opening succeeds; after a failure it is
        // still ours to free.
        if (!m_zip) zip_source_free(src);
    }
    zip_error_fini(&err);
    if (!m_zip) throw ExtractError("BadZipFile");
}

ZipParts::~ZipParts()
{
    // Closes the archive without writing anything back.
    if (m_zip) zip_discard(m_zip);
}

bool ZipParts::has(const QString &name) const
{
    return zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0;
}

QStringList ZipParts::names() const
{
    QStringList out;
    const zip_int64_t n = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char *name = zip_get_name(m_zip, zip_uint64_t(i), 0)) out << QString::fromUtf8(name);
    return out;
}

zip_file_t *ZipParts::open(const QString &name)
{
    const zip_int64_t idx = zip_name_locate(m_zip, name.toUtf8().constData(), 0);
    if (idx < 0) throw ExtractError("MissingPart");
    zip_file_t *f = zip_fopen_index(m_zip, zip_uint64_t(idx), 0);
    if (!f) throw ExtractError("BadZipFile");
    return f;
}

// Counts the bytes really unpacked, not the sizes the archive declares. The caller holds
// entryTotal for one entry, while m_total runs over all reads of this object, so reading a part
// twice counts twice. A return of 0 means the end of the entry.
qint64 ZipParts::read_chunk(zip_file_t *f, char *buf, qint64 size, qint64 &entryTotal)
{
    const zip_int64_t n = zip_fread(f, buf, zip_uint64_t(size));
    if (n < 0) throw ExtractError("BadZipFile");
    entryTotal += n;
    m_total += n;
    if (entryTotal > m_caps.entry || m_total > m_caps.total) throw ExtractError("ZipTooLarge");
    return n;
}

QByteArray ZipParts::read_all(const QString &name)
{
    zip_file_t *f = open(name);
    QByteArray out;
    qint64 read = 0;
    try {
        char buf[65536];
        for (;;) {
            const qint64 n = read_chunk(f, buf, sizeof buf, read);
            if (n == 0) break;
            out.append(buf, qsizetype(n));
        }
    } catch (...) {
        // The handle has no owner object here, so it is closed before the error travels on.
        zip_fclose(f);
        throw;
    }
    zip_fclose(f);
    return out;
}

void check_depth(int depth, int maxDepth)
{
    if (depth > maxDepth) throw ExtractError("XMLTooDeep");
}

XmlFeed::XmlFeed(ZipParts &zip, const QString &name)
    : m_zip(&zip), m_file(zip.open(name)), m_maxDepth(zip.caps().depth), m_refuseDtd(zip.caps().refuse_dtd)
{
}

// The whole text is already in the reader, so m_eof starts true and next() never asks for a chunk.
XmlFeed::XmlFeed(const QString &text, const Caps &caps)
    : x(text), m_maxDepth(caps.depth), m_refuseDtd(caps.refuse_dtd), m_eof(true)
{
}

XmlFeed::~XmlFeed()
{
    if (m_file) zip_fclose(m_file);
}

bool XmlFeed::next()
{
    for (;;) {
        const auto tok = x.readNext();
        // This error only means that the reader has run out of data; after addData it carries on
        // where it stopped. Once the input has ended it is final: fine if the root element was
        // closed, otherwise the document is cut short.
        if (x.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
            if (m_eof) {
                if (m_rootClosed) return false;
                throw ExtractError("XMLSyntaxError");
            }
            feed();
            continue;
        }
        if (x.hasError()) throw ExtractError("XMLSyntaxError");
        if (tok == QXmlStreamReader::DTD && m_refuseDtd) throw ExtractError("XMLSyntaxError");
        if (tok == QXmlStreamReader::StartElement) {
            // The root has depth 1. On an end tag the depth has already dropped to the parent's
            // when next() returns.
            check_depth(++m_depth, m_maxDepth);
        } else if (tok == QXmlStreamReader::EndElement) {
            if (--m_depth == 0) m_rootClosed = true;
        } else if (tok == QXmlStreamReader::EndDocument) {
            return false;
        }
        return true;
    }
}

void XmlFeed::feed()
{
    char buf[65536];
    const qint64 n = m_zip->read_chunk(m_file, buf, sizeof buf, m_read);
    // An empty chunk only sets the flag; next() then reads once more and decides how the document
    // ended.
    if (n == 0) m_eof = true;
    else x.addData(QByteArray(buf, qsizetype(n)));
}

// Matching the ending accepts both the transitional and the strict form of the namespace.
bool is_rels_ns(QStringView ns) { return ns.endsWith(u"relationships"); }

QString resolve_target(const QString &baseDir, const QString &target)
{
    // A leading slash means the package root, and entry names carry no such slash. Otherwise the
    // target is relative: "../media/a.png" from "xl/worksheets" gives "xl/media/a.png".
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
    const QString dir = folder_of(part);
    const QString file = part.mid(part.lastIndexOf('/') + 1);
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; an empty part gives "_rels/.rels", the
    // package's own relationships.
    return (dir.isEmpty() ? QString() : dir + '/') + "_rels/" + file + ".rels";
}

QHash<QString, Rel> read_rels(ZipParts &zip, const QString &part)
{
    QHash<QString, Rel> rels;
    const QString name = rels_name_of(part);
    if (!zip.has(name)) return rels;
    XmlFeed feed(zip, name);
    QXmlStreamReader &x = feed.x;
    while (feed.next()) {
        if (x.tokenType() != QXmlStreamReader::StartElement || x.name() != u"Relationship") continue;
        const auto a = x.attributes();
        // External targets are not entries of the archive, so their ids are left out of the
        // result.
        if (a.value(QLatin1String("TargetMode")) == u"External") continue;
        rels.insert(a.value(QLatin1String("Id")).toString(),
                    {a.value(QLatin1String("Type")).toString(),
                     resolve_target(folder_of(part), a.value(QLatin1String("Target")).toString())});
    }
    return rels;
}

QString main_part(ZipParts &zip, const QString &fallback)
{
    for (const Rel &r : read_rels(zip, QString()))
        if (r.type.endsWith(u"/officeDocument")) return r.target;
    return fallback;
}

// ------------------------------------------------------------ spreadsheets

bool builtin_date_format(int id)
{
    // These ids are predefined by the spreadsheet format and may be used without a format code in
    // the file.
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

namespace {

// The format code without its quoted texts, colours and escapes, lower-cased;
// elapsed-time brackets ([h], [mm]) leave their letter. `elapsed` tells whether
// there was one.
QString plain_code(const QString &code, bool *elapsed)
{
    QString plain;
    bool quoted = false, bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) { if (c == '"') quoted = false; continue; }
        if (bracket) { if (c == ']') bracket = false; continue; }
        if (c == '"') { quoted = true; continue; }
        if (c == '[') {
            const qsizetype end = code.indexOf(']', i);
            const QString inner = end > i ? code.mid(i + 1, end - i - 1).toLower() : QString();
            // Only a run of one letter h, m or s counts as elapsed time: "[h]:mm" becomes "h:mm",
            // while "[Red]0" becomes "0". The bracket flag then skips the text up to the closing
            // bracket.
            if (!inner.isEmpty() && inner.count(inner[0]) == inner.size() && QStringLiteral("hms").contains(inner[0])) {
                plain += inner[0];
                if (elapsed) *elapsed = true;
            }
            bracket = true;
            continue;
        }
        // Each of these applies to the character after it, which is skipped too, so an escaped "d"
        // is not taken for a day.
        if (c == '\\' || c == '_' || c == '*') { ++i; continue; }
        plain += c.toLower();
    }
    return plain;
}

// An absent attribute reads as empty and means on: a bare b element makes the font bold.
bool truthy(QStringView v) { return v.isEmpty() || (v != u"0" && v != u"false"); }

} // namespace

bool code_is_date(const QString &code)
{
    // Works on the stripped code, since the "d" of a colour such as "[Red]" would otherwise make a
    // number format a date.
    const QString plain = plain_code(code, nullptr);
    if (plain.contains(QLatin1String("general"))) return false;
    for (QChar c : plain)
        if (c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 's') return true;
    return false;
}

// Returns one entry per xf of cellXfs, in file order, because cells refer to their format by
// position. Fonts, fills and number formats are resolved as each xf is met, so they must come
// earlier in the part, as the format's element order has it.
std::vector<CellFormat> read_cell_formats(ZipParts &zip, const QString &part)
{
    std::vector<CellFormat> out;
    if (part.isEmpty() || !zip.has(part)) return out;
    XmlFeed feed(zip, part);
    QXmlStreamReader &x = feed.x;
    struct Custom { bool date, elapsed; };
    QHash<int, Custom> custom;
    std::vector<bool> fontBold;
    std::vector<QString> fillArgb;
    QString section;  // the list being read: fonts, fills, cellXfs
    int itemDepth = 0;
    bool inPattern = false;
    while (feed.next()) {
        const auto tok = x.tokenType();
        if (tok == QXmlStreamReader::StartElement) {
            const QStringView n = x.name();
            const auto a = x.attributes();
            // Only direct children of the root open a section. Other lists also hold font, fill or
            // xf elements, and counting those would shift the positions.
            if (feed.depth() == 2 && (n == u"fonts" || n == u"fills" || n == u"cellXfs")) {
                section = n.toString();
                itemDepth = 3;
            } else if (n == u"numFmt") {
                bool elapsed = false;
                const QString code = a.value(QLatin1String("formatCode")).toString();
                plain_code(code, &elapsed);
                custom.insert(a.value(QLatin1String("numFmtId")).toInt(), {code_is_date(code), elapsed});
            } else if (section == u"fonts" && feed.depth() == itemDepth && n == u"font") {
                fontBold.push_back(false);
            } else if (section == u"fonts" && feed.depth() == itemDepth + 1 && n == u"b" && !fontBold.empty()) {
                fontBold.back() = truthy(a.value(QLatin1String("val")));
            } else if (section == u"fills" && feed.depth() == itemDepth && n == u"fill") {
                fillArgb.emplace_back();
                inPattern = false;
            } else if (section == u"fills" && n == u"patternFill" && !fillArgb.empty()) {
                // The foreground colour is the cell's visible fill only for a solid pattern.
                inPattern = a.value(QLatin1String("patternType")) == u"solid";
            } else if (section == u"fills" && inPattern && n == u"fgColor" && !fillArgb.empty()) {
                // A colour given by theme or index has no rgb attribute and leaves the text empty.
                fillArgb.back() = a.value(QLatin1String("rgb")).toString();
            } else if (section == u"cellXfs" && feed.depth() == itemDepth && n == u"xf") {
                CellFormat f;
                const int id = a.value(QLatin1String("numFmtId")).toInt();
                // A format defined in the file wins over the built-in meaning of the same id.
                if (custom.contains(id)) {
                    f.date = custom.value(id).date;
                    f.elapsed = custom.value(id).elapsed;
                } else {
                    f.date = builtin_date_format(id);
                    f.elapsed = id == 46;
                }
                const int font = a.value(QLatin1String("fontId")).toInt();
                // An index outside the list leaves the default of the format.
                if (font >= 0 && size_t(font) < fontBold.size()) f.bold = fontBold[size_t(font)];
                const int fill = a.value(QLatin1String("fillId")).toInt();
                if (fill >= 0 && size_t(fill) < fillArgb.size()) f.solidArgb = fillArgb[size_t(fill)];
                out.push_back(f);
            }
        } else if (tok == QXmlStreamReader::EndElement) {
            // The closing tag of a section brings the depth from 2 to 1; deeper end tags keep the
            // section open.
            if (feed.depth() == 1) section.clear();
            if (x.name() == u"patternFill") inPattern = false;
        }
    }
    return out;
}

// Cells refer to these strings by position, so an empty item is still appended. Text runs are
// joined: "ab" and "cd" in one item give "abcd". Text inside rPh is a reading aid, not content,
// and is left out.
QStringList read_shared_strings(ZipParts &zip, const QString &part)
{
    QStringList out;
    if (part.isEmpty() || !zip.has(part)) return out;
    XmlFeed feed(zip, part);
    QXmlStreamReader &x = feed.x;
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
            // Appended, as one text may arrive in several pieces.
            if (inT) cur += x.text();
        } else if (tok == QXmlStreamReader::EndElement) {
            if (x.name() == u"t") inT = false;
            else if (x.name() == u"rPh") --phonetic;
            else if (x.name() == u"si") { out << cur; inSi = false; }
        }
    }
    return out;
}

// The 1-based column of a cell reference: "AB12" gives 1 * 26 + 2 = 28. Without leading letters it
// is 0.
int column_of(QStringView ref)
{
    int col = 0;
    for (QChar c : ref) {
        if (c >= 'A' && c <= 'Z') col = col * 26 + (c.unicode() - 'A' + 1);
        else if (c >= 'a' && c <= 'z') col = col * 26 + (c.unicode() - 'a' + 1);
        else break;
        // 16384 is column XFD, the last one of a sheet. Checking after each letter also keeps a
        // long run of letters from overflowing the int.
        if (col > 16384) return -1;
    }
    return col;
}

} // namespace office
