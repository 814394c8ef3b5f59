/*
 * Turns records into CSV bytes in two passes: the first gathers the extra names of all records,
 * since the header must be complete before any row is written, and the second writes one row per
 * record. Header and rows list their cells separately, so a column added to one must be added to
 * the other at the same place. Ids pass through id_of, which lets a missing id become an empty
 * cell.
 */
#include "base/records/record_csv.h"
#include "base/core/defaults.h"
#include "base/core/record_extra.h"
#include "base/documents/csv_format.h"

namespace records {

namespace {

// Absent and NULL values both read as empty text.
QString text_of(const QVariantMap &m, const QString &key) { return m.value(key).toString(); }

}  // namespace

std::optional<qint64> id_of(const QVariant &v)
{
    if (!v.isValid() || v.isNull()) return std::nullopt;
    bool ok = false;
    const qint64 id = v.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return id;
}

QByteArray csv_bytes(const QList<QVariantMap> &records, const QMap<qint64, QVariantMap> &templates)
{
    // Parsed once and kept in the order of records, so extras[i] belongs to records[i]. Names A, B
    // and then B, C give the columns A, B, C.
    QList<ExtraList> extras;
    extras.reserve(records.size());
    QStringList extra_cols;
    for (const QVariantMap &r : records) {
        extras << extra_from_variant(r.value(QStringLiteral("extra")));
        for (const auto &p : std::as_const(extras.last()))
            if (!extra_cols.contains(p.first)) extra_cols << p.first;
    }

    QStringList header = {QStringLiteral("ID"),   QStringLiteral("분류"),     QStringLiteral("제목"),
                          QStringLiteral("상태"), QStringLiteral("우선순위"), QStringLiteral("작성자"),
                          QStringLiteral("태그")};
    for (const auto &f : defaults::FIELDS_5W2H()) header << defaults::field_label(f.key, true);
    header << extra_cols << QStringLiteral("비고") << QStringLiteral("작성일") << QStringLiteral("수정일");

    // Excel uses the mark to recognise UTF-8; without it the Korean headings may come out garbled.
    QByteArray data("\xEF\xBB\xBF");
    auto write_row = [&](const QStringList &fields) {
        data += (csv::write_row(fields, QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
    };

    write_row(header);
    for (int i = 0; i < records.size(); ++i) {
        const QVariantMap &rec = records[i];
        QStringList row;
        const std::optional<qint64> id = id_of(rec.value(QStringLiteral("id")));
        row << (id ? QString::number(*id) : QString());
        const std::optional<qint64> tid = id_of(rec.value(QStringLiteral("template_id")));
        // value() gives an empty map for an unknown template id, hence an empty name.
        row << (tid ? text_of(templates.value(*tid), QStringLiteral("name")) : QString());
        for (const char *key : {"title", "status", "priority", "author", "tags"})
            row << text_of(rec, QString::fromLatin1(key));
        for (const auto &f : defaults::FIELDS_5W2H()) row << text_of(rec, f.key);
        for (const QString &c : std::as_const(extra_cols)) row << extra_get(extras[i], c);
        row << text_of(rec, QStringLiteral("notes")) << text_of(rec, QStringLiteral("created_at"))
            << text_of(rec, QStringLiteral("updated_at"));
        write_row(row);
    }
    return data;
}

}  // namespace records
