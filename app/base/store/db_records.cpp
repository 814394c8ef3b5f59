// Store: templates (categories) and 5W2H records.
#include "base/store/db.h"
#include "base/store/db_sums.h"
#include "base/store/db_internal.h"
#include "base/core/errors.h"
#include "base/core/json.h"
#include "base/core/defaults.h"
#include <sqlite3.h>
#include <map>

using namespace store_detail;

namespace {

// record_of finds these columns by number through its table C, so inserting or moving a column
// here means renumbering there. Callers append their own WHERE and ORDER BY.
const QString REC_SELECT =
    QStringLiteral("SELECT id, template_id, title, status, priority, author, tags,"
                   " w_who, w_what, w_when, w_where, w_why, w_how, w_how_much, extra, notes, created_at, updated_at"
                   " FROM records");

// Blank text gives a JSON null, which the callers' is_object() and is_array() tests then pass
// over. Damaged text throws, with `what` naming the kind of data in the message.
ojson parse_column(const QString &text, const char *what)
{
    if (text.trimmed().isEmpty()) return nullptr;
    try {
        return json::parse(text);
    } catch (const std::exception &) {
        throw DatabaseError(QStringLiteral("저장된 %1 데이터를 읽을 수 없습니다.").arg(QString::fromUtf8(what)));
    }
}

// The flat {"name": "text", ...} object the store writes, read without a full
// JSON parser; false for anything else (escapes, other values), which then
// goes through the parser.
bool decode_flat(QByteArrayView s, QVariantList &out)
{
    // One cursor shared by both lambdas below: each moves it past what it has read, so their order
    // of calls follows the grammar.
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto ws = [&] {
        while (i < n && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '\r')) ++i;
    };
    // Reads one quoted string and leaves the cursor after the closing quote. It gives up at the
    // first backslash, because an escape would need decoding, and also when the closing quote is
    // missing.
    auto str = [&](QString &into) {
        if (i >= n || s[i] != '"') return false;
        const qsizetype b = ++i;
        while (i < n && s[i] != '"') {
            if (s[i] == '\\') return false;
            ++i;
        }
        if (i >= n) return false;
        into = QString::fromUtf8(s.data() + b, i - b);
        ++i;
        return true;
    };
    ws();
    if (i >= n || s[i] != '{') return false;
    ++i;
    ws();
    // An empty object is handled here because the loop below demands at least one name.
    if (i < n && s[i] == '}') {
        ++i;
        ws();
        // Anything but white space after the closing brace makes the text unfit for this shortcut.
        return i == n;
    }
    for (;;) {
        QString k, v;
        ws();
        if (!str(k)) return false;
        ws();
        if (i >= n || s[i] != ':') return false;
        ++i;
        ws();
        if (!str(v)) return false;
        // Added before the rest has been checked, so `out` can hold some pairs even when the
        // function ends up returning false. The caller has to clear it.
        out.push_back(QVariantList{k, v});
        ws();
        if (i < n && s[i] == ',') {
            // The loop starts over and requires another name, so a trailing comma as in {"a":
            // "b",} is turned down.
            ++i;
            continue;
        }
        if (i < n && s[i] == '}') {
            ++i;
            ws();
            return i == n;
        }
        return false;
    }
}

// `extra` keeps its stored order: a list of [name, value] pairs.
QVariantList decode_extra(QByteArrayView bytes)
{
    // Tries the quick reader first and goes to the full parser only when that declines. Damaged
    // JSON therefore raises its error from parse_column.
    QVariantList out;
    if (decode_flat(bytes, out)) return out;
    // Drops the pairs the quick reader may have collected before it gave up; otherwise they would
    // appear twice.
    out.clear();
    const ojson j = parse_column(QString::fromUtf8(bytes), "추가 항목");
    // A blank column, or valid JSON that is no object, gives an empty list and no error.
    if (!j.is_object()) return out;
    for (auto it = j.begin(); it != j.end(); ++it)
        out.push_back(QVariantList{QString::fromStdString(it.key()), json::to_qstring(it.value())});
    return out;
}

