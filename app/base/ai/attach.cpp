/*
 * Turns one file into an attachment map, and a list of such maps plus a prompt into the content of
 * one user message. load_attachment picks the path by file extension: pictures go through
 * prepare_image, PDFs through a check of their shape, Word, Excel and plain text through text
 * extraction. The map's kind decides which other keys it carries, and content_blocks reads those
 * same keys later, so the two must change together. Refusals are thrown as AttachError with a
 * sentence ready for display. Sizes are checked before and after reading, and text is cut to its
 * limit as the last step.
 */
#include "base/ai/attach.h"
#include "base/documents/docx_text.h"
#include "base/documents/office_package.h"
#include "base/documents/xlsx_book.h"
#include "base/platform/paths.h"
#include "base/documents/text_io.h"
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <cmath>
#include <new>
#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The Word and the Excel reader get the same limits, so a change here moves both.
constexpr office::Caps kCaps{attach::ZIP_ENTRY_CAP, attach::ZIP_TOTAL_CAP, attach::XML_MAX_DEPTH};

}  // namespace

// Gathers the sheets into tab-separated lines, each sheet under a title line of its own. The
// reader drives two callbacks, one for titles and one for rows, and each answers whether there is
// still room.
QString xlsx_text(const QByteArray &zipBytes)
{
    // Cells read as the XLSX tab shows them, so a date is the same day in both.
    QStringList lines;
    qsizetype chars = 0;
    // A line is stored first and counted after, with one more for its line break. A line that
    // brings the count from 199990 to 200010 is therefore kept whole while the answer turns false,
    // and load_attachment cuts the excess.
    const auto add = [&](const QString &line) {
        lines << line;
        chars += line.size() + 1;
        return chars <= attach::TEXT_LIMIT;
    };
    xlsx::Workbook::read_texts(
        zipBytes, kCaps, [&](const QString &title) { return add(QStringLiteral("[시트: ") + title + u']'); },
        [&](const QStringList &cells) {
            // A row of blank cells adds no line and uses up no room, so it answers true whatever
            // the count is.
            bool hasValue = false;
            for (const QString &c : cells) hasValue = hasValue || !c.trimmed().isEmpty();
            if (!hasValue) return true;
            // Cells "a", "", "" join to "a", tab, tab and end up as "a". Empty cells at the front
            // keep their tabs, so the later values stay in their columns.
            QString line = cells.join(u'\t');
            while (line.endsWith(u'\t')) line.chop(1);
            return add(line);
        });
    return lines.join(u'\n');
}

namespace {

// Empty for an extension outside IMAGE_TYPES, CONVERT_IMAGES included; prepare_image takes that as
// the sign that the file must be encoded again. The comparison is exact, so ext needs its dot and
// lower case.
QString media_type_of(const QString &ext)
{
    for (const auto &[e, type] : attach::IMAGE_TYPES)
        if (e == ext) return type;
    return {};
}

// A failed save gives an empty array. Callers must test for that before the size, since zero bytes
// would pass any upper limit. Quality -1 is Qt's default.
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
    // Only the dimensions are asked for here, so a picture that can go out unchanged is not
    // decoded.
    QSize size;
    {
        QByteArray copy = bytes;
        QBuffer buf(&copy);
        buf.open(QIODevice::ReadOnly);
        QImageReader r(&buf);
        size = r.size();
    }
    const bool sizeOk = size.isValid() && size.width() > 0 && size.height() > 0;
    const bool fits = sizeOk && std::max(size.width(), size.height()) <= attach::IMAGE_MAX_EDGE;
    // A GIF's edge is not tested, but one whose header cannot be read is no image.
    const bool gifOk = ext == u".gif" && sizeOk;
    // A 1500x1000 PNG of 1 MB goes out as it is, a 3000x1000 one is decoded and scaled below. A
    // GIF 3000 wide still passes when its bytes fit, which keeps its animation: decoding would
    // leave just the first frame.
    if (!passType.isEmpty() && bytes.size() <= attach::IMAGE_MAX_BYTES && (fits || gifOk)) return {passType, bytes};

