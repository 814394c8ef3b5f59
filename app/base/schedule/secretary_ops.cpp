/*
 * Takes an AI schedule answer from the material sent with the question to stored changes. Events,
 * to-dos and quests are turned into JSON or lines of text; plan_of checks an answer against the
 * stored entries and returns the reply, the usable ops and a count of changes left out. Each op is
 * a map that apply_op writes to the database, noting the outcome under status. For a change to an
 * existing event it can also carry snap, an earlier copy of that event, and occ, the occurrence of
 * a series it concerns. op_text and chat_text describe the same maps to the user.
 */
#include "base/schedule/secretary_ops.h"
#include "base/schedule/event_edit.h"
#include "base/schedule/planners.h"
#include "base/store/db.h"
#include "base/store/world_words.h"
#include <QHash>
#include <QSet>
#include <QTime>
#include <algorithm>
#include <cmath>

namespace schedule {

namespace {

const QString k_status = QStringLiteral("status");
const QString k_type = QStringLiteral("type");

std::string s(const QVariant &v) { return v.toString().toStdString(); }

// Rounded to the nearest half hour (ties to even); an hour outside the day is none.
std::optional<double> hour_of(const std::optional<double> &v)
{
    // NaN would pass both range comparisons, so isfinite has to catch it.
    if (!v || !std::isfinite(*v) || *v < 0 || *v > 24) return std::nullopt;
    // In the default rounding mode 9.25 becomes 18.5, then 18, so 9.0, while 9.75 becomes 19.5,
    // then 20, so 10.0.
    return std::nearbyint(*v * 2) / 2;
}

// Values are compared after conversion, so 9 and 9.0 match, a missing all_day equals false and a
// missing text equals an empty one. Otherwise a mere difference in type would look like an edit.
bool same_field(const QString &key, const QVariant &a, const QVariant &b)
{
    if (key == u"start" || key == u"end") return a.toDouble() == b.toDouble();
    if (key == u"all_day") return a.toBool() == b.toBool();
    return a.toString() == b.toString();
}

QString times(const QVariantMap &e)
{
    return fmt(e.value("start").toDouble()) + QChar(0x2013) + fmt(e.value("end").toDouble());
}

}  // namespace

QString label_of(const QList<Pair> &table, const QString &key)
{
    for (const Pair &p : table)
        if (p.first == key) return p.second;
    return key;
}

// ---------------------------------------------------------------- material

ojson event_contexts(const Entries &all_events)
{
    ojson out = ojson::array();
    for (const QVariantMap &e : all_events) {
        ojson c = ojson::object();
        const QVariant id = e.value("id");
        // A stored id goes out as a number, the form in which _clean_ops looks up the ids that
        // come back; other ids go out as text.
        if (is_stored_id(id)) c["id"] = id.toLongLong();
        else c["id"] = s(id);
        c["date"] = s(e.value("date"));
        c["start"] = e.value("start").toDouble();
        c["end"] = e.value("end").toDouble();
        c["all_day"] = e.value("all_day").toBool();
        c["title"] = s(e.value("title"));
        c["kind"] = s(e.value("kind"));
        c["place"] = s(e.value("place"));
        c["rep"] = s(e.value("rep"));
        c["skip"] = s(e.value("skip"));
        c["until"] = s(e.value("until"));
        out.push_back(std::move(c));
    }
    return out;
}

QStringList todo_lines(const Entries &todos)
{
    QStringList out;
    for (const QVariantMap &t : todos) {
        QString line = t.value("text").toString();
        const QString due = t.value("due").toString();
        if (!due.isEmpty()) line += " (마감 " + due + ")";
        if (t.value("star").toBool()) line += " ★중요";
        if (t.value("done").toBool()) line += " (완료)";
        out << line;
    }
    return out;
}

ojson quest_contexts(const Entries &quests)
{
    Entries open;
    for (const QVariantMap &q : quests)
        if (q.value(k_status).toString() != QUEST_DONE) open << q;
    std::stable_sort(open.begin(), open.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return a.value("id").toLongLong() < b.value("id").toLongLong();
    });
    ojson out = ojson::array();
    // The list is sorted by id, so the open quests with the highest ids are kept: with two more
    // than the limit, i starts at 2. Below the limit the difference is negative and max holds it
    // at 0.
    for (qsizetype i = std::max<qsizetype>(0, open.size() - QUEST_CONTEXT_LIMIT); i < open.size(); ++i) {
        const QVariantMap &q = open.at(i);
        const QVariantList objectives = q.value("objectives").toList();
        qsizetype reached = 0;
        for (const QVariant &o : objectives) {
            const QVariantMap m = o.toMap();
            // An objective counts once cur reaches goal; two of three reached reads 2/3.
            if (m.value("cur").toLongLong() >= m.value("goal").toLongLong()) ++reached;
        }
        out.push_back(ojson{{"group", s(q.value("group_name"))},
                            {"name", s(q.value("name"))},
                            {"status", s(q.value(k_status))},
                            {"progress", QString("%1/%2").arg(reached).arg(objectives.size()).toStdString()},
                            {"purpose", s(q.value("purpose"))}});
    }
    return out;
}

