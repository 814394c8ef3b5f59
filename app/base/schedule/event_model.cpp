/*
 * Expands stored events into the days they fall on and builds what the week and month views show.
 * _recompute merges stored events, fixed holidays, a running drag and pending proposals into
 * _view_events and refreshes hol. Day queries then go through a day cache to an index of one month
 * grid, filled from one parsed OccRule per entry. Both caches notice a change by comparing hol and
 * asking whether their list is still shared with _view_events. After a change to events, drag or
 * msgs, _recompute has to run before days are queried; a moved anchor needs refresh_model.
 */
#include "base/schedule/event_model.h"
#include "base/core/variant_int.h"
#include "base/core/clock.h"
#include <algorithm>
#include <cmath>
#include <vector>

namespace schedule {

namespace {

// Map keys built once: the expansion looks them up tens of thousands of times per paint.
const QString k_date = QStringLiteral("date");
const QString k_start = QStringLiteral("start");
const QString k_end = QStringLiteral("end");
const QString k_all_day = QStringLiteral("all_day");
const QString k_title = QStringLiteral("title");
const QString k_kind = QStringLiteral("kind");
const QString k_rep = QStringLiteral("rep");
const QString k_skip = QStringLiteral("skip");
const QString k_until = QStringLiteral("until");
const QString k_id = QStringLiteral("id");
const QString k_ghost = QStringLiteral("ghost");
const QString k_oid = QStringLiteral("oid");
const QString k_type = QStringLiteral("type");
const QString k_status = QStringLiteral("status");
const QString k_ops = QStringLiteral("ops");
const QString k_ev = QStringLiteral("ev");

// Reads ASCII digits only and gives -1 at the first other character, a sign included. The caller
// makes sure that from + len lies within the text.
int digits(QStringView s, int from, int len)
{
    int v = 0;
    for (int i = from; i < from + len; ++i) {
        const QChar c = s[i];
        if (c < u'0' || c > u'9') return -1;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

QString id_text(const QVariant &id) { return id.toString(); }

}  // namespace

QDate pk(QStringView t)
{
    // The size test comes first so that the fixed positions can be read. "2025-3-01" has nine
    // characters and is refused here.
    if (t.size() != 10 || t[4] != u'-' || t[7] != u'-') return {};
    const int y = digits(t, 0, 4), m = digits(t, 5, 2), d = digits(t, 8, 2);
    if (y < 0 || m < 0 || d < 0) return {};
    return QDate(y, m, d);  // invalid for 2025-02-30 and the like
}

QString iso(const QDate &d) { return d.toString(Qt::ISODate); }

// Qt counts Monday 1 to Sunday 7, so the remainder turns Sunday into 0 and leaves the other days
// as they are.
int dow(const QDate &d) { return d.dayOfWeek() % 7; }

QString fmt(double hours)
{
    int h = int(std::floor(hours));
    int m = int(std::lround((hours - h) * 60.0));
    // Rounding can reach a full hour: 9.999 gives h = 9 and m = 60, which becomes 10:00. The hour
    // is not wrapped, so 24.0 prints as 24:00.
    if (m >= 60) {
        h += 1;
        m -= 60;
    }
    return QString::asprintf("%02d:%02d", h, m);
}

QString lbl(const QDate &d) { return QString("%1월 %2일 (%3)").arg(d.month()).arg(d.day()).arg(DOW.at(dow(d))); }

QString when(const QVariantMap &event)
{
    if (event.isEmpty()) return {};
    const QString day = lbl(pk(event.value(k_date).toString()));
    if (event.value(k_all_day).toBool()) return day + " 종일";
    return day + " " + fmt(event.value(k_start).toDouble()) + QChar(0x2013) + fmt(event.value(k_end).toDouble());
}

double now_hours()
{
    const QTime t = clock_::now().time();
    // Seconds are dropped, so 09:30:45 gives 9.5.
    return t.hour() + t.minute() / 60.0;
}

QSet<QString> skips(const QVariantMap &event)
{
    QSet<QString> out;
    const QString skip = event.value(k_skip).toString();
    for (QStringView piece : QStringView(skip).tokenize(u',')) {
        // Pieces are kept as they stand, without trimming; empty ones, as from a doubled comma,
        // are left out.
        if (!piece.isEmpty()) out.insert(piece.toString());
    }
    return out;
}

namespace {

// A text value without copying the variant.
QStringView text_view(const QVariant &v, QString &spare)
{
    // The view points into the variant or into `spare`, so both must outlive it. A caller that
    // holds several views at once needs a separate spare for each.
    if (v.typeId() == QMetaType::QString) return *static_cast<const QString *>(v.constData());
    spare = v.toString();
    return spare;
}

}  // namespace

// Collects the fields in map order, then works out what depends on several of them after the loop.
// A missing field keeps its default, and a missing or unreadable date leaves `start` invalid,
// which makes on() refuse every day.
OccRule OccRule::of(const QVariantMap &event)
{
    // One walk over the row instead of a lookup per field: a month of a large
    // store reads tens of thousands of rows.
    OccRule r;
    // Sharing the map's data is what _sync_rules and kept() later test. While this reference is
    // held, an in-place change to the entry detaches it, so the change shows up as no longer
    // shared.
    r.src = event;
    QStringView date, rep, ghost;
    const QVariant *skip = nullptr, *until = nullptr;
    QString s1, s2, s3, s4;
    for (auto it = event.cbegin(); it != event.cend(); ++it) {
        const QString &k = it.key();
        const QVariant &v = it.value();
        // The length and first letter pick the one key worth comparing.
        switch (k.size()) {
        case 2:
            if (k == k_id) {
                // A negative integer is treated like a text id, because -1 marks "no number" in
                // idNum.
                if (is_stored_id(v) && (r.idNum = v.toLongLong()) >= 0) {
                    quint64 lex = quint64(r.idNum);
                    int n = 1;
                    for (qint64 t = r.idNum; t >= 10; t /= 10) ++n;
                    // Pads the number to 19 digits: 12 has n = 2 and becomes 12 followed by 17
                    // zeros. The largest padded value stays below 10^19, which fits in 64 unsigned
                    // bits.
                    for (int i = n; i < 19; ++i) lex *= 10;
                    r.idLex = lex;
                    r.idDigits = quint8(n);
                } else {
                    r.idNum = -1;
                    r.idText = id_text(v);
                }
            }
            break;
        case 3:
            if (k == k_rep) rep = text_view(v, s2);
            else if (k == k_end)
                r.endH = v.typeId() == QMetaType::Double ? *static_cast<const double *>(v.constData()) : v.toDouble();
            break;
        case 4:
            if (k[0] == u'd' && k == k_date) date = text_view(v, s1);
            else if (k[0] == u's' && k == k_skip) skip = &v;
            else if (k[0] == u'k' && k == k_kind) r.holiday = text_view(v, s4) == u"holiday";
            break;
        case 5:
            if (k[0] == u's' && k == k_start)
                r.startH = v.typeId() == QMetaType::Double ? *static_cast<const double *>(v.constData()) : v.toDouble();
            else if (k[0] == u'u' && k == k_until) until = &v;
            else if (k[0] == u'g' && k == k_ghost) ghost = text_view(v, s3);
            break;
        case 7:
            if (k == k_all_day)
                r.allDay = v.typeId() == QMetaType::Bool ? *static_cast<const bool *>(v.constData()) : v.toBool();
            break;
        default: break;
        }
    }
    r.start = pk(date);
    r.ghostNew = ghost == u"add" || ghost == u"to";
    r.ghostFrom = ghost == u"from";
    // An unknown word becomes Other: its skips and end are honoured as for a repeating event, but
    // on() accepts no day besides the start.
    if (!is_repeating(rep)) r.rep = None;
    else if (rep == u"daily") r.rep = Daily;
    else if (rep == u"weekdays") r.rep = Weekdays;
    else if (rep == u"weekly") r.rep = Weekly;
    else if (rep == u"monthly") r.rep = Monthly;
    else r.rep = Other;
    // Skips and an end have a meaning for repeating events alone; for a single event they stay
    // empty even if the row has them.
    if (r.rep != None) {
        const QString skipText = skip ? skip->toString() : QString();
        r.until = until ? until->toString() : QString();
        // Only pieces in the form of a day can ever match one; they are kept as days.
        for (QStringView piece : QStringView(skipText).tokenize(u',')) {
            const QDate d = pk(piece);
            if (d.isValid()) r.skipDays.append(d.toJulianDay());
        }
        // The text stays in `until` as well, since on() falls back to it when it is not a day.
        r.untilDate = pk(r.until);
    }
    return r;
}

bool OccRule::id_less(const OccRule &a, const OccRule &b)
{
    // If either id is text, both are compared as text, so numbers and words share one order.
    if (a.idNum < 0 || b.idNum < 0) {
        const QString x = a.idNum < 0 ? a.idText : QString::number(a.idNum);
        const QString y = b.idNum < 0 ? b.idText : QString::number(b.idNum);
        return x < y;
    }
    // 12 pads to 12 and 17 zeros, 9 to 9 and 18 zeros, so 12 comes first as in text. 1 and 10 pad
    // to the same value, and the digit count then puts 1 before 10.
    if (a.idLex != b.idLex) return a.idLex < b.idLex;
    return a.idDigits < b.idDigits;
}

bool OccRule::on(const QDate &day, const HolidaySet &holidays) const
{
    // An unreadable date would otherwise make every later day look like the start's successor.
    if (!start.isValid() || !day.isValid()) return false;
    // Skips and the end are tested before the start day is accepted, so the first occurrence can
    // be skipped like a later one.
    if (rep != None && !skipDays.isEmpty() && skipDays.contains(day.toJulianDay())) return false;
    if (rep != None && !until.isEmpty()) {
        if (untilDate.isValid()) {
            // The end day itself still counts.
            if (day > untilDate) return false;
        } else {
            // An end that is no day compares as text, as it always has.
            if (iso(day).compare(until) > 0) return false;
        }
    }
    // The start counts whatever the rule says: a "weekdays" event that starts on a Saturday shows
    // that Saturday, then goes on from Monday if that is no holiday.
    if (day == start) return true;
    if (day < start) return false;
    switch (rep) {
    case Daily: return true;
    case Weekdays: {
        const int w = dow(day);
        return w >= 1 && w <= 5 && !holidays.contains(day);
    }
    case Weekly: return dow(day) == dow(start);
    // A start on the 31st has no occurrence in shorter months; it is not moved to their last day.
    case Monthly: return day.day() == start.day();
    default: return false;
    }
}

// Parses the whole event on each call. To test many days, parse once with OccRule::of and call
// on(), as next_occurrence does.
bool occurs(const QVariantMap &event, const QDate &day, const HolidaySet &holidays)
{
    return OccRule::of(event).on(day, holidays);
}

bool is_repeating(QStringView rep) { return !rep.isEmpty() && rep != u"none"; }

bool repeats(const QVariantMap &event) { return is_repeating(event.value(k_rep).toString()); }

QString rep_label(const QString &rep)
{
    for (const Pair &p : REP) {
        if (p.first == rep) return p.second;
    }
    return rep;
}

// Splits the spans into clusters that overlap and gives each span the first free lane in its
// cluster. The spans (9,11), (10,12), (11,13) form one cluster: the third reuses lane 0, so the
// lanes are 0, 1, 0 with n = 2. A span (13,14) after them opens a new cluster with n = 1. Spans
// out of start order would split clusters in the wrong places.
QList<Lane> lane_numbers(const QList<QPair<double, double>> &spans)
{
    QList<Lane> out(spans.size());
    auto close = [&](qsizetype from, qsizetype to) {
        QList<double> laneEnds;
        for (qsizetype i = from; i < to; ++i) {
            const auto [s, en] = spans[i];
            qsizetype lane = -1;
            for (qsizetype l = 0; l < laneEnds.size(); ++l) {
                // A span that starts exactly when another ends may take its lane.
                if (laneEnds[l] <= s) {
                    lane = l;
                    break;
                }
            }
            if (lane < 0) {
                laneEnds.append(en);
                lane = laneEnds.size() - 1;
            } else {
                laneEnds[lane] = en;
            }
            out[i].lane = int(lane);
        }
        // The lane count is known once the whole cluster is placed, so it is written in a second
        // pass.
        for (qsizetype i = from; i < to; ++i) out[i].n = int(laneEnds.size());
    };
    qsizetype clusterStart = 0;
    double maxEnd = -1;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        // Compares with the latest end so far, not the previous one: after (9,12) and (10,11), a
        // span from 11.5 still overlaps the first.
        if (i > clusterStart && spans[i].first >= maxEnd) {
            close(clusterStart, i);
            clusterStart = i;
            maxEnd = -1;
        }
        maxEnd = std::max(maxEnd, spans[i].second);
    }
    if (clusterStart < spans.size()) close(clusterStart, spans.size());
    return out;
}

Entries &lanes(Entries &entries)
{
    QList<QPair<double, double>> spans;
    spans.reserve(entries.size());
    // The const view keeps this read from detaching the list.
    for (const QVariantMap &e : std::as_const(entries)) spans.append({e.value(k_start).toDouble(), e.value(k_end).toDouble()});
    const QList<Lane> numbers = lane_numbers(spans);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        entries[i].insert("lane", numbers[i].lane);
        entries[i].insert("n", numbers[i].n);
    }
    return entries;
}

QVariantMap holiday_entry(const QDate &d, const QString &name)
{
    // The "hol-" prefix makes the id unreadable as a number, so same_id cannot match it to a
    // numeric id.
    const QString date = iso(d);
    return QVariantMap{{"id", "hol-" + date}, {"date", date},       {"start", 0.0},
                       {"end", 24.0},         {"all_day", true},    {"title", name},
                       {"kind", "holiday"},   {"place", QString()}, {"rep", "none"}};
}

QString fixed_holiday(const QDate &d)
{
    for (const FixedHoliday &h : FIXED_HOLIDAYS) {
        if (h.month == d.month() && h.day == d.day()) return h.name;
    }
    return {};
}

// Adds to the set it was given and returns it, so a caller can move its set in. With an invalid
// bound the set comes back as it was.
HolidaySet holiday_set(HolidaySet stored, const QDate &from, const QDate &to)
{
    if (!from.isValid() || !to.isValid()) return stored;
    for (int year = from.year(); year <= to.year(); ++year) {
        for (const FixedHoliday &h : FIXED_HOLIDAYS) {
            const QDate d(year, h.month, h.day);
            // Whole years are walked, so days outside the range are dropped here. From 2024-12-20
            // to 2025-01-05, only 2024-12-25 and 2025-01-01 are added.
            if (from <= d && d <= to) stored.insert(d);
        }
    }
    return stored;
}

bool is_stored_id(const QVariant &id) { return holds_integer(id); }

bool same_id(const QVariant &a, const QVariant &b)
{
    // A missing id equals nothing, not even another missing id.
    if (!a.isValid() || !b.isValid()) return false;
    const bool na = is_stored_id(a), nb = is_stored_id(b);
    if (na && nb) return a.toLongLong() == b.toLongLong();
    // An AI answer may carry a stored id as text; "12" still means event 12.
    if (na != nb) {
        bool ok = false;
        const qlonglong v = (na ? b : a).toString().toLongLong(&ok);
        // Text that does not parse as a number, such as "g12", matches no stored id.
        return ok && v == (na ? a : b).toLongLong();
    }
    return a.toString() == b.toString();
}

Entries to_maps(const QVariantList &list)
{
    Entries out;
    out.reserve(list.size());
    // A value that is no map becomes an empty one, so positions stay in step with the list.
    for (const QVariant &v : list) out.append(v.toMap());
    return out;
}

// Sets the week only; _view_events and hol stay empty until load or refresh_model runs.
ScheduleModel::ScheduleModel() : anchor(clock_::today()) { days = _week_days(); }

void ScheduleModel::load(const Entries &evs, const Entries &tds)
{
    events = evs;
    todos = tds;
    refresh_model();
}

void ScheduleModel::load(const QVariantList &evs, const QVariantList &tds) { load(to_maps(evs), to_maps(tds)); }

void ScheduleModel::refresh_model()
{
    // The week comes first because _recompute places a drag by the columns in `days`.
    days = _week_days();
    _recompute();
}

// Stored events keep their positions at the front and the fixed holidays follow. _recompute relies
// on this to tell the two apart by position.
Entries ScheduleModel::_all_events(QList<qsizetype> *holidays) const
{
    Entries out = events;
    QSet<QString> storedHolidays;  // date + title of stored holiday-kind events
    // The parsed rows of the stored events come first in the view's rules too. The
    // day index keeps what it found; a new index reads the view's rows again first.
    _sync_rules(events);
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (!m_rules[i].holiday) continue;
        const QVariantMap &e = events[i];
        // The null character keeps date and title apart in the joined key.
        storedHolidays.insert(e.value(k_date).toString() + QChar(0) + e.value(k_title).toString());
        if (holidays) holidays->append(i);
    }
    const int y = anchor.year();
    // A year on either side covers grids that cross New Year: the grid of January 2025 starts on
    // 2024-12-29.
    for (int year = y - 1; year <= y + 1; ++year) {
        for (const FixedHoliday &h : FIXED_HOLIDAYS) {
            const QDate d(year, h.month, h.day);
            // A stored holiday with the same date and title stands in for the fixed one, so the
            // day does not show it twice.
            if (storedHolidays.contains(iso(d) + QChar(0) + h.name)) continue;
            // The size before the append is the position the new entry gets.
            if (holidays) holidays->append(out.size());
            out.append(holiday_entry(d, h.name));
        }
    }
    return out;
}

