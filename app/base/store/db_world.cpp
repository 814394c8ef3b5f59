// Store: items, skills and quests; experience, quest rewards and payments.
#include "base/store/db.h"
#include "base/store/db_internal.h"
#include "base/store/world_words.h"
#include "base/core/errors.h"
#include "base/core/json.h"
#include "base/core/defaults.h"
#include <sqlite3.h>

using namespace store_detail;

// Stores items, skills and quests and carries out what finishing or paying a quest sets off. Saves
// take their columns from a fixed list for the table and turn list columns into JSON text, with
// chosen keys of an object written first and the rest in map order; reads turn the text back into
// lists. `quest_step` runs the save, the check for completion and the rewards in one transaction.
// The stamps `rewarded_at` and `paid_at` are the shared state that stops a second reward or
// payment, so each is read before the work and set along with it. Releasing a payment clears its
// stamp, and restoring the payment sets it again.
ojson store_detail::ordered_object(const QVariantMap &m, const QStringList &first)
{
    ojson o = ojson::object();
    for (const QString &k : first)
        if (m.contains(k)) o[k.toStdString()] = json::from_variant(m.value(k));
    for (auto it = m.begin(); it != m.end(); ++it) {
        const std::string k = it.key().toStdString();
        if (!o.contains(k)) o[k] = json::from_variant(it.value());
    }
    return o;
}

namespace {

// Table names become part of the SQL text, where they cannot be bound, so they are held against
// this list first.
const QStringList WM_TABLES = {"wm_items", "wm_skills", "wm_quests"};

// Gives the columns a caller may write and refuses other tables, which is why the last line can
// take quests for granted. Some callers want only that check and drop the result. `updated_at` is
// not listed because `wm_save` sets it itself.
const QStringList &writable(const QString &table)
{
    static const QStringList items = {"kind", "name", "icon", "value", "description", "path"};
    static const QStringList skills = {"group_name",  "name", "icon",       "level",     "max_level",
                                       "description", "kind", "agent_json", "record_id", "exp"};
    static const QStringList quests = {"group_name", "name",      "status",      "purpose", "description",
                                       "objectives", "skill_ids", "rewarded_at", "fee",     "paid_at"};
    require_table(table, WM_TABLES);
    if (table == QLatin1String("wm_items")) return items;
    if (table == QLatin1String("wm_skills")) return skills;
    return quests;
}

const char *what_of(const QString &table)
{
    if (table == QLatin1String("wm_items")) return "아이템";
    if (table == QLatin1String("wm_skills")) return "스킬";
    return "퀘스트";
}

ojson objective_json(const QVariant &v)
{
    // An entry that is no map is converted as it is; only maps have keys to put in order.
    if (v.metaType().id() != QMetaType::QVariantMap) return json::from_variant(v);
    // text, cur, goal first, as the quest screens write them.
    static const QStringList first{QStringLiteral("text"), QStringLiteral("cur"), QStringLiteral("goal")};
    return ordered_object(v.toMap(), first);
}

// JSON text of a list column; nothing or an empty value gives "[]".
QString list_text(const QVariant &v)
{
    if (empty(v)) return QStringLiteral("[]");
    if (v.metaType().id() == QMetaType::QString) {
        // Already JSON text (callers that build quests from AI answers).
        const ojson j = json::parse_or(v.toString().toUtf8(), nullptr);
        // Text that cannot be parsed arrives here as null and is refused together with valid JSON
        // of another kind, such as an object. Only an array gets into the column.
        if (!j.is_array())
            throw DatabaseError(QStringLiteral("퀘스트 목록 값이 올바르지 않습니다: %1").arg(v.toString().left(80)));
        // Written out again from the parsed value, so text given by a caller ends up in the same
        // form as a list encoded below.
        return json::dump_line_text(j);
    }
    ojson a = ojson::array();
    for (const QVariant &e : v.toList()) a.push_back(objective_json(e));
    return json::dump_line_text(a);
}

QVariantList decode_list(const QVariant &v, const char *what)
{
    const QString text = v.toString();
    // A NULL or blank column is an empty list, not damaged data.
    if (text.trimmed().isEmpty()) return {};
    ojson j;
    try {
        j = json::parse(text);
    } catch (const std::exception &) {
        // Damaged text is reported instead of read as an empty list, which a later save of the
        // quest could write over the stored one.
        throw DatabaseError(QStringLiteral("저장된 %1 데이터를 읽을 수 없습니다.").arg(QString::fromUtf8(what)));
    }
    const QVariant out = json::to_variant(j);
    return out.toList();
}

// Fills the gaps in what the table holds, so callers find lists for the list columns, 0 for a
// missing fee or experience and empty text for a missing path.
QVariantMap decode_row(const QString &table, QVariantMap m)
{
    if (table == QLatin1String("wm_quests")) {
        m.insert(QStringLiteral("objectives"), decode_list(m.value(QStringLiteral("objectives")), "목표"));
        m.insert(QStringLiteral("skill_ids"), decode_list(m.value(QStringLiteral("skill_ids")), "연결 스킬"));
        if (empty(m.value(QStringLiteral("fee")))) m.insert(QStringLiteral("fee"), qint64(0));
    } else if (table == QLatin1String("wm_skills")) {
        if (empty(m.value(QStringLiteral("exp")))) m.insert(QStringLiteral("exp"), qint64(0));
    } else if (m.value(QStringLiteral("path")).isNull()) {
        m.insert(QStringLiteral("path"), QString());
    }
    return m;
}

QVariant write_value(const QString &col, const QVariant &v)
{
    if (col == QLatin1String("objectives") || col == QLatin1String("skill_ids")) return list_text(v);
    // A skill without a source record holds no value, never empty text.
    if (col == QLatin1String("record_id") && empty(v)) return QVariant();
    return v;
}

}  // namespace