QString weekday_name(const QDate &d) { return DOW.at(dow(d)) + QStringLiteral("요일"); }

// ---------------------------------------------------------------- cleaning

std::optional<QVariantMap> _clean_ev(const ai_ops::PlannedChange &c, const QVariantMap *base)
{
    // A date or an hour that was given but cannot be read makes the change unusable:
    // a stand-in would write something the answer never said.
    if (c.malformed) return std::nullopt;
    if ((c.start && !hour_of(c.start)) || (c.end && !hour_of(c.end))) return std::nullopt;
    QDate date = c.date ? pk(*c.date) : QDate();
    if (c.date && !date.isValid()) return std::nullopt;
    // An update without a date keeps the stored one; an add has no base and is refused.
    if (!date.isValid() && base) date = pk(base->value("date").toString());
    if (!date.isValid()) return std::nullopt;

    const bool all_day = c.all_day ? *c.all_day : base ? base->value("all_day").toBool() : false;
    // Missing hours come from base, or else are 9 and one hour after the start. Only hours given
    // in the answer are rounded; stored ones pass through unchanged.
    double start = hour_of(c.start).value_or(base ? base->value("start").toDouble() : 9.0);
    double end = hour_of(c.end).value_or(base ? base->value("end").toDouble() : start + 1);
    // An update may give only a start of 15 for an event stored as 13–14; the end then becomes 16.
    // A start of 24 is pulled back to 23.5, leaving half an hour before 24. All-day events keep
    // their hours, whatever their order.
    if (!all_day && end <= start) {
        start = std::min(start, 23.5);
        end = std::min(start + 1, 24.0);
    }

    QString kind = QStringLiteral("work");
    // An unknown kind is ignored rather than refused: the stored kind stands, or work for an add.
    // rep is handled the same way, with none as its default.
    if (c.kind && event_words::ai_kinds().contains(*c.kind)) kind = *c.kind;
    else if (base) kind = base->value("kind").toString();
    QString rep = QStringLiteral("none");
    if (c.rep && event_words::repetitions().contains(*c.rep)) rep = *c.rep;
    else if (base) rep = base->value("rep").toString();

    QString title = c.title ? c.title->trimmed() : QString();
    // A blank title counts as not given, whereas a blank place below is accepted and clears the
    // stored one.
    if (title.isEmpty() && base) title = base->value("title").toString();
    if (title.isEmpty()) return std::nullopt;
    const QString place = (c.place ? *c.place : base ? base->value("place").toString() : QString()).trimmed();

    return QVariantMap{{"date", iso(date)}, {"start", start}, {"end", end},     {"all_day", all_day},
                       {"title", title},    {"kind", kind},   {"place", place}, {"rep", rep}};
}