Entries ScheduleModel::_all_ops() const
{
    Entries out;
    for (const QVariant &m : msgs) {
        for (const QVariant &op : m.toMap().value(k_ops).toList()) out.append(op.toMap());
    }
    return out;
}

Entries ScheduleModel::pending_ops() const
{
    Entries out;
    for (const QVariantMap &op : _all_ops()) {
        if (op.value(k_status).toString() == u"pending") out.append(op);
    }
    return out;
}

int ScheduleModel::_shift_days(const DragPreview &p) const
{
    qsizetype pos = days.indexOf(p.occ);
    if (pos < 0) pos = 0;
    // The target stays within the week: an occurrence in column 5 moved by 4 lands in column 6, a
    // shift of one day. An occurrence outside the week counts from column 0.
    const qsizetype target = std::clamp<qsizetype>(pos + p.dCol, 0, 6);
    if (target >= days.size() || !p.occ.isValid()) return 0;
    return int(p.occ.daysTo(days[target]));
}

// The order matters: the drag goes first so that hol is read from the dates it shows, and
// proposals are laid over the result last.
void ScheduleModel::_recompute()
{
    QList<qsizetype> holidayAt;
    Entries all = _all_events(&holidayAt);

    if (drag) {
        // `all` is a copy, so the stored rows in `events` keep their date and hours while the drag
        // is shown.
        for (QVariantMap &e : all) {
            if (!same_id(e.value(k_id), drag->id)) continue;
            const QDate d = pk(e.value(k_date).toString());
            // The start moves by the same number of days as the dragged occurrence, so the whole
            // series moves. For a weekly event from Monday 2025-03-03, dragging the 17th one
            // column on gives a start on the 4th and shows the 18th.
            if (d.isValid()) e.insert("date", iso(d.addDays(_shift_days(*drag))));
            e.insert("start", e.value(k_start).toDouble() + drag->dS);
            e.insert("end", e.value(k_end).toDouble() + drag->dS);
            break;
        }
    }

    // The stored ones where the drag shows them; the fixed ones of the years built above.
    HolidaySet stored;
    for (const qsizetype i : holidayAt) {
        // Positions ascend, so the first one past the stored events ends the search; holiday_set
        // adds the fixed days.
        if (i >= events.size()) break;
        const QDate d = pk(all[i].value(k_date).toString());
        if (d.isValid()) stored.insert(d);
    }
    const int y = anchor.year();
    hol = holiday_set(std::move(stored), QDate(y - 1, 1, 1), QDate(y + 1, 12, 31));

    const Entries pending = pending_ops();
    if (pending.isEmpty()) {
        _view_events = std::move(all);
        return;
    }
    Entries out;
    out.reserve(all.size() + pending.size());
    for (const QVariantMap &e : all) {
        const QVariant id = e.value(k_id);
        const QVariantMap *del = nullptr, *upd = nullptr;
        for (const QVariantMap &op : pending) {
            const QString type = op.value(k_type).toString();
            if (!same_id(op.value(k_id), id)) continue;
            // The first pending operation of each type counts for an entry.
            if (type == u"delete" && !del) del = &op;
            else if (type == u"update" && !upd) upd = &op;
        }
        if (del || upd) {
            QVariantMap copy = e;
            // A deletion takes precedence over an update. The entry stays in the list and is only
            // marked, so the view can show what would change.
            copy.insert("ghost", del ? "del" : "from");
            copy.insert("oid", (del ? del : upd)->value(k_oid));
            out.append(copy);
        } else {
            out.append(e);
        }
    }
    for (const QVariantMap &op : pending) {
        const QString type = op.value(k_type).toString();
        // A deletion adds no entry of its own; its mark was set above.
        if (type != u"add" && type != u"update") continue;
        const QVariantMap ev = op.value(k_ev).toMap();
        QVariantMap g;
        // Copies the known fields alone, so `skip` and `until` do not reach the ghost.
        for (const QString &k : EV_FIELDS) {
            if (ev.contains(k)) g.insert(k, ev.value(k));
        }
        g.insert("id", "g" + op.value(k_oid).toString());
        g.insert("ghost", type == u"add" ? "add" : "to");
        g.insert("oid", op.value(k_oid));
        // The proposed version of an update shows on its own date only, even if the event repeats.
        if (type == u"update") g.insert("rep", "none");
        out.append(g);
    }
    _view_events = out;
}

