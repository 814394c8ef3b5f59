#pragma once
// The arithmetic of changing events: drag rounding, where a new event starts, and
// how a series is cut or moved. Free of widgets so the page and its tests share it.
#include "base/schedule/event_model.h"
#include <optional>

namespace schedule {

// Hours moved by a vertical drag of dy pixels: the nearest half hour (ties to the
// even number of half hours), kept so that start and end stay within 0 … 24.
double drag_hours(double dy, double start, double end);
// Day columns moved by a horizontal drag of dx pixels, rounded the same way.
int drag_cols(double dx, double colW);
// A start hour for a new event now: rounded up to the next half hour, 23 at most.
double round_up_half(double hours);

// `skip` with one more date, the dates sorted and joined by commas.
QString add_skip(const QString &skip, const QDate &d);
// The skip dates on or after `from`, sorted and joined.
QString skips_from(const QString &skip, const QDate &from);
// Every skip date moved by `days`, sorted and joined.
QString shift_skips(const QString &skip, int days);

// The whole series moved so that it starts `days` later; its skip dates move with
// it, so a skipped occurrence stays skipped beside its replacement.
QVariantMap move_series(const QVariantMap &ev, int days);

// What cutting a series at an occurrence writes: the series itself saved again, and
// the replacement inserted as a new event when there is one.
struct SeriesCut {
    QVariantMap series;
    std::optional<QVariantMap> insert;
};
// scope "one": the occurrence is skipped and the replacement stands alone.
// scope "future": the series ends the day before and the replacement carries the
// rest of it (its own repetition, the later skip dates moved as far as the
// replacement's day lies from the occurrence, and the old end).
SeriesCut cut_series(const QVariantMap &series, const QDate &occ, const QString &scope,
                     const std::optional<QVariantMap> &replacement);

}  // namespace schedule
