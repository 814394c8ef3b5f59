// Store: events and to-dos.
#include "base/store/db.h"
#include "base/store/event_words.h"
#include "base/store/db_internal.h"
#include "base/core/errors.h"
#include <sqlite3.h>
#include <QSet>
#include <algorithm>
#include <map>

using namespace store_detail;

namespace {

const QString EV_SELECT =
    QStringLiteral("SELECT id, date, start_h, end_h, all_day, title, kind, place, rep, skip, until FROM events");

// The keys of a stored event as the model names them.
const QString K_ALL_DAY = QStringLiteral("all_day"), K_DATE = QStringLiteral("date"), K_END = QStringLiteral("end"),
              K_ID = QStringLiteral("id"), K_KIND = QStringLiteral("kind"), K_PLACE = QStringLiteral("place"),
              K_REP = QStringLiteral("rep"), K_SKIP = QStringLiteral("skip"), K_START = QStringLiteral("start"),
              K_TITLE = QStringLiteral("title"), K_UNTIL = QStringLiteral("until");

// The few words of `kind` and `rep` shared instead of copied for every row.
QString word(QByteArrayView v, const QString &fallback)
{
    static const QStringList known = event_words::words_of(event_words::KINDS) + event_words::repetitions();
    if (v.isEmpty()) return fallback;
    // The byte count is compared with the length in UTF-16 units, which agree for ASCII words. A
    // word in another script finds no match here and is decoded below.
    for (const QString &k : known)
        if (k.size() == v.size() && QLatin1StringView(v.data(), v.size()) == k) return k;
    // A word outside the known lists is kept as stored, not replaced by the fallback; the fallback
    // stands for an empty column only.
    return QString::fromUtf8(v);
}

QString text_of(const Statement &st, int i)
{
    const QByteArrayView v = st.bytes(i);
    return v.isEmpty() ? QString() : QString::fromUtf8(v);
}

// The indexes follow the column order of `EV_SELECT`. A column added or moved there must be moved
// here as well, since nothing checks the names.
EventRow event_row_of(const Statement &st)
{
    static const QString work = QStringLiteral("work"), none = QStringLiteral("none");
    EventRow r;
    r.id = st.int64(0);
    r.date = st.text(1);
    // A missing start or end reads as 9 to 10 o'clock, the same hours `ev_values` writes when an
    // event comes without them.
    r.start = st.is_null(2) ? 9.0 : st.real(2);
    r.end = st.is_null(3) ? 10.0 : st.real(3);
    r.all_day = st.int64(4) != 0;
    r.title = st.text(5);
    r.kind = word(st.bytes(6), work);
    r.place = text_of(st, 7);
    r.rep = word(st.bytes(8), none);
    r.skip = text_of(st, 9);
    r.until = text_of(st, 10);
    return r;
}

QVariantMap event_of(const Statement &st) { return event_row_of(st).map(); }

// date, start_h, end_h, all_day, title, kind, place, rep, skip, until, updated_at
QVariantList ev_values(const QVariantMap &ev)
{
    // Title and date are tested differently: an empty title passes as long as it is present and
    // not null, while an empty date is refused. Throwing here, before any statement runs, lets
    // `ev_replace_all` check a whole list first.
    if (empty(ev.value(K_DATE)) || !ev.contains(K_TITLE) || ev.value(K_TITLE).isNull())
        throw DatabaseError(QStringLiteral("일정에는 날짜와 제목이 있어야 합니다."));
    // A missing hour takes the fallback, but text that is no number throws. Without the `ok` test
    // "abc" would be stored as 0, an event at midnight.
    auto hours = [&](const QString &k, double fallback) {
        const QVariant v = ev.value(k);
        if (empty(v)) return fallback;
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok) throw DatabaseError(QStringLiteral("일정의 시각이 올바르지 않습니다: %1").arg(v.toString()));
        return d;
    };
    // The order serves both the insert and the update. The id is left out and appended by the
    // caller, as it is the last placeholder in both statements.
    return {ev.value(K_DATE).toString(),
            hours(K_START, 9.0),
            hours(K_END, 10.0),
            ev.value(K_ALL_DAY).toBool() ? 1 : 0,
            ev.value(K_TITLE).toString(),
            text_or(ev, K_KIND, QStringLiteral("work")),
            text_or(ev, K_PLACE),
            text_or(ev, K_REP, QStringLiteral("none")),
            text_or(ev, K_SKIP),
            text_or(ev, K_UNTIL),
            store::now_str()};
}

