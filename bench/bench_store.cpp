// The store's reads and writes beside the same work done straight through the
// SQLite C API on the same connection: prepared once, values bound, rows built
// into the same maps the store returns. Store and bare runs alternate (the order
// flips every round); each line gives both medians, their spread and the ratio.
//   bench_store [rounds]
#include "base/store/db.h"
#include "bench_stats.h"
#include "base/core/json.h"
#include <sqlite3.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

namespace {

double time_ms(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs both sides `rounds` times, alternating which goes first.
void compare(const char *name, int rounds, const std::function<void()> &store, const std::function<void()> &bare,
             const std::function<void()> &between = {})
{
    QList<double> s, b;
    for (int i = 0; i < rounds; ++i) {
        for (int side = 0; side < 2; ++side) {
            if (between) between();
            const bool storeNow = (side == 0) == (i % 2 == 0);
            (storeNow ? s : b) << time_ms(storeNow ? store : bare);
        }
    }
    const Stats a = stats_of(s), c = stats_of(b);
    std::printf("%-30s store %9.2f ms [%8.2f-%8.2f]   bare %9.2f ms [%8.2f-%8.2f]   ratio %5.2f\n", name, a.median, a.low,
                a.high, c.median, c.low, c.high, c.median > 0 ? a.median / c.median : 0.0);
    std::fflush(stdout);
}

// A statement prepared once, as a careful hand-written program keeps it.
class Bare {
public:
    Bare(sqlite3 *db, const char *sql) { sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_st, nullptr); }
    ~Bare() { sqlite3_finalize(m_st); }
    sqlite3_stmt *operator*() const { return m_st; }
    void text(int i, const QString &s)
    {
        const QByteArray u = s.toUtf8();
        sqlite3_bind_text(m_st, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    void done() { sqlite3_reset(m_st); sqlite3_clear_bindings(m_st); }
private:
    sqlite3_stmt *m_st = nullptr;
};

QString col_text(sqlite3_stmt *st, int i)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
}

QVariant col_value(sqlite3_stmt *st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return qint64(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT: return sqlite3_column_double(st, i);
    case SQLITE_NULL: return {};
    default: return col_text(st, i);
    }
}

const char *REC_COLS = "id, template_id, title, status, priority, author, tags, w_who, w_what, w_when, w_where, w_why,"
                       " w_how, w_how_much, extra, notes, created_at, updated_at";

// The record map as the store gives it: the 5W2H keys without "w_", `extra` as
// its list of [name, value] pairs.
QVariantMap bare_record(sqlite3_stmt *st)
{
    static const char *keys[] = {"id", "template_id", "title", "status", "priority", "author", "tags", "who", "what",
                                 "when", "where", "why", "how", "how_much", "extra", "notes", "created_at",
                                 "updated_at"};
    QVariantMap m;
    for (int c = 0; c < 18; ++c) {
        if (c == 14) {
            QVariantList pairs;
            const ojson j = json::parse_or(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, c)),
                                                      sqlite3_column_bytes(st, c)),
                                           ojson::object());
            for (auto it = j.begin(); it != j.end(); ++it)
                pairs << QVariant(QVariantList{QString::fromStdString(it.key()), json::to_qstring(it.value())});
            m.insert(keys[c], pairs);
        } else {
            m.insert(keys[c], col_value(st, c));
        }
    }
    return m;
}

QVariantMap new_record(QRandomGenerator &rng, int i)
{
    static const QStringList words = {"로고", "웹사이트", "번역", "계약", "디자인", "영상", "촬영", "회의", "견적", "납품"};
    auto word = [&] { return words[int(rng.bounded(words.size()))]; };
    const QVariantList extra{QVariantList{"납기", QString("%1월").arg(1 + i % 12)},
                             QVariantList{"예산", QString::number(i * 10)}};
    return {{"title", word() + " 의뢰 " + QString::number(i)}, {"tags", word()}, {"who", word() + " 대표"},
            {"what", word() + " 작업"}, {"notes", "메모 " + word()}, {"extra", extra}};
}

