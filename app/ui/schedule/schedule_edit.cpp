// Editing events on the schedule tab: the dialog flow, the repeat-scope question,
// dragging a block, and the undo snapshot behind every toast.
#include "base/core/clock.h"
#include "base/store/db.h"
#include "ui/common/prompts.h"
#include "ui/common/run_or_tell.h"
#include "ui/schedule/calendar_views.h"
#include "ui/schedule/event_dialog.h"
#include "base/schedule/event_edit.h"
#include "ui/schedule/schedule_view.h"
#include "ui/schedule/toast.h"
#include "base/schedule/view_metrics.h"
#include <QPointer>
#include <cmath>

using namespace schedule;

namespace {

// An unknown scope gives an empty string, so callers can append the result unchecked.
QString scope_note(const QString &scope)
{
    for (const Pair &p : SCOPE_NOTE) {
        if (p.first == scope) return p.second;
    }
    return {};
}

QString quoted(const QVariantMap &ev) { return "'" + ev.value("title").toString() + "'"; }

}  // namespace

// ---------------------------------------------------------------- where new events start

void ScheduleView::new_event()
{
    const QDate today = clock_::today();
    QDate day;
    if (m_model.view == u"month") {
        const QDate a = m_model.anchor;
        // The month view offers today only when it shows the current month, and otherwise the
        // first day of the month shown.
        day = (a.year() == today.year() && a.month() == today.month()) ? today : QDate(a.year(), a.month(), 1);
    } else {
        // Relies on the model holding at least one day, as first() must not be called on an empty
        // list.
        day = m_model.days.contains(today) ? today : m_model.days.first();
    }
    open_new(day, day == today ? round_up_half(now_hours()) : 9);
}

// The map has no id, as nothing is stored yet. The end is an hour after the start but at most 24,
// so a start of 23.5 ends at 24.
void ScheduleView::open_new(const QDate &day, double start, bool all_day)
{
    const QVariantMap ev{
        {"title", QString()}, {"date", iso(day)}, {"start", start},     {"end", std::min(start + 1, 24.0)},
        {"all_day", all_day}, {"kind", "work"},   {"place", QString()}, {"rep", "none"}};
    _edit(ev, true, day);
}

// An entry with a "ghost" key leads to its operation by `oid` and opens no dialog. For a stored id
// the event is fetched through _real(), so the dialog does not work on the drawn entry. Anything
// else is ignored.
void ScheduleView::event_clicked(const QVariantMap &entry, const QDate &occurrence)
{
    if (entry.contains("ghost")) focus_op(entry.value("oid").toString());
    else if (is_stored_id(entry.value("id"))) open_edit(_real(entry.value("id")), occurrence);
}

void ScheduleView::open_edit(const std::optional<QVariantMap> &event, const QDate &occurrence)
{
    if (event) _edit(*event, false, occurrence);
}

// Looks only at the event's own date, so overlaps of later repetitions are not reported.
Entries ScheduleView::conflicts_for(const QVariantMap &event) const
{
    Entries out;
    if (event.value("all_day").toBool()) return out;
    const double s = event.value("start").toDouble(), e = event.value("end").toDouble();
    const QVariant id = event.value("id");
    for (const QVariantMap &x : _on_day(pk(event.value("date").toString()), true)) {
        // All-day entries occupy no hours, and without the id test a stored event would conflict
        // with itself while it is edited.
        if (x.value("all_day").toBool() || same_id(x.value("id"), id)) continue;
        // Touching ends do not overlap: 9 to 10 and 10 to 11 fail on 10 < 10, while 9 to 10.5 and
        // 10 to 11 clash.
        if (x.value("start").toDouble() < e && x.value("end").toDouble() > s) out.append(x);
    }
    return out;
}

QStringList ScheduleView::place_names() const
{
    QStringList out;
    for (const QVariantMap &row : m_db.wm_list("wm_items", {{"kind", "where"}})) {
        const QString name = row.value("name").toString();
        if (!name.isEmpty()) out << name;
    }
    return out;
}

// ---------------------------------------------------------------- the edit flow

