// The dashboard's refresh beside the store reads it is made of, with every table
// holding n rows (bench_seed.h; transactions over two years, quests in 20 projects):
// a refresh with nothing new, one after a transaction booked elsewhere (the cash
// strip, a quest's fee) and one after a theme switch, alternated; then
// the same with every transaction shown.
// Run with QT_QPA_PLATFORM=offscreen:  bench_dashboard [rows a table, 20000]
#include "base/core/clock.h"
#include "ui/dashboard/dashboard.h"
#include "base/store/db.h"
#include "base/store/db_sums.h"
#include "base/core/finance.h"
#include "bench/bench_seed.h"
#include "bench/bench_stats.h"
#include "ui/theme/theme.h"
#include "../tests/fakes/fake_hub.h"  // a hub that offers nothing
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <functional>

namespace {

double cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Times {
    double wall, cpu;
};

// Medians of several runs. The interface thread's processor time beside the wall
// time: on a shared machine the wall clock also counts the waiting for a core.
Times median_ms(int runs, const std::function<void()> &fn)
{
    QList<double> wall, cpu;
    QElapsedTimer t;
    while (wall.size() < runs) {
        const double c0 = cpu_ms();
        t.start();
        fn();
        wall << double(t.nsecsElapsed()) / 1e6;
        cpu << cpu_ms() - c0;
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

void line(const char *name, Times t) { std::printf("%-40s wall %8.2f ms   cpu %8.2f ms\n", name, t.wall, t.cpu); }

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    QTemporaryDir dir;
    qputenv("FIVEW2H_DATA", dir.path().toLocal8Bit());
    Database db(dir.filePath("five_w2h.db"));
    theme::apply(app, "light");
    const QStringList cats = {"식비",     "교통", "장비", "소프트웨어", "통신",
                              "사무용품", "교육", "외주", "도서",       "회의비"};
    const QDate today = clock_::today();
    seed_every_table(db, n);
    std::printf("every table %d rows (quests in 20 projects); median of %d\n", n, 7);
    const int runs = 7;
    const QStringList months = recent_months(6);
    line("store: cash", median_ms(runs, [&] { (void)db.cash(); }));
    line("store: tx_monthly(6)", median_ms(runs, [&] { (void)db.tx_monthly(months); }));
    line("store: tx_by_category", median_ms(runs, [&] { (void)db.tx_by_category(months.last()); }));
    line("store: tx_by_project", median_ms(runs, [&] { (void)db.tx_by_project(); }));
    line("store: tx_count", median_ms(runs, [&] { (void)db.tx_count(); }));
    line("store: tx_list(12)", median_ms(runs, [&] { (void)db.tx_list(12); }));
    line("store: tx_list (all)", median_ms(runs, [&] { (void)db.tx_list(); }));
    line("store: quest_groups", median_ms(runs, [&] { (void)store::quest_groups(db); }));

    FakeHub hub;
    Dashboard dash(db, hub);
    dash.resize(1280, 900);
    dash.show();
    dash.refresh();
    app.processEvents();
    auto shown = [&](const std::function<void()> &fn) {
        return median_ms(runs, [&] {
            fn();
            app.processEvents();  // layout and paint, as the user waits for them
        });
    };
    // Alternated: nothing new, a transaction booked elsewhere, a theme switch. Only the
    // refresh is timed; the booking and the theme's own style sheet are not.
    QList<double> same, booked, themed, sameUpdate, bookedUpdate, themedUpdate;
    int turn = 0;
    bool dark = false;
    for (int r = 0; r < runs; ++r) {
        for (int k = 0; k < 3; ++k) {
            const int which = (k + r) % 3;
            if (which == 1)
                db.tx_save({{"date", today.toString("yyyy-MM-dd")},
                            {"kind", "지출"},
                            {"amount", qint64(1000 + turn)},
                            {"category", cats[turn % cats.size()]},
                            {"project", QString("프로젝트 %1").arg(turn % 20)},
                            {"memo", QString("현금 %1").arg(turn)}});
            if (which == 2) {
                dark = !dark;
                theme::apply(app, dark ? "dark" : "light");
                app.processEvents();
            }
            ++turn;
            const double c0 = cpu_ms();
            dash.refresh();
            const double c1 = cpu_ms();
            app.processEvents();
            (which == 0 ? same : which == 1 ? booked : themed) << cpu_ms() - c0;
            (which == 0 ? sameUpdate : which == 1 ? bookedUpdate : themedUpdate) << c1 - c0;
        }
    }
    theme::apply(app, "light");
    app.processEvents();
    for (const auto &[name, list] :
         {std::pair{"refresh, nothing new (cpu)", same}, std::pair{"refresh after a booking (cpu)", booked},
          std::pair{"refresh after a theme switch (cpu)", themed}}) {
        const Stats st = stats_of(list);
        std::printf("%-40s cpu %8.2f ms [%7.2f-%7.2f]\n", name, st.median, st.low, st.high);
    }
    // The same refreshes without the layout and paint that follow them.
    for (const auto &[name, list] :
         {std::pair{"  of which the refresh call", sameUpdate}, std::pair{"  of which the refresh call", bookedUpdate},
          std::pair{"  of which the refresh call", themedUpdate}}) {
        const Stats st = stats_of(list);
        std::printf("%-40s cpu %8.2f ms [%7.2f-%7.2f]\n", name, st.median, st.low, st.high);
    }
    dash.show_all_tx = true;
    dash.refresh();
    app.processEvents();
    line(qPrintable(QString("refresh, all %1 shown").arg(n)), shown([&] { dash.refresh(); }));
    dash.show_all_tx = false;
    dash.refresh();
    app.processEvents();
    bool narrow = false;
    line("resize across a column break", shown([&] {
             narrow = !narrow;
             dash.resize(narrow ? 820 : 1280, 900);
         }));
    return 0;
}
