#pragma once
// A list of records as CSV: a UTF-8 byte-order mark, then a header and one row per
// record, CR LF line ends, a field quoted only when it holds a comma, a quote or a
// line break. The columns: the fixed ones, the 5W2H fields, every `extra` name in the
// order first met, then notes and the two stamps.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QVariantMap>
#include <optional>

namespace records {

// A stored id, or none when it is absent, NULL or not a number.
std::optional<qint64> id_of(const QVariant &v);

// `templates` by id give the category names; an unknown one is an empty cell.
QByteArray csv_bytes(const QList<QVariantMap> &records, const QMap<qint64, QVariantMap> &templates);

}  // namespace records
