#pragma once
// Helpers shared by the source files of the store; not for other components.
#include "base/core/json.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QList>
#include <QPair>
#include <QSet>
#include <optional>
#include <stdexcept>

struct sqlite3;

namespace store_detail {
extern const QStringList ALL_TABLES;
QString sqlite_text(sqlite3 *db);
// Throws the error for an SQLite result code: DatabaseCorrupt for a damaged
// file, DatabaseBusy for a file another program holds locked, DatabaseError
// (Korean sentence with SQLite's text) otherwise.
[[noreturn]] void fail(sqlite3 *db, int rc);
// Throws for a save aimed at a row that no longer exists.
[[noreturn]] void gone(const QString &what);
// How long ordinary statements on `db` wait for a lock another program holds.
void set_busy_wait(sqlite3 *db, int ms);
qint64 id_of(const QVariantMap &m, const QString &key = QStringLiteral("id"));
bool empty(const QVariant &v);  // invalid, null or empty text
QString text_or(const QVariantMap &m, const QString &key, const QString &fallback = {});
void require_table(const QString &table, const QStringList &allowed);
QString quoted(const QString &name);
// A JSON object of the map: the `first` keys that it holds in that order, then the
// rest in the map's order, so a stored column keeps the order the screens show.
ojson ordered_object(const QVariantMap &m, const QStringList &first);
}  // namespace store_detail
