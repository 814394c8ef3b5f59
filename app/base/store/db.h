#pragma once
// The one store over the SQLite file: schema, migrations, backups and every
// row operation of the data tables. Interface thread only.
//
// Row shapes:
// - Rows are QVariantMap keyed by column name (records, events and to-dos under
//   the keys of their shared types). A value that is absent is an invalid QVariant.
// - A record's `extra` is ordered, so it travels as a QVariantList of pairs, each
//   pair a QVariantList [name (QString), value (QString)], in stored order.
//   save_record also accepts a QVariantMap (key order then) or JSON object text.
// - A template's `hints` is a QVariantMap, its `extra_fields` a QStringList.
// - A quest's `objectives` is a QVariantList of QVariantMap {text, cur, goal},
//   its `skill_ids` a QVariantList of qint64.
// - Ids are qint64; an operation documented to give "nothing" returns 0, an empty
//   map, or an empty string.
//
// Writes: every operation commits before it returns. Operations that must happen
// whole run inside a Transaction (a savepoint). Savepoints nest, so a call made
// inside a caller's Transaction commits only with it, so no call needs a flag
// saying whether to commit.
// Failures throw DatabaseError (a Korean sentence with SQLite's text); a store
// file that is damaged or no database throws DatabaseCorrupt with SQLite's own
// text. A table or column name outside the fixed lists is a programming error
// (std::invalid_argument). A save aimed at a row that no longer exists throws
// DatabaseError instead of reporting success.
// Quest stamps: `rewarded_at` and `paid_at`, once set, are never cleared by
// wm_save (a screen may save a copy read before the stamp was written).
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QList>
#include <QMap>
#include <QPair>
#include <QByteArrayView>
#include <QDate>
#include <QSet>
#include <optional>
#include "base/store/event_row.h"
#include "base/store/tx_row.h"
#include <functional>
#include "base/store/world_words.h"
#include "base/core/errors.h"

struct sqlite3;
struct sqlite3_stmt;

// Another program holds the store file locked: nothing is wrong with it, and the
// same step may succeed a moment later.
QUENLAY_ERROR(DatabaseBusy, DatabaseError)
// The store file was replaced or removed by another program while open, and could
// not be followed to the file now at its path.
QUENLAY_ERROR(DatabaseMoved, DatabaseError)

namespace store {
inline constexpr int BACKUP_KEEP = 14;
// How long a backup or the opening waits for a store that another program holds
// locked, the interface thread's event loop running meanwhile.
inline constexpr int BUSY_WAIT_MS = 5000;
// What the opening says of a store held locked.
QString busy_open_text(const QString &path);
// Lets the interface thread's event loop run for about `ms` (timers, painting; user
// input held back), or sleeps on any other thread: the wait between two tries of
// a locked store.
void wait_with_events(int ms);
QString now_str();  // "yyyy-MM-dd HH:mm", local
}  // namespace store

// One prepared statement. Compiled once per connection and text: leaving scope
// resets it and keeps it for the next Statement of the same text on that connection.
class Statement {
public:
    Statement(sqlite3 *db, const QString &sql);
    // Finalizes the statements kept for `db`, then closes it.
    static void close_connection(sqlite3 *db);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // 1-based; an invalid/null QVariant binds NULL, bool binds 0/1.
    Statement &bind(int index, const QVariant &value);
    Statement &bind_all(const QVariantList &values);
    bool step();   // true while a row is available
    void exec();   // runs to the end
    void reset();  // for running again with new bindings
    int column_count() const;
    QString column_name(int i) const;
    QVariant value(int i) const;  // NULL → invalid QVariant
    qint64 int64(int i) const;
    double real(int i) const;
    QString text(int i) const;          // NULL → empty text
    QByteArrayView bytes(int i) const;  // UTF-8 text as stored, valid until the next step
    bool is_null(int i) const;
    QVariantMap row() const;  // every column under its name
    sqlite3_stmt *handle() const { return m_stmt; }

private:
    [[noreturn]] void fail(int rc) const;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    QByteArray m_key;  // the SQL text it is kept under
    bool m_stepped = false;  // a step ran since the last reset
    // row()'s keys, made at its first call: each row copies them instead of making and
    // sorting its names again. m_order: the column of each key, in the map's order.
    mutable QVariantMap m_proto;
    mutable QList<int> m_order;
};

