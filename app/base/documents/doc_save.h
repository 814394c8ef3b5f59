#pragma once
// Saving the user's documents: every save goes through a temporary file beside
// the target that then replaces it, so a failed save leaves the old file intact.
#include "base/core/errors.h"
#include "base/platform/paths.h"
#include "base/platform/fs_replace.h"
#include "base/documents/text_io.h"  // read_text, decode_bytes
#include <QString>
#include <QStringList>
#include <functional>

// The text of the AccessDeniedError (base/core/errors.h) that a save throws.
extern const QString LOCKED_MSG;
using platform::TEMP_PREFIX;

// A document's save through platform::atomic_replace: `write_fn` gets the path of
// an existing empty temporary file in the target's folder (ending in the target's
// extension) and writes the whole new content. Throws AccessDeniedError, FileError,
// or whatever `write_fn` throws; the temporary file is gone and the target
// untouched after any failure.
void atomic_write(const QString &path, const std::function<void(const QString &tmp)> &write_fn);

// Saves `bytes` atomically, synced to the disk; throws as atomic_write.
void write_bytes_file(const QString &path, const QByteArray &bytes);

// The bytes of `text` ("\n" already turned into the file's newline) in the
// encoding label, such that reading the file again gives the same text in the
// same encoding. A UTF-8 text that begins with U+FEFF gets a signature in front,
// and `encoding` becomes "utf-8-sig". Throws FileError when a character has no
// form in the encoding, or when the bytes would read as another encoding.
QByteArray encode_text_file(const QString &text, QString &encoding);