// The id stands last so that the list from `ev_values` fits with one value added: null for a new
// event, the old number when `ev_replace_all` puts events back.
const QString EV_INSERT = QStringLiteral(
    "INSERT INTO events (date, start_h, end_h, all_day, title, kind, place, rep, skip, until, updated_at, id)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

QVariantMap todo_of(const Statement &st)
{
    QVariantMap m;
    m.insert(QStringLiteral("id"), st.int64(0));
    m.insert(QStringLiteral("text"), st.text(1));
    m.insert(QStringLiteral("done"), st.int64(2) != 0);
    m.insert(QStringLiteral("due"), st.text(3));
    m.insert(QStringLiteral("star"), st.int64(4) != 0);
    m.insert(QStringLiteral("done_at"), st.text(5));
    m.insert(QStringLiteral("order"), st.int64(6));
    return m;
}

// ---------------------------------------------------------------- events

const QString EV_ORDER = QStringLiteral(" ORDER BY date, start_h, id");

// Dates and ends compare as text, as the occurrence rule compares them; what is left
// (weekdays, skipped days) is the rule's to decide.
// A series that can occur between the days bound at ?%1 and ?%2.
const QString EV_REPEATS_IN = QStringLiteral(
    "(COALESCE(rep, '') NOT IN ('', 'none') AND date <= ?%2 AND (COALESCE(until, '') = '' OR until >= ?%1))");
// For March 2024 this takes single events dated 2024-03-01 to 2024-03-31, and also a weekly series
// begun on 2024-01-10 with no end. The same series with an `until` of 2024-02-28 is left out,
// because that text sorts before the first day.
const QString EV_BETWEEN = QStringLiteral(" WHERE date BETWEEN ?1 AND ?2 OR ") + EV_REPEATS_IN.arg(1).arg(2);

// A changed row costs a read of its own; past this many, one read of them all is cheaper.
constexpr qsizetype REREAD_MAX = 64;
// Changes remembered by id; past this many, a reader reads everything again.
constexpr qsizetype EV_LOG_MAX = 256;

}  // namespace

// An unknown id gives an empty map, not an error. `ev_reread` depends on this: an empty map is how
// it notices that a row is gone.
QVariantMap Database::ev_get(qint64 eid) const
{
    Statement st(m_conn, EV_SELECT + QStringLiteral(" WHERE id = ?"));
    st.bind(1, eid);
    return st.step() ? event_of(st) : QVariantMap();
}

Rows Database::ev_list() const
{
    Statement st(m_conn, EV_SELECT + EV_ORDER);
    Rows out;
    while (st.step()) out << event_of(st);
    return out;
}

Rows Database::ev_between(const QDate &from, const QDate &to) const
{
    Statement st(m_conn, EV_SELECT + EV_BETWEEN + EV_ORDER);
    // Two binds are enough although the days occur twice in the condition, because numbered
    // placeholders with the same number share one value.
    st.bind(1, from.toString(Qt::ISODate)).bind(2, to.toString(Qt::ISODate));
    Rows out;
    while (st.step()) out << event_of(st);
    return out;
}

// `previous` must be the result of this same query and `since` the version it was read at. Rows
// not logged as changed after `since` are reused without a look at their contents.
Rows Database::ev_list(const Rows &previous, quint64 since) const { return ev_reread(QString(), {}, previous, since); }

Rows Database::ev_between(const QDate &from, const QDate &to, const Rows &previous, quint64 since) const
{
    return ev_reread(EV_BETWEEN, {from.toString(Qt::ISODate), to.toString(Qt::ISODate)}, previous, since);
}

