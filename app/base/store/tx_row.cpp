/*
 * Builds the named-value map of one transaction, with an invalid value wherever an optional text
 * column is null.
 */
#include "base/store/tx_row.h"

namespace {
// Tests isNull(), not isEmpty(): an empty string that is not null stays a string value.
QVariant nullable(const QString &s) { return s.isNull() ? QVariant() : QVariant(s); }
}  // namespace

QVariantMap TxRow::map() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("date"), date},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("amount"), amount},
            {QStringLiteral("category"), nullable(category)},
            {QStringLiteral("project"), nullable(project)},
            {QStringLiteral("memo"), nullable(memo)},
            {QStringLiteral("updated_at"), nullable(updated_at)}};
}
