// The store's reads and writes beside the same SQL run by plain C on the same
// connection (bench_store_bare.c): each statement prepared once, values bound,
// every row copied out into C values. The ratio is what the store itself costs:
// turning values into maps and back, its checks and its statement cache. Store
// and bare runs alternate (the order flips every round); each line gives both
// medians, their spread and the ratio.
//   bench_store [rounds]
#include "base/store/db.h"
#include "bench_stats.h"
#include "bench_store_bare.h"
#include "base/core/json.h"
#include "base/world/file_items.h"
#include <QTimer>
#include <thread>
#include <sqlite3.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Milliseconds as a double from a nanosecond clock, so runs far shorter than one millisecond still
// give a usable ratio.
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
    // One time per side and round, kept apart so that each side gets its own median and spread.
    // With an odd number of rounds the median is the true middle (7 rounds: the fourth of the
    // sorted times); with an even number stats_of takes the upper of the two middle ones.
    QList<double> s, b;
    for (int i = 0; i < rounds; ++i) {
        for (int side = 0; side < 2; ++side) {
            // Runs before each side, not once a round, and outside the clock: neither side sees
            // what the other left behind, and the setup or freeing is not charged to either.
            if (between) between();
            // Round 0 runs the store first, round 1 the bare side, round 2 the store again, so a
            // gain from going second (a warm page cache, say) falls on both sides in turn.
            const bool storeNow = (side == 0) == (i % 2 == 0);
            (storeNow ? s : b) << time_ms(storeNow ? store : bare);
        }
    }
    const Stats a = stats_of(s), c = stats_of(b);
    std::printf("%-30s store %9.2f ms [%8.2f-%8.2f]   bare %9.2f ms [%8.2f-%8.2f]   ratio %5.2f\n", name, a.median,
                a.low, a.high, c.median, c.low, c.high, c.median > 0 ? a.median / c.median : 0.0);
    std::fflush(stdout);
}

// A statement prepared once, as a careful hand-written program keeps it.
class Prepared {
public:
    // Owns the statement, so an object is used in place and not copied: two copies would finalize
    // the same one. The flag tells SQLite that the statement will be kept and run many times.
    Prepared(sqlite3 *db, const QByteArray &sql)
    {
        sqlite3_prepare_v3(db, sql.constData(), -1, SQLITE_PREPARE_PERSISTENT, &m_st, nullptr);
    }
    // Must run while the connection is still open. Each object below is declared after its
    // Database or inside the timed call, so it is destroyed first. If the prepare failed, the
    // pointer is null and finalizing it does nothing.
    ~Prepared() { sqlite3_finalize(m_st); }
    sqlite3_stmt *get() const { return m_st; }

private:
    sqlite3_stmt *m_st = nullptr;
};

// Makes record i from words drawn from rng, with i in the title so that titles differ. Record 25
// gets 납기 "2월" (1 + 25 % 12) and 예산 "250". Fields such as author, when and where are left out on
// purpose of nothing here: readers get an empty value for them.
QVariantMap new_record(QRandomGenerator &rng, int i)
{
    static const QStringList words = {"로고", "웹사이트", "번역", "계약", "디자인",
                                      "영상", "촬영",     "회의", "견적", "납품"};
    auto word = [&] { return words[int(rng.bounded(words.size()))]; };
    const QVariantList extra{QVariantList{"납기", QString("%1월").arg(1 + i % 12)},
                             QVariantList{"예산", QString::number(i * 10)}};
    return {{"title", word() + " 의뢰 " + QString::number(i)},
            {"tags", word()},
            {"who", word() + " 대표"},
            {"what", word() + " 작업"},
            {"notes", "메모 " + word()},
            {"extra", extra}};
}

