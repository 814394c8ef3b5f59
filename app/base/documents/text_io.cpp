#include "base/documents/text_io.h"
#include "base/platform/cp949.h"
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>
#include <algorithm>

namespace {

constexpr qsizetype kBinaryProbe = 8192;
const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);
const QByteArray kUtf16LeBom("\xFF\xFE", 2);
const QByteArray kUtf16BeBom("\xFE\xFF", 2);

const QString kUtf8 = QStringLiteral("utf-8");
const QString kUtf8Sig = QStringLiteral("utf-8-sig");
const QString kCp949 = QStringLiteral("cp949");
const QString kUtf16Le = QStringLiteral("utf-16-le");
const QString kUtf16Be = QStringLiteral("utf-16-be");

bool is_utf16(const QString &encoding) { return encoding == kUtf16Le || encoding == kUtf16Be; }

// The length of the well-formed UTF-8 sequence at `p`, 0 when none starts there.
int utf8_sequence(const uchar *p, qsizetype left)
{
    const uchar b = p[0];
    if (b < 0x80) return 1;
    int len;
    uchar lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b == 0xE0) {
        len = 3;
        lo = 0xA0;
    } else if (b >= 0xE1 && b <= 0xEC) len = 3;
    else if (b == 0xED) {
        len = 3;
        hi = 0x9F;
    } else if (b >= 0xEE && b <= 0xEF) len = 3;
    else if (b == 0xF0) {
        len = 4;
        lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) len = 4;
    else if (b == 0xF4) {
        len = 4;
        hi = 0x8F;
    } else return 0;
    if (left < len || p[1] < lo || p[1] > hi) return 0;
    for (int k = 2; k < len; ++k)
        if (p[k] < 0x80 || p[k] > 0xBF) return 0;
    return len;
}

// The bytes that belong to no well-formed UTF-8 sequence.
qsizetype bad_utf8_bytes(const QByteArray &data)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const qsizetype n = data.size();
    qsizetype bad = 0;
    for (qsizetype i = 0; i < n;) {
        const int len = utf8_sequence(p + i, n - i);
        if (len) i += len;
        else {
            ++bad;
            ++i;
        }
    }
    return bad;
}

// UTF-8 as the reader takes it: a U+FEFF at the start is a character (any
// signature was taken off before), bad sequences become U+FFFD.
QString utf8_lenient(const QByteArray &data, qsizetype *bad)
{
    QStringDecoder dec(QStringConverter::Utf8,
                       QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString s = dec.decode(data);
    *bad = dec.hasError() ? bad_utf8_bytes(data) : 0;
    return s;
}

// UTF-16 without its byte-order mark; a lone surrogate and an odd last byte
// become U+FFFD.
QString utf16_lenient(const QByteArray &data, bool big, qsizetype *bad)
{
    const qsizetype units = data.size() / 2;
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    QString s(units, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(s.data());
    for (qsizetype i = 0; i < units; ++i)
        out[i] = big ? qFromBigEndian<quint16>(p + 2 * i) : qFromLittleEndian<quint16>(p + 2 * i);
    *bad = 0;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t c = out[i];
        if (QChar::isHighSurrogate(c) && i + 1 < units && QChar::isLowSurrogate(out[i + 1])) {
            ++i;
        } else if (QChar::isSurrogate(c)) {
            out[i] = QChar::ReplacementCharacter;
            *bad += 2;
        }
    }
    if (data.size() % 2) {
        s += QChar(QChar::ReplacementCharacter);
        *bad += 1;
    }
    return s;
}

QByteArray utf16_bytes(const QString &text, bool big)
{
    QByteArray b(text.size() * 2, Qt::Uninitialized);
    auto *p = reinterpret_cast<uchar *>(b.data());
    const auto *u = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (big) qToBigEndian<quint16>(u[i], p + 2 * i);
        else qToLittleEndian<quint16>(u[i], p + 2 * i);
    }
    return b;
}

// The length of an incomplete UTF-8 sequence that ends the data (a download cut
// inside its last character), 0 when the data does not end so.
int cut_utf8_tail(const QByteArray &data)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const qsizetype n = data.size();
    for (int t = 1; t <= 3 && t <= n; ++t) {
        const uchar lead = p[n - t];
        if (lead >= 0x80 && lead <= 0xBF) continue;  // a continuation byte: the lead is further back
        const int len = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
        if (len <= t) return 0;
        // The bytes there complete to a well-formed sequence with more continuation bytes.
        uchar seq[4] = {lead, 0x80, 0x80, 0x80};
        for (int k = 1; k < t; ++k) seq[k] = p[n - t + k];
        if (lead == 0xE0 && t == 1) seq[1] = 0xA0;
        if (lead == 0xF0 && t == 1) seq[1] = 0x90;
        return utf8_sequence(seq, len) == len ? t : 0;
    }
    return 0;
}

bool has_lone_surrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        else if (c.isSurrogate()) return true;
    }
    return false;
}

}  // namespace

