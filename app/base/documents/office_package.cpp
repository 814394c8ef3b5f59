/*
 * Reads zip-packaged office documents part by part, parses their XML, and writes a package anew
 * with some parts changed. ZipParts owns the open archive and counts every byte read through it
 * against shared caps; XmlFeed pulls chunks from it into a stream reader, and the relationship,
 * style and shared-string readers loop over XmlFeed::next(). Since a feed reads through its
 * ZipParts, the archive must outlive it. Faults in a package travel as ExtractError with a short
 * type name, which read_error_text turns into a sentence for the user. rezip works apart from all
 * this, on plain bytes.
 */
#include "base/documents/office_package.h"
#include "base/core/size_text.h"
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <limits>
#include <zip.h>

namespace office {

ZipParts::ZipParts(const QByteArray &bytes, const Caps &caps) : m_bytes(bytes), m_caps(caps)
{
    // The buffer source is created without ownership (the 0 argument), so libzip reads straight
    // from m_bytes for as long as the archive is open; that data must not change meanwhile.
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *src = zip_source_buffer_create(m_bytes.constData(), zip_uint64_t(m_bytes.size()), 0, &err);
    if (src) {
        m_zip = zip_open_from_source(src, ZIP_RDONLY, &err);
        // zip_open_from_source takes over the source only when it succeeds; after a failure it is
        // still ours to free.
        if (!m_zip) zip_source_free(src);
    }
    zip_error_fini(&err);
    if (!m_zip) throw ExtractError("BadZipFile");
}

ZipParts::~ZipParts()
{
    // Discard closes without writing anything and also releases the source the archive took over.
    if (m_zip) zip_discard(m_zip);
}

// The match is exact, including case, because no lookup flags are given.
bool ZipParts::has(const QString &name) const { return zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0; }

QStringList ZipParts::names() const
{
    QStringList out;
    const zip_int64_t n = zip_get_num_entries(m_zip, 0);
    // An entry whose name libzip cannot give is left out, so positions in this list need not equal
    // entry indexes.
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char *name = zip_get_name(m_zip, zip_uint64_t(i), 0)) out << QString::fromUtf8(name);
    return out;
}

// Gives -1 when the part is missing or the archive states no size for it. The figure is only the
// archive's claim, so it can refuse a part early but never replaces the count in read_chunk.
qint64 ZipParts::stated_size(const QString &name) const
{
    const zip_int64_t idx = zip_name_locate(m_zip, name.toUtf8().constData(), 0);
    zip_stat_t st;
    zip_stat_init(&st);
    if (idx < 0 || zip_stat_index(m_zip, zip_uint64_t(idx), 0, &st) < 0 || !(st.valid & ZIP_STAT_SIZE)) return -1;
    // A size beyond the signed range is clamped, since a plain cast would turn it negative and let
    // it pass the cap checks in open.
    return st.size > zip_uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                      : qint64(st.size);
}

// Returns a handle the caller must close with zip_fclose. With `whole` unset the stated size is
// not checked, and only the running count in read_chunk limits the part.
zip_file_t *ZipParts::open(const QString &name, bool whole)
{
    const zip_int64_t idx = zip_name_locate(m_zip, name.toUtf8().constData(), 0);
    if (idx < 0) throw ExtractError("MissingPart");
    if (whole) {
        // A part that says it is too big is refused before it is inflated; one
        // that lies about its size meets the count in read_chunk.
        const qint64 stated = stated_size(name);
        // m_total is what all parts have yielded so far. With a total cap of 100 and 70 already
        // read, a part stating 40 is refused (110 > 100); an unknown size of -1 passes here.
        if (stated > m_caps.entry || (stated > 0 && m_total + stated > m_caps.total)) throw ExtractError("ZipTooLarge");
    }
    zip_file_t *f = zip_fopen_index(m_zip, zip_uint64_t(idx), 0);
    if (!f) throw ExtractError("BadZipFile");
    return f;
}

