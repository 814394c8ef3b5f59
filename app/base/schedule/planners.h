#pragma once
// Three secretary requests answered on the PC, without an AI call. Each reads
// the loaded events and answers a plan (`reply`, `ops`) in the form of a
// cleaned AI answer; none writes the store.
#include "base/schedule/event_model.h"

namespace schedule {

// A busy or placed block: `date`, `start`, `end` (and `id` for stored events).
using Blocks = QList<QVariantMap>;

bool _recurring(const QVariantMap &event);
// Stored timed events on the day, then the blocks of `extra` dated that day.
Blocks _occ_list(const ScheduleModel &m, const QDate &day, const Blocks &extra = {});
std::optional<double> _free_slot(const ScheduleModel &m, const QDate &day, double length, double from,
                                 const QVariant &excluded = {}, const Blocks &extra = {});
bool _off_day(const ScheduleModel &m, const QDate &day);

QVariantMap plan_conflicts(const ScheduleModel &m);  // the shown week
QVariantMap plan_focus(const ScheduleModel &m);      // the week after the shown one
QVariantMap plan_postpone(const ScheduleModel &m);   // today's afternoon, by clock_::today()

}  // namespace schedule
