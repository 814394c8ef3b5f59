/*
 * Works out three schedule changes by plain rules: clearing overlaps in the shown week, booking
 * focus time in the week after it, and moving this afternoon's events to the next day that is not
 * off. Each planner collects candidates, asks _free_slot for a gap and returns a map with a reply
 * and a list of proposed ops; the model is only read. Where several events can land on one day,
 * the slots already handed out go back in as extra, because the model does not hold them.
 */
#include "base/schedule/planners.h"
#include "base/core/clock.h"
#include <algorithm>

namespace schedule {

namespace {

double st(const QVariantMap &e) { return e.value("start").toDouble(); }
double en(const QVariantMap &e) { return e.value("end").toDouble(); }

// Both comparisons are strict, so blocks that only touch, such as 9–10 and 10–11, do not overlap.
bool overlap(const QVariantMap &a, const QVariantMap &b) { return st(b) < en(a) && en(b) > st(a); }

QVariantMap block(const QDate &day, double start, double end)
{
    return {{"date", iso(day)}, {"start", start}, {"end", end}};
}

QVariantMap plan(const QString &reply, const QVariantList &ops = {}) { return {{"reply", reply}, {"ops", ops}}; }

QString day_word(const QDate &d) { return QString::number(d.day()) + "일"; }

// Overlapping pairs among one day's blocks.
int overlaps_in(Blocks bs)
{
    int n = 0;
    for (qsizetype i = 0; i < bs.size(); ++i)
        for (qsizetype j = i + 1; j < bs.size(); ++j)
            if (overlap(bs[i], bs[j])) ++n;
    return n;
}

}  // namespace

bool _recurring(const QVariantMap &event) { return repeats(event); }

Blocks _occ_list(const ScheduleModel &m, const QDate &day, const Blocks &extra)
{
    Blocks out;
    for (const QVariantMap &e : m.events) {
        if (!e.value("all_day").toBool() && occurs(e, day, m.hol)) out.append(e);
    }
    const QString d = iso(day);
    for (const QVariantMap &b : extra) {
        if (b.value("date").toString() == d) out.append(b);
    }
    return out;
}

// Tries from, from + 0.5, from + 1 and so on, and returns the first start whose whole length is
// clear. With 14–15.5 busy, a length of 2 and from at 14, the tries at 14, 14.5 and 15 clash and
// 15.5 is returned.
std::optional<double> _free_slot(const ScheduleModel &m, const QDate &day, double length, double from,
                                 const QVariant &excluded, const Blocks &extra)
{
    Blocks busy;
    // An event being moved must not block its own new place, so excluded is skipped here; extra is
    // added separately, without that test.
    for (const QVariantMap &e : _occ_list(m, day))
        if (!same_id(e.value("id"), excluded)) busy.append(e);
    const QString d = iso(day);
    for (const QVariantMap &b : extra)
        if (b.value("date").toString() == d) busy.append(b);
    // Counted in half-hour steps so the candidates never drift.
    for (int k = 0;; ++k) {
        const double c = from + 0.5 * k;
        // A slot may end at exactly 22. This check also ends the loop, and it makes a two-hour
        // search from 21 fail even on an empty day.
        if (c + length > 22) return std::nullopt;
        bool clash = false;
        for (const QVariantMap &b : busy) {
            if (st(b) < c + length && en(b) > c) {
                clash = true;
                break;
            }
        }
        if (!clash) return c;
    }
}

bool _off_day(const ScheduleModel &m, const QDate &day)
{
    const int w = dow(day);
    if (w == 0 || w == 6 || m.hol.contains(day)) return true;
    const QString d = iso(day);
    // An all-day event counts on its stored date only; its repetitions are not looked up.
    for (const QVariantMap &e : m.events)
        if (e.value("all_day").toBool() && e.value("date").toString() == d) return true;
    return false;
}

QVariantMap plan_conflicts(const ScheduleModel &m)
{
    QVariantList ops;
    QList<QVariant> moved;
    Blocks placed;  // slots given to earlier moves
    int left = 0;   // overlaps that remain after the plan
    for (const QDate &day : m.days) {
        Blocks occ = _occ_list(m, day);
        std::stable_sort(occ.begin(), occ.end(),
                         [](const QVariantMap &a, const QVariantMap &b) { return st(a) < st(b); });
        auto wasMoved = [&](const QVariantMap &e) {
            return std::any_of(moved.begin(), moved.end(),
                               [&](const QVariant &id) { return same_id(id, e.value("id")); });
        };
        for (qsizetype i = 0; i < occ.size(); ++i) {
            for (qsizetype j = i + 1; j < occ.size(); ++j) {
                const QVariantMap &a = occ[i], &b = occ[j];
                if (!overlap(a, b)) continue;
                bool moveB;
                // A repeating event stays put; otherwise the shorter one moves, or b when both are
                // equally long. For 9–11 and 10–11 the second moves. If both repeat, b is picked
                // here and the check below then skips the pair.
                if (_recurring(a)) moveB = true;
                else if (_recurring(b)) moveB = false;
                else moveB = (en(b) - st(b)) <= (en(a) - st(a));
                const QVariantMap &mv = moveB ? b : a;
                const QVariantMap &other = moveB ? a : b;
                if (_recurring(mv) || wasMoved(mv)) continue;
                const double len = en(mv) - st(mv);
                // Earlier moves' slots are busy too, or two events could land in one slot.
                std::optional<double> slot = _free_slot(m, day, len, std::max(en(a), en(b)), mv.value("id"), placed);
                // Nothing was free after the pair, so the day is tried again from 7. If that fails
                // too, no op is made, and an overlap that remains is counted in left.
                if (!slot) slot = _free_slot(m, day, len, 7, mv.value("id"), placed);
                if (!slot) continue;
                moved.append(mv.value("id"));
                placed.append(block(day, *slot, *slot + len));
                QVariantMap ev = mv;
                ev.insert("date", iso(day));
                ev.insert("start", *slot);
                ev.insert("end", *slot + len);
                ev.insert("rep", "none");
                ops.append(
                    QVariantMap{{"type", "update"},
                                {"id", mv.value("id")},
                                {"ev", ev},
                                {"reason", "'" + other.value("title").toString() + "'(" + fmt(st(other)) + QChar(0x2013)
                                               + fmt(en(other)) + ")와 겹쳐 가장 가까운 빈 시간으로 옮깁니다."}});
            }
        }
        // The day as it would be after the plan.
        Blocks after;
        // Moved events are taken out at their old hours and come back as their placed blocks.
        // placed covers the whole week, hence the date test.
        for (const QVariantMap &e : occ)
            if (!wasMoved(e)) after.append(e);
        const QString d = iso(day);
        for (const QVariantMap &b : placed)
            if (b.value("date").toString() == d) after.append(b);
        left += overlaps_in(after);
    }
    if (ops.isEmpty())
        return plan("이번 주에는 옮길 수 있는 겹침 일정이 없습니다. (반복 일정끼리 겹치면 직접 조정해 주세요)");
    const QString found = "이번 주에 겹치는 일정 " + QString::number(ops.size()) + "건을 찾았습니다.";
    if (left == 0) return plan(found + " 아래처럼 옮기면 충돌이 없어집니다.", ops);
    // Never claim a clean week while pairs that could not be moved remain.
    return plan(found + " 아래처럼 옮겨도 겹침 " + QString::number(left)
                    + "건이 남습니다. (반복 일정끼리 겹치거나 빈 시간이 없으면 직접 조정해 주세요)",
                ops);
}

QVariantMap plan_focus(const ScheduleModel &m)
{
    QVariantList ops;
    QStringList skipped;
    // first() below needs a non-empty list.
    if (m.days.isEmpty()) return plan("다음 주 평일 0일에 2시간씩 집중 시간을 잡았습니다.");
    const QDate first = m.days.first().addDays(7);
    for (int i = 0; i < 7; ++i) {
        const QDate day = first.addDays(i);
        const int w = dow(day);
        // Weekends are passed over here, before _off_day would put them in skipped and so in the
        // reply.
        if (w == 0 || w == 6) continue;
        if (_off_day(m, day)) {
            skipped << day_word(day);
            continue;
        }
        std::optional<double> slot = _free_slot(m, day, 2, 14);
        // The starts from 14 on have just failed, so this search can only succeed before 14. No
        // extra is needed, as a day gets one block at most.
        if (!slot) slot = _free_slot(m, day, 2, 9);
        if (!slot) {
            skipped << day_word(day);
            continue;
        }
        const QVariantMap ev{{"date", iso(day)},     {"start", *slot}, {"end", *slot + 2},     {"all_day", false},
                             {"title", "집중 작업"}, {"kind", "work"}, {"place", "알림 끄기"}, {"rep", "none"}};
        ops.append(QVariantMap{{"type", "add"},
                               {"ev", ev},
                               {"reason", *slot == 14 ? QString("오후 2시–4시가 비어 있습니다.")
                                                      : QString("오후가 차 있어 가장 가까운 빈 시간에 잡았습니다.")}});
    }
    QString reply = "다음 주 평일 " + QString::number(ops.size()) + "일에 2시간씩 집중 시간을 잡았습니다.";
    if (!skipped.isEmpty()) reply += " " + skipped.join(", ") + "은 휴일이거나 종일 일정·빈 시간이 없어 제외했습니다.";
    return plan(reply, ops);
}

QVariantMap plan_postpone(const ScheduleModel &m)
{
    const QDate today = clock_::today();
    const QString todayIso = iso(today);
    Blocks todo;
    for (const QVariantMap &e : m.events) {
        // Takes events stored under today's own date that start at 13 or later; one from 12 to 14
        // stays.
        if (!e.value("all_day").toBool() && occurs(e, today, m.hol) && e.value("date").toString() == todayIso
            && !_recurring(e) && st(e) >= 13)
            todo.append(e);
    }
    std::stable_sort(todo.begin(), todo.end(),
                     [](const QVariantMap &a, const QVariantMap &b) { return st(a) < st(b); });
    if (todo.isEmpty()) return plan("오늘 오후에 옮길 일정이 없습니다. (반복 일정은 제외합니다)");

    QDate target = today.addDays(1);
    QStringList passed;
    while (_off_day(m, target)) {
        passed << day_word(target);
        target = target.addDays(1);
    }

    QVariantList ops;
    Blocks placed;
    for (const QVariantMap &e : todo) {
        const double len = en(e) - st(e);
        QString reason;
        // Events claim slots in start order: two at 14–15 get 14 and 15 on an otherwise empty
        // target. No id is excluded, since these events do not occur on target yet.
        std::optional<double> slot = _free_slot(m, target, len, st(e), {}, placed);
        if (slot && *slot == st(e)) {
            reason = "같은 시간이 비어 있습니다.";
        } else {
            if (!slot) slot = _free_slot(m, target, len, 7, {}, placed);
            if (slot) {
                reason = "같은 시간이 차 있어 가장 가까운 빈 시간으로 잡았습니다.";
            } else {
                // With no gap left the event still moves, at its own hours, so this op can create
                // an overlap; the reason tells the user.
                slot = st(e);
                reason = "빈 시간이 없어 같은 시간으로 옮깁니다. 겹치는 일정을 확인해 주세요.";
            }
        }
        placed.append(block(target, *slot, *slot + len));
        QVariantMap ev = e;
        ev.insert("date", iso(target));
        ev.insert("start", *slot);
        ev.insert("end", *slot + len);
        ops.append(QVariantMap{{"type", "update"}, {"id", e.value("id")}, {"ev", ev}, {"reason", reason}});
    }
    QString reply = "오늘 오후 일정 " + QString::number(ops.size()) + "건을 " + lbl(target) + "로 옮깁니다.";
    if (!passed.isEmpty()) reply += " " + passed.join(", ") + "은 휴일이거나 종일 일정이 있어 건너뛰었습니다.";
    return plan(reply, ops);
}

}  // namespace schedule
