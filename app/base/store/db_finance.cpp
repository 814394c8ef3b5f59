// Store: cash balance and transactions. The balance moves only together with a
// transaction row, in the same commit.
#include "base/store/db.h"
#include "base/store/db_sums.h"
#include "base/store/db_internal.h"
#include "base/store/world_words.h"
#include "base/core/errors.h"
#include "base/core/defaults.h"
#include "base/core/clock.h"
#include "base/core/finance.h"
#include <QRegularExpression>
#include <sqlite3.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace store_detail;

namespace {

// Column order here is a contract: tx_of and tx_row_of read these columns by position, 0 to 7, so
// a change here must be made in both. The text stops after the table name so that callers can
// append their own WHERE or ORDER BY.
const QString TX_SELECT =
    QStringLiteral("SELECT id, date, kind, amount, category, project, memo, updated_at FROM transactions");

// Marked noreturn so that effect(), plus() and minus() need no fallback value. When it throws
// inside a save, the Transaction's commit is not reached.
[[noreturn]] void out_of_range()
{
    throw DatabaseError(
        QStringLiteral("보유 현금이 계산할 수 있는 범위를 넘어 기록하지 못했습니다. 금액을 확인해 주세요."));
}

// A row of an old store may hold any integer: the arithmetic is checked, never wrapped.
qint64 effect(const QString &kind, qint64 amount)
{
    // Only the income kind counts as positive. Any other text, an unknown kind included, is taken
    // as money going out: an expense of 5000 gives -5000.
    if (kind == TX_INCOME) return amount;
    // The lowest 64-bit integer has no positive counterpart, so negating it would overflow.
    if (amount == std::numeric_limits<qint64>::min()) out_of_range();
    return -amount;
}
// Works on a map with the keys tx_of writes. A missing amount reads as 0 and so leaves the balance
// alone.
qint64 effect(const QVariantMap &row)
{
    return effect(row.value(QStringLiteral("kind")).toString(), row.value(QStringLiteral("amount")).toLongLong());
}
qint64 plus(qint64 a, qint64 b)
{
    qint64 r = 0;
    if (__builtin_add_overflow(a, b, &r)) out_of_range();
    return r;
}
// Gives the balance after an entry is taken out, and the gap between two effects or two balances.
// Throws where the result would leave 64 bits.
qint64 minus(qint64 a, qint64 b)
{
    qint64 r = 0;
    if (__builtin_sub_overflow(a, b, &r)) out_of_range();
    return r;
}

qint64 whole_won(const QVariant &v);

// A whole number of won up to WON_LIMIT; a fraction is cut off; text must be a plain integer.
qint64 amount_of(const QVariant &v)
{
    // whole_won never returns a negative number, so the upper bound is the only one to check.
    // tx_save comes through here, while tx_restore calls whole_won directly and skips the limit.
    const qint64 n = whole_won(v);
    if (n > WON_LIMIT) throw DatabaseError(won_limit_text());
    return n;
}

// Returns the size of the amount without its sign, because the kind of a transaction carries the
// direction: "-12000" gives 12000. An empty value gives 0, and input that cannot be read as a
// number throws.
qint64 whole_won(const QVariant &v)
{
    if (empty(v)) return 0;
    switch (v.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // Has to come before the cast below: converting NaN, infinity or a number too large for
        // qint64 is undefined. The bound lies just under 2^53, up to which a double holds every
        // whole number exactly.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e15)
            throw DatabaseError(QStringLiteral("금액이 올바르지 않습니다."));
        // Cuts toward zero and then drops the sign, so -1999.9 becomes 1999.
        return std::llabs(qint64(std::trunc(d)));
    }
    case QMetaType::QString: {
        bool ok = false;
        // Only outer spaces are forgiven. "12.5" and "1,000" both fail the conversion and are
        // refused instead of being read in part.
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        // llabs() of the lowest qint64 is undefined, so that one value is refused along with text
        // that is no number.
        if (!ok || n == std::numeric_limits<qint64>::min())
            throw DatabaseError(QStringLiteral("금액이 정수가 아닙니다: %1").arg(v.toString()));
        return std::llabs(n);
    }
    default: {
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        if (!ok || n == std::numeric_limits<qint64>::min())
            throw DatabaseError(QStringLiteral("금액이 정수가 아닙니다: %1").arg(v.toString()));
        return std::llabs(n);
    }
    }
}