template <typename F> void OccRule::candidates(const QDate &from, const QDate &to, F &&hit) const
{
    if (!start.isValid() || !from.isValid() || start > to) return;
    QDate last = to;
    // Only an end that reads as a day narrows the range; an end compared as text is left to on().
    if (rep != None && untilDate.isValid() && untilDate < last) last = untilDate;
    const QDate first = std::max(start, from);
    switch (rep) {
    case Daily:
    case Weekdays:
        for (QDate d = first; d <= last; d = d.addDays(1)) hit(d);
        break;
    case Weekly:
        // Steps to the first matching weekday: with a start on Wednesday (3) and `first` on Sunday
        // (0), (3 - 0 + 7) % 7 = 3 days on.
        for (QDate d = first.addDays((dow(start) - dow(first) + 7) % 7); d <= last; d = d.addDays(7)) hit(d);
        break;
    case Monthly:
        // Steps by the first of each month, since adding months to a 31st would pull the day back
        // for good. Days that do not exist, such as April 31, are dropped as invalid.
        for (QDate m(first.year(), first.month(), 1); m <= last; m = m.addMonths(1)) {
            const QDate d(m.year(), m.month(), start.day());
            if (d.isValid() && d >= first && d <= last) hit(d);
        }
        break;
    default:
        // A single event or an unknown repetition can fall on its start alone; start <= to was
        // checked at the top.
        if (start >= from) hit(start);
    }
}