// Accepts the three forms a caller may hold: JSON text, a map, or the list of pairs that
// decode_extra returns. The result is an object in each case, so the column is written in a form
// decode_extra can read.
ojson encode_extra(const QVariant &v)
{
    ojson o = ojson::object();
    if (empty(v)) return o;
    if (v.metaType().id() == QMetaType::QString) {
        // Text that is no JSON object turns into an empty object and not into an error.
        const ojson j = json::parse_or(v.toString().toUtf8(), ojson::object());
        return j.is_object() ? j : o;
    }
    if (v.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap m = v.toMap();
        // A map hands over its keys sorted, so an order chosen by the user survives only in the
        // list or text form.
        for (auto it = m.begin(); it != m.end(); ++it) o[it.key().toStdString()] = it.value().toString().toStdString();
        return o;
    }
    for (const QVariant &p : v.toList()) {
        const QVariantList pair = p.toList();
        // A pair without a name is dropped. One without a value keeps its name with empty text, so
        // ["Color"] gives {"Color": ""}.
        if (pair.isEmpty()) continue;
        // Assigning by name means that a repeated name keeps its last value.
        o[pair[0].toString().toStdString()] = pair.value(1).toString().toStdString();
    }
    return o;
}

// Builds the map through two parallel tables: K holds the keys and C the column of each key. "how"
// is entry 3 and C[3] is 12, the position of w_how, so the w_ prefix is gone from the result.
QVariantMap record_of(const Statement &st)
{
    // Keys go in sorted order so that every insert lands at the end.
    static const QString K[] = {"author",     "created_at", "extra",  "how",   "how_much",    "id",
                                "notes",      "priority",   "status", "tags",  "template_id", "title",
                                "updated_at", "what",       "when",   "where", "who",         "why"};
    // Column of each key in REC_SELECT.
    static const int C[] = {5, 16, 14, 12, 13, 0, 15, 4, 3, 6, 1, 2, 17, 8, 9, 10, 7, 11};
    std::map<QString, QVariant> m;
    // The 18 is the length of both K and C and has to change with them.
    for (int k = 0; k < 18; ++k) {
        const int c = C[k];
        QVariant v;
        if (c == 0) v = st.int64(0);
        else if (c == 14) v = decode_extra(st.bytes(14));
        else if (c == 1 || c == 3 || c == 4 || c == 16 || c == 17) v = st.value(c);
        else v = st.text(c);
        // The hint is right only while K is sorted. A key out of order would still land in its
        // proper place, just more slowly.
        m.emplace_hint(m.end(), K[k], std::move(v));
    }
    return QVariantMap(std::move(m));
}

// Reads the columns in the order of the SELECT in templates(). The hints and extra fields are JSON
// text in the table; a blank or differently shaped value gives an empty map or list, and damaged
// JSON throws.
QVariantMap template_of(const Statement &st)
{
    QVariantMap m;
    m.insert(QStringLiteral("id"), st.int64(0));
    m.insert(QStringLiteral("name"), st.text(1));
    m.insert(QStringLiteral("color"), st.value(2));
    m.insert(QStringLiteral("description"), st.text(3));
    QVariantMap hints;
    const ojson h = parse_column(st.text(4), "분류 예시");
    if (h.is_object())
        for (auto it = h.begin(); it != h.end(); ++it)
            hints.insert(QString::fromStdString(it.key()), json::to_qstring(it.value()));
    m.insert(QStringLiteral("hints"), hints);
    QStringList fields;
    const ojson f = parse_column(st.text(5), "분류 추가 항목");
    if (f.is_array())
        for (const auto &e : f) fields << json::to_qstring(e);
    m.insert(QStringLiteral("extra_fields"), fields);
    m.insert(QStringLiteral("sort_order"), st.value(6));
    return m;
}

// LIKE's own pattern: "%" and "_" in the user's search are wildcards; the text
// stays a bound value.
QString like_pattern(const QString &search) { return QLatin1Char('%') + search + QLatin1Char('%'); }

}  // namespace

// ---------------------------------------------------------------- templates

Rows Database::templates() const
{
    // The id breaks ties, so templates with an equal sort_order keep a steady order.
    Statement st(m_conn, QStringLiteral("SELECT id, name, color, description, hints, extra_fields, sort_order FROM "
                                        "templates ORDER BY sort_order, id"));
    Rows out;
    while (st.step()) out << template_of(st);
    return out;
}