// The keys are the table's column names. That is what lets a map returned by tx_delete go back
// through tx_restore, since insert_row picks values by column name.
QVariantMap tx_of(const Statement &st)
{
    QVariantMap m;
    m.insert(QStringLiteral("id"), st.int64(0));
    m.insert(QStringLiteral("date"), st.text(1));
    m.insert(QStringLiteral("kind"), st.text(2));
    m.insert(QStringLiteral("amount"), st.int64(3));
    m.insert(QStringLiteral("category"), st.value(4));
    m.insert(QStringLiteral("project"), st.value(5));
    m.insert(QStringLiteral("memo"), st.value(6));
    m.insert(QStringLiteral("updated_at"), st.value(7));
    return m;
}

// A stored NULL stays a null string; any stored text, even empty, reads as not null.
QString nullable_text(const Statement &st, int i) { return st.is_null(i) ? QString() : st.text(i); }

// Typed counterpart of tx_of over the same column positions. The in-memory merge in tx_rows works
// on these rows.
TxRow tx_row_of(const Statement &st)
{
    TxRow r;
    r.id = st.int64(0);
    r.date = st.text(1);
    r.kind = st.text(2);
    r.amount = st.int64(3);
    r.category = nullable_text(st, 4);
    r.project = nullable_text(st, 5);
    r.memo = nullable_text(st, 6);
    r.updated_at = nullable_text(st, 7);
    return r;
}

}  // namespace

// The balance is stored as text under one meta key. Text that is no number reads as 0, while a
// whole number that does not fit in 64 bits throws.
qint64 Database::cash() const
{
    bool ok = false;
    const QString text = get_meta(QStringLiteral("cash")).toString().trimmed();
    const qint64 n = text.toLongLong(&ok);
    if (ok) return n;
    // A whole number past 64 bits (an older build could store one) is told: read as 0,
    // the next booking would replace it with its own amount.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    // toLongLong fails alike for "abc" and for "99999999999999999999". Only the second matches the
    // pattern and throws; the first falls through to 0.
    if (whole.match(text).hasMatch())
        throw TotalOutOfRange(QStringLiteral("보유 현금이 너무 커서 계산할 수 없습니다."));
    return 0;
}

// Replaces the balance outright and checks nothing. Its callers here compute the new value from
// cash() and call it inside the Transaction that also writes the transaction row.
void Database::set_cash(qint64 amount) { set_meta(QStringLiteral("cash"), QString::number(amount)); }

// Reaches the wanted balance by booking the difference, not by writing it directly. With 10000 in
// cash and a target of 7000, diff is -3000, an expense of 3000 is saved, and tx_save brings the
// balance to 7000. Returns diff, which is 0 when nothing was booked.
qint64 Database::adjust_cash(qint64 amount)
{
    // Spans both the reading of the balance and the booking based on it. tx_save opens its own
    // Transaction inside this one, so the two must be able to nest.
    Transaction t(*this);
    const qint64 diff = minus(amount, cash());
    if (diff != 0) {
        // The category matters beyond display: tx_monthly and tx_by_category leave it out, so a
        // correction does not show up as earnings or spending. The amount still passes the limit
        // in amount_of, so a larger correction throws.
        tx_save({{"date", clock_::today().toString(QStringLiteral("yyyy-MM-dd"))},
                 {"kind", diff > 0 ? TX_INCOME : TX_EXPENSE},
                 {"amount", std::llabs(diff)},
                 {"category", defaults::ADJUST_CATEGORY},
                 {"project", QString()},
                 {"memo", QStringLiteral("보유 현금 직접 설정")}});
    }
    t.commit();
    return diff;
}

