#pragma once
// A test's count of the statements a store runs.
#include <QString>
#include <QStringList>
#include <sqlite3.h>
#include "base/store/db.h"

// Counts the statements a connection runs while it lives: a page visit that reads
// nothing runs none.
class StatementCount {
public:
    explicit StatementCount(Database &db) : m_conn(db.conn())
    {
        sqlite3_trace_v2(m_conn, SQLITE_TRACE_STMT, &StatementCount::traced, this);
    }
    ~StatementCount() { sqlite3_trace_v2(m_conn, 0, nullptr, nullptr); }
    StatementCount(const StatementCount &) = delete;
    StatementCount &operator=(const StatementCount &) = delete;
    int count() const { return m_count; }
    const QStringList &texts() const { return m_texts; }
    void clear()
    {
        m_count = 0;
        m_texts.clear();
    }

private:
    static int traced(unsigned, void *self, void *stmt, void *)
    {
        auto *me = static_cast<StatementCount *>(self);
        ++me->m_count;
        me->m_texts << QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(stmt)));
        return 0;
    }
    sqlite3 *m_conn;
    int m_count = 0;
    QStringList m_texts;
};