class Database;

// Savepoint guard: commit() releases it; leaving scope without commit() rolls
// everything inside back. Nests.
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Database &m_db;
    QString m_name;
    bool m_done = false;
};

struct BackupEntry {
    QString path;
    QString stamp;  // file name without ".db" from the first "-" on (YYYYMMDD)
    // Written while the clock ran ahead: its name's day or its file time lies after
    // now. Never taken as the newest without a word, never removed by rotation.
    bool future = false;
};

struct MonthTotal {
    QString month;  // "YYYY-MM"
    qint64 income = 0;
    qint64 expense = 0;
    bool operator==(const MonthTotal &) const = default;
};

using Rows = QList<QVariantMap>;

// What a quest's save as one step brought (Database::quest_step).
struct QuestStep {
    qint64 id = 0;           // the quest saved
    bool completed = false;  // its status moved into "완료" from another (a new quest had none)
    bool rewarded = false;   // its reward was given by this step
    Rows gains;              // the skill gains of that reward, as quest_grant_rewards gives them
};

// What the records list shows of one record: read straight into a struct, because
// a map per row is most of the cost of listing tens of thousands of records.
struct RecordListRow {
    qint64 id = 0;
    qint64 template_id = 0;                             // 0 when the record has no category
    QString title, what, status, priority, updated_at;  // `what`: its first 200 characters
};

class Database {
public:
    // Opens (creating folder and file when missing), checks, sets up the schema.
    // Throws DatabaseCorrupt for a damaged or non-database file, DatabaseBusy
    // (at once, not waiting) when another program holds the file locked,
    // DatabaseError when the folder or file cannot be written.
    explicit Database(const QString &path);
    // A store not open yet: start-up builds the window on it while the file is
    // checked elsewhere, then opens it with take_over. Until then only path() and
    // is_open() may be asked.
    struct NotOpen {};
    Database(const QString &path, NotOpen);
    // Takes the connection of `opened`, a store of the same file opened and checked
    // (perhaps on another thread, which no longer uses it); `opened` is left closed.
    void take_over(Database &opened);
    bool is_open() const { return m_conn != nullptr; }
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    const QString &path() const { return m_path; }
    sqlite3 *conn() const { return m_conn; }

    // ---- the file under it
    // Another program (a sync or backup client) may rename a copy over the store or
    // remove it while it is open. Before each write that begins a step, the file at
    // the path is compared with the one open: a replaced file that opens and checks
    // is taken instead (what the other program wrote shows, the write lands in it);
    // a removed one is written back at its path from what is open, then taken. Each
    // is told through `on_reopened` with a sentence for the user. What cannot be
    // followed throws DatabaseMoved.
    std::function<void(const QString &text)> on_reopened;
    // The check itself, for a caller about to write outside the operations below.
    void follow_moved_file();
    static QString now_str() { return store::now_str(); }

    // ---- meta
    QVariant get_meta(const QString &key, const QVariant &fallback = {}) const;
    void set_meta(const QString &key, const QString &value);

    // ---- backups
    QString backup_dir() const;
    // Newest first: those not dated after today by name, then those that are
    // (written while the clock ran ahead), each part by name.
    QList<BackupEntry> backups() const;
    // The same for a store file that cannot be opened (start-up's restore offer).
    static QString backup_dir_of(const QString &db_path);
    static QList<BackupEntry> backups_of(const QString &db_path);
    // Both wait at most busy_wait_ms() for a store that another program holds
    // locked (the event loop runs meanwhile, user input held back), then throw
    // DatabaseBusy; a second backup or restore asked for during that wait too.
    // Written path, or empty. Rotation keeps the BACKUP_KEEP newest not dated in the
    // future, every one that is, and always the file just written.
    QString backup_daily(bool force = false);
    void restore_from(const QString &backup_path);
    int busy_wait_ms() const { return m_busyWaitMs; }
    // The same bound holds for every ordinary read and write: a lock is asked again
    // with the event loop turning, then told as DatabaseBusy.
    void set_busy_wait_ms(int ms);
    // Removes the hidden copies (and their journals) that a backup or a restore
    // killed half-way leaves in the backup folder. For start-up, while no copy
    // can be running; returns the names removed.
    static QStringList remove_copy_leftovers(const QString &db_path);

