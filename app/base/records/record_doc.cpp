/*
 * Builds a record's number and title as plain text; an id over five digits, such as 123456, is
 * kept whole as 5W2H-123456.
 */
#include "base/records/record_doc.h"

namespace record_doc {

QString number(qint64 id) { return QStringLiteral("5W2H-%1").arg(id, 5, 10, QLatin1Char('0')); }

QString title(const QString &category, Spacing spacing)
{
    const QString gap = spacing == Spacing::Form ? QStringLiteral("  ") : QStringLiteral(" ");
    const QString words = QStringLiteral("5W2H") + gap + QStringLiteral("기록서");
    return category.isEmpty() ? words : category + gap + words;
}

}  // namespace record_doc