QVariantList _clean_ops(const QList<ai_ops::PlannedChange> &ops, const Entries &events, int *dropped)
{
    // The values point into events, which must stay unchanged while this is used. Holidays and
    // entries without a stored id are not entered, so changes aimed at them count as left out.
    QHash<qint64, const QVariantMap *> base;
    for (const QVariantMap &e : events)
        if (e.value("kind").toString() != u"holiday" && is_stored_id(e.value("id")))
            base.insert(e.value("id").toLongLong(), &e);

    QVariantList out;
    int left_out = 0;
    // The same change named twice in one answer is one change.
    auto keep = [&out](const QVariantMap &change) {
        // reason is not compared: a repeat with another reason is discarded and the first reason
        // stays, without adding to left_out. Deletes have no ev, and two invalid variants compare
        // equal.
        for (const QVariant &v : std::as_const(out)) {
            const QVariantMap o = v.toMap();
            if (o.value(k_type) == change.value(k_type) && o.value("id") == change.value("id")
                && o.value("ev") == change.value("ev"))
                return;
        }
        out << change;
    };
    for (const ai_ops::PlannedChange &c : ops) {
        if (c.type == u"add") {
            if (const auto ev = _clean_ev(c, nullptr))
                keep(QVariantMap{{k_type, c.type}, {"ev", *ev}, {"reason", c.reason}});
            else ++left_out;
            continue;
        }
        if ((c.type != u"update" && c.type != u"delete") || c.malformed || !c.id || !base.contains(*c.id)) {
            ++left_out;
            continue;
        }
        QVariantMap change{{k_type, c.type}, {"id", *c.id}, {"reason", c.reason}};
        if (c.type == u"update") {
            const auto ev = _clean_ev(c, base.value(*c.id));
            if (!ev) {
                ++left_out;
                continue;
            }
            change.insert("ev", *ev);
        }
        keep(change);
    }
    if (dropped) *dropped = left_out;
    return out;
}

QVariantList _clean_quests(const QList<ai_ops::SuggestedQuest> &quests, const Entries &stored)
{
    QSet<QPair<QString, QString>> open;
    for (const QVariantMap &q : stored)
        if (q.value(k_status).toString() != QUEST_DONE)
            open.insert({q.value("group_name").toString(), q.value("name").toString()});

    QVariantList out;
    // The limit applies to the suggestions as they arrive, so one skipped below still uses up a
    // place.
    for (qsizetype i = 0; i < std::min<qsizetype>(quests.size(), QUEST_SUGGESTION_LIMIT); ++i) {
        const ai_ops::SuggestedQuest &sq = quests.at(i);
        const QString group = sq.group.trimmed(), name = sq.name.trimmed();
        // A quest with the same group and name blocks the suggestion only while it is not done; a
        // finished one may be suggested again.
        if (name.isEmpty() || open.contains({group, name})) continue;
        QVariantList objectives;
        for (const ai_ops::Objective &o : sq.objectives) {
            const QString text = o.text.trimmed();
            // With a goal of 0 the objective would count as reached at once in quest_contexts,
            // where cur >= goal decides.
            if (!text.isEmpty())
                objectives << QVariantMap{{"text", text}, {"cur", 0}, {"goal", std::max<qint64>(1, o.goal)}};
        }
        out << QVariantMap{{k_type, "quest"},
                           {"reason", sq.reason},
                           {"q", QVariantMap{{"group_name", group},
                                             {"name", name},
                                             {"purpose", sq.purpose.trimmed()},
                                             {"objectives", objectives}}}};
    }
    return out;
}

QVariantMap plan_of(const ai_ops::SchedulePlan &answer, const Entries &events, const Entries &quests)
{
    int dropped = 0;
    const QVariantList ops = _clean_ops(answer.ops, events, &dropped) + _clean_quests(answer.quests, quests);
    // The warning covers both counts; quests skipped by _clean_quests are in neither.
    dropped += answer.unreadable_ops;
    QString reply = answer.reply.isEmpty() ? DEFAULT_REPLY : answer.reply;
    // The reply may speak of changes that were left out; the chat says which did not stand.
    if (dropped > 0) reply += QStringLiteral("\n\n") + dropped_text(dropped);
    return {{"reply", reply}, {"ops", ops}, {"dropped", dropped}};
}

QString dropped_text(int n)
{
    return QStringLiteral("⚠ 제안 %1건은 대상 일정이 없거나 날짜·시간이 잘못되어 뺐습니다.").arg(n);
}

QVariantMap plan_of(const ai_ops::SchedulePlan &answer, const EventRows &events, const Entries &quests)
{
    // Only rows the answer names are turned into maps. The others could not affect the result,
    // since _clean_ops looks events up by id.
    QSet<qint64> named;
    for (const ai_ops::PlannedChange &c : answer.ops)
        if (c.id) named.insert(*c.id);
    Entries base;
    for (const EventRow &e : events)
        if (named.contains(e.id)) base << e.map();
    return plan_of(answer, base, quests);
}

// ---------------------------------------------------------------- proposals