namespace text_codec {

bool decode_strict(const QByteArray &data, const QString &encoding, QString *out)
{
    if (encoding == kCp949) return platform::cp949_decode(data, out);
    if (is_utf16(encoding)) {
        const QByteArray &bom = encoding == kUtf16Le ? kUtf16LeBom : kUtf16BeBom;
        const QByteArray body = data.startsWith(bom) ? data.mid(2) : data;
        qsizetype bad = 0;
        QString s = utf16_lenient(body, encoding == kUtf16Be, &bad);
        if (bad) return false;
        *out = std::move(s);
        return true;
    }
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString s = dec.decode(data);
    if (dec.hasError()) return false;
    *out = std::move(s);
    return true;
}

// One strict attempt without signature; `out` may be null.
static bool encode_once(const QString &text, const QString &encoding, QByteArray *out)
{
    QByteArray bytes;
    if (encoding == kCp949) {
        if (!platform::cp949_encode(text, &bytes)) return false;
    } else if (is_utf16(encoding)) {
        if (has_lone_surrogate(text)) return false;
        if (out) bytes = utf16_bytes(text, encoding == kUtf16Be);
    } else {
        QStringEncoder enc(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        bytes = enc.encode(text);
        if (enc.hasError()) return false;
    }
    if (out) *out = std::move(bytes);
    return true;
}

bool encode_strict(const QString &text, const QString &encoding, QByteArray *out, QString *bad)
{
    QByteArray bytes;
    if (encode_once(text, encoding, &bytes)) {
        if (encoding == kUtf8Sig) bytes.prepend(kUtf8Bom);
        else if (encoding == kUtf16Le) bytes.prepend(kUtf16LeBom);
        else if (encoding == kUtf16Be) bytes.prepend(kUtf16BeBom);
        *out = std::move(bytes);
        return true;
    }
    if (bad) {
        // Find the first run of characters that has no form in the encoding.
        bad->clear();
        for (qsizetype i = 0; i < text.size();) {
            const QChar c = text[i];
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
            if (fails) bad->append(one);
            else if (!bad->isEmpty()) break;
        }
    }
    return false;
}

Fit encode_for_file(const QString &text, QString *encoding, QByteArray *out, QString *bad)
{
    // Bytes EF BB BF in front of UTF-8 are a signature to every reader: a text
    // that begins with U+FEFF keeps it only behind a signature of its own.
    if (*encoding == kUtf8 && text.startsWith(QChar(0xFEFF))) *encoding = kUtf8Sig;
    QByteArray bytes;
    if (!encode_strict(text, *encoding, &bytes, bad)) return Fit::Unencodable;
    // Another label for the same text (a CP949 text that is plain ASCII reads
    // as UTF-8) loses nothing; other characters would.
    const bool same = decode_bytes(bytes).text == text;
    *out = std::move(bytes);
    return same ? Fit::Ok : Fit::ReadsOtherwise;
}

}  // namespace text_codec

DecodedBytes decode_bytes(const QByteArray &data)
{
    DecodedBytes r;
    // A signature or byte-order mark names the encoding; bad sequences after it
    // become U+FFFD rather than another guess. Neither FF nor FE begins a valid
    // UTF-8 or CP949 text, so no such file is taken from them.
    if (data.startsWith(kUtf8Bom)) {
        r.text = utf8_lenient(data.mid(3), &r.bad_bytes);
        r.encoding = kUtf8Sig;
        return r;
    }
    if (data.startsWith(kUtf16LeBom) || data.startsWith(kUtf16BeBom)) {
        const bool big = data.startsWith(kUtf16BeBom);
        r.text = utf16_lenient(data.mid(2), big, &r.bad_bytes);
        r.encoding = big ? kUtf16Be : kUtf16Le;
        return r;
    }
    if (text_codec::decode_strict(data, kUtf8, &r.text)) {
        r.encoding = kUtf8;
        return r;
    }
    // UTF-8 but for a last character cut short: UTF-8 with one replacement, not
    // the CP949 reading that the rest may happen to allow. The rest must show
    // UTF-8 of its own (characters past ASCII): ASCII and one last character
    // reads as CP949 as well.
    if (const int cut = cut_utf8_tail(data);
        cut > 0 && text_codec::decode_strict(data.left(data.size() - cut), kUtf8, &r.text)
        && std::any_of(r.text.cbegin(), r.text.cend(), [](QChar c) { return c.unicode() >= 0x80; })) {
        r.text += QChar(QChar::ReplacementCharacter);
        r.bad_bytes = cut;
        r.encoding = kUtf8;
        return r;
    }
    if (text_codec::decode_strict(data, kCp949, &r.text)) {
        r.encoding = kCp949;
        return r;
    }
    r.text = utf8_lenient(data, &r.bad_bytes);
    r.encoding = kUtf8;
    return r;
}

namespace {

// A NUL byte near the start marks a binary file; in UTF-16 every other byte of
// plain text is one, so there a NUL character does.
bool looks_binary(const QByteArray &head)
{
    if (head.startsWith(kUtf16LeBom) || head.startsWith(kUtf16BeBom)) {
        for (qsizetype i = 2; i + 1 < head.size(); i += 2)
            if (head[i] == '\0' && head[i + 1] == '\0') return true;
        return false;
    }
    return head.contains('\0');
}

}  // namespace

TextFile read_text_file(const QString &path)
{
    QFile f(path);
    if (QFileInfo(path).isDir()) throw FileError(QStringLiteral("폴더는 텍스트로 열 수 없습니다: %1").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("파일을 읽을 수 없습니다: %1 (%2)").arg(path, f.errorString()));
    // Look at the head first so a large binary is refused without reading it all.
    QByteArray data = f.read(kBinaryProbe);
    if (looks_binary(data)) throw BinaryFileError(path);
    const QByteArray rest = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("파일을 읽을 수 없습니다: %1 (%2)").arg(path, f.errorString()));
    data += rest;

    DecodedBytes d = decode_bytes(data);
    TextFile r;
    r.bytes = std::move(data);
    r.encoding = d.encoding;
    r.bad_bytes = d.bad_bytes;
    r.newline = d.text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    r.text = std::move(d.text);
    return r;
}

TextRead read_text(const QString &path)
{
    TextFile f = read_text_file(path);
    TextRead r;
    r.encoding = f.encoding;
    r.newline = f.newline;
    r.text = std::move(f.text);
    r.text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return r;
}