// Moves matching rules out of `rules`, so that list must not be read afterwards. With rules A, B,
// C and entries A, C, the search for C begins at B and finds it one place on. If eight or more
// entries in a row are gone, the rest lie out of reach and are parsed again, with the same result.
QList<OccRule> OccRule::kept(const Entries &list, QList<OccRule> &rules)
{
    constexpr qsizetype LOOK_AHEAD = 8;
    QList<OccRule> out;
    out.reserve(list.size());
    qsizetype next = 0;
    for (const QVariantMap &e : list) {
        const qsizetype stop = std::min(rules.size(), next + LOOK_AHEAD);
        qsizetype at = -1;
        for (qsizetype k = next; k < stop && at < 0; ++k) {
            if (rules[k].src.isSharedWith(e)) at = k;
        }
        if (at < 0) {
            // `next` stays put, so newly added entries do not use up the look-ahead.
            out << OccRule::of(e);
            continue;
        }
        out << std::move(rules[at]);
        next = at + 1;
    }
    return out;
}

void ScheduleModel::_sync_rules(const Entries &list) const
{
    // An entry changed in place (or a new one) is parsed again; the rest are kept.
    qsizetype i = 0;
    while (i < list.size() && i < m_rules.size() && m_rules[i].src.isSharedWith(list[i])) ++i;
    // If the whole list matches, surplus rules beyond its end are left in place.
    if (i < list.size()) m_rules = OccRule::kept(list, m_rules);
}