// The 17 values of INSERT_SQL for one record as UTF-8, made before the timing: the
// bare side gets its values as a C program holds them.
struct BareRecord {
    QList<QByteArray> bytes;
    // Pointers into the buffers of `bytes`, so they hold only as long as those byte arrays live
    // unchanged. Moving a BareRecord into the vector keeps them good: the list's storage is handed
    // over, not rebuilt.
    const char *texts[17];
    int lens[17];
};

// The order of the values must match the column list of INSERT_SQL: template_id, title, status,
// priority, author, tags, the seven w_ columns, extra, notes and the two times. A field the record
// lacks becomes an empty string, not NULL, because constData() gives a valid pointer even for an
// empty array.
BareRecord bare_values(const QVariantMap &r, const QString &now)
{
    static const char *fields[] = {"who", "what", "when", "where", "why", "how", "how_much"};
    BareRecord b;
    // The first, empty entry only holds the place of template_id, so that index k in `bytes` is
    // also the index of the placeholder.
    b.bytes << QByteArray() << r.value("title").toString().toUtf8() << QStringLiteral("대기").toUtf8()
            << QStringLiteral("보통").toUtf8() << r.value("author").toString().toUtf8()
            << r.value("tags").toString().toUtf8();
    for (const char *f : fields) b.bytes << r.value(f).toString().toUtf8();
    // The pairs of `extra` become one JSON object, first element as key and second as value; were
    // a key to come twice, the later value would replace the earlier.
    ojson extra = ojson::object();
    for (const QVariant &p : r.value("extra").toList())
        extra[p.toList().value(0).toString().toStdString()] = p.toList().value(1).toString().toStdString();
    b.bytes << json::dump_line_text(extra).toUtf8() << r.value("notes").toString().toUtf8() << now.toUtf8()
            << now.toUtf8();
    // Done once the list is complete, since `bytes` must not be changed after pointers into it are
    // taken. Slot 0 gets a null pointer, which bind_texts turns into an SQL NULL.
    for (int k = 0; k < 17; ++k) {
        b.texts[k] = k == 0 ? nullptr : b.bytes[k].constData();
        b.lens[k] = int(b.bytes[k].size());
    }
    return b;
}

// A column added here needs its value at the same place in bare_values, and the 17 in BareRecord,
// in that function's loop and in both bare_exec calls has to grow with it.
const char *INSERT_SQL =
    "INSERT INTO records (template_id, title, status, priority, author, tags, w_who, w_what, w_when,"
    " w_where, w_why, w_how, w_how_much, extra, notes, updated_at, created_at)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Shared by the full read and the search, so both copy the same 18 columns per row.