namespace {
// The newest `limit` (0: every one), newest date first, then the higher id.
template <typename Row> QList<Row> newest_first(sqlite3 *conn, int limit, Row (*of)(const Statement &))
{
    // listed_before repeats this order in memory for the merge in tx_rows. Changing one without
    // the other would make merged lists differ from lists read whole.
    QString sql = TX_SELECT + QStringLiteral(" ORDER BY date DESC, id DESC");
    // A limit of zero or less adds no LIMIT clause, and then no value may be bound either, hence
    // the same test twice.
    if (limit > 0) sql += QStringLiteral(" LIMIT ?");
    Statement st(conn, sql);
    if (limit > 0) st.bind(1, limit);
    QList<Row> out;
    while (st.step()) out << of(st);
    return out;
}
}  // namespace

Rows Database::tx_list(int limit) const { return newest_first(m_conn, limit, tx_of); }

TxRows Database::tx_rows(int limit) const { return newest_first(m_conn, limit, tx_row_of); }

namespace {

// A changed row costs a read of its own; past this many, one read of them all is cheaper.
constexpr qsizetype TX_REREAD_MAX = 64;
// Writes remembered by id; past this many, a reader reads everything again.
constexpr qsizetype TX_LOG_MAX = 256;

// Text in the order SQLite's ORDER BY gives it (its bytes, UTF-8): UTF-16 units
// compare so but for the surrogates, which stand for code points above U+FFFF.
int stored_order(const QString &a, const QString &b)
{
    // The first differing unit decides. Lengths matter only when one text begins with the whole of
    // the other.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        if (x == y) continue;
        // Moves the units from U+E000 up down by 0x800 and the surrogates above them. For example
        // 0xFF5E becomes 0xF75E and the surrogate 0xD83D becomes 0xF83D, so the code point above
        // U+FFFF sorts last, as its UTF-8 bytes do.
        auto lift = [](char16_t u) { return u >= 0xE000 ? int(u) - 0x800 : u >= 0xD800 ? int(u) + 0x2000 : int(u); };
        return lift(x) < lift(y) ? -1 : 1;
    }
    // A prefix sorts before the longer text, so "2024-01" comes before "2024-01-05".
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Whether `a` comes before `b` in the list: the newer date first, then the higher id.
bool listed_before(const TxRow &a, const TxRow &b)
{
    // 2024-05-02 is listed before 2024-05-01, and on one date id 9 is listed before id 7.
    const int d = stored_order(a.date, b.date);
    return d != 0 ? d > 0 : a.id > b.id;
}

}  // namespace

// SQLite keeps one update hook per connection, so registering another would replace this one. The
// hook holds a bare pointer to this object, which must therefore stay at its address as long as
// the hook can fire.
void Database::watch_rows() { sqlite3_update_hook(m_conn, on_row_written, this); }

// Inserts, updates and deletes are treated alike, so the operation code goes unused. A reader
// learns what happened to a row by looking up its id again.
void Database::on_row_written(void *store, int, const char *, const char *table, long long rowid)
{
    // Only memory is touched here: the hook runs inside the statement's step.
    auto *db = static_cast<Database *>(store);
    // The rowid serves as the transaction's id, as it does in tx_save. Transactions are logged one
    // by one so that a list can be patched, while quests only advance a counter.
    if (std::strcmp(table, "transactions") == 0) db->tx_changed(rowid);
    else if (std::strcmp(table, "wm_quests") == 0) ++db->m_questVersion;
}

// Reports a change that names no single row: 0 goes in where on_row_written passes a rowid, and
// the saves in this store treat an id of 0 as no row.
void Database::all_rows_changed()
{
    ev_changed(0);
    tx_changed(0);
    ++m_questVersion;
}

// Feeds the log that tx_rows(previous, since) consults to learn which ids to read again.
void Database::tx_changed(qint64 tid) { m_txWrites.note(tid, TX_LOG_MAX); }