std::optional<QString> ScheduleView::_ask_scope(const QVariantMap &event, const QDate &occurrence, const QString &verb)
{
    const QString text = quoted(event) + QStringLiteral("은(는) ") + rep_label(event.value("rep").toString())
                         + QStringLiteral(" 반복되는 일정입니다.\n어느 범위를 ") + verb + QStringLiteral("할까요?");
    // `buttons` and `scopes` have to stay in the same order, because the chosen button's index
    // picks the scope.
    QStringList buttons{QStringLiteral("이 일정만 (") + lbl(occurrence) + ")"};
    QStringList scopes{"one"};
    // On the first occurrence, "this and all later" would be the whole series, so the choice is
    // left out.
    if (occurrence > pk(event.value("date").toString())) {
        buttons << QStringLiteral("이후 모두");
        scopes << "future";
    }
    buttons << QStringLiteral("반복 전체") << QStringLiteral("취소");
    scopes << "all";
    const int i = prompts().choose(this, QMessageBox::Question, QStringLiteral("반복 일정 ") + verb, text, buttons, 0);
    // The cancel button comes last and has no scope, so its index equals scopes.size(). A negative
    // index counts as cancelled too.
    if (i < 0 || i >= scopes.size()) return std::nullopt;
    return scopes.at(i);
}

// Changes part of a series; the callers handle the scope "all" themselves. A `replacement` of
// nullopt means the cut occurrences are deleted.
void ScheduleView::_cut_series(const QVariantMap &series, const QDate &occurrence, const QString &scope,
                               const std::optional<QVariantMap> &replacement)
{
    const SeriesCut cut = cut_series(series, occurrence, scope, replacement);
    // The shortened series and what carries it on are one step: both or neither.
    Rows rows{cut.series};
    if (cut.insert) rows << *cut.insert;
    m_db.ev_save_all(rows);
}

// Takes one edit from the dialog to the toast. Nothing is stored until the dialog is accepted and,
// for a series, the scope is answered. The snapshot comes after those questions and before the
// write, so undo returns to the state just ahead of this edit.
void ScheduleView::_edit(const QVariantMap &event, bool is_new, const QDate &occurrence)
{
    const bool series = !is_new && repeats(event);
    const QDate seriesStart = pk(event.value("date").toString());
    // The day being edited. A new or single event, or a call without an occurrence, uses the
    // event's own date.
    const QDate occ = (!series || !occurrence.isValid()) ? seriesStart : occurrence;
    QVariantMap shown = event;
    // The dialog shows the chosen occurrence's day, while `event` keeps the first day of the
    // series for the write.
    if (series) shown.insert("date", iso(occ));

    // The dialog runs its own event loop, during which this view may be destroyed, so `self` is
    // tested before members are used again.
    QPointer<ScheduleView> self(this);
    EventDialog dlg(
        shown, is_new, [this](const QVariantMap &e) { return conflicts_for(e); }, this, place_names());
    const int result = prompts().exec(dlg);
    if (!self || result != QDialog::Accepted) return;

    QString scope = "all";
    if (series) {
        const auto asked = _ask_scope(event, occ, dlg.deleted ? QStringLiteral("삭제") : QStringLiteral("변경"));
        if (!asked) return;
        scope = *asked;
    }
    const QString note = series ? scope_note(scope) : QString();
    Snapshot snap;
    // Without a snapshot the change could not be undone, so a failed read ends the edit before
    // anything is written.
    if (!run_or_tell(this, QStringLiteral("일정"), UNREAD_SNAPSHOT, [&] { snap = _snapshot(); })) return;

    if (dlg.deleted) {
        if (!run_or_tell(this, QStringLiteral("일정"), QStringLiteral("일정을 삭제하지 못했습니다."), [&] {
                if (scope == u"all") m_db.ev_delete(event.value("id").toLongLong());
                else _cut_series(event, occ, scope, std::nullopt);
            })) {
            // Shows what the database really holds after a failed write.
            if (self) reload();
            return;
        }
        toast_msg(quoted(event) + QStringLiteral(" 일정을 삭제했습니다.") + note, snap);
    } else {
        const QVariantMap out = dlg.ev;
        const QDate outDate = pk(out.value("date").toString());
        if (!run_or_tell(this, QStringLiteral("일정"), QStringLiteral("일정을 저장하지 못했습니다."), [&] {
                if (scope == u"all") {
                    QVariantMap saved = out;
                    if (series) {
                        // The series keeps its first day, moved as far as the shown day was.
                        saved.insert("date", event.value("date"));
                        saved.insert("skip", event.value("skip"));
                        // The distance is counted from the shown day. A weekly series from 3
                        // March, opened on 17 March and set to 19 March, moves by 2 days, not by
                        // the 16 days since its first day.
                        saved = move_series(saved, int(occ.daysTo(outDate)));
                    }
                    m_db.ev_save(saved);
                } else {
                    // `event` is still the series as stored, and `out` holds the edited values for
                    // the part cut from it.
                    _cut_series(event, occ, scope, out);
                }
            })) {
            if (self) reload();
            return;
        }
        toast_msg((is_new ? quoted(out) + QStringLiteral(" 일정을 추가했습니다.")
                          : QStringLiteral("변경 사항을 저장했습니다."))
                      + note,
                  snap);
        // Set before reload() so that the calendar opens on the day the event was saved to.
        if (outDate.isValid()) m_model.anchor = outDate;
    }
    reload();
}