const ScheduleModel::DayIndex &ScheduleModel::_index_for(const QDate &day) const
{
    // A list still shared with the indexed one cannot have changed in place (a change
    // would have detached it), so its rules need no look either.
    for (DayIndex &idx : m_idx) {
        // The shared test needs no look at the entries; hol is compared by value, because a
        // changed holiday moves weekday repetitions.
        if (idx.from.isValid() && idx.events.isSharedWith(_view_events) && idx.hol == hol && idx.from <= day
            && idx.from.daysTo(day) < idx.days.size()) {
            idx.used = ++m_idxUse;
            return idx;
        }
    }
    // Reuses the grid asked for longest ago; one that was never filled has used = 0 and goes
    // first. The returned reference holds until a later call refills that slot.
    DayIndex &idx = m_idx[0].used <= m_idx[1].used ? m_idx[0] : m_idx[1];
    _sync_rules(_view_events);
    // Rules past the end come from an earlier, longer list; cutting them makes m_rules parallel to
    // _view_events.
    if (m_rules.size() > _view_events.size()) m_rules.resize(_view_events.size());
    // One month grid holds the anchor's week and month alike.
    const auto [from, to] = month_span(day);
    // Both ends count, so the grid has 42 days, and offsets 0 to 41 fit the quint8 of hitDays.
    const int n = int(from.daysTo(to)) + 1;
    // Each entry with an occurrence in the grid and where its days lie in `hitDays`:
    // ranking these once and then handing out the days in that order leaves every
    // day in rank order, with no sort per day.
    struct Shown {
        int ev;
        int begin;
        int count;
    };
    std::vector<Shown> shown;
    std::vector<quint8> hitDays;
    for (qsizetype i = 0; i < _view_events.size(); ++i) {
        const OccRule &r = m_rules[i];
        const int begin = int(hitDays.size());
        // candidates() narrows the days cheaply; on() has the last word on skips, holidays and a
        // textual end.
        r.candidates(from, to, [&](const QDate &d) {
            if (r.on(d, hol)) hitDays.push_back(quint8(from.daysTo(d)));
        });
        if (int(hitDays.size()) > begin) shown.push_back({int(i), begin, int(hitDays.size()) - begin});
    }
    // All-day first, then by start and id; equal keys keep the store order.
    std::sort(shown.begin(), shown.end(), [this](const Shown &x, const Shown &y) {
        const OccRule &a = m_rules[x.ev], &b = m_rules[y.ev];
        if (a.allDay != b.allDay) return a.allDay;
        if (a.startH != b.startH) return a.startH < b.startH;
        if (OccRule::id_less(a, b)) return true;
        if (OccRule::id_less(b, a)) return false;
        // std::sort promises no order for equal keys, so the position decides.
        return x.ev < y.ev;
    });
    QList<QList<int>> days(n);
    for (const Shown &e : shown) {
        // If entry 5 ranks before entry 2 and both fall on day 0, that day's list becomes 5, 2.
        for (int j = e.begin; j < e.begin + e.count; ++j) days[hitDays[size_t(j)]].append(e.ev);
    }
    idx.events = _view_events;
    idx.hol = hol;
    idx.from = from;
    idx.days = std::move(days);
    idx.used = ++m_idxUse;
    return idx;
}