// Patches a list read earlier instead of reading the table again, and should give what tx_rows()
// would give. `previous` must be the complete list as it stood at log position `since`; one cut by
// a limit would stay cut.
TxRows Database::tx_rows(const TxRows &previous, quint64 since) const
{
    const auto changed = m_txWrites.since(since);
    // Reads everything when there is no list to patch, when the log cannot answer for `since`, or
    // when so many rows changed that single lookups would cost more.
    if (previous.isEmpty() || !changed || changed->size() > TX_REREAD_MAX) return tx_rows();
    if (changed->isEmpty()) return previous;
    // Holds the current state of the changed rows. A deleted id finds no row and so adds nothing
    // here, while its old copy is dropped in the merge below.
    TxRows fresh;
    Statement st(m_conn, TX_SELECT + QStringLiteral(" WHERE id = ?"));
    for (const qint64 tid : *changed) {
        st.bind(1, tid);
        if (st.step()) fresh << tx_row_of(st);
        // The statement is reused for each id, and SQLite refuses new bindings until a stepped
        // statement is reset.
        st.reset();
    }
    // A date whose bytes were no UTF-8 reads with a replacement character and may not
    // sort as stored: such rows, or a list not in the store's order, are read whole.
    auto plain = [](const TxRow &r) { return !r.date.contains(QChar::ReplacementCharacter); };
    if (!std::all_of(fresh.cbegin(), fresh.cend(), plain) || !std::all_of(previous.cbegin(), previous.cend(), plain)
        || !std::is_sorted(previous.cbegin(), previous.cend(), listed_before))
        return tx_rows();
    // The changed ids follow no list order, and an edited date may have moved a row, so the fresh
    // rows are sorted before merging.
    std::sort(fresh.begin(), fresh.end(), listed_before);
    TxRows out;
    out.reserve(previous.size() + fresh.size());
    // One pass merges two sorted lists. With previous ids 5, 4, 3 on one date and 4 moved to a
    // later date, fresh holds 4: it goes in ahead of 5, the old 4 is skipped, and the result is 4,
    // 5, 3.
    auto next = fresh.cbegin();
    for (const TxRow &row : previous) {
        // The old copy goes whether its row was edited or deleted. An edited row comes back from
        // `fresh`, possibly at another place.
        if (changed->contains(row.id)) continue;
        while (next != fresh.cend() && listed_before(*next, row)) out << *next++;
        out << row;
    }
    while (next != fresh.cend()) out << *next++;
    return out;
}

// Counts every row, cash corrections included.
int Database::tx_count() const
{
    Statement st(m_conn, QStringLiteral("SELECT COUNT(*) FROM transactions"));
    return st.step() ? int(st.int64(0)) : 0;
}

// Returns an empty map when the id does not exist. tx_save and tx_delete rely on this, since a row
// that was found always has its keys.
QVariantMap Database::tx_get(qint64 tid) const
{
    Statement st(m_conn, TX_SELECT + QStringLiteral(" WHERE id = ?"));
    st.bind(1, tid);
    return st.step() ? tx_of(st) : QVariantMap();
}