    QImage img;
    {
        QByteArray copy = bytes;
        QBuffer buf(&copy);
        buf.open(QIODevice::ReadOnly);
        QImageReader r(&buf);
        // Must be set before read(). The new file carries no orientation tag, so a photo taken
        // sideways has to be turned in its pixels.
        r.setAutoTransform(true);
        img = r.read();
    }
    if (img.isNull()) throw AttachError(QStringLiteral("이미지를 열 수 없습니다"));
    // Only shrinks, and keeps the proportions: 4000x3000 becomes 2000x1500.
    if (std::max(img.width(), img.height()) > attach::IMAGE_MAX_EDGE)
        img = img.scaled(attach::IMAGE_MAX_EDGE, attach::IMAGE_MAX_EDGE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // PNG is tried first because it loses nothing; JPEG is used only when the PNG is empty or over
    // the byte limit.
    const QByteArray png = encode(img, "PNG");
    if (!png.isEmpty() && png.size() <= attach::IMAGE_MAX_BYTES) return {QStringLiteral("image/png"), png};
    // JPEG has no transparency, so the alpha channel is dropped before encoding.
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    // The first quality that fits wins, so the order must stay descending. When even 55 is too
    // large the picture is refused, not scaled down further.
    for (int q : {85, 70, 55}) {
        const QByteArray jpg = encode(rgb, "JPEG", q);
        if (!jpg.isEmpty() && jpg.size() <= attach::IMAGE_MAX_BYTES) return {QStringLiteral("image/jpeg"), jpg};
    }
    throw AttachError(QStringLiteral("이미지가 너무 큽니다"));
}

// The bytes without a UTF-8 sequence left unfinished at their end.
QByteArray without_cut_utf8_tail(const QByteArray &bytes)
{
    // Steps back over at most three continuation bytes to the lead byte, then compares the length
    // it announces with what is there. For a tail of E3 81 the lead needs 3 bytes and has 2, so
    // both go. An ASCII byte needs 1 and has 1, so nothing is cut. Empty input comes back as it
    // is.
    const qsizetype n = bytes.size();
    qsizetype i = n - 1;
    while (i >= 0 && n - i <= 3 && (uchar(bytes[i]) & 0xC0) == 0x80) --i;
    if (i < 0) return bytes;
    const uchar lead = uchar(bytes[i]);
    const qsizetype need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return need > n - i ? bytes.first(i) : bytes;
}

// `cut`: the bytes are the start of a longer file, and may end inside a character.
QString plain_text_of(const QByteArray &bytes, bool cut)
{
    // A zero byte near the start marks a binary file. The exception carries no text because
    // load_attachment puts its own sentence in its place.
    if (bytes.left(8192).contains('\0')) throw BinaryFileError(QString());
    // A character cut at the end must not make the whole start read in another encoding.
    DecodedBytes d = decode_bytes(cut ? without_cut_utf8_tail(bytes) : bytes);
    // Other multi-byte encodings can be cut inside a character too. Up to three bytes are dropped
    // from the original end, and a shorter reading replaces the first one only if it has no bad
    // bytes at all.
    for (int drop = 1; cut && d.bad_bytes > 0 && drop <= 3 && drop < bytes.size(); ++drop) {
        DecodedBytes shorter = decode_bytes(bytes.first(bytes.size() - drop));
        if (shorter.bad_bytes == 0) d = std::move(shorter);
    }
    QString text = std::move(d.text);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

QString reason_of(int err) { return qt_error_string(err); }

// Opens a regular file for reading. A pipe, socket or device is refused before
// anything waits on it: opening a named pipe blocks until a writer comes.
void open_regular(QFile &f, const QString &path)
{
    const auto refuse = [](const QString &why) {
        return AttachError(QStringLiteral("파일을 읽을 수 없습니다 (%1)").arg(why));
    };
    const QString NOT_REGULAR = QStringLiteral("일반 파일이 아닙니다");
#ifdef Q_OS_UNIX
    // O_NONBLOCK lets the open return at once on a pipe, and is taken off again once the file
    // proves regular. The type is tested on the open descriptor, so the file tested is the file
    // read. O_CLOEXEC keeps it out of child processes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw refuse(reason_of(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw refuse(NOT_REGULAR);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From a successful open on, closing f closes the descriptor. Before that f does not own it,
    // so the failing branches close it themselves.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw refuse(f.errorString());
    }
#else
    const QFileInfo fi(path);
    // A missing path goes on to open(), whose error text then names the reason.
    if (fi.exists() && !fi.isFile()) throw refuse(NOT_REGULAR);
    f.setFileName(path);
    if (!f.open(QIODevice::ReadOnly)) throw refuse(f.errorString());
#endif
}

// A PDF starts with its "%PDF-" header (within the first kilobyte) and ends with "%%EOF".
bool looks_like_pdf(const QByteArray &bytes)
{
    // Either mark may sit anywhere in its kilobyte, so stray bytes before the header or line
    // breaks after the end do no harm. A file cut short usually lacks the end mark.
    if (!bytes.left(1024).contains("%PDF-")) return false;
    return bytes.right(1024).contains("%%EOF");
}

// The reason a document's reader gave, in the sentence's words rather than its type name.
QString unreadable_reason(const char *type)
{
    // Wrapped so that == compares the text, not the pointers. A name missing from this list gets
    // the general sentence at the end.
    const QByteArray t(type);
    if (t == "BadZipFile") return QStringLiteral("손상되었거나 문서 형식이 아닙니다");
    if (t == "MissingPart") return QStringLiteral("문서에 본문이 없습니다");
    if (t == "ZipTooLarge") return QStringLiteral("압축을 푼 내용이 너무 큽니다");
    if (t == "XMLTooDeep") return QStringLiteral("문서 구조가 너무 깊습니다");
    if (t == "XMLSyntaxError") return QStringLiteral("문서 내용이 손상되었습니다");
    return QStringLiteral("읽는 중 문제가 생겼습니다");
}

}  // namespace