// Updates the template when the map has an id and inserts it otherwise, returning the id either
// way. All the text is prepared before either branch, so both store the same form.
qint64 Database::save_template(const QVariantMap &t)
{
    follow_moved_file();
    // A name made of spaces only is refused too. The trimming serves this test alone; the name is
    // stored as given.
    if (!t.contains(QStringLiteral("name")) || t.value(QStringLiteral("name")).toString().trimmed().isEmpty())
        throw DatabaseError(QStringLiteral("분류 이름을 입력해 주세요."));
    const QString name = t.value(QStringLiteral("name")).toString();
    const QString color = text_or(t, QStringLiteral("color"), QStringLiteral("#4A5568"));
    const QString desc = text_or(t, QStringLiteral("description"));
    // Hints as text, the seven fields in form order first (a map alone would sort them).
    QVariantMap hm = t.value(QStringLiteral("hints")).toMap();
    for (auto it = hm.begin(); it != hm.end(); ++it) it.value() = it.value().toString();
    const ojson hints = ordered_object(hm, defaults::FIELD_KEYS());
    ojson fields = ojson::array();
    for (const QVariant &f : t.value(QStringLiteral("extra_fields")).toList())
        fields.push_back(f.toString().toStdString());
    const QString hintsText = json::dump_line_text(hints);
    const QString fieldsText = json::dump_line_text(fields);

    const qint64 id = id_of(t);
    if (id) {
        // sort_order is not among the columns, so editing a template leaves its place in the list
        // as it was, even if the map carries one.
        Statement st(
            m_conn,
            QStringLiteral(
                "UPDATE templates SET name = ?, color = ?, description = ?, hints = ?, extra_fields = ? WHERE id = ?"));
        st.bind_all({name, color, desc, hintsText, fieldsText, id}).exec();
        // An UPDATE that matches no row is no error to SQLite, so the outcome is checked
        // separately.
        check_written("분류");
        return id;
    }
    // Holds the search for the next position and the insert that uses it together as one unit.
    Transaction tr(*this);
    QVariant order = t.value(QStringLiteral("sort_order"));
    // Without a given position the template goes to the end: one past the highest sort_order, or 1
    // in an empty table.
    if (empty(order)) {
        Statement mx(m_conn, QStringLiteral("SELECT COALESCE(MAX(sort_order), 0) + 1 FROM templates"));
        mx.step();
        order = mx.int64(0);
    }
    Statement st(m_conn, QStringLiteral("INSERT INTO templates (name, color, description, hints, extra_fields, "
                                        "sort_order) VALUES (?, ?, ?, ?, ?, ?)"));
    st.bind_all({name, color, desc, hintsText, fieldsText, order.toLongLong()}).exec();
    const qint64 nid = sqlite3_last_insert_rowid(m_conn);
    tr.commit();
    return nid;
}

// Counts the records filed under this template. COUNT(*) yields a row even when nothing matches,
// so the result of step() needs no test.
int Database::template_usage(qint64 tid) const
{
    Statement st(m_conn, QStringLiteral("SELECT COUNT(*) FROM records WHERE template_id = ?"));
    st.bind(1, tid).step();
    return int(st.int64(0));
}

// Names only the templates table. An id that does not exist deletes nothing and raises no error.
void Database::delete_template(qint64 tid)
{
    follow_moved_file();
    Statement st(m_conn, QStringLiteral("DELETE FROM templates WHERE id = ?"));
    st.bind(1, tid).exec();
}

// ---------------------------------------------------------------- records