Rows Database::wm_list(const QString &table, const QVariantMap &filters) const
{
    const QStringList &cols = writable(table);
    QStringList where;
    QVariantList args;
    for (auto it = filters.begin(); it != filters.end(); ++it) {
        // A key that is no writable column is skipped without an error, so a filter on `id` alone
        // lists the whole table.
        if (!cols.contains(it.key())) continue;
        where << quoted(it.key()) + QStringLiteral(" = ?");
        // Added in step with the conditions, since binding goes by position. A null value matches
        // no row, because `= NULL` is never true in SQL.
        args << it.value();
    }
    QString sql = QStringLiteral("SELECT * FROM %1").arg(quoted(table));
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY id");
    Statement st(m_conn, sql);
    st.bind_all(args);
    Rows out;
    while (st.step()) out << decode_row(table, st.row());
    return out;
}

QVariantMap Database::wm_get(const QString &table, qint64 rid) const
{
    // Called for its table check alone; the name goes into the SQL text below.
    writable(table);
    Statement st(m_conn, QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(quoted(table)));
    st.bind(1, rid);
    return st.step() ? decode_row(table, st.row()) : QVariantMap();
}

qint64 Database::wm_save(const QString &table, const QVariantMap &data)
{
    follow_moved_file();
    const QStringList &cols = writable(table);
    const bool quests = table == QLatin1String("wm_quests");
    QStringList names;
    QVariantList vals;
    // Walks the table's columns, not the caller's keys: unknown keys are ignored, and a column
    // missing from `data` keeps its stored value in an update.
    for (const QString &c : cols) {
        if (!data.contains(c)) continue;
        names << c;
        vals << write_value(c, data.value(c));
    }
    const qint64 id = id_of(data);
    if (id) {
        QStringList sets;
        for (const QString &c : names) {
            // A panel may save a copy read before the reward or payment was
            // stamped; a stamp once set is never cleared by such a save.
            if (quests && (c == QLatin1String("rewarded_at") || c == QLatin1String("paid_at")))
                sets << QStringLiteral("%1 = CASE WHEN COALESCE(%1, '') <> '' THEN %1 ELSE ? END").arg(quoted(c));
            else sets << quoted(c) + QStringLiteral(" = ?");
        }
        sets << QStringLiteral("updated_at = ?");
        // The time and the id come last, in the order of their placeholders: `updated_at` closes
        // the SET list and the id stands in WHERE.
        vals << store::now_str() << id;
        Statement st(
            m_conn,
            QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(quoted(table), sets.join(QStringLiteral(", "))));
        st.bind_all(vals).exec();
        check_written(what_of(table));
        return id;
    }
    QStringList q;
    for (QString &n : names) {
        // Quoted only on the way to the insert, because the update branch above quotes each name
        // itself.
        n = quoted(n);
        q << QStringLiteral("?");
    }
    names << QStringLiteral("updated_at");
    q << QStringLiteral("?");
    vals << store::now_str();
    Statement st(m_conn, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                             .arg(quoted(table), names.join(QStringLiteral(", ")), q.join(QStringLiteral(", "))));
    st.bind_all(vals).exec();
    return sqlite3_last_insert_rowid(m_conn);
}