Entries ScheduleModel::_on(const QDate &day, bool real_only) const
{
    if (!day.isValid()) return {};
    // Must come before m_rules is read, as it may parse the rules anew.
    const DayIndex &idx = _index_for(day);
    const QList<int> &shown = idx.days[idx.from.daysTo(day)];
    Entries out;
    out.reserve(shown.size());
    for (const int i : shown) {
        // real_only leaves out proposed entries but keeps those marked "del" or "from", which are
        // stored events.
        if (!(real_only && m_rules[i].ghostNew)) out.append(_view_events[i]);
    }
    return out;
}

ScheduleModel::DayCache &ScheduleModel::_day_cache() const
{
    // Each paint of the week asks for its seven days: what a day shows is picked out
    // once while the entries stay the same.
    DayCache &c = m_dayCache;
    // The size limit counts both hashes together and stops them growing as more days are asked
    // for.
    if (!c.events.isSharedWith(_view_events) || c.hol != hol || c.timed.size() + c.allday.size() > 84) {
        c.timed.clear();
        c.allday.clear();
        c.events = _view_events;
        c.hol = hol;
    }
    return c;
}

Entries ScheduleModel::allday_of(const QDate &day) const
{
    DayCache &c = _day_cache();
    if (const auto it = c.allday.constFind(day); it != c.allday.cend()) return *it;
    // An invalid day has no place in a grid and is answered without being cached.
    if (!day.isValid()) return {};
    const DayIndex &idx = _index_for(day);
    Entries out;
    for (const int i : idx.days[idx.from.daysTo(day)])
        if (m_rules[i].allDay) out.append(_view_events[i]);
    return c.allday[day] = out;
}