// The bare INSERT of one record with the values save_record writes.
void bare_insert(Bare &ins, const QVariantMap &r, const QString &now)
{
    static const char *fields[] = {"who", "what", "when", "where", "why", "how", "how_much"};
    sqlite3_bind_null(*ins, 1);
    ins.text(2, r.value("title").toString());
    ins.text(3, QStringLiteral("대기"));
    ins.text(4, QStringLiteral("보통"));
    ins.text(5, r.value("author").toString());
    ins.text(6, r.value("tags").toString());
    for (int k = 0; k < 7; ++k) ins.text(7 + k, r.value(fields[k]).toString());
    ojson extra = ojson::object();
    for (const QVariant &p : r.value("extra").toList())
        extra[p.toList().value(0).toString().toStdString()] = p.toList().value(1).toString().toStdString();
    ins.text(14, json::dump_line_text(extra));
    ins.text(15, r.value("notes").toString());
    ins.text(16, now);
    ins.text(17, now);
    sqlite3_step(*ins);
    ins.done();
}

const char *INSERT_SQL = "INSERT INTO records (template_id, title, status, priority, author, tags, w_who, w_what, w_when,"
                         " w_where, w_why, w_how, w_how_much, extra, notes, updated_at, created_at)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir dir;
    QRandomGenerator rng(7);
    QList<QVariantMap> batch;
    for (int i = 0; i < 20000; ++i) batch << new_record(rng, i);
    const QString now = store::now_str();

    // ---- writes, each round on a fresh store
    {
        int n = 0;
        std::unique_ptr<Database> db;
        auto fresh = [&] { db.reset(); db = std::make_unique<Database>(dir.filePath(QString("w%1.db").arg(n++))); };
        compare("bulk insert 20,000 (1 tx)", rounds, [&] {
            Transaction t(*db);
            for (const QVariantMap &r : batch) db->save_record(r);
            t.commit();
        }, [&] {
            sqlite3 *c = db->conn();
            Bare ins(c, INSERT_SQL);
            sqlite3_exec(c, "BEGIN", nullptr, nullptr, nullptr);
            for (const QVariantMap &r : batch) bare_insert(ins, r, now);
            sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr);
        }, fresh);
        // One save as the form does it: its own commit, the statement already compiled.
        fresh();
        Bare ins(db->conn(), INSERT_SQL);
        int k = 0;
        compare("one save (x200, own commit)", rounds, [&] {
            for (int i = 0; i < 200; ++i) db->save_record(batch[k++ % batch.size()]);
        }, [&] {
            for (int i = 0; i < 200; ++i) bare_insert(ins, batch[k++ % batch.size()], now);
        });
    }

    // ---- reads over 20,000 records, 50,000 transactions and 5,000 events
    Database db(dir.filePath("five_w2h.db"));
    {
        Transaction t(db);
        for (const QVariantMap &r : batch) db.save_record(r);
        static const QStringList words = {"로고", "웹사이트", "번역", "계약", "디자인"};
        for (int i = 0; i < 50000; ++i) {
            const QString date = QString("20%1-%2-%3").arg(24 + i % 3).arg(1 + i % 12, 2, 10, QChar('0')).arg(1 + i % 28, 2, 10, QChar('0'));
            db.tx_save({{"date", date}, {"kind", i % 3 ? "지출" : "수입"}, {"amount", qint64(rng.bounded(100000))},
                        {"category", i % 7 ? words[i % 5] : QString()}, {"project", words[(i / 5) % 5]}, {"memo", "m"}});
        }
        for (int i = 0; i < 5000; ++i) {
            const QString date = QString("2026-%1-%2").arg(1 + i % 12, 2, 10, QChar('0')).arg(1 + i % 28, 2, 10, QChar('0'));
            db.ev_save({{"date", date}, {"title", words[i % 5]}, {"start", 8 + (i % 20) * 0.5}, {"end", 9 + (i % 20) * 0.5}});
        }
        t.commit();
    }
    sqlite3 *c = db.conn();
    Rows keepStore, keepBare;  // results are freed outside the timing, as a caller keeps them

    const QByteArray recAll = QByteArray("SELECT ") + REC_COLS + " FROM records ORDER BY updated_at DESC, id DESC";
    compare("records() 20,000 rows", rounds, [&] { keepStore = db.records(); }, [&] {
        Bare st(c, recAll.constData());
        Rows out;
        while (sqlite3_step(*st) == SQLITE_ROW) out << bare_record(*st);
        keepBare = std::move(out);
    }, [&] { keepStore.clear(); keepBare.clear(); });

    static const char *searchCols[] = {"title", "tags", "author", "notes", "extra", "w_who", "w_what",
                                       "w_when", "w_where", "w_why", "w_how", "w_how_much"};
    QByteArray where;
    for (const char *col : searchCols) where += QByteArray(where.isEmpty() ? "" : " OR ") + col + " LIKE ?1";
    const QByteArray recSearch = QByteArray("SELECT ") + REC_COLS + " FROM records WHERE (" + where
                                 + ") ORDER BY updated_at DESC, id DESC";
    for (const QString &search : {QStringLiteral("의뢰 123"), QStringLiteral("번역")}) {
        const QByteArray pattern = ("%" + search + "%").toUtf8();
        const QByteArray name = QString("records(\"%1\") %2 rows").arg(search).arg(db.records(0, {}, search).size()).toUtf8();
        compare(name.constData(), rounds, [&] { keepStore = db.records(0, {}, search); }, [&] {
            Bare st(c, recSearch.constData());
            sqlite3_bind_text(*st, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
            Rows out;
            while (sqlite3_step(*st) == SQLITE_ROW) out << bare_record(*st);
            keepBare = std::move(out);
        }, [&] { keepStore.clear(); keepBare.clear(); });
    }

    QVector<RecordListRow> listStore, listBare;
    compare("record_list() 20,000 rows", rounds, [&] { listStore = db.record_list(); }, [&] {
        Bare st(c, "SELECT id, template_id, title, substr(w_what, 1, 200), status, priority, updated_at FROM records"
                   " ORDER BY updated_at DESC, id DESC");
        QVector<RecordListRow> out;
        while (sqlite3_step(*st) == SQLITE_ROW) {
            RecordListRow r;
            r.id = sqlite3_column_int64(*st, 0);
            r.template_id = sqlite3_column_int64(*st, 1);
            r.title = col_text(*st, 2);
            r.what = col_text(*st, 3);
            r.status = col_text(*st, 4);
            r.priority = col_text(*st, 5);
            r.updated_at = col_text(*st, 6);
            out.append(std::move(r));
        }
        listBare = std::move(out);
    }, [&] { listStore.clear(); listBare.clear(); });

    QStringList months;
    for (int m = 1; m <= 12; ++m) months << QString("2025-%1").arg(m, 2, 10, QChar('0'));
    QList<MonthTotal> monthsKept;
    compare("tx_monthly(12 months)", rounds, [&] { monthsKept = db.tx_monthly(months); }, [&] {
        Bare st(c, "SELECT substr(date, 1, 7) AS m, kind, SUM(amount) FROM transactions"
                   " WHERE COALESCE(category, '') <> '잔액 조정' GROUP BY m, kind");
        QList<MonthTotal> out;
        while (sqlite3_step(*st) == SQLITE_ROW) out << MonthTotal{col_text(*st, 0), sqlite3_column_int64(*st, 2), 0};
    });

    compare("ev_list() 5,000 events", rounds, [&] { keepStore = db.ev_list(); }, [&] {
        Bare st(c, "SELECT id, date, start_h, end_h, all_day, title, kind, place, rep, skip, until FROM events"
                   " ORDER BY date, start_h, id");
        Rows out;
        while (sqlite3_step(*st) == SQLITE_ROW) {
            QVariantMap m;
            for (int i = 0; i < sqlite3_column_count(*st); ++i) m.insert(sqlite3_column_name(*st, i), col_value(*st, i));
            out << m;
        }
        keepBare = std::move(out);
    }, [&] { keepStore.clear(); keepBare.clear(); });
    return 0;
}