void Database::wm_restore(const QString &table, const QVariantMap &row)
{
    follow_moved_file();
    writable(table);
    // A row without an id is passed over silently, as there is no place to put it back to.
    if (row.isEmpty() || !id_of(row)) return;
    QVariantMap r = row;
    // The undo row may come from a raw read with JSON text or from `wm_get` with decoded lists.
    // Text stays untouched and lists are encoded again; tables without these columns simply do not
    // contain the keys.
    for (const char *k : {"objectives", "skill_ids"}) {
        const QString key = QString::fromLatin1(k);
        if (r.contains(key) && r.value(key).metaType().id() != QMetaType::QString)
            r.insert(key, list_text(r.value(key)));
    }
    Transaction t(*this);
    insert_row(table, r);
    t.commit();
}

// Deleting an id that does not exist is no error here, unlike an update in `wm_save`, which is
// followed by a check.
void Database::wm_delete(const QString &table, qint64 rid)
{
    follow_moved_file();
    writable(table);
    Statement st(m_conn, QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quoted(table)));
    st.bind(1, rid).exec();
}

QStringList Database::wm_groups(const QString &table) const
{
    // Narrower than the usual table check, because items have no `group_name` column.
    require_table(table, {QStringLiteral("wm_skills"), QStringLiteral("wm_quests")});
    // BINARY collation orders UTF-8 bytes, which is code-point order.
    Statement st(
        m_conn,
        QStringLiteral("SELECT DISTINCT group_name FROM %1 WHERE COALESCE(group_name, '') <> '' ORDER BY group_name")
            .arg(quoted(table)));
    QStringList out;
    while (st.step()) out << st.text(0);
    return out;
}

// If several agents share the record, the one with the lowest id is taken, so repeated calls
// agree. Without an agent the map is empty.
QVariantMap Database::agent_of_record(qint64 record_id) const
{
    Statement st(m_conn,
                 QStringLiteral("SELECT * FROM wm_skills WHERE kind = 'agent' AND record_id = ? ORDER BY id LIMIT 1"));
    st.bind(1, record_id);
    return st.step() ? decode_row(QStringLiteral("wm_skills"), st.row()) : QVariantMap();
}

// Opens no transaction of its own, although it reads the row and then writes values worked out
// from it. Its callers, `skill_gain` and `quest_grant_rewards`, open one around it.
QVariantMap Database::skill_gain_inner(qint64 sid, qint64 xp)
{
    // No id and an unknown id both give an empty map, which lets `quest_grant_rewards` leave the
    // skill out of its result.
    if (!sid) return {};
    Statement rd(m_conn, QStringLiteral("SELECT name, level, max_level, exp FROM wm_skills WHERE id = ?"));
    rd.bind(1, sid);
    if (!rd.step()) return {};
    const QString name = rd.text(0);
    const qint64 old_level = rd.is_null(1) ? defaults::SKILL_START_LEVEL : rd.int64(1);
    const qint64 max_level = rd.is_null(2) ? defaults::SKILL_MAX_LEVEL : rd.int64(2);
    qint64 level = old_level;
    qint64 exp = (rd.is_null(3) ? 0 : rd.int64(3)) + xp;
    // One gain can raise several levels. If a level cost 100, a skill at level 2 with 80 points
    // that gains 150 would go from 230 to 130 to 30 and end at level 4 with 30 points, provided
    // its highest level allows it.
    while (exp >= defaults::EXP_PER_LEVEL && level < max_level) {
        exp -= defaults::EXP_PER_LEVEL;
        ++level;
    }
    // At the highest level nothing is carried over, so the rest of the gain is dropped, also for a
    // skill that was there already.
    if (level >= max_level) exp = 0;
    Statement up(m_conn, QStringLiteral("UPDATE wm_skills SET level = ?, exp = ?, updated_at = ? WHERE id = ?"));
    up.bind_all({level, exp, store::now_str(), sid}).exec();
    // `gained` repeats the amount passed in, even where the highest level swallowed part of it.
    // Compare `old_level` with `level` to see a rise.
    return {{"name", name}, {"old_level", old_level}, {"level", level}, {"exp", exp}, {"gained", xp}};
}

