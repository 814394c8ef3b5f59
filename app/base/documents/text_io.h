#pragma once
// Reading the user's text documents: binary test, encoding guess, line ends.
#include "base/core/errors.h"
#include <QByteArray>
#include <QString>
#include <functional>

// Encoding labels: "utf-8-sig", "utf-8", "cp949", and "utf-16-le" / "utf-16-be"
// (UTF-16 with its byte-order mark in front, as spreadsheet programs export
// "Unicode text").
struct TextRead {
    QString text;  // "\n" line ends
    QString encoding;
    QString newline;  // "\r\n" or "\n"
};

struct DecodedBytes {
    QString text;  // line ends untouched
    QString encoding;
    // Bytes that did not decode and stand in the text as U+FFFD.
    qsizetype bad_bytes = 0;
};

// A text file as read, for an editor that writes back what the user left alone.
struct TextFile {
    QByteArray bytes;  // what the file held
    QString text;      // decoded, line ends as in the file
    QString encoding;
    QString newline;  // "\r\n" when the text holds any CR LF, else "\n"
    qsizetype bad_bytes = 0;
};

// Throws BinaryFileError(path) when a NUL byte is among the first 8192 bytes
// (in a UTF-16 file: a NUL character among its first 8192 bytes), FileError
// when the file cannot be read.
TextRead read_text(const QString &path);
TextFile read_text_file(const QString &path);
DecodedBytes decode_bytes(const QByteArray &data);

// Strict conversion for the encoding labels.
namespace text_codec {
// Strict decode; false when `data` is not valid in `encoding`.
bool decode_strict(const QByteArray &data, const QString &encoding, QString *out);
// Strict encode, the signature or byte-order mark of the label in front; false
// (and the first unencodable run in *bad) when a character has no form in `encoding`.
bool encode_strict(const QString &text, const QString &encoding, QByteArray *out, QString *bad = nullptr);

enum class Fit { Ok, Unencodable, ReadsOtherwise };
// The bytes of a file that, read again, gives back `text` in `encoding`. A UTF-8
// text that begins with U+FEFF would read as a signature: it is written with the
// signature in front, and *encoding becomes "utf-8-sig". ReadsOtherwise: the
// bytes (in *out all the same) would read back as other characters, taken for
// another encoding: a CP949 text whose bytes begin as a UTF-8 signature, or that
// is valid UTF-8 throughout.
Fit encode_for_file(const QString &text, QString *encoding, QByteArray *out, QString *bad = nullptr);
}  // namespace text_codec