Entries ScheduleModel::items_of(const QDate &day) const { return _on(day); }

// Entries marked "from" come first and take no part in the lanes; they keep the default lane 0 of
// 1. The index lists a day's timed entries by start, which is the order lane_numbers needs.
QList<ScheduleModel::Timed> ScheduleModel::timed_lanes_of(const QDate &day) const
{
    DayCache &c = _day_cache();
    if (const auto it = c.timed.constFind(day); it != c.timed.cend()) return *it;
    if (!day.isValid()) return {};
    // What the lanes need of an entry was read with its rule, not looked up by key here.
    const DayIndex &idx = _index_for(day);
    QList<Timed> from, rest;
    QList<QPair<double, double>> spans;
    for (const int i : idx.days[idx.from.daysTo(day)]) {
        const OccRule &r = m_rules[i];
        if (r.allDay) continue;
        if (r.ghostFrom) {
            from.append({_view_events[i], Lane{}});
        } else {
            rest.append({_view_events[i], Lane{}});
            spans.append({r.startH, r.endH});
        }
    }
    const QList<Lane> numbers = lane_numbers(spans);
    // `rest` and `spans` were filled together, so position i means the same entry in both.
    for (qsizetype i = 0; i < rest.size(); ++i) rest[i].lane = numbers[i];
    return c.timed[day] = from + rest;
}