QVariantMap Database::skill_gain(qint64 sid, qint64 xp)
{
    Transaction t(*this);
    QVariantMap g = skill_gain_inner(sid, xp);
    t.commit();
    return g;
}

void Database::set_quest_field(qint64 qid, const QString &key, const QString &value)
{
    // The key is put into the SQL text as it is, so only the two stamp columns are let through.
    if (key != QLatin1String("rewarded_at") && key != QLatin1String("paid_at"))
        throw std::invalid_argument("set_quest_field: " + key.toStdString());
    Statement st(m_conn, QStringLiteral("UPDATE wm_quests SET %1 = ?, updated_at = ? WHERE id = ?").arg(key));
    // Unlike `wm_save`, this overwrites a stamp that is already set, and an empty value clears it.
    // `release_quest_payment` needs that to open a quest for payment again.
    st.bind_all({value, store::now_str(), qid}).exec();
}

namespace {
// The stamp column of a quest: null when the quest does not exist.
QVariant quest_stamp(sqlite3 *db, qint64 qid, const char *col)
{
    Statement st(db,
                 QStringLiteral("SELECT COALESCE(%1, '') FROM wm_quests WHERE id = ?").arg(QString::fromLatin1(col)));
    st.bind(1, qid);
    // The caller must tell two cases apart: an invalid value means there is no such quest, while a
    // valid but empty one means a quest not stamped yet. COALESCE turns a NULL stamp into the
    // second case.
    return st.step() ? QVariant(st.text(0)) : QVariant();
}
}  // namespace

namespace {
// Meta key that ties a booked delivery payment to its quest.
QString payment_key(qint64 tid) { return QStringLiteral("quest_payment:%1").arg(tid); }
}  // namespace

Rows Database::quest_grant_rewards(qint64 qid, const QVariantList &skill_ids, qint64 xp, const QString &stamp)
{
    Transaction t(*this);
    const QVariant s = quest_stamp(m_conn, qid, "rewarded_at");
    // Ends without a commit, which loses nothing because only a read has happened. An empty result
    // therefore means a missing or already rewarded quest, or one with no skill to raise.
    if (!s.isValid() || !s.toString().isEmpty()) return {};
    Rows gains;
    for (const QVariant &sid : skill_ids) {
        // Each pass reads the skill afresh, so an id listed twice gains twice, the second time on
        // top of the first.
        QVariantMap g = skill_gain_inner(sid.toLongLong(), xp);
        if (!g.isEmpty()) gains << g;
    }
    // An empty stamp would leave the quest open to a second reward.
    set_quest_field(qid, QStringLiteral("rewarded_at"), stamp.isEmpty() ? store::now_str() : stamp);
    t.commit();
    return gains;
}

qint64 Database::quest_record_payment(qint64 qid, const QVariantMap &tx, const QString &stamp)
{
    Transaction t(*this);
    const QVariant s = quest_stamp(m_conn, qid, "paid_at");
    // Returns 0 for a missing quest as well as for one already paid; in both cases nothing is
    // booked.
    if (!s.isValid() || !s.toString().isEmpty()) return 0;
    QVariantMap fresh = tx;
    fresh.remove(QStringLiteral("id"));  // always a new booking
    // The booking, the stamp and the tie between them are committed together. A booking without
    // the stamp would leave the quest open to a second payment.
    const qint64 tid = tx_save(fresh);
    set_quest_field(qid, QStringLiteral("paid_at"), stamp.isEmpty() ? store::now_str() : stamp);
    set_meta(payment_key(tid), QString::number(qid));
    t.commit();
    return tid;
}

