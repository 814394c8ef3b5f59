#pragma once
// Helpers of the store tests: raw SQL on a file beside the store under test.
#include <QObject>
#include <QTimer>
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

// Rows in one table, and a stored category by name.
inline int count(Database &db, const QString &table)
{
    Statement st(db.conn(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
    st.step();
    return int(st.int64(0));
}

inline QVariantMap template_named(Database &db, const QString &name)
{
    for (const QVariantMap &t : db.templates())
        if (t.value("name").toString() == name) return t;
    return {};
}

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
// A daily backup named for `stamp` (yyyyMMdd) whose file time is noon of that day, as
// the program's clock would have written it.
inline bool write_dated_backup(const QString &path, const QString &stamp, const QByteArray &content)
{
    write_all(path, content);
    QFile f(path);
    return f.open(QIODevice::ReadWrite)
           && f.setFileTime(QDateTime(QDate::fromString(stamp, "yyyyMMdd"), QTime(12, 0)),
                            QFileDevice::FileModificationTime);
}

// The store refuses every insert into the items table once it holds `kept` rows, as a
// full disk would: the step's later writes fail after its first ones went in.
inline void refuse_items_after(Database &db, int kept)
{
    db.exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON wm_items WHEN (SELECT COUNT(*) FROM wm_items) >= %1"
                           " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                .arg(kept));
}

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

// A second connection holding the store file locked (BEGIN EXCLUSIVE), as another
// program would: readers and writers of the store get SQLITE_BUSY until release.
class StoreLock {
public:
    explicit StoreLock(const QString &path)
    {
        if (sqlite3_open(path.toUtf8().constData(), &m_db) == SQLITE_OK)
            m_held = sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~StoreLock()
    {
        release();
        sqlite3_close(m_db);
    }
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;
    bool held() const { return m_held; }
    void release()
    {
        if (m_held) sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        m_held = false;
    }

private:
    sqlite3 *m_db = nullptr;
    bool m_held = false;
};

// Counts the turns of the event loop's timers while it runs: a wait that lets the
// window answer lets this tick.
class LoopTicks {
public:
    LoopTicks()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_ticks; });
        m_timer.start();
    }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    int m_ticks = 0;
};
