// The dashboard as the store grows: every table at 1,000, 20,000 and 100,000 rows,
// each figure beside a bare peer that does the same reads with nothing of the program
// around them, alternated, medians with low and high, and their ratio.
// - refresh after a booking             vs its SQL (the reads the page is made of)
// - a click on 대시보드, nothing changed  vs the same SQL
// - "전체 보기" (every transaction)      vs tx_list() alone
// - a visit to 일정, 전체 기록 or 대시보드 with nothing changed (from another page)
//                                        vs the same visit in a window over an empty store
// Run with QT_QPA_PLATFORM=offscreen:  bench_pages [rounds] [sizes…]
#include "base/core/clock.h"
#include "base/settings/settings.h"
#include "base/store/db.h"
#include "base/store/db_sums.h"
#include "base/core/finance.h"
#include "bench/bench_seed.h"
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

// The dashboard's reads, as the page makes them.
void dashboard_sql(Database &db)
{
    const QStringList months = recent_months(6);
    (void)db.cash();
    (void)db.tx_monthly(months);
    (void)db.tx_by_category(months.last());
    (void)db.tx_count();
    (void)db.tx_list(12);
    (void)db.tx_by_project();
    (void)store::quest_groups(db);
}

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
        QPushButton *dashButton = win.nav("dash");
        QPushButton *schedButton = win.nav("sched");

        QList<Pair> pairs{
            // The booking is not timed: both sides pay it before the clock starts.
            {"refresh after a booking", [&] { dash.refresh(); }, [&] { dashboard_sql(db); }, book},
            {"click on 대시보드, nothing changed", [&] { dashButton->click(); }, [&] { dashboard_sql(db); },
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
             [&] { (void)db.tx_list(); },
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