// An id of 0 inserts, any other updates. The balance moves by the new effect less the old one:
// turning an expense of 3000 into an income of 5000 gives 5000 - (-3000) = 8000. Returns the id of
// the row.
qint64 Database::tx_save(const QVariantMap &tx)
{
    follow_moved_file();
    const QString date = text_or(tx, QStringLiteral("date"));
    const QString kind = text_or(tx, QStringLiteral("kind"));
    // Checked before the Transaction opens, so a bad amount throws with nothing written.
    const qint64 amount = amount_of(tx.value(QStringLiteral("amount")));
    // The order must match the placeholders of both statements below. The update binds its id as
    // the eighth value after these seven.
    const QVariantList vals{date,
                            kind,
                            amount,
                            text_or(tx, QStringLiteral("category")),
                            text_or(tx, QStringLiteral("project")),
                            text_or(tx, QStringLiteral("memo")),
                            store::now_str()};
    qint64 delta = effect(kind, amount);
    Transaction t(*this);
    qint64 id = id_of(tx);
    if (id) {
        // The old row must be read before the UPDATE overwrites it, because its effect has to be
        // taken back out of the balance.
        const QVariantMap old = tx_get(id);
        // gone() throws, so an edit of a deleted transaction neither moves the balance nor quietly
        // creates a row.
        if (old.isEmpty()) gone(QStringLiteral("거래"));
        delta = minus(delta, effect(old));
        Statement st(m_conn,
                     QStringLiteral(
                         "UPDATE transactions SET date = ?, kind = ?, amount = ?, category = ?, project = ?, memo = ?,"
                         " updated_at = ? WHERE id = ?"));
        st.bind_all(vals).bind(8, id).exec();
    } else {
        Statement st(m_conn,
                     QStringLiteral("INSERT INTO transactions (date, kind, amount, category, project, memo, updated_at)"
                                    " VALUES (?, ?, ?, ?, ?, ?, ?)"));
        st.bind_all(vals).exec();
        // Taken before set_cash, whose own write on this connection could change the last inserted
        // rowid.
        id = sqlite3_last_insert_rowid(m_conn);
    }
    // If this overflows it throws ahead of the commit, so the row written above is not committed
    // without its balance.
    set_cash(plus(cash(), delta));
    t.commit();
    return id;
}

// Returns the deleted row so that the caller can hand it to tx_restore later, or an empty map when
// there was nothing to delete.
QVariantMap Database::tx_delete(qint64 tid)
{
    Transaction t(*this);
    QVariantMap row = tx_get(tid);
    if (row.isEmpty()) return {};
    Statement del(m_conn, QStringLiteral("DELETE FROM transactions WHERE id = ?"));
    del.bind(1, tid).exec();
    // Takes the row's effect back out: deleting an expense of 3000 subtracts -3000 and so raises
    // the balance by 3000.
    set_cash(minus(cash(), effect(row)));
    // Runs inside the same Transaction as the delete. tx_restore makes the matching
    // restore_quest_payment call.
    release_quest_payment(row);
    t.commit();
    return row;
}

// Puts a deleted transaction back under its old id. A map that is empty or has no id is ignored
// without an error.
void Database::tx_restore(const QVariantMap &row)
{
    follow_moved_file();
    if (row.isEmpty() || !id_of(row)) return;
    QVariantMap r = row;
    // The row as it was stored: an old store's entry above the limit still comes back.
    r.insert(QStringLiteral("amount"), whole_won(row.value(QStringLiteral("amount"))));
    Transaction t(*this);
    // insert_row returns false when the id is already present. The balance then stays put, so
    // restoring the same row twice counts it once.
    if (insert_row(QStringLiteral("transactions"), r)) {
        // Works from r and not from `row`, so the balance moves by the very amount that was
        // inserted.
        set_cash(plus(cash(), effect(r)));
        restore_quest_payment(r);
    }
    t.commit();
}

// Lists each distinct non-empty value once, in SQLite's text order. A column name cannot be a
// bound value, so any name other than the two known ones is refused before it reaches the SQL.
QStringList Database::tx_values(const QString &column) const
{
    if (column != QLatin1String("category") && column != QLatin1String("project"))
        throw std::invalid_argument("tx_values: unknown column " + column.toStdString());
    // The column name comes from the two fixed names above.
    Statement st(m_conn, QStringLiteral("SELECT DISTINCT %1 FROM transactions WHERE %1 IS NOT NULL AND %1 <> ''"
                                        " ORDER BY %1")
                             .arg(column));
    QStringList out;
    while (st.step()) out << st.text(0);
    return out;
}