QVariantMap load_attachment(const QString &path)
{
    const QFileInfo fi(path);
    if (fi.isDir()) throw AttachError(QStringLiteral("폴더는 첨부할 수 없습니다"));
    const QString ext = paths::extension_of(fi.fileName());
    QFile f;
    open_regular(f, path);
    const qint64 file_size = f.size();
    // A PDF over the limit is refused before it is read into memory.
    if (ext == u".pdf" && file_size > attach::PDF_MAX_BYTES)
        throw AttachError(QStringLiteral("PDF가 너무 큽니다 (30MB 이하)"));
    const bool image = !media_type_of(ext).isEmpty() || attach::CONVERT_IMAGES.contains(ext);
    // Any extension not named here is tried as text; plain_text_of then refuses it if it looks
    // binary.
    const bool plain = !image && ext != u".pdf" && ext != u".docx" && ext != u".xlsx" && ext != u".xlsm";
    QByteArray bytes;
    try {
        // Plain text is read only as far as the kept characters can reach.
        bytes = plain ? f.read(attach::TEXT_READ_BYTES) : f.readAll();
    } catch (const std::bad_alloc &) {
        throw AttachError(QStringLiteral("파일을 읽을 수 없습니다 (메모리가 부족합니다)"));
    }
    // A failed read only shows as a short or empty array, so the error state has to be asked
    // before the bytes are used.
    if (f.error() != QFileDevice::NoError)
        throw AttachError(QStringLiteral("파일을 읽을 수 없습니다 (%1)").arg(f.errorString()));
    f.close();

    QVariantMap a;
    a.insert(QStringLiteral("name"), fi.fileName());
    a.insert(QStringLiteral("path"), fi.absoluteFilePath());
    // Plain text may be read in part, so the file's own size counts; the bytes win when the file
    // grew or reported too small a size.
    a.insert(QStringLiteral("size"), size_label(std::max<qint64>(file_size, bytes.size())));

    if (image) {
        const auto [type, data] = prepare_image(bytes, ext);
        a.insert(QStringLiteral("kind"), QStringLiteral("image"));
        a.insert(QStringLiteral("media_type"), type);
        a.insert(QStringLiteral("data"), QString::fromLatin1(data.toBase64()));
        return a;
    }
    if (ext == u".pdf") {
        // Checked again on the bytes in hand, as the file may have grown since its size was taken.
        if (bytes.size() > attach::PDF_MAX_BYTES) throw AttachError(QStringLiteral("PDF가 너무 큽니다 (30MB 이하)"));
        if (!looks_like_pdf(bytes))
            throw AttachError(QStringLiteral("PDF 형식이 아닙니다 (이름만 .pdf인 다른 파일이거나 손상된 파일입니다)"));
        a.insert(QStringLiteral("kind"), QStringLiteral("pdf"));
        a.insert(QStringLiteral("data"), QString::fromLatin1(bytes.toBase64()));
        return a;
    }

    QString text;
    // The handlers go from special to general: an AttachError keeps its own sentence, and
    // bad_alloc must stand before std::exception, which is its base.
    try {
        if (ext == u".docx") text = docx::body_text(bytes, kCaps, attach::TEXT_LIMIT);
        else if (ext == u".xlsx" || ext == u".xlsm") text = xlsx_text(bytes);
        else text = plain_text_of(bytes, file_size > bytes.size());
    } catch (const AttachError &) {
        throw;
    } catch (const BinaryFileError &) {
        throw AttachError(QStringLiteral("읽을 수 없는 형식입니다"));
    } catch (const AppError &e) {
        throw AttachError(QStringLiteral("내용을 읽지 못했습니다 (%1)").arg(unreadable_reason(e.typeName())));
    } catch (const std::bad_alloc &) {
        throw AttachError(QStringLiteral("내용을 읽지 못했습니다 (메모리가 부족합니다)"));
    } catch (const std::exception &) {
        throw AttachError(QStringLiteral("내용을 읽지 못했습니다 (읽는 중 문제가 생겼습니다)"));
    }
    if (text.trimmed().isEmpty()) throw AttachError(QStringLiteral("내용이 비어 있습니다"));
    a.insert(QStringLiteral("kind"), QStringLiteral("text"));
    a.insert(QStringLiteral("text"), text.left(attach::TEXT_LIMIT));
    return a;
}