// Reads up to `size` bytes and returns 0 at the end of the part. `entryTotal` belongs to one
// opened part, while m_total runs over the whole life of the ZipParts, so reading a part twice
// counts it twice. The caps are tested after the read, so at most one buffer is inflated past
// them.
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
    zip_file_t *f = open(name, true);
    QByteArray out;
    qint64 read = 0;
    // read_chunk and append may throw, and the libzip handle has no destructor, so it is closed
    // here before the exception goes on.
    try {
        char buf[65536];
        for (;;) {
            const qint64 n = read_chunk(f, buf, sizeof buf, read);
            if (n == 0) break;
            out.append(buf, qsizetype(n));
        }
    } catch (...) {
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

// Stream mode skips the check of the stated size, for parts consumed as they come. Splice mode
// also keeps the decoded text in m_window; the other modes hand the reader raw bytes and let it
// find the encoding.
XmlFeed::XmlFeed(ZipParts &zip, const QString &name, Mode mode)
    : m_zip(&zip), m_file(zip.open(name, mode != Stream)), m_maxDepth(zip.caps().depth),
      m_refuseDtd(zip.caps().refuse_dtd), m_splice(mode == Splice)
{}

// The whole text is given to the reader at once, so m_eof is set from the start and next() never
// asks feed() for more.
XmlFeed::XmlFeed(const QString &text, const Caps &caps)
    : x(text), m_maxDepth(caps.depth), m_refuseDtd(caps.refuse_dtd), m_eof(true)
{}

XmlFeed::~XmlFeed()
{
    if (m_file) zip_fclose(m_file);
}

// Moves to the next token, feeding chunks as the reader runs dry. Returns false at the end of the
// document and throws on broken XML, a refused DTD or nesting that is too deep.
bool XmlFeed::next()
{
    for (;;) {
        const auto tok = x.readNext();
        // Running out of input is no fault while the part has more: the reader resumes at the same
        // place once data is added. This test must come before hasError(), which is true here as
        // well.
        if (x.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
            if (m_eof) {
                // After the root has closed, the reader may still wait for trailing comments; with
                // no input left that is a normal end. An empty or cut-off document has not closed
                // its root and throws.
                if (m_rootClosed) return false;
                throw ExtractError("XMLSyntaxError");
            }
            feed();
            continue;
        }
        if (x.hasError()) throw ExtractError("XMLSyntaxError");
        if (tok == QXmlStreamReader::DTD && m_refuseDtd) throw ExtractError("XMLSyntaxError");
        if (tok == QXmlStreamReader::StartElement) {
            // Depth goes up before a start tag is reported and down before its end tag is. The
            // root therefore starts at depth 1, and at an end tag the depth is already the
            // parent's; the readers below count on this.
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
    if (!m_splice) {
        // An empty read only sets the flag. next() then meets the premature end once more and
        // decides whether the document was complete.
        if (n == 0) m_eof = true;
        else x.addData(QByteArray(buf, qsizetype(n)));
        return;
    }
    // Splicing needs the text the reader's offsets count in: decode it here and
    // hand the reader the same characters.
    QByteArrayView bytes(buf, qsizetype(n));
    // m_form is negative until the first chunk has been looked at; a byte order mark can stand
    // only there. It is cut off, so it is not counted in the text offsets, and m_form remembers
    // it.
    if (m_form < 0) {
        m_form = XmlText::Utf8;
        QStringConverter::Encoding enc = QStringConverter::Utf8;
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            m_form = XmlText::Utf8Bom;
            bytes = bytes.sliced(3);
        } else if (bytes.startsWith("\xFF\xFE")) {
            m_form = XmlText::Utf16Le;
            enc = QStringConverter::Utf16LE;
            bytes = bytes.sliced(2);
        } else if (bytes.startsWith("\xFE\xFF")) {
            m_form = XmlText::Utf16Be;
            enc = QStringConverter::Utf16BE;
            bytes = bytes.sliced(2);
        }
        // The decoder is a member because it carries state between chunks: a three-byte Hangul
        // syllable split at the 65536-byte boundary is joined on the next call.
        m_decoder = QStringDecoder(enc);
    }
    const QString text = m_decoder.decode(bytes);
    // Bytes that do not decode would not come out again as they were.
    if (m_decoder.hasError()) throw ExtractError("XMLSyntaxError");
    if (n == 0) {
        m_eof = true;
        return;
    }
    // Window and reader get the same characters, so document offset p is found at m_window[p -
    // m_base].
    m_window += text;
    x.addData(text);
}

// Lets go of window text before `offset`, which the caller must not need again. Removing from the
// front shifts the rest, so nothing happens until 1048576 characters can go at once; an offset
// beyond the window is ignored too.
void XmlFeed::release_before(qint64 offset)
{
    const qint64 drop = offset - m_base;
    if (drop < (1 << 20) || drop > m_window.size()) return;
    m_window.remove(0, qsizetype(drop));
    m_base = offset;
}

// Only the ending is compared, which accepts the transitional and the strict OOXML namespace
// alike.
bool is_rels_ns(QStringView ns) { return ns.endsWith(u"relationships"); }

// A leading slash counts from the package root, anything else from the folder of the part that
// holds the link: "../drawings/d.xml" seen from "xl/worksheets" gives "xl/drawings/d.xml". Entry
// names have no leading slash, so it is removed.
QString resolve_target(const QString &baseDir, const QString &target)
{
    if (target.startsWith('/')) return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(baseDir.isEmpty() ? target : baseDir + '/' + target);
}

QString folder_of(const QString &part)
{
    const int slash = part.lastIndexOf('/');
    return slash < 0 ? QString() : part.left(slash);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty part stands for the package
// itself and gives "_rels/.rels", which main_part relies on.
QString rels_name_of(const QString &part)
{
    const QString dir = folder_of(part);
    const QString file = part.mid(part.lastIndexOf('/') + 1);
    return (dir.isEmpty() ? QString() : dir + '/') + "_rels/" + file + ".rels";
}

// Maps relationship ids to type and resolved part name. A part without a relationships file has
// none, which is no error; if an id occurs twice, the later one stays.
QHash<QString, Rel> read_rels(ZipParts &zip, const QString &part)
{
    QHash<QString, Rel> rels;
    const QString name = rels_name_of(part);
    if (!zip.has(name)) return rels;
    XmlFeed feed(zip, name, XmlFeed::Whole);
    QXmlStreamReader &x = feed.x;
    while (feed.next()) {
        if (x.tokenType() != QXmlStreamReader::StartElement || x.name() != u"Relationship") continue;
        const auto a = x.attributes();
        // An external target is not a part of the package, so resolving it to a part name would
        // make no sense.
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

// The names compared here must stay equal to those thrown as ExtractError above; BadZipFile and
// any unknown name get the kind's general reason.
QString read_error_text(const char *type, const PackageKind &kind)
{
    const QString t = QString::fromLatin1(type);
    QString why;
    if (t == u"ZipTooLarge") why = QStringLiteral("압축을 푼 내용이 너무 큽니다");
    else if (t == u"XMLTooDeep") why = QStringLiteral("XML이 너무 깊게 중첩되어 있습니다");
    else if (t == u"XMLSyntaxError") why = QStringLiteral("XML 내용이 손상되었습니다");
    else if (t == u"MissingPart") why = kind.missing;
    else why = kind.other;
    // The reader's own name for the fault stays out of the sentence: it says nothing to a user.
    return QStringLiteral("%1 파일을 열 수 없습니다: %2").arg(kind.name, why);
}

QByteArray read_package_file(const QString &path, qint64 cap, const PackageKind &kind)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("파일을 읽을 수 없습니다: %1 (%2)").arg(path, f.errorString()));
    // The size is tested before reading so that an oversized file is never loaded; a file of
    // exactly `cap` bytes still opens.
    if (f.size() > cap)
        throw FileError(
            QStringLiteral("%1 파일이 너무 커서 열 수 없습니다 (%2 초과).").arg(kind.name, limit_text(cap)));
    const QByteArray bytes = f.readAll();
    // readAll returns what it got even when reading broke off, so only the error state tells a
    // partial result from a full one.
    if (f.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("파일을 읽을 수 없습니다: %1 (%2)").arg(path, f.errorString()));
    return bytes;
}

// Takes off the byte order mark and notes its kind in `form`, so that encode() can write edited
// text back in the encoding it came in. Without a mark the bytes are read as UTF-8.
XmlText XmlText::decode(const QByteArray &b)
{
    XmlText t;
    if (b.startsWith("\xEF\xBB\xBF")) {
        t.form = Utf8Bom;
        t.text = QString::fromUtf8(b.mid(3));
    } else if (b.startsWith("\xFF\xFE")) {
        t.form = Utf16Le;
        t.text = QStringDecoder(QStringConverter::Utf16LE)(b.mid(2));
    } else if (b.startsWith("\xFE\xFF")) {
        t.form = Utf16Be;
        t.text = QStringDecoder(QStringConverter::Utf16BE)(b.mid(2));
    } else {
        t.text = QString::fromUtf8(b);
    }
    return t;
}

QByteArray XmlText::encode() const
{
    switch (form) {
    case Utf8Bom: return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    // The encoder writes no byte order mark by default, so it is put in front by hand.
    case Utf16Le: return QByteArray("\xFF\xFE") + QByteArray(QStringEncoder(QStringConverter::Utf16LE)(text));
    case Utf16Be: return QByteArray("\xFE\xFF") + QByteArray(QStringEncoder(QStringConverter::Utf16BE)(text));
    case Utf8: break;
    }
    return text.toUtf8();
}

// Builds a new archive in memory, keeping the original entry order: a replaced part stays in its
// place, and new names go to the end. A name in both `replace` and `remove` loses its old place
// and is appended with the new bytes.
QByteArray rezip(const QByteArray &orig, const QHash<QString, QByteArray> &replace, const QSet<QString> &remove,
                 const QString &fail_text)
{
    if (replace.isEmpty() && remove.isEmpty()) return orig;
    const auto fail = [&fail_text](const char *what) {
        return FileError(QStringLiteral("%1 (%2)").arg(fail_text, QString::fromLatin1(what)));
    };
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *inSrc = zip_source_buffer_create(orig.constData(), zip_uint64_t(orig.size()), 0, &err);
    zip_t *in = inSrc ? zip_open_from_source(inSrc, ZIP_RDONLY, &err) : nullptr;
    if (!in) {
        if (inSrc) zip_source_free(inSrc);
        zip_error_fini(&err);
        throw fail("open");
    }
    zip_source_t *outSrc = zip_source_buffer_create(nullptr, 0, 0, &err);
    // Closing the archive gives up its own reference to the source; this extra one keeps the
    // finished bytes readable afterwards.
    if (outSrc) zip_source_keep(outSrc);
    zip_t *out = outSrc ? zip_open_from_source(outSrc, ZIP_TRUNCATE, &err) : nullptr;
    zip_error_fini(&err);
    if (!out) {
        if (outSrc) zip_source_free(outSrc);
        zip_discard(in);
        throw fail("create");
    }
    bool ok = true;
    QSet<QString> written;
    // zip_file_add owns the source once it succeeds; until then it must be freed here. Failure is
    // only noted in `ok`, and the cleanup happens in one place below.
    auto add = [&](const QString &name, zip_source_t *s, bool fresh) {
        if (!s) {
            ok = false;
            return;
        }
        const zip_int64_t i = zip_file_add(out, name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8);
        if (i < 0) {
            zip_source_free(s);
            ok = false;
            return;
        }
        // zlib's usual level 6, as office programs write: libzip's own default is
        // level 9, three times slower on a big sheet for a few per cent less.
        if (fresh) zip_set_file_compression(out, zip_uint64_t(i), ZIP_CM_DEFLATE, 6);
        written.insert(name);
    };
    const zip_int64_t n = zip_get_num_entries(in, 0);
    for (zip_int64_t i = 0; ok && i < n; ++i) {
        const char *raw = zip_get_name(in, zip_uint64_t(i), 0);
        if (!raw) {
            ok = false;
            break;
        }
        const QString name = QString::fromUtf8(raw);
        // For a name the original holds twice, only the first entry is taken over.
        if (remove.contains(name) || written.contains(name)) continue;
        const auto r = replace.constFind(name);
        if (r != replace.cend()) add(name, zip_source_buffer(out, r->constData(), zip_uint64_t(r->size()), 0), true);
        else add(name, zip_source_zip(out, in, zip_uint64_t(i), ZIP_FL_COMPRESSED, 0, -1), false);
    }
    for (auto it = replace.cbegin(); ok && it != replace.cend(); ++it)
        if (!written.contains(it.key()))
            add(it.key(), zip_source_buffer(out, it->constData(), zip_uint64_t(it->size()), 0), true);
    // libzip reads the added sources only now, in zip_close, so `in`, `orig` and the buffers in
    // `replace` must live until here. A failed close leaves `out` open, hence the discard.
    if (!ok || zip_close(out) < 0) {
        zip_discard(out);
        zip_source_free(outSrc);
        zip_discard(in);
        throw fail("write");
    }
    zip_discard(in);
    QByteArray bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(outSrc, &st) < 0 || zip_source_open(outSrc) < 0) {
        zip_source_free(outSrc);
        throw fail("read");
    }
    bytes.resize(qsizetype(st.size));
    const zip_int64_t got = zip_source_read(outSrc, bytes.data(), st.size);
    zip_source_close(outSrc);
    zip_source_free(outSrc);
    // A short read counts as a failure too, since the rest of the buffer would hold undefined
    // bytes.
    if (got < 0 || zip_uint64_t(got) != st.size) throw fail("read");
    return bytes;
}

// Escapes text for element content; quotes stay as they are, so the result does not suit a quoted
// attribute value. Characters XML 1.0 cannot hold go to `no_form`, whose answer is inserted
// without escaping.
QString escape_xml(const QString &s, QString (*no_form)(char16_t))
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const char16_t u = c.unicode();
        if (c == u'&') out += QStringLiteral("&amp;");
        else if (c == u'<') out += QStringLiteral("&lt;");
        else if (c == u'>') out += QStringLiteral("&gt;");
        else if (c == u'\r') out += QStringLiteral("&#13;");
        else if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            // A proper surrogate pair is copied as a unit; a surrogate without its partner falls
            // to the next branch.
            out += c;
            out += s[++i];
        } else if ((u < 0x20 && u != u'\t' && u != u'\n') || u == 0xFFFE || u == 0xFFFF || c.isSurrogate())
            out += no_form(u);
        else out += c;
    }
    return out;
}

