#pragma once
// Events are stored once; repetition is expanded only when a day is shown or
// checked. Everything here is free of widgets so the views, reminders and
// planners share one rule.
#include "base/store/event_words.h"
#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <utility>

namespace schedule {

inline const QString DOW = QStringLiteral("일월화수목금토");

using Pair = event_words::Pair;
using event_words::KINDS;
using event_words::REP;
inline const QList<Pair> SCOPE_NOTE = {{"one", " (이 일정만)"}, {"future", " (이후 모두)"}, {"all", " (반복 전체)"}};
inline const QStringList EV_FIELDS = {"date", "start", "end", "all_day", "title", "kind", "place", "rep"};

struct FixedHoliday {
    int month;
    int day;
    QString name;
};
inline const QList<FixedHoliday> FIXED_HOLIDAYS = {{1, 1, "신정"},    {3, 1, "삼일절"},  {5, 5, "어린이날"},
                                                   {6, 6, "현충일"},  {8, 15, "광복절"}, {10, 3, "개천절"},
                                                   {10, 9, "한글날"}, {12, 25, "성탄절"}};

using HolidaySet = QSet<QDate>;
using Entries = QList<QVariantMap>;

// "yyyy-MM-dd" → date; anything else gives an invalid date.
QDate pk(QStringView text);
inline QDate pk(const QString &text) { return pk(QStringView(text)); }
QString iso(const QDate &d);
int dow(const QDate &d);                 // Sunday 0 … Saturday 6
QString fmt(double hours);               // 9.5 → "09:30"
QString lbl(const QDate &d);             // "3월 1일 (토)"
QString when(const QVariantMap &event);  // "3월 1일 (토) 09:00–10:00"
double now_hours();
QSet<QString> skips(const QVariantMap &event);
bool occurs(const QVariantMap &event, const QDate &day, const HolidaySet &holidays);
// Whether a `rep` text repeats at all: anything but empty or "none" (an unknown one too).
bool is_repeating(QStringView rep);
bool repeats(const QVariantMap &event);
// The shown name of a repetition ("매주"); an unknown one as it stands.
QString rep_label(const QString &rep);
// The overlap lane of each timed entry of one day, and how many lanes its cluster of
// overlapping entries takes.
struct Lane {
    int lane = 0;
    int n = 1;
};
// The lanes of a day's timed entries given as (start, end) in start order.
QList<Lane> lane_numbers(const QList<QPair<double, double>> &spans);
// Sets `lane` and `n` on the timed entries of one day (given in start order).
Entries &lanes(Entries &entries);

// A built-in holiday entry for that date and name.
QVariantMap holiday_entry(const QDate &d, const QString &name);
// The name of the fixed holiday on that day, or empty.
QString fixed_holiday(const QDate &d);
// The days a weekday repetition skips: the dates of the stored holiday-kind events
// (`stored`) and the fixed holidays from `from` to `to`.
HolidaySet holiday_set(HolidaySet stored, const QDate &from, const QDate &to);
// Integer ids reach the store; text ids are holidays and ghosts.
bool is_stored_id(const QVariant &id);
bool same_id(const QVariant &a, const QVariant &b);

// The occurrence rule of one event, its fields read once.
struct OccRule {
    enum Rep { None, Daily, Weekdays, Weekly, Monthly, Other };
    // Kept small: a month of a large store walks one of these per event.
    QVariantMap src;
    QDate start;
    QDate untilDate;  // `until` read as a day, else invalid
    Rep rep = None;
    // What a shown day sorts and filters by, read in the same pass.
    bool allDay = false;
    bool ghostNew = false;   // ghost "add" or "to": not a stored occurrence
    bool ghostFrom = false;  // ghost "from": spans its column behind the lanes
    bool holiday = false;    // kind "holiday"
    // A stored id's decimal text as a number: its digits left-aligned in 19 places
    // (idLex), then their count; comparing these pairs orders the texts.
    quint8 idDigits = 0;
    QString until;
    QList<qint64> skipDays;  // the skipped days that are days at all (Julian)
    double startH = 0;
    double endH = 0;
    qint64 idNum = -1;  // a stored id, else -1 and the id's text in idText
    QString idText;
    quint64 idLex = 0;
    // The order of the ids' texts ("10" before "9"), without making the texts.
    static bool id_less(const OccRule &a, const OccRule &b);
    static OccRule of(const QVariantMap &event);
    bool on(const QDate &day, const HolidaySet &holidays) const;
    // Calls `hit(day)` for each day in [from, to] the rule may fall on, ascending; a
    // superset of the days `on` accepts, found without testing every day.
    template <typename F> void candidates(const QDate &from, const QDate &to, F &&hit) const;
    // The rules of `list`, in its order: a rule of `rules` whose source is still shared
    // with its entry is moved over (entries added or taken out shift the rest, so each
    // is looked for a few places on), every other entry is parsed.
    static QList<OccRule> kept(const Entries &list, QList<OccRule> &rules);
};

struct DragPreview {
    QVariant id;    // the dragged event's id
    QDate occ;      // the dragged occurrence
    double dS = 0;  // hours moved, a multiple of 0.5
    int dCol = 0;   // day columns moved
};

// The six weeks from the Sunday on or before the 1st of `day`'s month: the days that
// a month view, and the anchor's week within it, can show.
std::pair<QDate, QDate> month_span(const QDate &day);

struct MonthGrid {
    QDate first;  // first shown day (a Sunday)
    int rows = 0;
    int month = 0;
};

// The schedule tab's view model; the page holds one and loads it from the store.
class ScheduleModel {
public:
    ScheduleModel();

