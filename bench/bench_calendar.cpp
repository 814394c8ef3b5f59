// Painting the calendar as the schedule tab shows it: a week of 500 events and a
// month of 2,000, each paint and a sweep of hit tests timed against one frame at
// 60 Hz, beside the view model's own share of the work.
#include "base/core/clock.h"
#include "base/store/db.h"
#include "bench/bench_seed.h"
#include "ui/schedule/calendar_views.h"
#include "ui/schedule/schedule_view.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

using namespace schedule;

namespace {

// Makes `count` events on random days in [first, first + days), with ids from 1. The kind, the
// place and which events repeat follow from the index; the rest is drawn from `rng`, so adding or
// moving a draw changes every later event.
QVariantList events_in(const QDate &first, int days, int count, QRandomGenerator &rng)
{
    const QStringList reps{"daily", "weekdays", "weekly", "monthly"};
    const QStringList kinds{"work", "personal", "holiday"};
    QVariantList out;
    for (int i = 0; i < count; ++i) {
        const QDate d = first.addDays(rng.bounded(days));
        // Half-hour steps from 0 to 21.5. The end lies 0.5 to 3 hours later, so a start of 21.5
        // with the longest length would reach 24.5 and is capped at 24.
        const double start = 0.5 * rng.bounded(44);
        // Indexes 0, 10, 20 and so on repeat. All-day events fall on multiples of 40, so each of
        // them repeats too.
        const bool repeating = i % 10 == 0;
        out << QVariantMap{{"id", i + 1},
                           {"date", iso(d)},
                           {"start", start},
                           {"end", std::min(24.0, start + 0.5 * (1 + rng.bounded(6)))},
                           {"all_day", i % 40 == 0},
                           {"title", QString("일정 %1 고객 미팅").arg(i + 1)},
                           {"kind", kinds[i % 3]},
                           {"place", i % 5 ? QString() : QString("회의실 %1").arg(i)},
                           {"rep", repeating ? reps[rng.bounded(4)] : QString("none")}};
    }
    return out;
}

// `best` starts far above a real round, so the first round replaces it.
struct Timing {
    double best = 1e9, mean = 0;
};

// Runs `fn` `rounds` times, which must be above zero because the mean divides by it. The mean
// keeps slow first rounds that fill caches; the best drops them.
Timing time_it(int rounds, const std::function<void()> &fn)
{
    Timing t;
    double total = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        fn();
        const double ms = clock.nsecsElapsed() / 1e6;
        t.best = std::min(t.best, ms);
        total += ms;
    }
    t.mean = total / rounds;
    return t;
}

// The share of a frame uses the best round, not the mean: 8.35 ms against 16.7 ms prints 50%.
void report(const char *what, const Timing &t)
{
    std::printf("  %-34s best %7.2f ms  mean %7.2f ms  (%3.0f%% of a frame)\n", what, t.best, t.mean,
                100.0 * t.best / 16.7);
}

}  // namespace

int main(int argc, char **argv)
{
    // Has to precede QApplication, which picks its platform plugin when constructed. A platform
    // already set in the environment is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    theme::apply(app, "light");
    // Declared before the store and the settings, so it is destroyed after them and their files
    // are still there while they close.
    QTemporaryDir dir;
    qputenv("FIVEW2H_DATA", dir.path().toUtf8());
    // Pins the present to a day inside both the seeded week from 15 June and the seeded month, so
    // runs on different dates draw the same thing.
    clock_::set_now([] { return QDateTime(QDate(2025, 6, 18), QTime(14, 0)); });
    Database db(dir.filePath("five_w2h.db"));
    seed_every_table(db, 1000, false);  // the other tables, as a used store holds them
    Settings settings(dir.filePath("settings.json"));
    // A fixed seed gives the same events in each run. The month goes on from where the week left
    // the generator, so changing the week's count also changes the month's events.
    QRandomGenerator rng(7);
    const int rounds = 20;

    // A week of 500.
    db.ev_replace_all(events_in(QDate(2025, 6, 15), 7, 500, rng));
    {
        ScheduleView view(db, settings);
        view.resize(1400, 900);
        view.show();
        // Lets the pending layout run before the widget sizes are read for the images below.
        app.processEvents();
        QImage grid(view.grid()->size(), QImage::Format_ARGB32_Premultiplied);
        QImage head(view.header()->size(), QImage::Format_ARGB32_Premultiplied);
        std::printf("week of 500 events (a tenth repeating), %d×%d grid:\n", grid.width(), grid.height());
        report("view model (_recompute)", time_it(rounds, [&] { view.model()._recompute(); }));
        report("timed_of × 7 (lanes)", time_it(rounds, [&] {
                   for (const QDate &d : view.days()) view.timed_of(d);
               }));
        report("time grid paint", time_it(rounds, [&] { view.grid()->render(&grid); }));
        report("all-day header paint", time_it(rounds, [&] { view.header()->render(&head); }));
        int found = 0;
        report("1,000 hit tests", time_it(rounds, [&] {
                   // Reset in each round, so the number printed later is that of one round and not
                   // the sum of twenty.
                   found = 0;
                   for (int i = 0; i < 1000; ++i) {
                       // Scatters points over the grid without using up random draws, leaving out
                       // the leftmost 60 pixels. On a grid 1000 wide and 800 high, i = 30 gives x
                       // = 60 + 1110 % 940 = 230 and y = 3930 % 800 = 730.
                       const QPointF p(60 + (i * 37) % (grid.width() - 60), (i * 131) % grid.height());
                       found += view.grid()->hit_at(p) ? 1 : 0;
                   }
               }));
        std::printf("  %lld blocks painted, %d of 1,000 points on a block\n", (long long)view.grid()->hits().size(),
                    found);
    }

    // A month of 2,000.
    db.ev_replace_all(events_in(QDate(2025, 6, 1), 30, 2000, rng));
    {
        ScheduleView view(db, settings);
        view.resize(1400, 900);
        view.show();
        view.set_view("month");
        app.processEvents();
        QImage month(view.month_view()->size(), QImage::Format_ARGB32_Premultiplied);
        std::printf("month of 2,000 events, %d×%d view:\n", month.width(), month.height());
        report("view model (_recompute)", time_it(rounds, [&] { view.model()._recompute(); }));
        report("items_of × 35", time_it(rounds, [&] {
                   const MonthGrid g = view.month_grid();
                   // Walks each cell of the month grid, including days outside the month; five
                   // rows make 35 calls.
                   for (int i = 0; i < g.rows * 7; ++i) view.items_of(g.first.addDays(i));
               }));
        report("month view paint", time_it(rounds, [&] { view.month_view()->render(&month); }));
        report("1,000 cell look-ups", time_it(rounds, [&] {
                   for (int i = 0; i < 1000; ++i)
                       view.month_view()->day_at(QPointF((i * 37) % month.width(), (i * 131) % month.height()));
               }));
    }
    return 0;
}
