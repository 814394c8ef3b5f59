/*
 * Computes what dragging, creating, moving or cutting an event changes, and returns the new values
 * without storing anything. The skip functions take the comma-joined text apart with skips(), work
 * on a set and put it back together with join_sorted, so duplicates vanish. cut_series builds on
 * them: it skips one day of the series or ends it early, and prepares the replacement for the
 * caller to save.
 */
#include "base/schedule/event_edit.h"
#include "base/schedule/view_metrics.h"
#include <algorithm>
#include <cmath>

namespace schedule {

namespace {

QString join_sorted(QSet<QString> dates)
{
    QStringList list(dates.begin(), dates.end());
    list.sort();
    return list.join(',');
}

}  // namespace

double drag_hours(double dy, double start, double end)
{
    // A drag of 1.3 hour heights is 2.6 half hours, rounded to 3, so 1.5 hours.
    const double dS = std::nearbyint(dy / HOUR_H * 2) / 2;
    // A block that already overflows the day is left where it is rather than pushed.
    const double lo = -start, hi = 24 - end;
    // std::clamp needs lo <= hi. A start of 1 with an end of 26 gives -1 and -2, so this return
    // must come first.
    if (lo > hi) return 0;
    return std::clamp(dS, lo, hi);
}

int drag_cols(double dx, double colW)
{
    if (colW <= 0) return 0;
    return int(std::nearbyint(dx / colW));
}

double round_up_half(double hours)
{
    // 9.1 becomes 9.5; the small subtraction keeps a 9.5 with a tiny floating-point excess from
    // jumping to 10.
    const double h = std::ceil(hours * 2 - 1e-9) / 2;
    return std::clamp(h, 0.0, 23.0);
}

QString add_skip(const QString &skip, const QDate &d)
{
    QSet<QString> s = skips({{"skip", skip}});
    s.insert(iso(d));
    return join_sorted(s);
}

QString skips_from(const QString &skip, const QDate &from)
{
    const QString f = iso(from);
    QSet<QString> out;
    for (const QString &s : skips({{"skip", skip}})) {
        // Compared as text, which follows date order only while iso() writes the year first with
        // padded numbers.
        if (s >= f) out.insert(s);
    }
    return join_sorted(out);
}

QString shift_skips(const QString &skip, int days)
{
    QSet<QString> out;
    for (const QString &s : skips({{"skip", skip}})) {
        const QDate d = pk(s);
        // A piece that is no date cannot be moved; keep it as it was.
        out.insert(d.isValid() ? iso(d.addDays(days)) : s);
    }
    return join_sorted(out);
}

QVariantMap move_series(const QVariantMap &ev, int days)
{
    QVariantMap out = ev;
    const QDate d = pk(ev.value("date").toString());
    if (days == 0 || !d.isValid()) return out;
    out.insert("date", iso(d.addDays(days)));
    const QString skip = ev.value("skip").toString();
    if (!skip.isEmpty() && repeats(ev)) out.insert("skip", shift_skips(skip, days));
    return out;
}

SeriesCut cut_series(const QVariantMap &series, const QDate &occ, const QString &scope,
                     const std::optional<QVariantMap> &replacement)
{
    // A scope other than the two below returns the series unchanged and no insert.
    SeriesCut cut;
    cut.series = series;
    const QString skip = series.value("skip").toString();
    if (scope == u"one") {
        cut.series.insert("skip", add_skip(skip, occ));
        if (replacement) {
            QVariantMap r = *replacement;
            r.remove("id");
            r.insert("rep", "none");
            r.insert("skip", QString());
            r.insert("until", QString());
            cut.insert = r;
        }
    } else if (scope == u"future") {
        cut.series.insert("until", iso(occ.addDays(-1)));
        if (replacement) {
            QVariantMap r = *replacement;
            r.remove("id");
            // The rest of the series starts on the replacement's day: its skipped
            // occurrences move as far, or they would fall on days it never reaches.
            const QDate start = pk(r.value("date").toString());
            // Occurrence on 10 May, replacement on 12 May: days is 2, and a skip on 17 May becomes
            // 19 May.
            const int days = start.isValid() ? int(occ.daysTo(start)) : 0;
            r.insert("skip", shift_skips(skips_from(skip, occ), days));
            // Read from series, since cut.series already holds the shortened end.
            r.insert("until", series.value("until").toString());
            cut.insert = r;
        }
    }
    return cut;
}

}  // namespace schedule