Rows Database::ev_shown(const QList<QPair<QDate, QDate>> &spans, const Rows &previous, quint64 since) const
{
    // No spans means no rows at all, not even holidays. The test also has to come before
    // `spans.first()`, which needs a non-empty list.
    if (spans.isEmpty()) return {};
    // Holidays are read whatever their date, so they do not depend on the spans asked for.
    QString where = QStringLiteral(" WHERE kind = 'holiday'");
    QVariantList binds;
    QDate first = spans.first().first, last = spans.first().second;
    for (const auto &[from, to] : spans) {
        where += QStringLiteral(" OR date BETWEEN ?%1 AND ?%2").arg(binds.size() + 1).arg(binds.size() + 2);
        // Appended after the placeholders are numbered, since the numbers come from the size of
        // `binds`. Two spans use ?1 to ?4, and the test of the repeating events then gets ?5 and
        // ?6.
        binds << from.toString(Qt::ISODate) << to.toString(Qt::ISODate);
        first = std::min(first, from);
        last = std::max(last, to);
    }
    // One test of the repeating ones for all spans: a series between two of them is
    // read in vain, never missed.
    where += QStringLiteral(" OR ") + EV_REPEATS_IN.arg(binds.size() + 1).arg(binds.size() + 2);
    binds << first.toString(Qt::ISODate) << last.toString(Qt::ISODate);
    return ev_reread(where, binds, previous, since);
}

namespace {

qint64 row_id(const QVariantMap &r) { return r.value(K_ID).toLongLong(); }
qint64 row_id(const EventRow &r) { return r.id; }
// The pointer is never read; its type alone picks the overload that matches the row type of the
// template.
QVariantMap id_only(const QVariantMap *, qint64 eid) { return QVariantMap{{K_ID, eid}}; }
EventRow id_only(const EventRow *, qint64 eid)
{
    EventRow r;
    r.id = eid;
    return r;
}
bool is_blank(const QVariantMap &r) { return r.isEmpty(); }
bool is_blank(const EventRow &r) { return r.id == 0; }

// The store gives the order and the ids. The rows that did not change keep their
// order among themselves, so each is found in `previous` a few places on from the
// last one taken; one not found that way is simply read again. An empty result
// means: read it all.
template <typename Row, typename One>
std::optional<QList<Row>> reread_rows(Statement &ids, const QList<Row> &previous, const QSet<qint64> &changed, One one)
{
    // With `next` at 10 the places 10 to 17 are searched, so up to seven rows that left the result
    // are stepped over. After a gap of eight or more `next` stays where it is and later rows are
    // not found either; they count as missing until the limit sends the caller to a full read.
    constexpr qsizetype LOOK_AHEAD = 8;
    QList<Row> out;
    out.reserve(previous.size() + changed.size());
    QList<qsizetype> missing;
    qsizetype next = 0;
    while (ids.step()) {
        const qint64 eid = ids.int64(0);
        qsizetype at = -1;
        // A changed id is never looked up in `previous`, where its old contents would be found.
        // Its place still comes from the id query, so an event moved to another day lands in the
        // right order.
        if (!changed.contains(eid)) {
            const qsizetype stop = std::min(previous.size(), next + LOOK_AHEAD);
            for (qsizetype k = next; k < stop && at < 0; ++k) {
                if (row_id(previous[k]) == eid) at = k;
            }
        }
        if (at >= 0) {
            out << previous[at];
            next = at + 1;
            continue;
        }
        // Sixty-four missing rows are still read singly; the sixty-fifth gives up before any of
        // them has been read.
        if (missing.size() == REREAD_MAX) return std::nullopt;
        // The index is remembered and a row holding only the id keeps the place, so the real row
        // can be filled in later without shifting its neighbours.
        missing << out.size();
        out << id_only(static_cast<const Row *>(nullptr), eid);
    }
    ids.reset();
    for (const qsizetype i : missing) {
        Row row = one(row_id(out[i]));
        // Gone between the two reads cannot happen on one connection; read it all if it did.
        if (is_blank(row)) return std::nullopt;
        out[i] = std::move(row);
    }
    return out;
}

}  // namespace

std::optional<QSet<qint64>> Database::ev_changed_since(quint64 since, bool has_previous) const
{
    // With nothing to reuse, each row would be missing. An earlier result that was empty is
    // therefore read in full as well.
    if (!has_previous) return std::nullopt;
    return m_evWrites.since(since);
}

Rows Database::ev_reread(const QString &where, const QVariantList &binds, const Rows &previous, quint64 since) const
{
    // Uses the same condition, binds and order as the id query below, so the caller gets the same
    // list whichever way is taken.
    auto full = [&] {
        Statement st(m_conn, EV_SELECT + where + EV_ORDER);
        st.bind_all(binds);
        Rows out;
        while (st.step()) out << event_of(st);
        return out;
    };
    const auto changed = ev_changed_since(since, !previous.isEmpty());
    if (!changed) return full();
    // A deleted event needs no handling of its own: its id does not come back from this query, so
    // its old row is passed over.
    Statement ids(m_conn, QStringLiteral("SELECT id FROM events") + where + EV_ORDER);
    ids.bind_all(binds);
    auto out = reread_rows(ids, previous, *changed, [&](qint64 eid) { return ev_get(eid); });
    return out ? *std::move(out) : full();
}