namespace {

// A sum of amounts, exact: SQLite's SUM stops with an error past 64 bits, so the
// store sums the amounts' high and low parts apart (neither comes near wrapping)
// and puts them together here, beside total() for amounts stored as real numbers.
constexpr qint64 SPLIT = 1000000000;
// The three columns stay adjacent and in this order, because exact_sum finds them from the first
// one's index. The literal divisor must equal SPLIT. An amount of 2500000007 adds 2 to the first
// sum and 7 to the second.
const QString SUM_PARTS = QStringLiteral("SUM(amount / 1000000000), SUM(amount % 1000000000), total(amount)");

// Rebuilds the sum from its parts. For 1999999999 and 2 the high parts add to 1 and the low parts
// to 1000000001, which gives 2000000001; the low sum may exceed SPLIT without harm.
qint64 exact_sum(const Statement &st, int col)
{
    // Computed in 128 bits so that the product cannot overflow before the range is checked.
    const __int128 v = __int128(st.int64(col)) * SPLIT + st.int64(col + 1);
    // total() is a rounded double, so its bound sits a little above 2^63 and only rejects what is
    // clearly too large. The exact comparison with v decides near the edge.
    if (std::fabs(st.real(col + 2)) > 9.3e18 || v > std::numeric_limits<qint64>::max()
        || v < std::numeric_limits<qint64>::min())
        throw TotalOutOfRange(QStringLiteral("금액 합계가 너무 커서 계산할 수 없습니다."));
    return qint64(v);
}

qint64 checked_add(qint64 a, qint64 b)
{
    return store::checked_add(a, b, QStringLiteral("금액 합계가 너무 커서 계산할 수 없습니다."));
}

}  // namespace

// Returns one entry per requested month in the caller's order, with zeros for a month without
// transactions. Cash corrections are left out.
QList<MonthTotal> Database::tx_monthly(const QStringList &months) const
{
    QList<MonthTotal> out;
    if (months.isEmpty()) return out;
    // Only the months asked for are read and grouped: "YYYY-MM-…" from the first to the last.
    const QString first = *std::min_element(months.begin(), months.end());
    // Comparing as text matches the calendar because the months are zero-padded "YYYY-MM".
    const QString last = *std::max_element(months.begin(), months.end());
    // '.' is the character right after '-', so with 2024-03 as the last month "2024-03-31" sorts
    // below "2024-03." and "2024-04-01" does not. The range may also cover months nobody asked
    // for; these are summed but not returned.
    Statement st(m_conn, QStringLiteral("SELECT substr(date, 1, 7) AS m, kind, %1 FROM transactions"
                                        " WHERE date >= ?2 AND date < ?3 || '.' AND COALESCE(category, '') <> ?1"
                                        " GROUP BY m, kind")
                             .arg(SUM_PARTS));
    st.bind(1, defaults::ADJUST_CATEGORY).bind(2, first).bind(3, last);
    // Each pair holds income first and expense second. Rows of any other kind are added to
    // neither.
    QHash<QString, QPair<qint64, qint64>> sums;
    while (st.step()) {
        auto &p = sums[st.text(0)];
        if (st.text(1) == TX_INCOME) p.first = checked_add(p.first, exact_sum(st, 2));
        else if (st.text(1) == TX_EXPENSE) p.second = checked_add(p.second, exact_sum(st, 2));
    }
    out.reserve(months.size());
    for (const QString &m : months) {
        const auto p = sums.value(m);
        out.push_back({m, p.first, p.second});
    }
    return out;
}

// `month` is matched as a prefix of the date, so "2024-03" selects a month and "2024" a whole
// year. Rows without a category share one group with rows that carry the fallback name itself.
QList<QPair<QString, qint64>> Database::tx_by_category(const QString &month, const QString &kind) const
{
    Statement st(m_conn,
                 QStringLiteral("SELECT CASE WHEN COALESCE(category, '') = '' THEN '미분류' ELSE category END AS c, %1"
                                " FROM transactions WHERE substr(date, 1, length(?1)) = ?1 AND kind = ?2"
                                " AND COALESCE(category, '') <> ?3 GROUP BY c")
                     .arg(SUM_PARTS));
    st.bind(1, month).bind(2, kind).bind(3, defaults::ADJUST_CATEGORY);
    QList<QPair<QString, qint64>> out;
    while (st.step()) out.push_back({st.text(0), exact_sum(st, 1)});
    // Largest first, then by name; sorted here because the sum is put together here.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    return out;
}