const char *REC_COLS = "id, template_id, title, status, priority, author, tags, w_who, w_what, w_when, w_where, w_why,"
                       " w_how, w_how_much, extra, notes, created_at, updated_at";

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, so the lists of times are not
    // empty.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir dir;
    // A fixed seed: each run of the program draws the same words and amounts, which keeps runs
    // comparable.
    QRandomGenerator rng(7);
    QList<QVariantMap> batch;
    for (int i = 0; i < 20000; ++i) batch << new_record(rng, i);
    const QString now = store::now_str();
    std::vector<BareRecord> bareBatch;
    bareBatch.reserve(size_t(batch.size()));
    for (const QVariantMap &r : batch) bareBatch.push_back(bare_values(r, now));
    std::printf("store: the program's Database; bare: plain C over the same SQL (bench_store_bare.c), rows copied into "
                "C values\n");

    // ---- writes, each round on a fresh store
    {
        int n = 0;
        std::unique_ptr<Database> db;
        // Closes the old store before opening the next under a new name: w0.db, w1.db and so on.
        // The lambdas below go through `db` at the time they run, so they see the new store.
        auto fresh = [&] {
            db.reset();
            db = std::make_unique<Database>(dir.filePath(QString("w%1.db").arg(n++)));
        };
        compare(
            "bulk insert 20,000 (1 tx)", rounds,
            [&] {
                Transaction t(*db);
                for (const QVariantMap &r : batch) db->save_record(r);
                t.commit();
            },
            [&] {
                sqlite3 *c = db->conn();
                // Prepared inside the timed part because `fresh` has just replaced the connection;
                // the one compile is spread over 20,000 inserts.
                Prepared ins(c, INSERT_SQL);
                sqlite3_exec(c, "BEGIN", nullptr, nullptr, nullptr);
                for (const BareRecord &r : bareBatch) bare_exec(ins.get(), r.texts, r.lens, 17);
                sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr);
            },
            fresh);
        // One save as the form does it: its own commit, the statement already compiled.
        fresh();
        // Can be prepared outside the clock here: the compare below passes no `between`, so the
        // connection stays the same for all its rounds.
        Prepared ins(db->conn(), INSERT_SQL);
        // Shared by both sides and carried across rounds: the first store run saves records 0 to
        // 199, the first bare run 200 to 399. The modulo wraps it after 20,000 saves.
        int k = 0;
        compare(
            "one save (x200, own commit)", rounds,
            [&] {
                for (int i = 0; i < 200; ++i) db->save_record(batch[k++ % batch.size()]);
            },
            [&] {
                // No BEGIN around the loop, so SQLite commits after each insert, which is the cost
                // this line measures.
                for (int i = 0; i < 200; ++i) {
                    const BareRecord &r = bareBatch[size_t(k++ % batch.size())];
                    bare_exec(ins.get(), r.texts, r.lens, 17);
                }
            });
    }

    // ---- a Claude Code items block of 2,000 entries, as registration saves it, beside
    // the same inserts in one bare transaction
    {
        int n = 0;
        std::unique_ptr<Database> db;
        auto fresh = [&] {
            db.reset();
            db = std::make_unique<Database>(dir.filePath(QString("items%1.db").arg(n++)));
        };
        QVariantList block;
        for (int i = 0; i < 2000; ++i)
            block << QVariantMap{{"kind", i % 2 ? "who" : "where"}, {"name", QString("항목 %1").arg(i)}, {"value", "v"}};
        compare(
            "items block 2,000", rounds, [&] { register_items(*db, block); },
            [&] {
                sqlite3 *c = db->conn();
                // Five placeholders for seven columns: description and path are literals, so
                // `texts` below holds just kind, name, icon, value and updated_at.
                Prepared ins(c, "INSERT INTO wm_items (kind, name, icon, value, description, path, updated_at)"
                                " VALUES (?, ?, ?, ?, '', '', ?)");
                sqlite3_exec(c, "BEGIN", nullptr, nullptr, nullptr);
                for (int i = 0; i < 2000; ++i) {
                    // Bound without a copy, so it must live until bare_exec returns. A length of
                    // -1 below lets SQLite find the end of the plain C strings itself.
                    const QByteArray name = QString("항목 %1").arg(i).toUtf8();
                    const char *texts[] = {i % 2 ? "who" : "where", name.constData(), "x", "v", "2026-01-01 00:00"};
                    const int lens[] = {-1, int(name.size()), -1, -1, -1};
                    bare_exec(ins.get(), texts, lens, 5);
                }
                sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr);
            },
            fresh);
    }

    // ---- a save while another program holds a write lock for 300 ms: the longest the
    // event loop stood still (a 5 ms timer's widest gap). Bare: SQLite's own busy handler.
    {
        const QString path = dir.filePath("locked.db");
        Database db(path);
        auto held_for = [&](int ms) {
            // On the heap because the thread outlives this call; the thread closes the connection
            // and deletes the pointer's cell.
            auto *other = new sqlite3 *(nullptr);
            sqlite3_open(path.toUtf8().constData(), other);
            // Taken here and not in the thread, so the lock is already held when the save starts,
            // however late the thread gets to run.
            sqlite3_exec(*other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            return std::thread([other, ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                sqlite3_exec(*other, "COMMIT", nullptr, nullptr, nullptr);
                sqlite3_close(*other);
                delete other;
            });
        };
        auto widest_gap = [&](const std::function<void()> &save) {
            QElapsedTimer since;
            since.start();
            qint64 last = 0, widest = 0;
            QTimer tick;
            tick.setInterval(5);
            // Fires only while an event loop runs on this thread; each tick measures the time
            // since the one before.
            QObject::connect(&tick, &QTimer::timeout, [&] {
                widest = std::max(widest, since.elapsed() - last);
                last = since.elapsed();
            });
            tick.start();
            std::thread release = held_for(300);
            save();
            // Counts the stretch after the last tick. A save that blocks the thread lets no tick
            // through, so `last` is still 0 and this line alone records the whole wait, about 300
            // ms.
            widest = std::max(widest, since.elapsed() - last);
            // Waits until the other connection has let go of the lock and closed, so the next
            // round can take it anew.
            release.join();
            return double(widest);
        };
        QList<double> s, b;
        for (int i = 0; i < rounds; ++i) {
            for (int side = 0; side < 2; ++side) {
                const bool storeNow = (side == 0) == (i % 2 == 0);
                if (storeNow) {
                    s << widest_gap([&] { db.save_record({{"title", "잠긴 동안"}}); });
                } else {
                    b << widest_gap([&] {
                        // Longer than the 300 ms lock, so the insert waits it out instead of
                        // failing as busy. The short timeout set afterwards keeps the store's next
                        // save from running under this one.
                        sqlite3_busy_timeout(db.conn(), 2000);
                        sqlite3_exec(db.conn(), "INSERT INTO records (title) VALUES ('bare')", nullptr, nullptr,
                                     nullptr);
                        sqlite3_busy_timeout(db.conn(), 20);
                    });
                }
            }
        }
        const Stats a = stats_of(s), c = stats_of(b);
        std::printf("%-30s store %9.2f ms [%8.2f-%8.2f]   bare %9.2f ms [%8.2f-%8.2f]   (widest event-loop gap)\n",
                    "save, locked for 300 ms", a.median, a.low, a.high, c.median, c.low, c.high);
        std::fflush(stdout);
    }

    // ---- reads over 20,000 records, 50,000 transactions and 5,000 events
    Database db(dir.filePath("five_w2h.db"));
    {
        // One transaction around all the seeding, which spares a commit for each of the 75,000
        // rows.
        Transaction t(db);
        for (const QVariantMap &r : batch) db.save_record(r);
        static const QStringList words = {"로고", "웹사이트", "번역", "계약", "디자인"};
        for (int i = 0; i < 50000; ++i) {
            // Row 25 gives 2025-02-26: year 24 + 25 % 3, month 1 + 25 % 12, day 1 + 25 % 28. Days
            // stop at 28, so each date exists in any month.
            const QString date = QString("20%1-%2-%3")
                                     .arg(24 + i % 3)
                                     .arg(1 + i % 12, 2, 10, QChar('0'))
                                     .arg(1 + i % 28, 2, 10, QChar('0'));
            db.tx_save({{"date", date},
                        {"kind", i % 3 ? "지출" : "수입"},
                        {"amount", qint64(rng.bounded(100000))},
                        {"category", i % 7 ? words[i % 5] : QString()},
                        {"project", words[(i / 5) % 5]},
                        {"memo", "m"}});
        }
        for (int i = 0; i < 5000; ++i) {
            const QString date =
                QString("2026-%1-%2").arg(1 + i % 12, 2, 10, QChar('0')).arg(1 + i % 28, 2, 10, QChar('0'));
            db.ev_save(
                {{"date", date}, {"title", words[i % 5]}, {"start", 8 + (i % 20) * 0.5}, {"end", 9 + (i % 20) * 0.5}});
        }
        t.commit();
    }
    sqlite3 *c = db.conn();
    // Results are freed outside the timing, as a caller keeps them.
    Rows keepStore;
    // Must start zeroed: bare_query grows the buffer from cap 0 and a null pointer.
    bare_rows keepBare{};
    auto release = [&] {
        keepStore.clear();
        bare_rows_free(&keepBare);
    };
    // Needs `release` before each call, since bare_query writes from row 0 over whatever rows are
    // still held.
    auto bare_read = [&](const Prepared &st, std::initializer_list<const char *> texts = {}) {
        std::vector<const char *> t(texts);
        bare_query(st.get(), t.data(), int(t.size()), &keepBare);
    };

    const Prepared recAll(c, QByteArray("SELECT ") + REC_COLS + " FROM records ORDER BY updated_at DESC, id DESC");
    compare(
        "records() 20,000 rows", rounds, [&] { keepStore = db.records(); }, [&] { bare_read(recAll); }, release);

    static const char *searchCols[] = {"title",  "tags",   "author",  "notes", "extra", "w_who",
                                       "w_what", "w_when", "w_where", "w_why", "w_how", "w_how_much"};
    QByteArray where;
    // Gives "title LIKE ?1 OR tags LIKE ?1 ...": the numbered placeholder lets one bound pattern
    // serve all twelve columns.
    for (const char *col : searchCols) where += QByteArray(where.isEmpty() ? "" : " OR ") + col + " LIKE ?1";
    const QByteArray searchSql =
        QByteArray("SELECT ") + REC_COLS + " FROM records WHERE (" + where + ") ORDER BY updated_at DESC, id DESC";
    const Prepared recSearch(c, searchSql);
    // A narrow and a broad search. "의뢰 123" matches the titles numbered 123, 1230-1239 and
    // 12300-12399, 111 rows; "번역" is one of ten words drawn for five fields, so about 41% of the
    // records hold it.
    for (const QString &search : {QStringLiteral("의뢰 123"), QStringLiteral("번역")}) {
        const QByteArray pattern = ("%" + search + "%").toUtf8();
        const QByteArray name =
            QString("records(\"%1\") %2 rows").arg(search).arg(db.records(0, {}, search).size()).toUtf8();
        compare(
            name.constData(), rounds, [&] { keepStore = db.records(0, {}, search); },
            [&] { bare_read(recSearch, {pattern.constData()}); }, release);
    }

    QVector<RecordListRow> listStore;
    const Prepared recList(
        c, "SELECT id, template_id, title, substr(w_what, 1, 200), status, priority, updated_at FROM records"
           " ORDER BY updated_at DESC, id DESC");
    compare(
        "record_list() 20,000 rows", rounds, [&] { listStore = db.record_list(); }, [&] { bare_read(recList); },
        [&] {
            listStore.clear();
            release();
        });

    QStringList months;
    for (int m = 1; m <= 12; ++m) months << QString("2025-%1").arg(m, 2, 10, QChar('0'));
    QList<MonthTotal> monthsKept;
    // COALESCE keeps rows whose category is NULL: compared directly, NULL <> ? is not true and
    // they would drop out of the sums.
    const Prepared monthly(c, "SELECT substr(date, 1, 7) AS m, kind, SUM(amount) FROM transactions"
                              " WHERE COALESCE(category, '') <> ? GROUP BY m, kind");
    const QByteArray adjust = QStringLiteral("잔액 조정").toUtf8();
    compare(
        "tx_monthly(12 months)", rounds, [&] { monthsKept = db.tx_monthly(months); },
        [&] { bare_read(monthly, {adjust.constData()}); }, release);

    const Prepared events(c,
                          "SELECT id, date, start_h, end_h, all_day, title, kind, place, rep, skip, until FROM events"
                          " ORDER BY date, start_h, id");
    compare(
        "ev_list() 5,000 events", rounds, [&] { keepStore = db.ev_list(); }, [&] { bare_read(events); }, release);
    // Frees what the last compare left, as `between` runs before a side and not after it.
    release();
    return 0;
}
