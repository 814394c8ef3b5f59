// The dashboard as the store grows: every table at 1,000, 20,000 and 100,000 rows,
// each figure beside a bare peer that does the same reads with nothing of the program
// around them, alternated, medians with low and high, and their ratio.
// - refresh after a booking             vs its SQL (the reads the page is made of)
// - the same with "전체 보기" on          vs that SQL and every transaction
// - a click on 대시보드, nothing changed  vs the same SQL
// - "전체 보기" (every transaction)      vs the same SELECT
// (the SQL peers: bare statements through the SQLite C API, `BareSql`)
// - a visit to 일정, 전체 기록 or 대시보드 with nothing changed (from another page)
//                                        vs the same visit in a window over an empty store
// Run with QT_QPA_PLATFORM=offscreen:  bench_pages [rounds] [sizes…]
// (BENCH_PAGES_PROFILE=<page> runs only the visits to that page, rounds times a size.)
#include "base/core/clock.h"
#include "base/settings/settings.h"
#include "base/store/db.h"
#include "base/core/finance.h"
#include "bench/bench_seed.h"
#include "bench/bench_store_bare.h"
#include "base/core/defaults.h"
#include "bench/bench_stats.h"
#include "ui/dashboard/dashboard.h"
#include "ui/main_window/main_window.h"
#include "ui/theme/theme.h"
#include "../tests/fakes/fake_hub.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <tuple>

namespace {

struct Pair {
    const char *name;
    std::function<void()> program, bare;
    std::function<void()> before = {};  // untimed, before either side
    QList<double> p = {}, b = {};
};

double time_ms(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    QCoreApplication::processEvents();  // layout and paint, as the user waits for them
    return double(t.nsecsElapsed()) / 1e6;
}

void run(QList<Pair> &pairs, int rounds)
{
    for (int r = 0; r < rounds; ++r)
        for (Pair &p : pairs) {
            // Alternated: which side goes first turns every round.
            auto side = [&p](bool program) {
                if (p.before) p.before();
                QCoreApplication::processEvents();
                (program ? p.p : p.b) << time_ms(program ? p.program : p.bare);
            };
            side(r % 2 == 0);
            side(r % 2 != 0);
        }
    for (const Pair &p : pairs) {
        const Stats a = stats_of(p.p), b = stats_of(p.b);
        std::printf("  %-36s %9.2f ms [%8.2f-%8.2f]   bare %8.2f ms [%8.2f-%8.2f]   %5.2fx\n", p.name, a.median, a.low,
                    a.high, b.median, b.low, b.high, b.median > 0 ? a.median / b.median : 0.0);
    }
}

// The bare peer of the page's reads: the same SQL through the SQLite C API on the
// store's connection, each statement prepared once, every row copied into plain values.
class BareSql {
public:
    explicit BareSql(sqlite3 *conn) : m_conn(conn)
    {
        static const char *const SUMS = "SUM(amount / 1000000000), SUM(amount % 1000000000), total(amount)";
        static const char *const QUESTS =
            "WITH q AS (SELECT id, name, status,"
            " CASE WHEN COALESCE(group_name, '') = '' THEN ?1 ELSE group_name END AS g,"
            " COALESCE(CASE WHEN json_valid(objectives) THEN"
            "  CASE WHEN json_type(objectives) = 'array' THEN objectives END END, '[]') AS o FROM wm_quests)";
        const QByteArray sums(SUMS), quests(QUESTS);
        m_cash = prepare("SELECT value FROM meta WHERE key = 'cash'");
        m_monthly = prepare("SELECT substr(date, 1, 7) AS m, kind, " + sums
                            + " FROM transactions WHERE date >= ?2 AND date < ?3 || '.'"
                              " AND COALESCE(category, '') <> ?1 GROUP BY m, kind");
        m_category = prepare("SELECT CASE WHEN COALESCE(category, '') = '' THEN '미분류' ELSE category END AS c, "
                             + sums
                             + " FROM transactions WHERE substr(date, 1, length(?1)) = ?1 AND kind = ?2"
                               " AND COALESCE(category, '') <> ?3 GROUP BY c");
        m_count = prepare("SELECT COUNT(*) FROM transactions");
        const QByteArray list = "SELECT id, date, kind, amount, category, project, memo, updated_at FROM transactions"
                                " ORDER BY date DESC, id DESC";
        m_recent = prepare(list + " LIMIT 12");
        m_all = prepare(list);
        m_project = prepare("SELECT project, kind, " + sums
                            + " FROM transactions WHERE COALESCE(project, '') <> '' GROUP BY project, kind");
        m_groups = prepare(quests
                           + " SELECT g, MIN(id) AS first, COUNT(*), SUM(status = ?2), SUM(status = ?3),"
                             " SUM(json_array_length(o)), SUM((SELECT COUNT(*) FROM json_each(q.o) WHERE"
                             "  COALESCE(CASE WHEN type = 'object' THEN CAST(json_extract(value, '$.cur') AS INTEGER)"
                             " END, 0) >= COALESCE(CASE WHEN type = 'object' THEN"
                             " CAST(json_extract(value, '$.goal') AS INTEGER) END, 0)))"
                             " FROM q GROUP BY g ORDER BY first");
        m_inProgress = prepare(quests
                               + " SELECT g, name, o FROM (SELECT id, g, name, o,"
                                 " ROW_NUMBER() OVER (PARTITION BY g ORDER BY id) AS n FROM q WHERE status = ?2)"
                                 " WHERE n <= 3 ORDER BY id");
    }
    ~BareSql()
    {
        for (sqlite3_stmt *st : m_all_statements) sqlite3_finalize(st);
    }
    BareSql(const BareSql &) = delete;
    BareSql &operator=(const BareSql &) = delete;