// Sums per project and kind over all dates, leaving out rows without a project. The corrections
// booked by adjust_cash have none, so they do not appear.
QMap<QString, QMap<QString, qint64>> Database::tx_by_project() const
{
    Statement st(m_conn, QStringLiteral("SELECT project, kind, %1 FROM transactions WHERE COALESCE(project, '') <> ''"
                                        " GROUP BY project, kind")
                             .arg(SUM_PARTS));
    QMap<QString, QMap<QString, qint64>> out;
    while (st.step()) {
        auto &m = out[st.text(0)];
        // Both main kinds are set to 0 first, so a project with only expenses still has an income
        // entry to read.
        if (!m.contains(TX_INCOME)) m.insert(TX_INCOME, 0);
        if (!m.contains(TX_EXPENSE)) m.insert(TX_EXPENSE, 0);
        m[st.text(1)] = checked_add(m.value(st.text(1)), exact_sum(st, 2));
    }
    return out;
}

// Meant for comparing two readings, not as a number of edits. SQLite's counter covers this
// connection only, so writes made through another one do not show in it.
quint64 store::change_count(const Database &db)
{
    return quint64(sqlite3_total_changes64(db.conn())) + db.ev_version();
}

// A NULL status counts as open. Without COALESCE the comparison would give NULL and the row would
// be left out.
qint64 store::open_quest_count(const Database &db)
{
    Statement st(db.conn(), QStringLiteral("SELECT COUNT(*) FROM wm_quests WHERE COALESCE(status, '') != ?"));
    st.bind(1, QUEST_DONE);
    return st.step() ? st.int64(0) : 0;
}

// Matches the status exactly and keeps the objectives as raw JSON, so the list is built without
// parsing them. quest_progress can count such bytes when needed.
QList<QuestListRow> store::quest_list_rows(const Database &db, const QString &status)
{
    static const QString SQL = QStringLiteral(
        "SELECT id, COALESCE(name, ''), COALESCE(group_name, ''), COALESCE(purpose, ''), objectives"
        " FROM wm_quests WHERE status = ?1 ORDER BY id");
    Statement st(db.conn(), SQL);
    st.bind(1, status);
    QList<QuestListRow> out;
    while (st.step()) {
        QuestListRow r;
        r.id = st.int64(0);
        r.name = st.text(1);
        r.group = st.text(2);
        r.purpose = st.text(3);
        // Copied out because SQLite may reuse the column's memory at the next step.
        r.objectives = st.bytes(4).toByteArray();
        out << std::move(r);
    }
    return out;
}

// Returns the number of objectives and how many are reached. A missing count reads as 0 and a
// missing goal as 1, so cur 2 of goal 3 beside cur 3 of goal 3 gives 2 and 1. Entries that are no
// objects count in the total only.
QuestCount store::quest_progress(const Database &db, const QByteArray &objectives)
{
    // The nested CASE calls json_type only on text already found valid, since it raises an error
    // on malformed JSON. Anything but an array becomes an empty list.
    static const QString SQL = QStringLiteral(
        "WITH q AS (SELECT COALESCE(CASE WHEN json_valid(?1) THEN"
        "  CASE WHEN json_type(?1) = 'array' THEN ?1 END END, '[]') AS o)"
        " SELECT json_array_length(o),"
        " (SELECT COUNT(*) FROM json_each(q.o) WHERE type = 'object' AND"
        "  COALESCE(CAST(json_extract(value, '$.cur') AS INTEGER), 0)"
        "  >= COALESCE(CAST(json_extract(value, '$.goal') AS INTEGER), 1))"
        " FROM q");
    if (objectives.isEmpty()) return {};
    Statement st(db.conn(), SQL);
    st.bind(1, QString::fromUtf8(objectives));
    if (!st.step()) return {};
    return {int(st.int64(0)), int(st.int64(1))};
}

