#pragma once
// Files attached to an AI request: one file becomes one attachment map, and a
// list of them plus the prompt becomes the content of one user message.
#include "base/core/size_text.h"
#include "base/core/errors.h"
#include "base/core/json.h"
#include <QList>
#include <QString>
#include <QVariantMap>
#include <utility>

namespace attach {
inline constexpr int TEXT_LIMIT = 200000;  // characters of extracted text kept
// Bytes of a plain text file read: no encoding takes more than 4 bytes for a kept character.
inline constexpr qint64 TEXT_READ_BYTES = 4ll * TEXT_LIMIT + 4;
inline constexpr qint64 IMAGE_MAX_BYTES = 3500000;  // largest image sent
inline constexpr int IMAGE_MAX_EDGE = 2000;         // longest image side sent, in pixels
inline constexpr qint64 PDF_MAX_BYTES = 30000000;   // largest PDF accepted (decimal)
// Extensions sent unchanged when small enough, with their media type.
inline const QList<std::pair<QString, QString>> IMAGE_TYPES = {{QStringLiteral(".png"), QStringLiteral("image/png")},
                                                               {QStringLiteral(".jpg"), QStringLiteral("image/jpeg")},
                                                               {QStringLiteral(".jpeg"), QStringLiteral("image/jpeg")},
                                                               {QStringLiteral(".gif"), QStringLiteral("image/gif")},
                                                               {QStringLiteral(".webp"), QStringLiteral("image/webp")}};
// Extensions always decoded and encoded again.
inline const QStringList CONVERT_IMAGES = {QStringLiteral(".bmp"), QStringLiteral(".ico"), QStringLiteral(".tif"),
                                           QStringLiteral(".jfif"), QStringLiteral(".tiff")};
// Read limits for Word and Excel files, against zip bombs.
inline constexpr qint64 ZIP_ENTRY_CAP = 32ll * 1024 * 1024;
inline constexpr qint64 ZIP_TOTAL_CAP = 96ll * 1024 * 1024;
inline constexpr int XML_MAX_DEPTH = 512;
}  // namespace attach

inline const QString FILE_FILTER = QStringLiteral(
    "지원 파일 (*.txt *.md *.csv *.tsv *.ics *.json *.log *.png *.jpg *.jpeg *.gif *.webp *.bmp *.tif *.tiff "
    "*.jfif *.pdf *.docx *.xlsx *.xlsm);;모든 파일 (*)");

// An attachment map: `name`, `path`, `size` (display text), `kind` ("image",
// "pdf", "text"), then `media_type` + `data` (image), `data` (pdf) or `text`.
// Throws AttachError with the short Korean reason shown after the file's name.
QVariantMap load_attachment(const QString &path);

// The prompt alone when no attachment is an image or a PDF, else a list of
// content blocks ending in one text block.
ojson content_blocks(const QList<QVariantMap> &attachments, const QString &prompt);


// The text of an Excel file held in memory; throws AppError subclasses.
QString xlsx_text(const QByteArray &zipBytes);
