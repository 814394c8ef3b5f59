/*
 * Checks plan_conflicts, plan_focus and plan_postpone, together with the free-slot and day-off
 * rules. A test builds events with ev, loads them into a model around an anchor day, and reads the
 * plan back as ops (type, resulting event, reason) and a Korean reply. The planners take the model
 * and return proposals, so overlapsAfter applies the ops to a copy of the events to see whether
 * the reply's claim holds. Conflict and focus plans follow the anchor's week, while postponing
 * follows the clock, which a test must fix before it plans.
 */
#include <QtTest>
#include "base/schedule/planners.h"
#include "base/core/clock.h"

using namespace schedule;

namespace {

// Times are hours as decimals, so 10.5 is 10:30. The defaults give a single timed event; a test
// that needs an all-day one must spell out rep and title first.
QVariantMap ev(int id, const QString &date, double start, double end, const QString &rep = "none",
               const QString &title = "일정", bool allDay = false)
{
    return {{"id", id},       {"date", date}, {"start", start}, {"end", end}, {"all_day", allDay}, {"title", title},
            {"kind", "work"}, {"place", ""},  {"rep", rep},     {"skip", ""}, {"until", ""}};
}

// The second list given to load stays empty, so 2025-06-06 counts as a day off in these tests
// without any holiday being supplied.
ScheduleModel model(const QDate &anchor, const Entries &events)
{
    ScheduleModel m;
    m.anchor = anchor;
    m.load(events, Entries{});
    return m;
}

QVariantList opsOf(const QVariantMap &plan) { return plan.value("ops").toList(); }
QVariantMap evOf(const QVariant &op) { return op.toMap().value("ev").toMap(); }

// Joins day, start and end into one string such as "2025-06-09 12:00-13:00", so that a single
// comparison catches a shift in any of the three.
QString span(const QVariant &op)
{
    const QVariantMap e = evOf(op);
    return e.value("date").toString() + " " + fmt(e.value("start").toDouble()) + "-" + fmt(e.value("end").toDouble());
}

// The stored events with the plan applied: the overlapping pairs of the given days.
int overlapsAfter(const ScheduleModel &m, const QVariantMap &plan, const QList<QDate> &days)
{
    // Works on a copy, because the tests compare the same model before and after the plan.
    Entries after = m.events;
    for (const QVariant &v : opsOf(plan)) {
        const QVariantMap op = v.toMap();
        // An added event carries no id, so it gets one well above the small test ids: with four
        // events stored, the first becomes 1004. Without it, a later update could not tell the
        // events apart.
        if (op.value("type").toString() == "add") {
            QVariantMap e = op.value("ev").toMap();
            e.insert("id", 1000 + after.size());
            after.append(e);
            continue;
        }
        // The op's event replaces the whole stored map, so it has to be complete; one with just
        // the changed fields would lose its date or rep here.
        for (QVariantMap &e : after)
            if (same_id(e.value("id"), op.value("id"))) e = op.value("ev").toMap();
    }
    int n = 0;
    for (const QDate &d : days) {
        Entries on;
        // Asking occurs for each day unfolds the repeating events, so a pair of daily events that
        // overlap counts once per day. All-day events do not count as overlaps.
        for (const auto &e : after)
            if (!e.value("all_day").toBool() && occurs(e, d, m.hol)) on.append(e);
        // Starting j after i counts a pair once. Both comparisons are strict, so events that
        // merely touch are no overlap: 10–12 and 12–13 fail at 12 < 12.
        for (qsizetype i = 0; i < on.size(); ++i)
            for (qsizetype j = i + 1; j < on.size(); ++j)
                if (on[j].value("start").toDouble() < on[i].value("end").toDouble()
                    && on[j].value("end").toDouble() > on[i].value("start").toDouble())
                    ++n;
    }
    return n;
}

// The reply ends with this when the plan leaves no overlap, which is why two tests check it side
// by side with overlapsAfter being 0.
const QString kClean = "아래처럼 옮기면 충돌이 없어집니다.";
const QString kNone = "이번 주에는 옮길 수 있는 겹침 일정이 없습니다. (반복 일정끼리 겹치면 직접 조정해 주세요)";

// Shown week: Sunday 2025-06-08 to Saturday 2025-06-14.
const QDate kAnchor(2025, 6, 11);

}  // namespace