QString make_oid(const QTime &now, int n) { return "o" + now.toString("HHmmss") + "-" + QString::number(n); }

QStringList differing_fields(const QVariantMap &a, const QVariantMap &b)
{
    QStringList out;
    for (const QString &k : EV_FIELDS)
        if (!same_field(k, a.value(k), b.value(k))) out << k;
    return out;
}

// Finds which occurrence a proposed change is about: the one nearest to the date ev moves to, or
// to today if ev keeps the series' first day. With occurrences on the 7th, 14th and 21st, today
// the 10th and ev on the 17th, the 14th is 3 days off and the 21st is 4, so the 14th is returned.
// An unreadable series date gives an invalid result.
QDate series_occurrence(const QVariantMap &series, const QVariantMap &ev, const QDate &today,
                        const HolidaySet &holidays)
{
    const QDate start = pk(series.value("date").toString());
    if (!start.isValid()) return {};
    const QDate moved = pk(ev.value("date").toString());
    const QDate target = moved.isValid() && moved != start ? moved : today;
    QDate best;
    const auto nearest = [&](const QDate &from, const QDate &to) {
        for (QDate d = from; d <= to; d = d.addDays(1)) {
            if (!occurs(series, d, holidays)) continue;
            if (!best.isValid() || std::abs(d.daysTo(target)) < std::abs(best.daysTo(target))) best = d;
            if (d >= target) return;  // every later one lies farther
        }
    };
    constexpr int REACH = 400;
    const QDate from = std::max(start, today);
    nearest(from, from.addDays(REACH));
    // Nothing was found from today on, as when the series has ended, so up to 800 days back are
    // searched. If that is empty too, the first day is returned.
    if (!best.isValid() && start < today) nearest(std::max(start, today.addDays(-2 * REACH)), today);
    return best.isValid() ? best : start;
}

// Returns true once the op is written. A false result has three forms: failed when the event is
// gone, stale when later edits get in the way, and an unchanged status when a repeating event
// comes without a usable series, so the op can be tried again with one.
bool apply_op(Database &db, QVariantMap &op, const SeriesScope *series)
{
    const QString type = op.value(k_type).toString();
    if (type == u"quest") {
        QVariantMap row = op.value("q").toMap();
        row.insert(k_status, QUEST_WAITING);
        op.insert("qid", db.wm_save("wm_quests", row));
        op.insert(k_status, "applied");
        return true;
    }
    if (type == u"add") {
        db.ev_save(op.value("ev").toMap());
        op.insert(k_status, "applied");
        return true;
    }
    const QVariantMap cur = db.ev_get(op.value("id").toLongLong());
    if (cur.isEmpty()) {
        op.insert(k_status, "failed");
        return false;
    }
    const QVariantMap snap = op.value("snap").toMap();
    // Without a snap the event is compared with itself, so touched is empty and the op cannot
    // become stale.
    const QVariantMap &base = snap.isEmpty() ? cur : snap;
    const QStringList touched = differing_fields(cur, base);
    const bool repeats = _recurring(cur);
    if (repeats && (!series || !series->cut)) return false;  // waits for the user's scope
    QDate occ = pk(op.value("occ").toString());
    if (!occ.isValid()) occ = pk(cur.value("date").toString());

    if (type == u"delete") {
        // A delete would discard any later edit, so one touched field is enough to refuse it; an
        // update minds only the fields it changes itself.
        if (!touched.isEmpty()) {
            op.insert(k_status, "stale");
            return false;
        }
        if (!repeats || series->scope == u"all") db.ev_delete(cur.value("id").toLongLong());
        else series->cut(cur, occ, series->scope, std::nullopt);
        op.insert(k_status, "applied");
        return true;
    }
    const QVariantMap ev = op.value("ev").toMap();
    QVariantMap merged = cur;
    bool redated = false;
    for (const QString &k : EV_FIELDS) {
        // Fields of ev equal to base are not part of the change and keep their current value. If
        // the op moves start from 14 to 15 and the title was edited since, both survive; if start
        // itself was edited, the op is stale. Saving waits until the loop is over, so a refusal
        // leaves the event untouched.
        if (!ev.contains(k) || same_field(k, ev.value(k), base.value(k))) continue;
        if (touched.contains(k)) {
            op.insert(k_status, "stale");
            return false;
        }
        merged.insert(k, ev.value(k));
        redated = redated || k == u"date";
    }
    if (!repeats) {
        db.ev_save(merged);
    } else if (series->scope == u"all") {
        // As the event dialog does: the series' first day moves as far as the
        // occurrence was moved.
        const QDate to = pk(merged.value("date").toString());
        // The target day has to be read before this line puts the series' first day back. An
        // occurrence on the 16th moved to the 18th gives a shift of 2 days.
        merged.insert("date", cur.value("date"));
        db.ev_save(redated && to.isValid() ? move_series(merged, int(occ.daysTo(to))) : merged);
    } else {
        // Without a new date merged still holds the series' first day, which would place the
        // changed occurrence there instead of on occ.
        if (!redated) merged.insert("date", iso(occ));
        series->cut(cur, occ, series->scope, merged);
    }
    op.insert(k_status, "applied");
    return true;
}

