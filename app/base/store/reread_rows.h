#pragma once
// A list read before brought up to date: the rows written since are read again, the
// rest are the reader's, shared. The events' and the transactions' lists use it.
#include "base/store/db.h"
#include <QSet>
#include <QVariantMap>
#include <algorithm>
#include <optional>

namespace store_detail {

// A changed row costs a read of its own; past this many, one read of them all is cheaper.
constexpr qsizetype REREAD_MAX = 64;

inline qint64 row_id(const QVariantMap &r) { return r.value(QStringLiteral("id")).toLongLong(); }
inline qint64 row_id(const EventRow &r) { return r.id; }
inline qint64 row_id(const TxRow &r) { return r.id; }
// A place held for a row read later.
inline QVariantMap id_only(const QVariantMap *, qint64 id) { return QVariantMap{{QStringLiteral("id"), id}}; }
template <typename Row> Row id_only(const Row *, qint64 id)
{
    Row r;
    r.id = id;
    return r;
}
inline bool is_blank(const QVariantMap &r) { return r.isEmpty(); }
inline bool is_blank(const EventRow &r) { return r.id == 0; }
inline bool is_blank(const TxRow &r) { return r.id == 0; }

// The store gives the order and the ids (`ids` steps through them in the list's
// order). The rows that did not change keep their order among themselves, so each is
// found in `previous` a few places on from the last one taken; one not found that way
// is simply read again by `one(id)`. nullopt means: read it all.
template <typename Row, typename One>
std::optional<QList<Row>> reread_rows(Statement &ids, const QList<Row> &previous, const QSet<qint64> &changed, One one)
{
    constexpr qsizetype LOOK_AHEAD = 8;
    QList<Row> out;
    out.reserve(previous.size() + changed.size());
    QList<qsizetype> missing;
    qsizetype next = 0;
    while (ids.step()) {
        const qint64 id = ids.int64(0);
        qsizetype at = -1;
        if (!changed.contains(id)) {
            const qsizetype stop = std::min(previous.size(), next + LOOK_AHEAD);
            for (qsizetype k = next; k < stop && at < 0; ++k) {
                if (row_id(previous[k]) == id) at = k;
            }
        }
        if (at >= 0) {
            out << previous[at];
            next = at + 1;
            continue;
        }
        if (missing.size() == REREAD_MAX) return std::nullopt;
        missing << out.size();
        out << id_only(static_cast<const Row *>(nullptr), id);
    }
    ids.reset();
    for (const qsizetype i : missing) {
        Row row = one(row_id(out[i]));
        // Gone between the two reads cannot happen on one connection; read it all if it did.
        if (is_blank(row)) return std::nullopt;
        out[i] = std::move(row);
    }
    return out;
}

}  // namespace store_detail