EventRows Database::ev_rows() const
{
    Statement st(m_conn, EV_SELECT + EV_ORDER);
    EventRows out;
    while (st.step()) out << event_row_of(st);
    return out;
}

EventRows Database::ev_rows(const EventRows &previous, quint64 since) const
{
    const auto changed = ev_changed_since(since, !previous.isEmpty());
    if (!changed) return ev_rows();
    Statement ids(m_conn, QStringLiteral("SELECT id FROM events") + EV_ORDER);
    auto out = reread_rows(ids, previous, *changed, [&](qint64 eid) {
        Statement st(m_conn, EV_SELECT + QStringLiteral(" WHERE id = ?"));
        st.bind(1, eid);
        // The default row has id 0, which `is_blank` takes as the sign of a missing event.
        return st.step() ? event_row_of(st) : EventRow();
    });
    return out ? *std::move(out) : ev_rows();
}

// An id of 0 is passed for a write that cannot be pinned to one event: a failed insert or the
// replacement of the whole table.
void Database::ev_changed(qint64 eid) { m_evWrites.note(eid, EV_LOG_MAX); }

qint64 Database::ev_save(const QVariantMap &ev)
{
    follow_moved_file();
    QVariantList vals = ev_values(ev);
    const qint64 id = id_of(ev);
    if (id) {
        // Noted before the statement runs, so the change is in the log even if the update throws.
        // The cost of noting too much is one row read again.
        ev_changed(id);
        Statement st(
            m_conn,
            QStringLiteral(
                "UPDATE events SET date = ?, start_h = ?, end_h = ?, all_day = ?, title = ?, kind = ?, place = ?,"
                " rep = ?, skip = ?, until = ?, updated_at = ? WHERE id = ?"));
        vals << id;
        st.bind_all(vals).exec();
        check_written("일정");
        return id;
    }
    vals << QVariant();  // id chosen by SQLite
    Statement st(m_conn, EV_INSERT);
    try {
        st.bind_all(vals).exec();
    } catch (...) {
        ev_changed(0);
        throw;
    }
    // Must follow the insert directly, as another insert on this connection would change the
    // value.
    const qint64 added = sqlite3_last_insert_rowid(m_conn);
    ev_changed(added);
    return added;
}

// The ids come back in the order of `events`. The commit is reached only when each save went
// through.
QList<qint64> Database::ev_save_all(const Rows &events)
{
    Transaction t(*this);
    QList<qint64> ids;
    ids.reserve(events.size());
    for (const QVariantMap &ev : events) ids << ev_save(ev);
    t.commit();
    return ids;
}

void Database::ev_delete(qint64 eid)
{
    follow_moved_file();
    ev_changed(eid);
    Statement st(m_conn, QStringLiteral("DELETE FROM events WHERE id = ?"));
    st.bind(1, eid).exec();
}

void Database::ev_replace_all(const Rows &events)
{
    // Check every event first so that a bad one changes nothing.
    QList<QVariantList> rows;
    rows.reserve(events.size());
    for (const QVariantMap &ev : events) {
        const qint64 id = id_of(ev);
        if (!id) throw DatabaseError(QStringLiteral("되돌릴 일정에 번호가 없습니다."));
        QVariantList vals = ev_values(ev);
        // The stored number goes back in with the event, so ids held elsewhere still point to the
        // same event after the replacement.
        vals << id;
        rows << vals;
    }
    ev_changed(0);
    Transaction t(*this);
    exec(QStringLiteral("DELETE FROM events"));
    Statement st(m_conn, EV_INSERT);
    for (const QVariantList &vals : rows) {
        st.bind_all(vals).exec();
        // SQLite refuses new binds on a statement that has been stepped and not reset.
        st.reset();
    }
    t.commit();
}

void Database::ev_replace_all(const EventRows &events) { ev_replace_all(event_maps(events)); }

void Database::ev_replace_all(const QVariantList &events)
{
    Rows rows;
    rows.reserve(events.size());
    // An element that holds no map turns into an empty one, which has no id and is refused before
    // anything is deleted.
    for (const QVariant &e : events) rows << e.toMap();
    ev_replace_all(rows);
}

