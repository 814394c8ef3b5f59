// Month view occurrences at 1k, 20k and 100k stored events (a quarter repeating):
// the first month after a load, and the month again after a recompute, beside a
// floor of one pass that reads every event's date. The events are read back from
// a store, so the rows are the ones the schedule page holds. Rounds alternate;
// medians shown.
#include "base/store/db.h"
#include "base/schedule/event_model.h"
#include "bench_stats.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

using namespace schedule;

namespace {

Entries make_events(const QString &dir, int n)
{
    QRandomGenerator rng(42);
    const QStringList reps{"daily", "weekdays", "weekly", "monthly"};
    const QDate base(2025, 1, 1);
    Database db(dir + QString("/ev%1.db").arg(n));
    Transaction t(db);
    for (int i = 0; i < n; ++i) {
        const bool repeating = i % 4 == 0;
        const QDate d = base.addDays(rng.bounded(365));
        const double start = 7 + 0.5 * rng.bounded(24);
        db.ev_save(QVariantMap{
            {"date", iso(d)}, {"start", start}, {"end", start + 0.5 * (1 + rng.bounded(4))},
            {"all_day", i % 25 == 0}, {"title", QString("일정 %1").arg(i + 1)}, {"kind", "work"}, {"place", ""},
            {"rep", repeating ? reps[rng.bounded(4)] : QString("none")},
            {"skip", repeating && i % 8 == 0 ? iso(d.addDays(7)) + "," + iso(d.addDays(14)) : QString()},
            {"until", repeating && i % 12 == 0 ? iso(d.addDays(90)) : QString()}});
    }
    t.commit();
    return db.ev_list();
}

qsizetype month(const ScheduleModel &m)
{
    const MonthGrid g = m.month_grid();
    qsizetype shown = 0;
    for (int i = 0; i < g.rows * 7; ++i) shown += m.items_of(g.first.addDays(i)).size();
    return shown;
}

double ms_of(QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("%8s %10s %12s %12s %12s %10s\n", "events", "shown", "first (ms)", "again (ms)", "floor (ms)",
                "spread");
    for (const int n : {1000, 20000, 100000}) {
        const Entries events = make_events(dir.path(), n);
        QList<double> first, again, floor;
        qsizetype shown = 0;
        volatile qsizetype sink = 0;
        for (int r = 0; r < 7; ++r) {
            QElapsedTimer t;
            t.start();
            qsizetype valid = 0;
            for (const QVariantMap &e : events) valid += pk(e.value("date").toString()).isValid();
            sink = sink + valid;
            floor.push_back(ms_of(t));

            ScheduleModel m;
            m.anchor = QDate(2025, 6, 15);
            t.start();
            m.load(events, Entries{});
            shown = month(m);
            first.push_back(ms_of(t));

            t.start();
            m._recompute();
            shown = month(m);
            again.push_back(ms_of(t));
        }
        const Stats a = stats_of(again);
        std::printf("%8d %10lld %12.2f %12.2f %12.2f %4.2f-%.2f\n", n, (long long)shown, stats_of(first).median,
                    a.median, stats_of(floor).median, a.low, a.high);
    }
    return 0;
}