namespace {
// WHERE and ORDER BY shared by the full rows and the list rows.
QString record_filter(qint64 template_id, const QString &status, const QString &search, QVariantList &args,
                      qint64 only_id = 0)
{
    // Conditions and arguments are added in the same order, because each plain "?" is matched to
    // its value by position alone.
    QStringList where;
    // A template_id of 0 means any template, just as an empty status or search means no such
    // condition.
    if (template_id) {
        where << QStringLiteral("template_id = ?");
        args << template_id;
    }
    if (!status.isEmpty()) {
        where << QStringLiteral("status = ?");
        args << status;
    }
    if (only_id) {
        where << QStringLiteral("id = ?");
        args << only_id;
    }
    if (!search.isEmpty()) {
        // `extra` is searched as stored JSON text, so the names of extra fields match as well as
        // their values.
        static const QStringList cols = {"title",  "tags",   "author",  "notes", "extra", "w_who",
                                         "w_what", "w_when", "w_where", "w_why", "w_how", "w_how_much"};
        QStringList ors;
        for (const QString &c : cols) ors << c + QStringLiteral(" LIKE ?1");
        // ?1 is shared by the twelve columns.
        where.prepend(QLatin1Char('(') + ors.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
        // The pattern must be the first argument because ?1 refers to it. With template 3 and the
        // search "x" the SQL reads "(title LIKE ?1 OR ...) AND template_id = ?" and the arguments
        // are "%x%" and 3.
        args.prepend(like_pattern(search));
    }
    // A plain "?" after ?1 takes the next number, so the filters follow the pattern.
    QString sql;
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    return sql + QStringLiteral(" ORDER BY updated_at DESC, id DESC");
}
}  // namespace

Rows Database::records(qint64 template_id, const QString &status, const QString &search) const
{
    QVariantList args;
    // record_filter fills args while it builds the SQL, so the binding can only follow after this
    // line.
    Statement st(m_conn, REC_SELECT + record_filter(template_id, status, search, args));
    st.bind_all(args);
    Rows out;
    while (st.step()) out << record_of(st);
    return out;
}

namespace {
// Reads only what a list shows, with the "what" text cut to 200 characters, so long records stay
// cheap. The filter and its arguments must come from the same record_filter call.
QVector<RecordListRow> list_rows(sqlite3 *conn, const QString &filter, const QVariantList &args)
{
    Statement st(conn,
                 QStringLiteral("SELECT id, template_id, title, substr(w_what, 1, 200), status, priority, updated_at"
                                " FROM records")
                     + filter);
    st.bind_all(args);
    QVector<RecordListRow> out;
    while (st.step()) {
        RecordListRow r;
        r.id = st.int64(0);
        // A record without a template reports 0, the same number that record_filter takes as no
        // particular template.
        r.template_id = st.is_null(1) ? 0 : st.int64(1);
        r.title = st.text(2);
        r.what = st.text(3);
        r.status = st.text(4);
        r.priority = st.text(5);
        r.updated_at = st.text(6);
        out.append(std::move(r));
    }
    return out;
}
}  // namespace

QVector<RecordListRow> Database::record_list(qint64 template_id, const QString &status, const QString &search) const
{
    QVariantList args;
    const QString filter = record_filter(template_id, status, search, args);
    return list_rows(m_conn, filter, args);
}

// Answers whether one record belongs in a list with these filters, and with what content. No value
// means that the record is gone or no longer matches, for example after its status changed.
std::optional<RecordListRow> store::record_list_row(const Database &db, qint64 rid, qint64 template_id,
                                                    const QString &status, const QString &search)
{
    QVariantList args;
    // rid must not be 0, because record_filter adds no id condition for 0 and the query would then
    // cover the whole list.
    const QString filter = record_filter(template_id, status, search, args, rid);
    const QVector<RecordListRow> rows = list_rows(db.conn(), filter, args);
    if (rows.isEmpty()) return std::nullopt;
    return rows.first();
}

// Returns an empty map when there is no such record.
QVariantMap Database::record(qint64 rid) const
{
    Statement st(m_conn, REC_SELECT + QStringLiteral(" WHERE id = ?"));
    st.bind(1, rid);
    return st.step() ? record_of(st) : QVariantMap();
}

// Updates the record when the map has an id and inserts it otherwise, returning the id. Missing
// fields are filled with defaults, so an update from a partial map overwrites the other columns
// instead of keeping them.
qint64 Database::save_record(const QVariantMap &r)
{
    follow_moved_file();
    QVariant tid = r.value(QStringLiteral("template_id"));
    // No template is stored as NULL and not as 0; list_rows turns it back into 0 when reading.
    if (empty(tid) || tid.toLongLong() == 0) tid = QVariant();
    else tid = tid.toLongLong();
    const QString now = store::now_str();
    // Both statements below share these values in this order, 16 up to and including updated_at.
    // Each branch then appends its own seventeenth.
    QVariantList vals{
        tid,
        text_or(r, QStringLiteral("title")),
        text_or(r, QStringLiteral("status"), defaults::DEFAULT_STATUS),
        text_or(r, QStringLiteral("priority"), defaults::DEFAULT_PRIORITY),
        text_or(r, QStringLiteral("author")),
        text_or(r, QStringLiteral("tags")),
    };
    // FIELD_KEYS must list the seven fields in the order of the w_ columns in both statements,
    // since they are bound by position.
    for (const QString &k : defaults::FIELD_KEYS()) vals << text_or(r, k);
    vals << json::dump_line_text(encode_extra(r.value(QStringLiteral("extra"))));
    vals << text_or(r, QStringLiteral("notes"));
    vals << now;

    const qint64 id = id_of(r);
    if (id) {
        Statement st(
            m_conn, QStringLiteral(
                        "UPDATE records SET template_id = ?, title = ?, status = ?, priority = ?, author = ?, tags = ?,"
                        " w_who = ?, w_what = ?, w_when = ?, w_where = ?, w_why = ?, w_how = ?, w_how_much = ?,"
                        " extra = ?, notes = ?, updated_at = ? WHERE id = ?"));
        // The id comes last because the WHERE clause holds the last placeholder.
        vals << id;
        st.bind_all(vals).exec();
        check_written("기록");
        return id;
    }
    // A creation time given in the map is kept, otherwise it is the time of saving. The UPDATE
    // does not mention created_at, so later edits leave it alone.
    vals << text_or(r, QStringLiteral("created_at"), now);
    Statement st(m_conn,
                 QStringLiteral(
                     "INSERT INTO records (template_id, title, status, priority, author, tags,"
                     " w_who, w_what, w_when, w_where, w_why, w_how, w_how_much, extra, notes, updated_at, created_at)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    st.bind_all(vals).exec();
    return sqlite3_last_insert_rowid(m_conn);
}

// Returns the deleted row for record_restore, or an empty map when there is none. It selects *
// because insert_row looks values up by the table's own column names, which the maps from
// record_of do not use for the w_ fields.
QVariantMap Database::delete_record(qint64 rid)
{
    Transaction t(*this);
    Statement rd(m_conn, QStringLiteral("SELECT * FROM records WHERE id = ?"));
    rd.bind(1, rid);
    if (!rd.step()) return {};
    const QVariantMap row = rd.row();
    // Ends the read before the same row is deleted; its values are already held in `row`.
    rd.reset();
    Statement del(m_conn, QStringLiteral("DELETE FROM records WHERE id = ?"));
    del.bind(1, rid).exec();
    t.commit();
    return row;
}

// Puts a deleted record back under its old id, ignoring a map that is empty or has no id.
void Database::record_restore(const QVariantMap &row)
{
    follow_moved_file();
    if (row.isEmpty() || !id_of(row)) return;
    QVariantMap r = row;
    const QVariant extra = r.value(QStringLiteral("extra"));
    // The column holds JSON text, so a list or map is encoded first. A string is taken as already
    // encoded and goes back unchanged.
    if (r.contains(QStringLiteral("extra")) && extra.metaType().id() != QMetaType::QString)
        r.insert(QStringLiteral("extra"), json::dump_line_text(encode_extra(extra)));
    Transaction t(*this);
    // Its category may have been deleted since: the record comes back without one.
    const qint64 tid = r.value(QStringLiteral("template_id")).toLongLong();
    if (tid) {
        Statement has(m_conn, QStringLiteral("SELECT 1 FROM templates WHERE id = ?"));
        has.bind(1, tid);
        if (!has.step()) r.insert(QStringLiteral("template_id"), QVariant());
    }
    // The result is not needed: false means that the record is already there, and then it stays as
    // it is.
    insert_row(QStringLiteral("records"), r);
    t.commit();
}

// Inserts a row under its own id and returns true only if it was written. tx_restore depends on
// that answer to decide whether the balance moves. It opens no Transaction, leaving that to the
// caller.
bool Database::insert_row(const QString &table, const QVariantMap &row)
{
    static const QStringList restorable = {"records",   "transactions", "wm_items", "wm_skills",
                                           "wm_quests", "events",       "todos"};
    // Table names cannot be bound as values, so the name is checked against this fixed list before
    // it goes into the SQL.
    require_table(table, restorable);
    const QStringList cols = columns_of(table);
    QStringList names, marks;
    QVariantList vals;
    // Walks the table's columns and not the map's keys, so keys unknown to the table are ignored
    // and a column missing from the map is left to its default.
    for (const QString &c : cols) {
        if (!row.contains(c)) continue;
        names << quoted(c);
        marks << QStringLiteral("?");
        vals << row.value(c);
    }
    const qint64 id = id_of(row);
    // Without an id there is no way to tell whether the row is already back, so it is not
    // inserted.
    if (names.isEmpty() || !id) return false;
    // Ids are never reused, so an existing row means it was restored already.
    Statement has(m_conn, QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(quoted(table)));
    has.bind(1, id);
    if (has.step()) return false;
    Statement st(m_conn, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                             .arg(quoted(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    st.bind_all(vals).exec();
    return true;
}