// Quests without a group and quests stored under the catch-all name count as the same group, so
// both sides are brought to one form before they are compared.
bool store::quest_group_used(const Database &db, const QString &group)
{
    const QString other = QStringLiteral("기타");
    Statement st(db.conn(), QStringLiteral("SELECT EXISTS(SELECT 1 FROM wm_quests WHERE"
                                           " CASE WHEN COALESCE(group_name, '') = ?2 THEN '' ELSE COALESCE(group_name, '') END = ?1)"));
    st.bind(1, group == other ? QString() : group).bind(2, other);
    return st.step() && st.int64(0) != 0;
}

// Works in two queries: the first builds one total per group, ordered by the group's lowest quest
// id, and the second adds up to three active quests to each. Both start from the same QUESTS
// clause, so a group gets the same name in each.
QList<QuestGroupTotals> store::quest_groups(const Database &db)
{
    sqlite3 *const conn = db.conn();
    // Objectives that are no JSON list count as none; an objective's count and goal
    // are read as whole numbers, a missing one as 0.
    static const QString QUESTS = QStringLiteral(
        "WITH q AS (SELECT id, name, status,"
        " CASE WHEN COALESCE(group_name, '') = '' THEN ?1 ELSE group_name END AS g,"
        " COALESCE(CASE WHEN json_valid(objectives) THEN"
        "  CASE WHEN json_type(objectives) = 'array' THEN objectives END END, '[]') AS o FROM wm_quests)");
    QList<QuestGroupTotals> out;
    // Maps a group name to its position in `out`. A position stays valid while the list grows,
    // where a pointer to an element might not.
    QHash<QString, int> index;
    {
        Statement st(
            conn,
            QUESTS
                + QStringLiteral(
                    " SELECT g, MIN(id) AS first, COUNT(*), SUM(status = ?2), SUM(status = ?3),"
                    " SUM(json_array_length(o)),"
                    " SUM((SELECT COUNT(*) FROM json_each(q.o) WHERE"
                    "  COALESCE(CASE WHEN type = 'object' THEN CAST(json_extract(value, '$.cur') AS INTEGER) END, 0)"
                    "  >= COALESCE(CASE WHEN type = 'object' THEN CAST(json_extract(value, '$.goal') AS INTEGER)"
                    "  END, 0)))"
                    " FROM q GROUP BY g ORDER BY first"));
        st.bind(1, QStringLiteral("기타")).bind(2, QUEST_DONE).bind(3, QUEST_ACTIVE);
        while (st.step()) {
            QuestGroupTotals g;
            g.name = st.text(0);
            g.total = int(st.int64(2));
            g.done = int(st.int64(3));
            g.active = int(st.int64(4));
            g.objectives = int(st.int64(5));
            g.reached = int(st.int64(6));
            index.insert(g.name, int(out.size()));
            out << g;
        }
    }
    // Numbers the active quests inside each group by id and keeps the first three: from ids 2, 5,
    // 8 and 9 it takes 2, 5 and 8.
    Statement st(conn, QUESTS
                           + QStringLiteral(" SELECT g, name, o FROM (SELECT id, g, name, o,"
                                            " ROW_NUMBER() OVER (PARTITION BY g ORDER BY id) AS n FROM q"
                                            " WHERE status = ?2) WHERE n <= 3 ORDER BY id"));
    st.bind(1, QStringLiteral("기타")).bind(2, QUEST_ACTIVE);
    while (st.step()) {
        const auto it = index.constFind(st.text(0));
        // The two queries are separate reads, so a group seen here may have no totals from the
        // first; such a row is skipped.
        if (it == index.constEnd()) continue;
        const ojson j = json::parse_or(st.text(2).toUtf8(), nullptr);
        out[*it].in_progress.append({st.text(1), json::to_variant(j).toList()});
    }
    return out;
}

// Adds two totals and throws TotalOutOfRange with the caller's own message instead of wrapping
// around.
qint64 store::checked_add(qint64 a, qint64 b, const QString &told)
{
    qint64 r = 0;
    if (__builtin_add_overflow(a, b, &r)) throw TotalOutOfRange(told);
    return r;
}