class TestPlanners : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function, so a time fixed by a postpone test does not
    // reach the next one.
    void cleanup() { clock_::set_now({}); }

    void freeSlotRules()
    {
        // Leaves 12:00–13:00 as a one-hour gap on Monday. The all-day event does not block any
        // slot, yet it makes the day an off day further down.
        const ScheduleModel m = model(kAnchor, {ev(1, "2025-06-09", 10, 12), ev(2, "2025-06-09", 13, 14),
                                                ev(3, "2025-06-09", 0, 24, "none", "종일", true)});
        const QDate mon(2025, 6, 9);
        QCOMPARE(_free_slot(m, mon, 1, 9).value(), 9.0);  // touching 10:00 is free
        // The search runs forward from the wanted start and does not weigh distance: 09:00 is
        // nearer to 10:00 than 12:00 is, but lies before it.
        QCOMPARE(_free_slot(m, mon, 1, 10).value(), 12.0);
        // Two hours do not fit into 12:00–13:00, so the search passes on to the end of the second
        // event.
        QCOMPARE(_free_slot(m, mon, 2, 10).value(), 14.0);
        QCOMPARE(_free_slot(m, mon, 2, 10, 1).value(), 10.0);  // the excluded event frees its time
        const Blocks extra{{{"date", "2025-06-09"}, {"start", 14.0}, {"end", 20.0}}};
        // Extra blocks count like stored events, which lets a planner keep clear of slots it has
        // already given out. The result ends at exactly 22:00, which is still allowed.
        QCOMPARE(_free_slot(m, mon, 2, 14, {}, extra).value(), 20.0);
        // From 20:00 the event would end at 22:30. 07:00–09:30 is free, but a slot before the
        // wanted start is not offered, so a caller that wants the morning has to search again from
        // there.
        QVERIFY(!_free_slot(m, mon, 2.5, 14, {}, extra));  // must end by 22:00
        QVERIFY(!_free_slot(m, mon, 1, 21.5));
        QVERIFY(_off_day(m, mon));  // the all-day event
        QVERIFY(!_off_day(m, QDate(2025, 6, 10)));
        QVERIFY(_off_day(m, QDate(2025, 6, 14)));
        QVERIFY(_off_day(m, QDate(2025, 6, 6)));  // 현충일
        QVERIFY(_recurring(ev(1, "2025-06-09", 1, 2, "weekly")));
        // An empty rep means a single event, just like "none".
        QVERIFY(!_recurring(ev(1, "2025-06-09", 1, 2, "")));
    }

    // When two single events overlap, the longer one stays: the one-hour call gives way to the
    // two-hour meeting and starts where that ends.
    void conflictsShorterMoves()
    {
        const ScheduleModel m = model(
            kAnchor, {ev(1, "2025-06-09", 10, 12, "none", "기획 회의"), ev(2, "2025-06-09", 11, 12, "none", "통화")});
        const QVariantMap p = plan_conflicts(m);
        const QVariantList ops = opsOf(p);
        QCOMPARE(ops.size(), 1);
        const QVariantMap op = ops[0].toMap();
        QCOMPARE(op.value("type").toString(), QString("update"));
        QCOMPARE(op.value("id").toInt(), 2);
        QCOMPARE(span(op), QString("2025-06-09 12:00-13:00"));
        QCOMPARE(evOf(op).value("title").toString(), QString("통화"));
        // The reason names the event that stays, with its times, and not the one being moved.
        QCOMPARE(op.value("reason").toString(),
                 QString("'기획 회의'(10:00–12:00)와 겹쳐 가장 가까운 빈 시간으로 옮깁니다."));
        QCOMPARE(p.value("reply").toString(), "이번 주에 겹치는 일정 1건을 찾았습니다. " + kClean);
    }

    void conflictsRepeatingStays()
    {
        // The weekly stand-up started last week; the single one gives way.
        const ScheduleModel m = model(kAnchor, {ev(1, "2025-06-03", 10, 11, "weekly", "스탠드업"),
                                                ev(2, "2025-06-10", 10.5, 11.5, "none", "면담")});
        // Both last an hour, so it is the repetition that decides. 11:00 would already be free,
        // but the search starts where the pair as a whole ends, at 11:30.
        const QVariantList ops = opsOf(plan_conflicts(m));
        QCOMPARE(ops.size(), 1);
        QCOMPARE(ops[0].toMap().value("id").toInt(), 2);
        QCOMPARE(span(ops[0]), QString("2025-06-10 11:30-12:30"));

        // A repeating one that has to move becomes a single event on that day.
        const ScheduleModel r = model(
            kAnchor, {ev(1, "2025-06-10", 10, 12, "none", "워크숍"), ev(2, "2025-06-03", 11, 12, "daily", "점검")});
        // Repetition outweighs length: the single event moves although it takes two hours and the
        // daily one just one.
        const QVariantList rops = opsOf(plan_conflicts(r));
        QCOMPARE(rops.size(), 1);
        QCOMPARE(rops[0].toMap().value("id").toInt(), 1);  // a is single, b repeats → a moves
    }

    // Two repeating events that overlap are left to the user, so there is no op and the reply is
    // the same as for an empty week.
    void conflictsBothRepeating()
    {
        const ScheduleModel m =
            model(kAnchor, {ev(1, "2025-06-02", 10, 11, "weekdays"), ev(2, "2025-06-02", 10.5, 11.5, "daily")});
        const QVariantMap p = plan_conflicts(m);
        QVERIFY(opsOf(p).isEmpty());
        QCOMPARE(p.value("reply").toString(), kNone);
        QCOMPARE(plan_conflicts(model(kAnchor, {})).value("reply").toString(), kNone);
    }

    void conflictsFallBackToMorning()
    {
        const ScheduleModel m =
            model(kAnchor, {ev(1, "2025-06-12", 9, 10, "none", "A"), ev(2, "2025-06-12", 9, 10, "none", "B"),
                            ev(3, "2025-06-12", 10, 22, "weekly", "C")});
        // C fills 10:00–22:00, so the forward search finds nothing. The second search starts at
        // 07:00 and takes the first slot, although 08:00 would be nearer.
        const QVariantList ops = opsOf(plan_conflicts(m));
        // 1 and 2 overlap each other; 2 (equal length) moves and only 07:00 is left.
        QCOMPARE(ops.size(), 1);
        QCOMPARE(ops[0].toMap().value("id").toInt(), 2);
        QCOMPARE(span(ops[0]), QString("2025-06-12 07:00-08:00"));
    }

    void conflictsNeverShareASlot()
    {
        // Moving B and then C from the same pair end would put both at 13:00.
        const ScheduleModel m =
            model(kAnchor, {ev(1, "2025-06-11", 10, 12, "none", "A"), ev(2, "2025-06-11", 11, 13, "none", "B"),
                            ev(3, "2025-06-11", 11.5, 12.5, "none", "C")});
        const QVariantMap p = plan_conflicts(m);
        const QVariantList ops = opsOf(p);
        QCOMPARE(ops.size(), 2);
        // A and B are equally long and the later one in the list moves, to the pair's end at
        // 13:00.
        QCOMPARE(span(ops[0]), QString("2025-06-11 13:00-15:00"));
        // C ends at 12:30 and would need until 13:30, which B's new slot 13:00–15:00 now blocks,
        // so it goes to 15:00. This fails if slots given out earlier in the same plan are not
        // taken into account.
        QCOMPARE(span(ops[1]), QString("2025-06-11 15:00-16:00"));
        QVERIFY(p.value("reply").toString().endsWith(kClean));
        QCOMPARE(overlapsAfter(m, p, m.days), 0);
    }

    void conflictsReplyHonestWhenSomeRemain()
    {
        // The two weekly events meet again on Monday 9 June and both stay, while event 4 on Friday
        // can move. One overlap is solved and one remains.
        const ScheduleModel m =
            model(kAnchor, {ev(1, "2025-06-02", 10, 11, "weekly"), ev(2, "2025-06-02", 10.5, 11.5, "weekly"),
                            ev(3, "2025-06-13", 15, 17), ev(4, "2025-06-13", 16, 17)});
        const QVariantMap p = plan_conflicts(m);
        QCOMPARE(opsOf(p).size(), 1);
        QCOMPARE(overlapsAfter(m, p, m.days), 1);
        const QString reply = p.value("reply").toString();
        QVERIFY2(!reply.contains(kClean), qPrintable(reply));
        // The first number matches the single op and the second the pair that is left.
        QCOMPARE(reply, QString("이번 주에 겹치는 일정 1건을 찾았습니다. 아래처럼 옮겨도 겹침 1건이 남습니다. "
                                "(반복 일정끼리 겹치거나 빈 시간이 없으면 직접 조정해 주세요)"));
    }

    void conflictsBusyWeek()
    {
        // Several clusters over the week: whatever the plan claims must hold.
        const ScheduleModel m =
            model(kAnchor, {ev(1, "2025-06-09", 9, 12), ev(2, "2025-06-09", 9.5, 10.5), ev(3, "2025-06-09", 10, 11),
                            ev(4, "2025-06-09", 10.5, 13), ev(5, "2025-06-09", 12, 14),
                            ev(6, "2025-06-03", 13, 15, "weekly"), ev(7, "2025-06-10", 14, 15),
                            ev(8, "2025-06-10", 14, 16), ev(9, "2025-06-12", 20, 22), ev(10, "2025-06-12", 21, 22)});
        const QVariantMap p = plan_conflicts(m);
        // Without ops the loop at the end would check nothing.
        QVERIFY(!opsOf(p).isEmpty());
        QVERIFY(p.value("reply").toString().endsWith(kClean));
        QCOMPARE(overlapsAfter(m, p, m.days), 0);
        // Event 10 is the hard case: the pair ends at 22:00, so no later slot is left that day and
        // it has to go to the morning.
        for (const QVariant &op : opsOf(p)) QVERIFY(evOf(op).value("end").toDouble() <= 22);
    }

    void focusNextWeek()
    {
        // Next week of the shown one (2025-05-25 … 31) is Sunday 1 June to Saturday 7 June.
        const ScheduleModel m =
            model(QDate(2025, 5, 28), {ev(1, "2025-06-03", 14, 20),                         // Tue: only 20–22 left
                                       ev(2, "2025-06-04", 0, 24, "none", "워크숍", true),  // Wed: all-day
                                       ev(3, "2025-06-05", 9, 22),                          // Thu: full
                                       ev(4, "2025-06-07", 14, 16)});                       // Sat: passed over silently
        // The week planned is the one after the anchor's, whatever today is, so this test needs no
        // fixed clock.
        const QVariantMap p = plan_focus(m);
        const QVariantList ops = opsOf(p);
        QCOMPARE(ops.size(), 2);
        QCOMPARE(span(ops[0]), QString("2025-06-02 14:00-16:00"));
        QCOMPARE(ops[0].toMap().value("reason").toString(), QString("오후 2시–4시가 비어 있습니다."));
        // 09:00–11:00 is free on Tuesday as well, but the search goes forward from 14:00 first and
        // reaches 20:00 before the morning is tried.
        QCOMPARE(span(ops[1]), QString("2025-06-03 20:00-22:00"));
        QCOMPARE(ops[1].toMap().value("reason").toString(),
                 QString("오후가 차 있어 가장 가까운 빈 시간에 잡았습니다."));
        const QVariantMap op = ops[0].toMap();
        QCOMPARE(op.value("type").toString(), QString("add"));
        // The event does not exist in the store yet, so there is no id to refer to.
        QVERIFY(!op.value("id").isValid());
        // Compares the whole map, so a field that is added or dropped fails here, even if its
        // value is empty.
        QCOMPARE(op.value("ev").toMap(), (QVariantMap{{"date", "2025-06-02"},
                                                      {"start", 14.0},
                                                      {"end", 16.0},
                                                      {"all_day", false},
                                                      {"title", "집중 작업"},
                                                      {"kind", "work"},
                                                      {"place", "알림 끄기"},
                                                      {"rep", "none"}}));
        // Thursday is listed although 07:00–09:00 is free, since focus time is not placed before
        // 09:00. Friday 6 June is a holiday. The weekend goes unmentioned because just weekdays
        // are candidates.
        QCOMPARE(p.value("reply").toString(),
                 QString("다음 주 평일 2일에 2시간씩 집중 시간을 잡았습니다. 4일, 5일, 6일은 휴일이거나 "
                         "종일 일정·빈 시간이 없어 제외했습니다."));
        QList<QDate> next;
        for (int i = 0; i < 7; ++i) next << QDate(2025, 6, 1).addDays(i);
        QCOMPARE(overlapsAfter(m, p, next), 0);
    }

    void focusMorningWhenAfternoonFull()
    {
        // The series blocks 12:00–22:00 on the weekdays, so nothing fits from 14:00 on and the
        // second search starts at 09:00.
        const ScheduleModel m = model(QDate(2025, 5, 28), {ev(1, "2025-06-02", 12, 22, "weekdays")});
        const QVariantMap p = plan_focus(m);
        QCOMPARE(opsOf(p).size(), 4);  // Friday is 현충일
        QCOMPARE(span(opsOf(p)[0]), QString("2025-06-02 09:00-11:00"));
        QCOMPARE(p.value("reply").toString(), QString("다음 주 평일 4일에 2시간씩 집중 시간을 잡았습니다. 6일은 "
                                                      "휴일이거나 종일 일정·빈 시간이 없어 제외했습니다."));
    }

    void postponeFridayToMonday()
    {
        clock_::set_now([] { return QDateTime(QDate(2025, 6, 13), QTime(11, 0)); });  // Friday
        // Just 1 and 2 qualify. Event 3 runs into the afternoon but starts at 12:30, event 4
        // repeats and event 5 lasts all day; an event that starts at 13:00 sharp does move.
        Entries evs{ev(1, "2025-06-13", 13, 15, "none", "작업 A"), ev(2, "2025-06-13", 14, 16, "none", "작업 B"),
                    ev(3, "2025-06-13", 12.5, 13.5, "none", "점심 미팅"),
                    ev(4, "2025-06-06", 15, 16, "weekly", "주간 보고"),
                    ev(5, "2025-06-13", 0, 24, "none", "마감", true)};
        // The shown week is another one: postponing always starts from today.
        const ScheduleModel m = model(QDate(2025, 7, 2), evs);
        const QVariantMap p = plan_postpone(m);
        const QVariantList ops = opsOf(p);
        QCOMPARE(ops.size(), 2);
        QCOMPARE(ops[0].toMap().value("id").toInt(), 1);
        QCOMPARE(span(ops[0]), QString("2025-06-16 13:00-15:00"));
        QCOMPARE(ops[0].toMap().value("reason").toString(), QString("같은 시간이 비어 있습니다."));
        // Event 2 would keep 14:00, but the slot just given to event 1 lasts until 15:00, so it
        // follows directly.
        QCOMPARE(span(ops[1]), QString("2025-06-16 15:00-17:00"));
        QCOMPARE(ops[1].toMap().value("reason").toString(),
                 QString("같은 시간이 차 있어 가장 가까운 빈 시간으로 잡았습니다."));
        QCOMPARE(evOf(ops[1]).value("title").toString(), QString("작업 B"));
        QCOMPARE(p.value("reply").toString(), QString("오늘 오후 일정 2건을 6월 16일 (월)로 옮깁니다. 14일, 15일은 "
                                                      "휴일이거나 종일 일정이 있어 건너뛰었습니다."));

        // An all-day event makes Monday an off day too, so both events go to Tuesday and the 16th
        // joins the skipped days.
        evs.append(ev(6, "2025-06-16", 0, 24, "none", "출장", true));
        const QVariantMap p2 = plan_postpone(model(QDate(2025, 7, 2), evs));
        QCOMPARE(span(opsOf(p2)[0]), QString("2025-06-17 13:00-15:00"));
        QVERIFY(p2.value("reply").toString().contains("6월 17일 (화)로 옮깁니다. 14일, 15일, 16일은"));
    }

    void postponeAroundTomorrowsEvents()
    {
        clock_::set_now([] { return QDateTime(QDate(2025, 6, 10), QTime(9, 0)); });  // Tuesday
        // Wednesday is taken from 13:00 to 22:00 without being an off day. It therefore stays the
        // target and is not listed as skipped.
        const ScheduleModel m = model(kAnchor, {ev(1, "2025-06-10", 13, 14), ev(2, "2025-06-10", 16, 18),
                                                ev(3, "2025-06-11", 13, 17),  // tomorrow's afternoon is taken
                                                ev(4, "2025-06-11", 17, 22)});
        const QVariantMap p = plan_postpone(m);
        const QVariantList ops = opsOf(p);
        QCOMPARE(ops.size(), 2);
        // Nothing is free from 13:00 on, so the search starts over at 07:00. The second event then
        // finds 07:00–08:00 given out and takes 08:00–10:00.
        QCOMPARE(span(ops[0]), QString("2025-06-11 07:00-08:00"));
        QCOMPARE(span(ops[1]), QString("2025-06-11 08:00-10:00"));
        QCOMPARE(overlapsAfter(m, p, {QDate(2025, 6, 11)}), 0);
        QCOMPARE(p.value("reply").toString(), QString("오늘 오후 일정 2건을 6월 11일 (수)로 옮깁니다."));
    }

    void postponeWithNoFreeTime()
    {
        clock_::set_now([] { return QDateTime(QDate(2025, 6, 10), QTime(9, 0)); });
        const ScheduleModel m =
            model(kAnchor, {ev(1, "2025-06-10", 15, 16), ev(2, "2025-06-11", 7, 22, "none", "행사")});
        const QVariantList ops = opsOf(plan_postpone(m));
        QCOMPARE(ops.size(), 1);
        // With the day full from 07:00 to 22:00 the event still moves and keeps its time,
        // accepting the overlap. The reason has to say so, as nothing else in the op shows it.
        QCOMPARE(span(ops[0]), QString("2025-06-11 15:00-16:00"));
        QVERIFY(ops[0].toMap().value("reason").toString().contains("빈 시간이 없어"));
    }

    void postponeNothing()
    {
        clock_::set_now([] { return QDateTime(QDate(2025, 6, 10), QTime(9, 0)); });
        // Each event misses one condition: the first starts before 13:00, the second repeats and
        // the third is not today's.
        const ScheduleModel m = model(kAnchor, {ev(1, "2025-06-10", 12.5, 13.5), ev(2, "2025-06-03", 14, 15, "weekly"),
                                                ev(3, "2025-06-11", 14, 15)});
        const QVariantMap p = plan_postpone(m);
        QVERIFY(opsOf(p).isEmpty());
        QCOMPARE(p.value("reply").toString(), QString("오늘 오후에 옮길 일정이 없습니다. (반복 일정은 제외합니다)"));
    }
};

// No window is needed, so a core application is enough. The include below must stay, because a
// class with Q_OBJECT in a .cpp needs its generated code there.
QTEST_GUILESS_MAIN(TestPlanners)
#include "test_planners.moc"