// ---------------------------------------------------------------- to-dos

Rows Database::todo_list() const
{
    Statement st(
        m_conn,
        QStringLiteral("SELECT id, text, done, due, star, done_at, sort_order FROM todos ORDER BY sort_order, id"));
    Rows out;
    while (st.step()) out << todo_of(st);
    return out;
}

qint64 Database::todo_save(const QVariantMap &td)
{
    follow_moved_file();
    if (!td.contains(QStringLiteral("text")) || td.value(QStringLiteral("text")).isNull())
        throw DatabaseError(QStringLiteral("할 일 내용이 없습니다."));
    const QString text = td.value(QStringLiteral("text")).toString();
    const int done = td.value(QStringLiteral("done")).toBool() ? 1 : 0;
    const QString due = text_or(td, QStringLiteral("due"));
    const int star = td.value(QStringLiteral("star")).toBool() ? 1 : 0;
    const QString now = store::now_str();
    const qint64 id = id_of(td);
    // Opened before the old state is read, so that the read and the write that depends on it, or
    // the highest place and the insert that uses it, belong together.
    Transaction t(*this);
    if (id) {
        Statement rd(m_conn, QStringLiteral("SELECT done, COALESCE(done_at, '') FROM todos WHERE id = ?"));
        rd.bind(1, id);
        if (!rd.step()) gone(QStringLiteral("할 일"));
        const bool wasDone = rd.int64(0) != 0;
        const QString stored = rd.text(1);
        QString doneAt;
        // Saving a finished to-do again keeps its first time of completion. Reopening it clears
        // the time, and finishing it once more stamps the present one.
        if (done) doneAt = (wasDone && !stored.isEmpty()) ? stored : now;
        Statement st(
            m_conn,
            QStringLiteral(
                "UPDATE todos SET text = ?, done = ?, due = ?, star = ?, done_at = ?, updated_at = ? WHERE id = ?"));
        // `sort_order` is not among the columns, so an edited to-do keeps its place in the list.
        st.bind_all({text, done, due, star, doneAt, now, id}).exec();
        t.commit();
        return id;
    }
    // Puts a new to-do at the end: after a highest place of 7 it gets 8, and in an empty table the
    // COALESCE makes it 1.
    Statement mx(m_conn, QStringLiteral("SELECT COALESCE(MAX(sort_order), 0) + 1 FROM todos"));
    mx.step();
    const qint64 order = mx.int64(0);
    Statement st(
        m_conn,
        QStringLiteral(
            "INSERT INTO todos (text, done, due, star, done_at, sort_order, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    st.bind_all({text, done, due, star, done ? now : QString(), order, now}).exec();
    const qint64 nid = sqlite3_last_insert_rowid(m_conn);
    t.commit();
    return nid;
}

Rows Database::todo_clear_done()
{
    Transaction t(*this);
    Statement rd(m_conn, QStringLiteral("SELECT * FROM todos WHERE done = 1 ORDER BY id"));
    Rows out;
    while (rd.step()) out << rd.row();
    if (!out.isEmpty()) exec(QStringLiteral("DELETE FROM todos WHERE done = 1"));
    t.commit();
    return out;
}

QVariantMap Database::todo_delete(qint64 tid)
{
    Transaction t(*this);
    Statement rd(m_conn, QStringLiteral("SELECT * FROM todos WHERE id = ?"));
    rd.bind(1, tid);
    if (!rd.step()) return {};
    const QVariantMap row = rd.row();
    // Ends the read before the delete runs on the same table; the row has already been copied out.
    rd.reset();
    Statement del(m_conn, QStringLiteral("DELETE FROM todos WHERE id = ?"));
    del.bind(1, tid).exec();
    t.commit();
    return row;
}

void Database::todo_restore(const QVariantMap &row)
{
    follow_moved_file();
    if (row.isEmpty() || !id_of(row)) return;
    QVariantMap r = row;
    // A to-do map (with `order`) puts the to-do back at its place as well.
    if (!r.contains(QStringLiteral("sort_order")) && r.contains(QStringLiteral("order")))
        r.insert(QStringLiteral("sort_order"), r.value(QStringLiteral("order")));
    Transaction t(*this);
    insert_row(QStringLiteral("todos"), r);
    t.commit();
}