QuestStep Database::quest_step(const QVariantMap &data, qint64 xp, const QString &stamp)
{
    Transaction t(*this);
    QString before;  // a new quest was in no status
    if (const qint64 id = id_of(data)) {
        // The old status has to be read before `wm_save` overwrites it, as the step is judged by
        // the change from one to the other.
        Statement st(m_conn, QStringLiteral("SELECT COALESCE(status, '') FROM wm_quests WHERE id = ?"));
        st.bind(1, id);
        if (!st.step()) gone(QStringLiteral("퀘스트"));
        before = st.text(0);
    }
    QuestStep out;
    out.id = wm_save(QStringLiteral("wm_quests"), data);
    // Read back from the table because `data` may hold only some columns; status, skills and stamp
    // are then those of the whole quest.
    const QVariantMap q = wm_get(QStringLiteral("wm_quests"), out.id);
    // Only the move into the finished status counts. Saving a finished quest again gives false,
    // and a new quest saved as finished gives true.
    out.completed = q.value(QStringLiteral("status")).toString() == QUEST_DONE && before != QUEST_DONE;
    // A quest reopened and finished again is completed once more, but its stamp is still set, so
    // no second reward is given.
    if (out.completed && q.value(QStringLiteral("rewarded_at")).toString().isEmpty()) {
        out.gains = quest_grant_rewards(out.id, q.value(QStringLiteral("skill_ids")).toList(), xp, stamp);
        // Set even when `gains` is empty, for a quest without linked skills is stamped as rewarded
        // too.
        out.rewarded = true;
    }
    t.commit();
    return out;
}

int Database::quest_rename_group(const QString &from, const QString &to)
{
    // One statement: a refused row leaves every quest of the group where it was.
    Statement st(m_conn, QStringLiteral("UPDATE wm_quests SET group_name = ?, updated_at = ? WHERE group_name = ?"));
    st.bind_all({to, store::now_str(), from}).exec();
    // The number of quests moved, read right after the update because the next write on the
    // connection replaces it. Quests whose group is NULL are not matched by any `from`.
    return sqlite3_changes(m_conn);
}

void Database::release_quest_payment(QVariantMap &tx)
{
    const qint64 tid = id_of(tx);
    // A booking without a tie gives empty text here and so 0, which leads to the search by fee and
    // name.
    qint64 qid = get_meta(payment_key(tid)).toLongLong();
    if (!qid && text_or(tx, QStringLiteral("category")) == defaults::DELIVERY_CATEGORY
        && text_or(tx, QStringLiteral("kind")) == TX_INCOME) {
        // A booking written without the tie: the one paid quest whose fee and name it
        // names, leaving out quests whose payment is tied to a booking that still stands.
        Statement st(
            m_conn,
            QStringLiteral(
                "SELECT id FROM wm_quests q WHERE COALESCE(paid_at, '') <> '' AND fee = ? AND ? = '납품: ' || name"
                " AND NOT EXISTS (SELECT 1 FROM meta m JOIN transactions t ON m.key = 'quest_payment:' || t.id"
                " WHERE m.value = CAST(q.id AS TEXT)) LIMIT 2"));
        // A booking of 500 with the memo "납품: Logo" looks for a paid quest named Logo with a fee
        // of 500. Two rows at most are fetched, enough to tell a single match from an ambiguous
        // one.
        st.bind_all({tx.value(QStringLiteral("amount")).toLongLong(), text_or(tx, QStringLiteral("memo"))});
        if (st.step()) qid = st.int64(0);
        if (st.step()) qid = 0;  // more than one: which one was paid is unknown
    }
    if (!qid) return;
    const QVariant stamp = quest_stamp(m_conn, qid, "paid_at");
    // A quest that is gone or whose stamp is already cleared has nothing to release, and `tx`
    // stays without the undo keys.
    if (!stamp.isValid() || stamp.toString().isEmpty()) return;
    set_quest_field(qid, QStringLiteral("paid_at"), QString());
    // Written also when the quest was found by fee and name, so that the tie exists from now on
    // under this booking's id.
    set_meta(payment_key(tid), QString::number(qid));
    // The undo row carries the stamp, so that a restore closes the quest again.
    tx.insert(QStringLiteral("quest_id"), qid);
    tx.insert(QStringLiteral("quest_paid_at"), stamp.toString());
}

void Database::restore_quest_payment(const QVariantMap &tx)
{
    const qint64 qid = tx.value(QStringLiteral("quest_id")).toLongLong();
    const QString stamp = tx.value(QStringLiteral("quest_paid_at")).toString();
    // Both keys are put in by `release_quest_payment`. A booking that paid for no quest lacks them
    // and ends here.
    if (!qid || stamp.isEmpty()) return;
    const QVariant now = quest_stamp(m_conn, qid, "paid_at");
    // A quest booked again meanwhile keeps its newer stamp.
    if (now.isValid() && now.toString().isEmpty()) set_quest_field(qid, QStringLiteral("paid_at"), stamp);
}
