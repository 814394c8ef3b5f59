// Store reads against the same SQL run straight through the SQLite C API.
// A store of 20,000 records, 50,000 transactions and 5,000 events; each line
// prints both times and their ratio (goal: at most 1.5).
#include "app/db.h"
#include "app/clock.h"
#include <sqlite3.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <malloc.h>

namespace {

// Results are kept until after the timing: freeing them is the caller's cost.
QList<std::shared_ptr<void>> g_kept;

double best_ms(int runs, const std::function<void()> &fn)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
        g_kept.clear();
    }
    return best;
}

template <class T> void keep(T &&v) { g_kept << std::make_shared<std::decay_t<T>>(std::forward<T>(v)); }

// Steps a statement to the end, reading every column as a caller would.
qint64 raw(sqlite3 *db, const char *sql, const std::function<void(sqlite3_stmt *)> &bind = {})
{
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (bind) bind(st);
    qint64 rows = 0, sink = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        const int n = sqlite3_column_count(st);
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER: sink += sqlite3_column_int64(st, i); break;
            case SQLITE_FLOAT: sink += qint64(sqlite3_column_double(st, i)); break;
            case SQLITE_TEXT: sink += sqlite3_column_bytes(st, i); (void)sqlite3_column_text(st, i); break;
            default: break;
            }
        }
    }
    sqlite3_finalize(st);
    return rows + (sink & 1);
}

void line(const char *name, double store, double bare)
{
    std::printf("%-28s store %9.2f ms   bare SQL %9.2f ms   ratio %5.2f\n", name, store, bare, store / bare);
}

} // namespace

int main(int argc, char **argv)
{
    // Keep freed memory in the process between runs, as a running program's
    // warm heap does; otherwise every run pays the VM's page faults anew.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Database db(dir.filePath("five_w2h.db"));
    QRandomGenerator rng(7);
    const QStringList words = {"로고", "웹사이트", "번역", "계약", "디자인", "영상", "촬영", "회의", "견적", "납품"};
    auto word = [&] { return words[int(rng.bounded(words.size()))]; };

    std::printf("seeding...\n");
    {
        Transaction t(db);
        for (int i = 0; i < 20000; ++i) {
            QVariantList extra{QVariantList{"납기", QString("%1월").arg(1 + i % 12)}, QVariantList{"예산", QString::number(i * 10)}};
            db.save_record({{"title", word() + " 의뢰 " + QString::number(i)}, {"tags", word()}, {"who", word() + " 대표"},
                            {"what", word() + " 작업"}, {"notes", "메모 " + word()}, {"extra", extra}});
        }
        for (int i = 0; i < 50000; ++i) {
            const QString date = QString("20%1-%2-%3").arg(24 + i % 3).arg(1 + i % 12, 2, 10, QChar('0')).arg(1 + i % 28, 2, 10, QChar('0'));
            db.tx_save({{"date", date}, {"kind", i % 3 ? "지출" : "수입"}, {"amount", qint64(rng.bounded(100000))},
                        {"category", i % 7 ? word() : QString()}, {"project", word()}, {"memo", "m"}});
        }
        for (int i = 0; i < 5000; ++i) {
            const QString date = QString("2026-%1-%2").arg(1 + i % 12, 2, 10, QChar('0')).arg(1 + i % 28, 2, 10, QChar('0'));
            db.ev_save({{"date", date}, {"title", word()}, {"start", 8 + (i % 20) * 0.5}, {"end", 9 + (i % 20) * 0.5}});
        }
        t.commit();
    }
    sqlite3 *c = db.conn();
    const int runs = 5;
    for (const QString &search : {QStringLiteral("의뢰 123"), QStringLiteral("번역")}) {
    const QByteArray pattern = QByteArray("%") + search.toUtf8() + "%";
    const qsizetype hits = db.records(0, {}, search).size();
    const double recStore = best_ms(runs, [&] { keep(db.records(0, {}, search)); });
    const double recBare = best_ms(runs, [&] {
        raw(c,
            "SELECT id, template_id, title, status, priority, author, tags, w_who, w_what, w_when, w_where, w_why,"
            " w_how, w_how_much, extra, notes, created_at, updated_at FROM records WHERE (title LIKE ?1 ESCAPE '\\'"
            " OR tags LIKE ?1 ESCAPE '\\' OR author LIKE ?1 ESCAPE '\\' OR notes LIKE ?1 ESCAPE '\\'"
            " OR extra LIKE ?1 ESCAPE '\\' OR w_who LIKE ?1 ESCAPE '\\' OR w_what LIKE ?1 ESCAPE '\\'"
            " OR w_when LIKE ?1 ESCAPE '\\' OR w_where LIKE ?1 ESCAPE '\\' OR w_why LIKE ?1 ESCAPE '\\'"
            " OR w_how LIKE ?1 ESCAPE '\\' OR w_how_much LIKE ?1 ESCAPE '\\') ORDER BY updated_at DESC, id DESC",
            [&](sqlite3_stmt *st) { sqlite3_bind_text(st, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT); });
    });
    line(qPrintable(QString("records(\"%1\") %2 rows").arg(search).arg(hits)), recStore, recBare);
    }

    QStringList months;
    for (int m = 1; m <= 12; ++m) months << QString("2025-%1").arg(m, 2, 10, QChar('0'));
    const double monStore = best_ms(runs, [&] { keep(db.tx_monthly(months)); });
    const double monBare = best_ms(runs, [&] {
        raw(c, "SELECT substr(date, 1, 7) AS m, kind, SUM(amount) FROM transactions"
               " WHERE COALESCE(category, '') <> '잔액 조정' GROUP BY m, kind");
    });
    line("tx_monthly(12 months)", monStore, monBare);

    const double catStore = best_ms(runs, [&] { keep(db.tx_by_category("2025-03")); });
    const double catBare = best_ms(runs, [&] {
        raw(c, "SELECT CASE WHEN COALESCE(category, '') = '' THEN '미분류' ELSE category END AS c, SUM(amount) AS s"
               " FROM transactions WHERE substr(date, 1, length('2025-03')) = '2025-03' AND kind = '지출'"
               " AND COALESCE(category, '') <> '잔액 조정' GROUP BY c ORDER BY s DESC, c");
    });
    line("tx_by_category", catStore, catBare);

    const double evStore = best_ms(runs, [&] { keep(db.ev_list()); });
    const double evBare = best_ms(runs, [&] {
        raw(c, "SELECT id, date, start_h, end_h, all_day, title, kind, place, rep, skip, until FROM events"
               " ORDER BY date, start_h, id");
    });
    line("ev_list", evStore, evBare);
    return 0;
}