std::pair<QString, QString> op_text(const QVariantMap &op)
{
    const QString type = op.value(k_type).toString();
    const QVariantMap ev = op.value("ev").toMap();
    const QVariantMap snap = op.value("snap").toMap();
    if (type == u"quest") {
        const QVariantMap q = op.value("q").toMap();
        const QString group = q.value("group_name").toString();
        QStringList parts{group.isEmpty() ? QStringLiteral("그룹 없음") : group};
        const qsizetype n = q.value("objectives").toList().size();
        if (n) parts << "목표 " + QString::number(n) + "개";
        const QString purpose = q.value("purpose").toString();
        if (!purpose.isEmpty()) parts << purpose;
        return {q.value("name").toString(), "📜 " + parts.join(" · ")};
    }
    if (type == u"add") return {ev.value("title").toString(), when(ev)};
    // A change to a repeating event is told at the occurrence it concerns.
    const QDate occ = pk(op.value("occ").toString());
    QVariantMap before = snap, after = ev;
    QString prefix;
    if (occ.isValid() && !snap.isEmpty()) {
        prefix = "반복 일정(" + rep_label(snap.value("rep").toString()) + ") · ";
        before.insert("date", iso(occ));
        // An ev still dated on the series' first day was not moved, so it is shown at the
        // occurrence too; otherwise the text would tell of a move that is not proposed.
        if (after.value("date").toString() == snap.value("date").toString()) after.insert("date", iso(occ));
    }
    if (type == u"update") {
        // With hours on both sides and the same day, the date is given once, before the old and
        // new times.
        const bool sameDay = !before.isEmpty() && !before.value("all_day").toBool() && !after.value("all_day").toBool()
                             && before.value("date").toString() == after.value("date").toString();
        if (sameDay)
            return {ev.value("title").toString(),
                    prefix + lbl(pk(after.value("date").toString())) + " " + times(before) + " → " + times(after)};
        return {ev.value("title").toString(), prefix + when(before) + " → " + when(after)};
    }
    // A delete carries no ev, so title and time come from snap.
    return {snap.value("title").toString(), prefix + when(before)};
}

std::optional<QString> chat_text(const QVariantList &msgs)
{
    if (msgs.isEmpty()) return std::nullopt;
    QStringList blocks;
    for (const QVariant &mv : msgs) {
        const QVariantMap m = mv.toMap();
        QStringList lines{(m.value("role").toString() == u"user" ? QStringLiteral("나") : QStringLiteral("AI 비서"))
                          + ": " + m.value("text").toString()};
        const QStringList files = m.value("files").toStringList();
        if (!files.isEmpty()) lines << "  첨부: " + files.join(", ");
        for (const QVariant &ov : m.value("ops").toList()) {
            const QVariantMap op = ov.toMap();
            QString line = "  - [" + label_of(OP_LABEL, op.value(k_type).toString()) + "] " + op_text(op).first;
            const QString reason = op.value("reason").toString();
            if (!reason.isEmpty()) line += " — " + reason;
            const QString st = op.value(k_status).toString();
            // failed and stale read the same to the user; a status missing from STATUS_LABEL
            // appears as its raw key.
            line += " (" + (st == u"failed" || st == u"stale" ? QStringLiteral("건너뜀") : label_of(STATUS_LABEL, st))
                    + ")";
            lines << line;
        }
        blocks << lines.join('\n');
    }
    return blocks.join("\n\n");
}

}  // namespace schedule