    // The dashboard's reads, as the page makes them.
    void dashboard()
    {
        const QStringList months = recent_months(6);
        const QByteArray first = months.first().toUtf8(), last = months.last().toUtf8();
        const QByteArray adjust = defaults::ADJUST_CATEGORY.toUtf8(), expense = QStringLiteral("지출").toUtf8(),
                         other = QStringLiteral("기타").toUtf8(), done = QStringLiteral("완료").toUtf8(),
                         active = QStringLiteral("진행중").toUtf8();
        query(m_cash, {});
        query(m_monthly, {adjust.constData(), first.constData(), last.constData()});
        query(m_category, {last.constData(), expense.constData(), adjust.constData()});
        query(m_count, {});
        query(m_recent, {});
        query(m_project, {});
        query(m_groups, {other.constData(), done.constData(), active.constData()});
        query(m_inProgress, {other.constData(), active.constData()});
    }
    // Every transaction, newest first.
    void every_transaction() { query(m_all, {}); }

private:
    sqlite3_stmt *prepare(const QByteArray &sql)
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_conn, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "bare SQL: %s\n", sqlite3_errmsg(m_conn));
        m_all_statements << st;
        return st;
    }
    static void query(sqlite3_stmt *st, std::initializer_list<const char *> texts)
    {
        bare_rows rows{};
        bare_query(st, texts.begin(), int(texts.size()), &rows);
        bare_rows_free(&rows);
    }
    sqlite3 *m_conn;
    QList<sqlite3_stmt *> m_all_statements;
    sqlite3_stmt *m_cash, *m_monthly, *m_category, *m_count, *m_recent, *m_all, *m_project, *m_groups,
        *m_inProgress;
};

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    QList<int> sizes;
    for (int i = 2; i < argc; ++i) sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty()) sizes = {1000, 20000, 100000};
    theme::apply(app, "light");
    std::printf("%d rounds each, median [low-high], ratio to the bare peer\n", rounds);
    // The same window over an empty store: what a visit costs when the store holds nothing.
    QTemporaryDir emptyDir;
    qputenv("FIVEW2H_DATA", emptyDir.path().toLocal8Bit());
    Database emptyDb(emptyDir.filePath("five_w2h.db"));
    Settings emptySettings(emptyDir.filePath("settings.json"));
    emptySettings.set("onboarded", true);
    MainWindow emptyWin(emptyDb, emptyDb.path(), emptySettings);
    emptyWin.resize(1480, 900);
    emptyWin.show();
    app.processEvents();
    for (int n : sizes) {
        QTemporaryDir dir;
        qputenv("FIVEW2H_DATA", dir.path().toLocal8Bit());
        Database db(dir.filePath("five_w2h.db"));
        seed_every_table(db, n);
        Settings settings(dir.filePath("settings.json"));
        settings.set("onboarded", true);
        std::printf("every table %d rows\n", n);

        BareSql bare(db.conn());
        FakeHub hub;
        Dashboard dash(db, hub);
        dash.resize(1280, 900);
        dash.show();
        dash.refresh();
        app.processEvents();
        int booked = 0;
        auto book = [&] {
            db.tx_save({{"date", clock_::today().toString("yyyy-MM-dd")},
                        {"kind", "지출"},
                        {"amount", qint64(1000 + booked)},
                        {"category", "식비"},
                        {"project", QString("프로젝트 %1").arg(booked % 20)}});
            ++booked;
        };

        MainWindow win(db, db.path(), settings);
        win.resize(1480, 900);
        win.show();
        app.processEvents();
        if (const QByteArray only = qgetenv("BENCH_PAGES_PROFILE"); !only.isEmpty()) {
            // Only the visits to one page, from the page the table's visits come from, for
            // a profiler (perf record -g): BENCH_PAGES_PROFILE=sched|records|dash
            const char *from = only == "sched" ? "dash" : "sched";
            QList<double> clicks, paints;
            for (int i = 0; i < rounds; ++i) {
                QElapsedTimer t;
                t.start();
                win.nav(only.constData())->click();
                clicks << double(t.nsecsElapsed()) / 1e6;
                t.restart();
                app.processEvents();
                paints << double(t.nsecsElapsed()) / 1e6;
                win.nav(from)->click();
                app.processEvents();
            }
            std::printf("  visit %s: the click %.2f ms, then layout and paint %.2f ms\n", only.constData(),
                        stats_of(clicks).median, stats_of(paints).median);
            continue;
        }
        QPushButton *dashButton = win.nav("dash");
        QPushButton *schedButton = win.nav("sched");

        QList<Pair> pairs{
            // The booking is not timed: both sides pay it before the clock starts.
            // The page as it stands most of the time: the twelve latest (a round before may
            // have left "전체 보기" on; it is put back untimed).
            {"refresh after a booking", [&] { dash.refresh(); }, [&] { bare.dashboard(); },
             [&] {
                 if (dash.show_all_tx) {
                     dash.show_all_tx = false;
                     dash.refresh();
                 }
                 book();
             }},
            // With every transaction shown: the peer reads the list whole again, as the page
            // did before it read only the rows written since.
            {"refresh after a booking, 전체 보기 on", [&] { dash.refresh(); },
             [&] {
                 bare.dashboard();
                 bare.every_transaction();
             },
             [&] {
                 if (!dash.show_all_tx) {
                     dash.show_all_tx = true;
                     dash.refresh();
                 }
                 book();
             }},
            {"click on 대시보드, nothing changed", [&] { dashButton->click(); }, [&] { bare.dashboard(); },
             // The page is brought up to date first: the booking above moved the store.
             [&] {
                 dashButton->click();
                 QCoreApplication::processEvents();
                 schedButton->click();
             }},
            {"전체 보기 (every transaction)",
             [&] {
                 dash.show_all_tx = true;
                 dash.refresh();
             },
             [&] { bare.every_transaction(); },
             [&] {
                 dash.show_all_tx = false;
                 dash.refresh();
             }},
        };
        // A visit with nothing changed, from another page, in both windows.
        auto visit = [](MainWindow &w, const char *page, const char *from) {
            return Pair{nullptr, [&w, page] { w.nav(page)->click(); },
                        {},
                        [&w, page, from] {
                            w.nav(page)->click();
                            QCoreApplication::processEvents();
                            w.nav(from)->click();
                        }};
        };
        for (const auto &[name, page, from] : {std::tuple{"visit 일정, nothing changed", "sched", "dash"},
                                               std::tuple{"visit 전체 기록, nothing changed", "records", "sched"},
                                               std::tuple{"visit 대시보드, nothing changed", "dash", "sched"}}) {
            Pair mine = visit(win, page, from), empty = visit(emptyWin, page, from);
            pairs.append({name, mine.program, empty.program, [mine, empty] {
                              mine.before();
                              empty.before();
                          }});
        }
        run(pairs, rounds);
    }
    return 0;
}