    // ---- templates
    Rows templates() const;
    qint64 save_template(const QVariantMap &t);
    int template_usage(qint64 tid) const;
    void delete_template(qint64 tid);

    // ---- records
    Rows records(qint64 template_id = 0, const QString &status = {}, const QString &search = {}) const;
    // Same filters and order as records().
    QVector<RecordListRow> record_list(qint64 template_id = 0, const QString &status = {},
                                       const QString &search = {}) const;
    QVariantMap record(qint64 rid) const;  // empty when none
    qint64 save_record(const QVariantMap &r);
    QVariantMap delete_record(qint64 rid);  // undo row, empty when none
    void record_restore(const QVariantMap &row);

    // ---- world model ("wm_items", "wm_skills", "wm_quests")
    Rows wm_list(const QString &table, const QVariantMap &filters = {}) const;
    QVariantMap wm_get(const QString &table, qint64 rid) const;
    qint64 wm_save(const QString &table, const QVariantMap &data);
    void wm_restore(const QString &table, const QVariantMap &row);
    void wm_delete(const QString &table, qint64 rid);
    QStringList wm_groups(const QString &table) const;  // skills or quests only
    QVariantMap agent_of_record(qint64 record_id) const;
    // {name, old_level, level, exp, gained}; empty when the skill does not exist.
    QVariantMap skill_gain(qint64 sid, qint64 xp);
    Rows quest_grant_rewards(qint64 qid, const QVariantList &skill_ids, qint64 xp, const QString &stamp);
    qint64 quest_record_payment(qint64 qid, const QVariantMap &tx, const QString &stamp);  // 0: nothing booked
    // Saves a quest as wm_save does and, when that completes it, gives its reward
    // (quest_grant_rewards with the saved skill ids), all in one transaction: the status
    // never stands without the reward it brings.
    QuestStep quest_step(const QVariantMap &data, qint64 xp, const QString &stamp);
    // Every quest of group `from`, of any status, moved into group `to` as one write;
    // the number of quests moved.
    int quest_rename_group(const QString &from, const QString &to);

    // ---- money
    qint64 cash() const;
    void set_cash(qint64 amount);
    qint64 adjust_cash(qint64 amount);
    Rows tx_list(int limit = 0) const;
    // The same rows as plain fields: what a list of every transaction holds.
    TxRows tx_rows(int limit = 0) const;
    // Every transaction for a reader that holds `previous`, every one read by tx_rows()
    // when tx_version() was `since`: only the rows changed since are read and put in
    // their places; the rest are the reader's, shared.
    TxRows tx_rows(const TxRows &previous, quint64 since) const;
    // Moves on with every row of the transactions table written through this
    // connection (whatever wrote it) and with a restore or a reopened file.
    quint64 tx_version() const { return m_txWrites.version; }
    // The same for the quests' table.
    quint64 quest_version() const { return m_questVersion; }
    int tx_count() const;
    QVariantMap tx_get(qint64 tid) const;
    qint64 tx_save(const QVariantMap &tx);
    QVariantMap tx_delete(qint64 tid);
    void tx_restore(const QVariantMap &row);
    QStringList tx_values(const QString &column) const;  // "category" or "project"
    QList<MonthTotal> tx_monthly(const QStringList &months) const;
    QList<QPair<QString, qint64>> tx_by_category(const QString &month, const QString &kind = TX_EXPENSE) const;
    QMap<QString, QMap<QString, qint64>> tx_by_project() const;  // project → {"수입","지출"}