    Entries events;  // stored events, store order
    Entries todos;
    QDate anchor;
    QString view = "week";
    QList<QDate> days;  // the anchor's week, Sunday first
    HolidaySet hol;
    Entries _view_events;
    std::optional<DragPreview> drag;
    QVariantList msgs;  // AI chat messages, each with an `ops` list

    // What reload does after reading the store: keep the rows, refresh days and entries.
    void load(const Entries &evs, const Entries &tds);
    void load(const QVariantList &evs, const QVariantList &tds);
    // Days of the anchor's week, then the view model.
    void refresh_model();

    Entries _all_events() const { return _all_events(nullptr); }
    Entries _all_ops() const;
    Entries pending_ops() const;
    void _recompute();
    Entries _on(const QDate &day, bool real_only = false) const;
    Entries allday_of(const QDate &day) const;
    Entries items_of(const QDate &day) const;
    // A day's timed entries with their lanes beside them: no entry is copied to carry
    // them, which is what the week's paint reads.
    struct Timed {
        QVariantMap entry;
        Lane lane;
    };
    QList<Timed> timed_lanes_of(const QDate &day) const;
    // The same with `lane` and `n` set on each entry.
    Entries timed_of(const QDate &day) const;
    MonthGrid month_grid() const;
    QList<QDate> _week_days() const;
    int _shift_days(const DragPreview &preview) const;

private:
    // `holidays` gets the positions of the holiday-kind entries.
    Entries _all_events(QList<qsizetype> *holidays) const;
    // Brings m_rules[0, list.size()) in line with `list`, parsing only rows that
    // changed.
    void _sync_rules(const Entries &list) const;
    // Which entries fall on each day of one month grid, found once per event.
    struct DayIndex {
        Entries events;  // the _view_events it was made from
        HolidaySet hol;
        QDate from;
        QList<QList<int>> days;  // per day from `from`: entry positions in shown order
        quint64 used = 0;
    };
    const DayIndex &_index_for(const QDate &day) const;
    mutable QList<OccRule> m_rules;  // parallel to _view_events
    // Two grids: the shown month and today's, which the overview asks for while
    // another month is shown.
    mutable DayIndex m_idx[2];
    mutable quint64 m_idxUse = 0;
    // The all-day and the timed entries (with lanes) of the days last asked for, while
    // the entries stay.
    struct DayCache {
        Entries events;  // the entries they were picked from, by identity
        HolidaySet hol;
        QHash<QDate, QList<Timed>> timed;
        QHash<QDate, Entries> allday;
    };
    DayCache &_day_cache() const;
    mutable DayCache m_dayCache;
};

Entries to_maps(const QVariantList &list);

}  // namespace schedule