namespace {

// A file name inside the tag's quotes: escaped, so that no name can close the
// attribute or the tag, or start a line of its own.
QString tag_attribute(const QString &name)
{
    // Escaping comes first; done last, it would turn the & of "&#10;" into "&amp;" and spoil the
    // line break codes.
    QString s = name.toHtmlEscaped();
    s.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
    s.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    return s;
}

}  // namespace

// Pictures and PDFs become blocks in the order given, while text files are gathered into the
// closing text block ahead of the prompt. One picture and one text file give three blocks: label,
// picture, text with prompt. A map of another kind is left out.
ojson content_blocks(const QList<QVariantMap> &attachments, const QString &prompt)
{
    ojson blocks = ojson::array();
    QStringList sections;
    for (const QVariantMap &a : attachments) {
        const QString kind = a.value(QStringLiteral("kind")).toString();
        const std::string name = a.value(QStringLiteral("name")).toString().toStdString();
        const std::string data = a.value(QStringLiteral("data")).toString().toStdString();
        if (kind == u"image") {
            // An image block has no field for a name, so a text block before it tells the model
            // which file it is; a PDF carries its name as title.
            blocks.push_back({{"type", "text"}, {"text", "[첨부 이미지: " + name + "]"}});
            blocks.push_back({{"type", "image"},
                              {"source",
                               {{"type", "base64"},
                                {"media_type", a.value(QStringLiteral("media_type")).toString().toStdString()},
                                {"data", data}}}});
        } else if (kind == u"pdf") {
            blocks.push_back({{"type", "document"},
                              {"title", name},
                              {"source", {{"type", "base64"}, {"media_type", "application/pdf"}, {"data", data}}}});
        } else if (kind == u"text") {
            sections << QStringLiteral("<attachment name=\"")
                            + tag_attribute(a.value(QStringLiteral("name")).toString()) + QStringLiteral("\">\n")
                            + a.value(QStringLiteral("text")).toString() + QStringLiteral("\n</attachment>");
        }
    }
    const QString full =
        sections.isEmpty() ? prompt : sections.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n") + prompt;
    if (blocks.empty()) return full.toStdString();
    blocks.push_back({{"type", "text"}, {"text", full.toStdString()}});
    return blocks;
}