Entries ScheduleModel::timed_of(const QDate &day) const
{
    Entries out;
    for (const Timed &t : timed_lanes_of(day)) {
        // The copy detaches when the lanes are set, so the cached entry stays unchanged.
        QVariantMap e = t.entry;
        e.insert("lane", t.lane.lane);
        e.insert("n", t.lane.n);
        out.append(std::move(e));
    }
    return out;
}

std::pair<QDate, QDate> month_span(const QDate &day)
{
    const QDate firstOfMonth(day.year(), day.month(), 1);
    // March 2025 begins on a Saturday (6), so the span runs from Sunday, February 23 to Saturday,
    // April 5.
    const QDate from = firstOfMonth.addDays(-dow(firstOfMonth));
    return {from, from.addDays(41)};
}

MonthGrid ScheduleModel::month_grid() const
{
    const QDate first(anchor.year(), anchor.month(), 1);
    const int nDays = int(first.daysTo(first.addMonths(1)));
    const int offset = dow(first);
    // Adding 6 rounds the rows up: March 2025 has offset 6 and 31 days, and 43 / 7 gives 6 rows.
    // That is also the maximum, so the grid fits in month_span.
    return {first.addDays(-offset), (offset + nDays + 6) / 7, anchor.month()};
}

QList<QDate> ScheduleModel::_week_days() const
{
    const QDate sunday = anchor.addDays(-dow(anchor));
    QList<QDate> out;
    for (int i = 0; i < 7; ++i) out.append(sunday.addDays(i));
    return out;
}

}  // namespace schedule