    // ---- events
    Rows ev_list() const;
    QVariantMap ev_get(qint64 eid) const;
    qint64 ev_save(const QVariantMap &ev);
    // Saves each event as ev_save does, in one transaction: all of them or none (a
    // series cut with its replacement). The ids in the given order.
    QList<qint64> ev_save_all(const Rows &events);
    void ev_delete(qint64 eid);
    void ev_replace_all(const Rows &events);
    void ev_replace_all(const QVariantList &events);  // list of event maps
    // The events that can occur from `from` to `to`: those dated in the range, and the
    // repeating ones begun by `to` whose end is not before `from`; in store order.
    Rows ev_between(const QDate &from, const QDate &to) const;
    // The same reads for a reader that holds `previous`, rows of the events table read
    // when ev_version() was `since`: a row that has not changed since is that reader's
    // map, shared, and only the changed ones are read and built again.
    Rows ev_list(const Rows &previous, quint64 since) const;
    Rows ev_between(const QDate &from, const QDate &to, const Rows &previous, quint64 since) const;
    // What a page showing the days of `spans` (first and last day each) needs: the
    // events that can occur on one of them, as ev_between finds them, and every
    // holiday-kind event, whose day the weekday rule asks about wherever it lies. With
    // `previous` read when ev_version() was `since`, as ev_list reads again.
    Rows ev_shown(const QList<QPair<QDate, QDate>> &spans, const Rows &previous = {}, quint64 since = 0) const;
    // Every event as plain rows, in store order: what a reader of all of them holds.
    // With `previous` read when ev_version() was `since`, only the changed rows are read.
    EventRows ev_rows() const;
    EventRows ev_rows(const EventRows &previous, quint64 since) const;
    void ev_replace_all(const EventRows &events);
    // Moves on with every change of the events table made through this store (saves,
    // deletes, replacements, a restore): a reader may keep what it read while it stays.
    quint64 ev_version() const { return m_evWrites.version; }

    // ---- to-dos
    Rows todo_list() const;
    qint64 todo_save(const QVariantMap &td);
    Rows todo_clear_done();
    QVariantMap todo_delete(qint64 tid);
    void todo_restore(const QVariantMap &row);

    // ---- internals shared by the parts of the store
    void exec(const QString &sql);
    QStringList columns_of(const QString &table) const;  // PRAGMA table_info
    bool has_rows(const QString &table) const;           // any row at all, without reading them
    qint64 row_count(const QString &table) const;        // counted by SQL, without reading them
    qint64 agent_count() const;                          // skills of kind "agent"
    // Writes `row` under its own id, only keys that are columns of the table; no
    // commit. Skipped (false) when a row with that id exists: it was restored already.
    bool insert_row(const QString &table, const QVariantMap &row);

private:
    friend class Transaction;
    void init_schema();
    void migrate();
    void check_written(const char *what) const;
    QVariantMap skill_gain_inner(qint64 sid, qint64 xp);
    void set_quest_field(qint64 qid, const QString &key, const QString &value);
    // A deleted delivery payment opens its quest for a new booking again; its restore
    // stamps the quest back. No commit: they run inside tx_delete and tx_restore.
    void release_quest_payment(QVariantMap &tx);
    void restore_quest_payment(const QVariantMap &tx);

    QString m_path;
    sqlite3 *m_conn = nullptr;
    // Identity of the file the connection has open (device and inode; 0 where unknown).
    quint64 m_fileDev = 0, m_fileIno = 0;
    void remember_file();
    int m_savepoint = 0;
    int m_busyWaitMs = store::BUSY_WAIT_MS;
    bool m_copying = false;  // a backup or restore is under way (it may be waiting)
    // A table's written rows: its version moves with each write, and the log holds
    // (version, id) for each, complete for every version after `from`. A write of any
    // row (id 0) or one past `max` entries empties it.
    struct RowWrites {
        quint64 version = 0;
        quint64 from = 0;
        QList<QPair<quint64, qint64>> log;
        void note(qint64 id, qsizetype max);
        // The ids written after `since`; nullopt when the log cannot tell (read it all).
        std::optional<QSet<qint64>> since(quint64 since) const;
    };
    RowWrites m_evWrites;         // saved or deleted events
    void ev_changed(qint64 eid);  // 0: any row may have changed
    RowWrites m_txWrites;         // transactions, as the connection's update hook sees them
    quint64 m_questVersion = 0;
    void tx_changed(qint64 tid);  // 0: any row may have changed
    void all_rows_changed();      // a restore, a reopened file: no reader may keep what it read
    void watch_rows();            // after the connection is (re)opened or taken over
    static void on_row_written(void *store, int op, const char *db, const char *table, long long rowid);
    Rows ev_reread(const QString &where, const QVariantList &binds, const Rows &previous, quint64 since) const;
    // The ids changed since `since`; nullopt when the log cannot tell (read it all).
    std::optional<QSet<qint64>> ev_changed_since(quint64 since, bool has_previous) const;
};
