#pragma once
// The body text of a Word document read as a stream, for a reader that wants
// words, not layout: the body's paragraphs (empty ones left out), then one line
// per row of its tables, the cells' paragraphs joined by line breaks and the
// cells by tabs. Text boxes, drawings and deleted text are no body text.
#include "base/documents/office_package.h"
#include <QByteArray>
#include <QString>

namespace docx {

// Reading stops once `limit` characters are held, so that a large document is
// cut rather than refused; the package is read with `caps`. Throws
// office::ExtractError.
QString body_text(const QByteArray &bytes, const office::Caps &caps, qsizetype limit);

}  // namespace docx
