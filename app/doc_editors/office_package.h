#pragma once
// Reading the parts of an Office package (DOCX, XLSX) held in memory: a zip whose
// parts are inflated only up to set caps and parsed with a bounded nesting, so
// an untrusted file can neither exhaust memory nor be unpacked to disk.
#include "app/errors.h"
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <vector>

struct zip;
struct zip_file;

namespace office {

// What reading one package may cost.
struct Caps {
    qint64 entry;      // bytes one part may inflate to
    qint64 total;      // bytes all parts read together may inflate to
    int depth;         // element nesting of one XML part
    bool refuse_dtd = false;  // a document type declaration fails the part
};

// A package that cannot be read; the type name says why ("BadZipFile",
// "MissingPart", "ZipTooLarge", "XMLTooDeep", "XMLSyntaxError").
class ExtractError : public AppError {
public:
    explicit ExtractError(const char *type) : AppError(QString::fromLatin1(type)), m_type(type) {}
    const char *typeName() const noexcept override { return m_type; }
private:
    const char *m_type;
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
    // A whole part; throws MissingPart, BadZipFile or ZipTooLarge.
    QByteArray read_all(const QString &name);

    // Streaming access for XmlFeed.
    zip_file *open(const QString &name);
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
    XmlFeed(ZipParts &zip, const QString &name);
    XmlFeed(const QString &text, const Caps &caps);
    ~XmlFeed();
    XmlFeed(const XmlFeed &) = delete;
    XmlFeed &operator=(const XmlFeed &) = delete;

    QXmlStreamReader x;
    // Elements open at the current token, counting a start element itself.
    int depth() const { return m_depth; }
    // Moves to the next token; false after the document's end.
    bool next();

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

// ------------------------------------------------------------ spreadsheets

// One cell format (an entry of cellXfs) as far as it is shown.
struct CellFormat {
    bool date = false;    // its number format shows a date or time
    bool elapsed = false; // a duration format such as [h]:mm
    bool bold = false;
    QString solidArgb;    // the solid fill's foreground colour as eight hex digits
};
std::vector<CellFormat> read_cell_formats(ZipParts &zip, const QString &stylesPart);
bool builtin_date_format(int id);
bool code_is_date(const QString &code);
// The texts of the shared strings, phonetic guides left out.
QStringList read_shared_strings(ZipParts &zip, const QString &part);
// 1-based column number of the letters at the start of a reference ("B7" -> 2);
// -1 past XFD.
int column_of(QStringView ref);

} // namespace office
