#pragma once
// Reading the user's text documents: binary test, encoding guess, line ends; and
// whether a file would run a program when opened.
#include "base/core/errors.h"
#include <QByteArray>
#include <QString>
#include <functional>

struct TextRead {
    QString text;       // "\n" line ends
    QString encoding;   // "utf-8-sig", "utf-8" or "cp949"
    QString newline;    // "\r\n" or "\n"
};

struct DecodedBytes {
    QString text;       // line ends untouched
    QString encoding;
};

// Throws BinaryFileError(path) when a NUL byte is among the first 8192 bytes,
// FileError when the file cannot be read.
TextRead read_text(const QString &path);
DecodedBytes decode_bytes(const QByteArray &data);

// Strict conversion for the encoding labels.
namespace text_codec {
// Strict decode; false when `data` is not valid in `encoding`.
bool decode_strict(const QByteArray &data, const QString &encoding, QString *out);
// Strict encode; false (and the first unencodable run in *bad) when a character
// has no form in `encoding`.
bool encode_strict(const QString &text, const QString &encoding, QByteArray *out, QString *bad = nullptr);
} // namespace text_codec

// Whether the file counts as executable here (extension list, on Linux also the
// executable bit and the shell and desktop launcher extensions).
bool is_risky_file(const QString &path);
