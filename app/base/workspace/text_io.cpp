/*
 * Loads text documents, converts strictly between text and bytes, and tells files that count as
 * executable. read_text() turns away folders and binaries, then passes the bytes to
 * decode_bytes(), which tries a UTF-8 signature, strict UTF-8, strict CP949 and at last lenient
 * UTF-8. The encoding label it picks is the one encode_strict() takes, so text can be written back
 * in the encoding it came in.
 */
#include "base/workspace/text_io.h"
#include "base/core/paths.h"
#include "base/platform/cp949.h"
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr qsizetype kBinaryProbe = 8192;
const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);

} // namespace

namespace text_codec {

static bool is_cp949(const QString &encoding) { return encoding == QLatin1String("cp949"); }

// Any label other than "cp949" is decoded as UTF-8. Invalid UTF-8 leaves *out as it was.
bool decode_strict(const QByteArray &data, const QString &encoding, QString *out)
{
    if (is_cp949(encoding)) return platform::cp949_decode(data, out);
    // Stateless makes a sequence cut off at the end of the data an error instead of keeping it for
    // a next call.
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString s = dec.decode(data);
    if (dec.hasError()) return false;
    *out = std::move(s);
    return true;
}

// One strict attempt; `out` may be null.
static bool encode_once(const QString &text, const QString &encoding, QByteArray *out)
{
    QByteArray bytes;
    if (is_cp949(encoding)) {
        if (!platform::cp949_encode(text, &bytes)) return false;
    } else {
        QStringEncoder enc(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        bytes = enc.encode(text);
        if (enc.hasError()) return false;
    }
    if (out) *out = std::move(bytes);
    return true;
}

// The whole text is tried first, and the slow search by character runs only after a failure and
// only when `bad` is given. *out is written on success alone.
bool encode_strict(const QString &text, const QString &encoding, QByteArray *out, QString *bad)
{
    QByteArray bytes;
    if (encode_once(text, encoding, &bytes)) {
        // The signature is what lets decode_bytes() find the same label on the next read.
        if (encoding == QLatin1String("utf-8-sig")) bytes.prepend(kUtf8Bom);
        *out = std::move(bytes);
        return true;
    }
    if (bad) {
        // Find the first run of characters that has no form in the encoding.
        bad->clear();
        for (qsizetype i = 0; i < text.size();) {
            const QChar c = text[i];
            // A surrogate pair is tested as one character, because either half alone would fail in
            // any encoding.
            const qsizetype len = (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
            const QString one = text.mid(i, len);
            i += len;
            bool fails;
            if (c.unicode() < 0x80 || (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3)) {
                fails = false;  // ASCII and Hangul syllables exist in every label we write
            } else if (len == 1 && c.isSurrogate()) {
                fails = true;
            } else {
                fails = !encode_once(one, encoding, nullptr);
            }
            // The first character that encodes after a failing one ends the run: with x and y
            // unencodable, "axyb" reports "xy".
            if (fails) bad->append(one);
            else if (!bad->isEmpty()) break;
        }
    }
    return false;
}

} // namespace text_codec

DecodedBytes decode_bytes(const QByteArray &data)
{
    DecodedBytes r;
    if (data.startsWith(kUtf8Bom)) {
        // A signature says UTF-8; bad sequences after it become U+FFFD rather than an error.
        QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        r.text = dec.decode(data.mid(3));
        r.encoding = QStringLiteral("utf-8-sig");
        return r;
    }
    // UTF-8 goes before CP949 because its strict form rarely accepts other data, while UTF-8 bytes
    // can pass as CP949. Plain ASCII and empty data end here too.
    if (text_codec::decode_strict(data, QStringLiteral("utf-8"), &r.text)) {
        r.encoding = QStringLiteral("utf-8");
        return r;
    }
    if (text_codec::decode_strict(data, QStringLiteral("cp949"), &r.text)) {
        r.encoding = QStringLiteral("cp949");
        return r;
    }
    // Neither encoding fits: bad bytes become U+FFFD, so the text no longer holds the original
    // bytes.
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    r.text = dec.decode(data);
    r.encoding = QStringLiteral("utf-8");
    return r;
}

TextRead read_text(const QString &path)
{
    QFile f(path);
    if (QFileInfo(path).isDir())
        throw FileError(QStringLiteral("폴더는 텍스트로 열 수 없습니다: %1").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("파일을 읽을 수 없습니다: %1 (%2)").arg(path, f.errorString()));
    // Look at the head first so a large binary is refused without reading it all.
    QByteArray data = f.read(kBinaryProbe);
    if (data.contains('\0')) throw BinaryFileError(path);
    const QByteArray rest = f.readAll();
    // readAll() returns what it got even when reading breaks off, so only the error state tells a
    // short read from the end of the file.
    if (f.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("파일을 읽을 수 없습니다: %1 (%2)").arg(path, f.errorString()));
    data += rest;

    DecodedBytes d = decode_bytes(data);
    TextRead r;
    r.encoding = d.encoding;
    // A single "\r\n" anywhere decides: "a\r\nb\n" is labelled "\r\n". A lone "\r" stays in the
    // text.
    r.newline = d.text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    r.text = std::move(d.text);
    r.text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return r;
}

bool is_risky_file(const QString &path)
{
    const QString ext = paths::extension_of(path);
    if (paths::EXEC_EXTS.contains(ext)) return true;
#ifndef Q_OS_WIN
    static const QStringList kUnixExts = {QStringLiteral(".sh"), QStringLiteral(".desktop"),
                                          QStringLiteral(".appimage"), QStringLiteral(".run")};
    if (kUnixExts.contains(ext)) return true;
    const QFileInfo fi(path);
    // isFile() keeps folders out, whose execute bits mean only that they may be entered.
    if (fi.isFile() && (fi.permissions() & (QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther)))
        return true;
#endif
    return false;
}
