#pragma once
// Reading the parts of an Office package (DOCX, XLSX) held in memory: a zip whose
// parts are inflated only up to set caps and parsed with a bounded nesting, so
// an untrusted file can neither exhaust memory nor be unpacked to disk.
#include "base/core/errors.h"
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <new>
#include <vector>

struct zip;
struct zip_file;

namespace office {

// What reading one package may cost.
struct Caps {
    qint64 entry;             // bytes one part may inflate to
    qint64 total;             // bytes all parts read together may inflate to
    int depth;                // element nesting of one XML part
    bool refuse_dtd = false;  // a document type declaration fails the part
};

// A package that cannot be read; the type name says why ("BadZipFile",
// "MissingPart", "ZipTooLarge", "XMLTooDeep", "XMLSyntaxError").
class ExtractError : public AppError {
public:
    explicit ExtractError(const char *type) : AppError(QString::fromLatin1(type)), m_type(type) {}
    const char *typeName() const noexcept override { return m_type; }

private:
    const char *m_type = nullptr;
};

class ZipParts {
public:
    ZipParts(const QByteArray &bytes, const Caps &caps);
    ~ZipParts();
    ZipParts(const ZipParts &) = delete;
    ZipParts &operator=(const ZipParts &) = delete;

    const Caps &caps() const { return m_caps; }
    bool has(const QString &name) const;
    QStringList names() const;
    // The size a part says it inflates to, -1 when the package does not say.
    qint64 stated_size(const QString &name) const;
    // A whole part; throws MissingPart, BadZipFile or ZipTooLarge.
    QByteArray read_all(const QString &name);

    // Streaming access for XmlFeed. A part to be read `whole` whose stated size
    // is past the caps is refused before anything is inflated.
    zip_file *open(const QString &name, bool whole = false);
    // The next chunk of an open part, 0 at its end; `entryTotal` counts what this
    // part has inflated to so far.
    qint64 read_chunk(zip_file *f, char *buf, qint64 size, qint64 &entryTotal);

private:
    QByteArray m_bytes;  // libzip reads from this buffer; it must outlive m_zip
    struct zip *m_zip = nullptr;
    Caps m_caps;
    qint64 m_total = 0;
};

// Parses one XML part, fed while it is unpacked or from text held whole; checks
// the nesting against the caps and turns every parse error into XMLSyntaxError.
class XmlFeed {
public:
    // How a part is read: as a stream the reader may stop early (its size is
    // checked while it inflates), whole (its stated size is checked first), or
    // whole with its text kept for splicing (window()).
    enum Mode { Stream, Whole, Splice };
    XmlFeed(ZipParts &zip, const QString &name, Mode mode = Stream);
    XmlFeed(const QString &text, const Caps &caps);
    ~XmlFeed();
    XmlFeed(const XmlFeed &) = delete;
    XmlFeed &operator=(const XmlFeed &) = delete;

    QXmlStreamReader x;
    // Elements open at the current token, counting a start element itself.
    int depth() const { return m_depth; }
    // Moves to the next token; false after the document's end.
    bool next();
    // Bytes of the part inflated so far.
    qint64 inflated() const { return m_read; }

    // Splice mode: the decoded text from window_base() on (character offsets as
    // the reader's characterOffset() counts them), and the form of its bytes.
    const QString &window() const { return m_window; }
    qint64 window_base() const { return m_base; }
    // The text before `offset` is no longer needed.
    void release_before(qint64 offset);
    int form() const { return m_form; }

private:
    void feed();

    ZipParts *m_zip = nullptr;
    zip_file *m_file = nullptr;
    int m_maxDepth;
    bool m_refuseDtd;
    qint64 m_read = 0;
    int m_depth = 0;
    bool m_eof = false;
    bool m_rootClosed = false;
    bool m_splice = false;
    int m_form = -1;  // XmlText::Form once the first bytes are seen
    QStringDecoder m_decoder;
    QString m_window;
    qint64 m_base = 0;
};

void check_depth(int depth, int maxDepth);
bool is_rels_ns(QStringView ns);

// One relationship of a .rels part; `target` is the absolute part name.
struct Rel {
    QString type, target;
};
QString resolve_target(const QString &baseDir, const QString &target);
QString folder_of(const QString &part);
QString rels_name_of(const QString &part);
// Relationship id -> relationship, external targets left out.
QHash<QString, Rel> read_rels(ZipParts &zip, const QString &part);
// The package's main part from its root relationships.
QString main_part(ZipParts &zip, const QString &fallback);

// What the sentences about one kind of package call it: its name ("Excel",
// "Word") and its words for a missing part and for a file not of the kind.
struct PackageKind {
    QString name, missing, other;
};

// The Korean sentence of a package that cannot be read: "`name` 파일을 열 수 없습니다"
// with the reason.
QString read_error_text(const char *type, const PackageKind &kind);

// The bytes of a package file, refused above `cap` bytes; throws FileError.
QByteArray read_package_file(const QString &path, qint64 cap, const PackageKind &kind);

// Runs `read`; a package that cannot be read, or memory that runs out, leaves
// it as FileError with the kind's sentence.
template <class F> void read_guarded(const PackageKind &kind, F &&read)
{
    try {
        read();
    } catch (const ExtractError &e) {
        throw FileError(read_error_text(e.typeName(), kind));
    } catch (const std::bad_alloc &) {
        throw FileError(QStringLiteral("%1 파일을 열 수 없습니다: 메모리가 부족합니다").arg(kind.name));
    }
}

// One XML part held as text for splicing, with the form its bytes had.
struct XmlText {
    QString text;
    enum Form { Utf8, Utf8Bom, Utf16Le, Utf16Be } form = Utf8;

    static XmlText decode(const QByteArray &b);
    QByteArray encode() const;
};

// Writes the package anew into memory: every part in its old place, the changed
// ones from `replace`, the others with their compressed bytes copied as they are.
// A failure throws FileError with `fail_text` and the step that failed.
QByteArray rezip(const QByteArray &orig, const QHash<QString, QByteArray> &replace, const QSet<QString> &remove,
                 const QString &fail_text);

// Character data for XML text: & < > escaped, a carriage return as a character
// reference; a character XML cannot hold at all (control characters, lone
// surrogates, U+FFFE, U+FFFF) becomes what `no_form` gives for it.
QString escape_xml(const QString &s, QString (*no_form)(char16_t));

// ------------------------------------------------------------ word processing

// The main namespace of WordprocessingML, transitional or strict.
bool is_w_ns(QStringView ns);

// ------------------------------------------------------------ spreadsheets

// One cell format (an entry of cellXfs) as far as it is shown.
struct CellFormat {
    bool date = false;     // its number format shows a date or time
    bool elapsed = false;  // a duration format such as [h]:mm
    bool bold = false;
    QString solidArgb;  // the solid fill's foreground colour as eight hex digits
    QString fontArgb;   // the font's colour as eight hex digits, where given so
};
std::vector<CellFormat> read_cell_formats(ZipParts &zip, const QString &stylesPart);
bool builtin_date_format(int id);
bool code_is_date(const QString &code);
// The texts of the shared strings, phonetic guides left out. `certain` becomes
// false when the table's entries cannot be counted without doubt (an <si>
// inside another), so an index may name another text than its writer meant.
// `rich` gets the indexes of entries made of formatted runs.
QStringList read_shared_strings(ZipParts &zip, const QString &part, bool *certain = nullptr, QSet<int> *rich = nullptr);
// 1-based column number of the letters at the start of a reference ("B7" -> 2);
// -1 past XFD.
int column_of(QStringView ref);

}  // namespace office