bool is_w_ns(QStringView ns)
{
    // The transitional namespace carries the year, the strict one does not.
    return ns.endsWith(u"wordprocessingml/2006/main") || ns.endsWith(u"wordprocessingml/main");
}

// ------------------------------------------------------------ spreadsheets

bool builtin_date_format(int id)
{
    // Both ends of each range count: 14 and 22 are dates, 23 is not.
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

namespace {

// The format code without its quoted texts, colours and escapes, lower-cased;
// elapsed-time brackets ([h], [mm]) leave their letter. `elapsed` tells whether
// there was one.
QString plain_code(const QString &code, bool *elapsed)
{
    // For example [Red]"d"yyyy\-mm becomes yyyymm, and [h]:mm becomes h:mm with `elapsed` set. The
    // flag is only ever set, so the caller must start it as false.
    QString plain;
    bool quoted = false, bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            if (c == '"') quoted = false;
            continue;
        }
        if (bracket) {
            if (c == ']') bracket = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
            continue;
        }
        if (c == '[') {
            const qsizetype end = code.indexOf(']', i);
            const QString inner = end > i ? code.mid(i + 1, end - i - 1).toLower() : QString();
            // The bracket must hold one letter of h, m or s repeated: [mm] passes, while [Red] and
            // a locale tag are dropped. With no closing bracket `inner` is empty and the rest of
            // the code is skipped.
            if (!inner.isEmpty() && inner.count(inner[0]) == inner.size() && QStringLiteral("hms").contains(inner[0])) {
                plain += inner[0];
                if (elapsed) *elapsed = true;
            }
            bracket = true;
            continue;
        }
        if (c == '\\' || c == '_' || c == '*') {
            // These signs take the next character as a literal, a width or a fill, so it is no
            // format letter and is skipped too.
            ++i;
            continue;
        }
        plain += c.toLower();
    }
    return plain;
}

