#pragma once
// The schedule tab's event search: stored events found by title and place, each with
// its next occurrence.
#include "base/schedule/event_model.h"
#include "base/store/event_row.h"

namespace schedule {

inline constexpr int SEARCH_MAX = 8;
inline constexpr int SEARCH_DAYS = 400;

struct SearchHit {
    QVariantMap event;
    QDate shown;        // next occurrence of a repeating event, else its start date
    bool next = false;  // the event repeats and has a next occurrence
};
// The first day from max(today, start) within SEARCH_DAYS on which the event occurs;
// invalid when none.
QDate next_occurrence(const QVariantMap &event, const QDate &today, const HolidaySet &hol);
// The stored events (no holidays, no proposals) matching `query`, ordered by shown
// date and start hour, at most SEARCH_MAX.
QList<SearchHit> search_events(const Entries &events, const QString &query, const QDate &today, const HolidaySet &hol);
// The same over plain rows: only the matching ones become maps.
QList<SearchHit> search_events(const EventRows &events, const QString &query, const QDate &today,
                               const HolidaySet &hol);
// The two lines of a result row.
QString hit_text(const SearchHit &hit);

}  // namespace schedule
