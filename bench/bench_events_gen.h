#pragma once
// The event stores of the schedule benches: `n` events over the year that ends
// half a year after `middle`, a quarter of them repeating (daily, on weekdays,
// weekly, monthly; some with skipped days or an end), one in 25 all day, starting
// between 07:00 and 18:30. The same seed gives the same store every run.
#include "base/store/db.h"
#include <QDate>
#include <QRandomGenerator>
#include <QStringList>
#include <QVariantMap>
#include <malloc.h>

inline void fill_events(Database &db, int n, const QDate &middle = QDate(2025, 7, 1))
{
    QRandomGenerator rng(42);
    const QStringList reps{"daily", "weekdays", "weekly", "monthly"};
    const QDate base = middle.addDays(-182);
    auto iso = [](const QDate &d) { return d.toString(Qt::ISODate); };
    Transaction t(db);
    for (int i = 0; i < n; ++i) {
        const bool repeating = i % 4 == 0;
        const QDate d = base.addDays(rng.bounded(365));
        const double start = 7 + 0.5 * rng.bounded(24);
        db.ev_save(
            QVariantMap{{"date", iso(d)},
                        {"start", start},
                        {"end", start + 0.5 * (1 + rng.bounded(4))},
                        {"all_day", i % 25 == 0},
                        {"title", QString("일정 %1").arg(i + 1)},
                        {"kind", "work"},
                        {"place", ""},
                        {"rep", repeating ? reps[rng.bounded(4)] : QString("none")},
                        {"skip", repeating && i % 8 == 0 ? iso(d.addDays(7)) + "," + iso(d.addDays(14)) : QString()},
                        {"until", repeating && i % 12 == 0 ? iso(d.addDays(90)) : QString()}});
    }
    t.commit();
}

// Megabytes of the heap in use (glibc), to compare what two ways of doing one job hold.
inline double heap_mb()
{
    malloc_trim(0);
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}