// An absent value means on: <b/> alone makes a font bold.
bool truthy(QStringView v) { return v.isEmpty() || (v != u"0" && v != u"false"); }

}  // namespace

bool code_is_date(const QString &code)
{
    // Stripping first matters: 0.00"days" leaves 0.00 and is a number, though its quoted text
    // holds d, y and s.
    const QString plain = plain_code(code, nullptr);
    if (plain.contains(QLatin1String("general"))) return false;
    for (QChar c : plain)
        if (c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 's') return true;
    return false;
}

// The result is indexed by position in cellXfs, the number a cell's style refers to. One pass is
// enough because number formats, fonts and fills stand before cellXfs in a styles part; an xf can
// only use what has been read already.
std::vector<CellFormat> read_cell_formats(ZipParts &zip, const QString &part)
{
    std::vector<CellFormat> out;
    if (part.isEmpty() || !zip.has(part)) return out;
    XmlFeed feed(zip, part, XmlFeed::Whole);
    QXmlStreamReader &x = feed.x;
    struct Custom {
        bool date, elapsed;
    };
    QHash<int, Custom> custom;
    std::vector<bool> fontBold;
    std::vector<QString> fontArgb;
    std::vector<QString> fillArgb;
    QString section;  // the list being read: fonts, fills, cellXfs
    int itemDepth = 0;
    bool inPattern = false;
    while (feed.next()) {
        const auto tok = x.tokenType();
        if (tok == QXmlStreamReader::StartElement) {
            const QStringView n = x.name();
            const auto a = x.attributes();
            // Only direct children of the root open a section, so lists of the same name deeper
            // down are not mixed in.
            if (feed.depth() == 2 && (n == u"fonts" || n == u"fills" || n == u"cellXfs")) {
                section = n.toString();
                itemDepth = 3;
            } else if (n == u"numFmt") {
                bool elapsed = false;
                const QString code = a.value(QLatin1String("formatCode")).toString();
                plain_code(code, &elapsed);
                custom.insert(a.value(QLatin1String("numFmtId")).toInt(), {code_is_date(code), elapsed});
            } else if (section == u"fonts" && feed.depth() == itemDepth && n == u"font") {
                // Every font pushes one entry to both lists, even with nothing set, so fontId
                // keeps matching the position. Fills do the same below.
                fontBold.push_back(false);
                fontArgb.emplace_back();
            } else if (section == u"fonts" && feed.depth() == itemDepth + 1 && n == u"b" && !fontBold.empty()) {
                fontBold.back() = truthy(a.value(QLatin1String("val")));
            } else if (section == u"fonts" && feed.depth() == itemDepth + 1 && n == u"color" && !fontArgb.empty()) {
                // A colour given by theme or index has no rgb attribute and leaves this empty.
                fontArgb.back() = a.value(QLatin1String("rgb")).toString();
            } else if (section == u"fills" && feed.depth() == itemDepth && n == u"fill") {
                fillArgb.emplace_back();
                inPattern = false;
            } else if (section == u"fills" && n == u"patternFill" && !fillArgb.empty()) {
                // Only in a solid pattern is the foreground colour the visible fill, so other
                // patterns leave the colour empty.
                inPattern = a.value(QLatin1String("patternType")) == u"solid";
            } else if (section == u"fills" && inPattern && n == u"fgColor" && !fillArgb.empty()) {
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
                // A missing fontId reads as 0, the first font; an index outside the list leaves
                // the defaults.
                if (font >= 0 && size_t(font) < fontBold.size()) {
                    f.bold = fontBold[size_t(font)];
                    f.fontArgb = fontArgb[size_t(font)];
                }
                const int fill = a.value(QLatin1String("fillId")).toInt();
                if (fill >= 0 && size_t(fill) < fillArgb.size()) f.solidArgb = fillArgb[size_t(fill)];
                out.push_back(f);
            }
        } else if (tok == QXmlStreamReader::EndElement) {
            // The depth has already dropped at an end tag, so 1 means that a direct child of the
            // root has just closed.
            if (feed.depth() == 1) section.clear();
            if (x.name() == u"patternFill") inPattern = false;
        }
    }
    return out;
}

