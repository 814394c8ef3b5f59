#pragma once
// Helpers of the store tests: raw SQL on a file beside the store under test.
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>
#include <sqlite3.h>
#include "base/core/clock.h"
#include "base/store/db.h"
#include "testutil.h"

// Base of the store tests: a fresh data folder and store per test function.
class StoreTest : public QObject {
protected:
    std::unique_ptr<TempData> m_dir;
    std::unique_ptr<Database> m_db;
    void open_store(const QString &name = QStringLiteral("five_w2h.db"))
    {
        m_dir = std::make_unique<TempData>();
        m_db = std::make_unique<Database>(m_dir->file(name));
    }
    void close_store()
    {
        m_db.reset();
        m_dir.reset();
        clock_::set_now({});
    }
};

// Runs a script on a fresh connection to `path`.
inline bool run_sql_file(const QString &path, const QByteArray &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &err);
    if (err) {
        qWarning("%s", err);
        sqlite3_free(err);
    }
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

// First column of the first row of a query on the store's own connection.
inline QVariant scalar(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    QVariant out;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        switch (sqlite3_column_type(st, 0)) {
        case SQLITE_INTEGER: out = qint64(sqlite3_column_int64(st, 0)); break;
        case SQLITE_NULL: break;
        default: out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        }
    }
    sqlite3_finalize(st);
    return out;
}