// ---------------------------------------------------------------- dragging a block

void ScheduleView::drag_start(const QVariantMap &entry, const QDate &occurrence, const QPointF &point, double colW)
{
    // An entry that _real() cannot resolve starts no drag, and drag_move() and drag_end() then
    // return at once.
    const auto ev = _real(entry.value("id"));
    if (!ev) return;
    drag_state = DragState{*ev, occurrence, point, colW, false};
}

void ScheduleView::drag_move(const QPointF &point)
{
    if (!drag_state) return;
    DragState &st = *drag_state;
    const double dx = point.x() - st.p.x(), dy = point.y() - st.p.y();
    // Below 5 pixels the press still counts as a click: an offset of 3 and 3 is about 4.2 and does
    // nothing, 3 and 4 is 5 and starts the drag. Once started, it stays a drag even if the pointer
    // comes back.
    if (!st.moved && std::hypot(dx, dy) < 5) return;
    if (!st.moved) {
        st.moved = true;
        m_grid->setCursor(Qt::ClosedHandCursor);
    }
    const double dS = drag_hours(dy, st.ev.value("start").toDouble(), st.ev.value("end").toDouble());
    const int dCol = drag_cols(dx, st.colW);
    // Mouse moves that leave the hour and column offsets unchanged skip the recompute and the
    // repaint.
    if (!m_model.drag || m_model.drag->dS != dS || m_model.drag->dCol != dCol) {
        m_model.drag = DragPreview{st.ev.value("id"), st.occ, dS, dCol};
        m_model._recompute();
        m_grid->update();
        m_header->update();
    }
}

void ScheduleView::drag_end()
{
    if (!drag_state) return;
    // Copied, then cleared before anything else happens: the questions below run event loops, and
    // a mouse event arriving there must not continue this drag.
    const DragState st = *drag_state;
    const std::optional<DragPreview> preview = m_model.drag;
    drag_state.reset();
    m_model.drag.reset();
    m_grid->setCursor(Qt::OpenHandCursor);

    // The pointer never left the click range, so the press opens the event.
    if (!st.moved) {
        m_model._recompute();
        open_edit(st.ev, st.occ);
        return;
    }
    const double dS = preview ? preview->dS : 0;
    const int shift = preview ? _shift_days(*preview) : 0;
    // Dropped where it began: only the preview has to go, and nothing is written or asked.
    if (dS == 0 && shift == 0) {
        refresh();
        return;
    }
    const bool series = repeats(st.ev);
    QString scope = "all";
    if (series) {
        const auto asked = _ask_scope(st.ev, st.occ, QStringLiteral("이동"));
        if (!asked) {
            refresh();
            return;
        }
        scope = *asked;
    }
    Snapshot snap;
    if (!run_or_tell(this, QStringLiteral("일정"), UNREAD_SNAPSHOT, [&] { snap = _snapshot(); })) {
        refresh();
        return;
    }
    QVariantMap moved = st.ev;
    // Start and end shift by the same amount, so the duration stays.
    moved.insert("start", st.ev.value("start").toDouble() + dS);
    moved.insert("end", st.ev.value("end").toDouble() + dS);
    const QDate target = st.occ.addDays(shift);
    QPointer<ScheduleView> self(this);
    if (!run_or_tell(this, QStringLiteral("일정"), QStringLiteral("일정을 옮기지 못했습니다."), [&] {
            if (scope == u"all") {
                // `moved` still has the original date here, and move_series() gets the shift in
                // days.
                m_db.ev_save(move_series(moved, shift));
            } else {
                // A cut needs the replacement on its own new day, while `st.ev` stays unchanged as
                // the series to cut.
                moved.insert("date", iso(target));
                _cut_series(st.ev, st.occ, scope, moved);
            }
        })) {
        if (self) reload();
        return;
    }
    toast_msg(quoted(st.ev) + " → " + lbl(target) + " " + fmt(moved.value("start").toDouble())
                  + (series ? scope_note(scope) : QString()),
              snap);
    reload();
}