// List positions are the indexes cells refer to, so an empty <si> still adds an empty string.
// `certain` turns false when an <si> stands where none is expected, as the numbering is then in
// doubt; `rich` collects the indexes of entries with formatted runs.
QStringList read_shared_strings(ZipParts &zip, const QString &part, bool *certain, QSet<int> *rich)
{
    QStringList out;
    if (certain) *certain = true;
    if (part.isEmpty() || !zip.has(part)) return out;
    XmlFeed feed(zip, part, XmlFeed::Whole);
    QXmlStreamReader &x = feed.x;
    // The entries are the <si> children of the root; text is what their <t>
    // elements hold outside phonetic guides.
    int phonetic = 0;
    int siDepth = 0;
    bool inT = false;
    QString cur;
    while (feed.next()) {
        const auto tok = x.tokenType();
        if (tok == QXmlStreamReader::StartElement) {
            if (x.name() == u"si") {
                if (feed.depth() != 2 || siDepth) {
                    if (certain) *certain = false;
                    continue;
                }
                siDepth = feed.depth();
                cur.clear();
            } else if (x.name() == u"rPh") {
                ++phonetic;
            } else if (rich && siDepth && feed.depth() == siDepth + 1 && x.name() == u"r") {
                // The entry is appended only at its end tag, so the current size is the index it
                // will get.
                rich->insert(int(out.size()));
            } else if (siDepth && !phonetic && x.name() == u"t") {
                inT = true;
            }
        } else if (tok == QXmlStreamReader::Characters) {
            // Text may arrive in several pieces, for instance across chunks, so it is added up
            // rather than assigned.
            if (inT) cur += x.text();
        } else if (tok == QXmlStreamReader::EndElement) {
            if (x.name() == u"t") inT = false;
            else if (x.name() == u"rPh") --phonetic;
            else if (x.name() == u"si" && siDepth && feed.depth() == siDepth - 1) {
                out << cur;
                siDepth = 0;
            }
        }
    }
    return out;
}

// Reads the letters of a cell reference as a column counted from 1 and stops at the first other
// character: AB12 gives 1 * 26 + 2 = 28. Without leading letters the result is 0.
int column_of(QStringView ref)
{
    int col = 0;
    for (QChar c : ref) {
        if (c >= 'A' && c <= 'Z') col = col * 26 + (c.unicode() - 'A' + 1);
        else if (c >= 'a' && c <= 'z') col = col * 26 + (c.unicode() - 'a' + 1);
        else break;
        // XFD, column 16384, is the last one allowed; XFE gives -1. Testing at each letter also
        // keeps a long run of letters from overflowing.
        if (col > 16384) return -1;
    }
    return col;
}

}  // namespace office
