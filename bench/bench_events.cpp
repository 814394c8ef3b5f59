// Expanding one month of 2,000 stored events (a quarter repeating) into
// calendar entries, against one frame at 60 Hz.
#include "app/schedule/event_model.h"
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>

using namespace schedule;

int main()
{
    QRandomGenerator rng(42);
    const QStringList reps{"daily", "weekdays", "weekly", "monthly"};
    const QDate base(2025, 1, 1);
    Entries events;
    for (int i = 0; i < 2000; ++i) {
        const bool repeating = i % 4 == 0;
        const QDate d = base.addDays(rng.bounded(365));
        const double start = 7 + 0.5 * rng.bounded(24);
        QVariantMap e{{"id", i + 1}, {"date", iso(d)}, {"start", start},
                      {"end", start + 0.5 * (1 + rng.bounded(4))}, {"all_day", i % 25 == 0},
                      {"title", QString("일정 %1").arg(i + 1)}, {"kind", "work"}, {"place", ""},
                      {"rep", repeating ? reps[rng.bounded(4)] : QString("none")},
                      {"skip", repeating && i % 8 == 0 ? iso(d.addDays(7)) + "," + iso(d.addDays(14)) : QString()},
                      {"until", repeating && i % 12 == 0 ? iso(d.addDays(90)) : QString()}};
        events.append(e);
    }

    ScheduleModel m;
    m.anchor = QDate(2025, 6, 15);
    m.load(events, Entries{});

    const int rounds = 20;
    double best = 1e9, total = 0;
    qsizetype shown = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        m._recompute();
        const MonthGrid g = m.month_grid();
        shown = 0;
        for (int i = 0; i < g.rows * 7; ++i)
            shown += m.items_of(g.first.addDays(i)).size();
        const double ms = t.nsecsElapsed() / 1e6;
        best = std::min(best, ms);
        total += ms;
    }
    QElapsedTimer t;
    t.start();
    qsizetype timed = 0;
    for (const QDate &d : m.days)
        timed += m.timed_of(d).size();
    const double weekMs = t.nsecsElapsed() / 1e6;

    std::printf("month of %lld events (%lld repeating): %lld entries shown\n",
                (long long)events.size(), (long long)events.size() / 4, (long long)shown);
    std::printf("recompute + month grid: best %.2f ms, mean %.2f ms (one frame 16.7 ms: %.0f%%)\n",
                best, total / rounds, 100.0 * best / 16.7);
    std::printf("week time grid with lanes: %.2f ms, %lld timed entries\n", weekMs, (long long)timed);
    return 0;
}