// ---------------------------------------------------------------- undo

ScheduleView::Snapshot ScheduleView::_snapshot() const
{
    // Holds the full event list and the status of each operation by `oid`. _restore() puts the
    // whole list back and does not reverse a single edit, so event changes made after the snapshot
    // go too.
    Snapshot s;
    s.events = all_events();
    for (const QVariantMap &op : m_model._all_ops())
        s.status.insert(op.value("oid").toString(), op.value("status").toString());
    return s;
}

void ScheduleView::toast_msg(const QString &message, const std::optional<Snapshot> &snapshot)
{
    if (snapshot) {
        QPointer<ScheduleView> self(this);
        // The callback owns a copy of the snapshot, as it runs long after this call, and it does
        // nothing if the view is gone by then.
        toast->show_msg(message, [self, snap = *snapshot] {
            if (self) self->_restore(snap);
        });
    } else {
        // A message without a snapshot offers no undo, as after an undo itself.
        toast->show_msg(message);
    }
}

void ScheduleView::_restore(const Snapshot &snapshot)
{
    // The quests the secretary made since the snapshot go with the events they came
    // with: the whole undo is one step, so a failure leaves everything as it is.
    auto undone = [&](const QVariantMap &op) {
        // Matches quests that were pending in the snapshot and are applied now. An operation the
        // snapshot does not know yields an empty status and is left alone.
        return op.value("type").toString() == u"quest" && op.contains("qid")
               && op.value("status").toString() == u"applied"
               && snapshot.status.value(op.value("oid").toString()) == u"pending";
    };
    // Collected while the model still has the current statuses. Once the messages below are
    // rewritten, undone() would no longer match them.
    QList<qint64> quests;
    for (const QVariantMap &op : m_model._all_ops())
        if (undone(op)) quests << op.value("qid").toLongLong();
    if (!run_or_tell(this, QStringLiteral("일정"), QStringLiteral("되돌리지 못했습니다."), [&] {
            Transaction t(m_db);
            m_db.ev_replace_all(snapshot.events);
            for (const qint64 qid : quests) m_db.wm_delete("wm_quests", qid);
            t.commit();
        }))
        return;

    // The messages in memory change only after the database step succeeded. Each toMap() and
    // toList() gives a copy, so every level has to be assigned back to the one above it.
    QVariantList msgs = m_model.msgs;
    for (QVariant &mv : msgs) {
        QVariantMap msg = mv.toMap();
        QVariantList ops = msg.value("ops").toList();
        for (QVariant &ov : ops) {
            QVariantMap op = ov.toMap();
            const QString oid = op.value("oid").toString();
            // Has to come before the status is put back: undone() looks for "applied", and after
            // the next line the operation would read "pending" and keep the id of a deleted quest.
            if (undone(op)) op.remove("qid");
            if (snapshot.status.contains(oid)) op.insert("status", snapshot.status.value(oid));
            ov = op;
        }
        msg.insert("ops", ops);
        mv = msg;
    }
    m_model.msgs = msgs;
    if (!quests.isEmpty() && on_quests_changed) on_quests_changed();
    reload();
    toast_msg(QStringLiteral("되돌렸습니다."));
}
