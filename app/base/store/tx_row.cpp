#include "base/store/tx_row.h"
#include <map>

namespace {
QVariant nullable(const QString &s) { return s.isNull() ? QVariant() : QVariant(s); }
}  // namespace

QVariantMap TxRow::map() const
{
    // Keys made once and added in their sorted order.
    static const QString k_amount = QStringLiteral("amount"), k_category = QStringLiteral("category"),
                         k_date = QStringLiteral("date"), k_id = QStringLiteral("id"), k_kind = QStringLiteral("kind"),
                         k_memo = QStringLiteral("memo"), k_project = QStringLiteral("project"),
                         k_updated_at = QStringLiteral("updated_at");
    std::map<QString, QVariant> m;
    m.emplace_hint(m.end(), k_amount, amount);
    m.emplace_hint(m.end(), k_category, nullable(category));
    m.emplace_hint(m.end(), k_date, date);
    m.emplace_hint(m.end(), k_id, id);
    m.emplace_hint(m.end(), k_kind, kind);
    m.emplace_hint(m.end(), k_memo, nullable(memo));
    m.emplace_hint(m.end(), k_project, nullable(project));
    m.emplace_hint(m.end(), k_updated_at, nullable(updated_at));
    return QVariantMap(std::move(m));
}
