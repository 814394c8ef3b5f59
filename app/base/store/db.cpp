// Store core: statements, savepoints, opening with the integrity check,
// schema and migrations, meta, backups and restore.
#include "base/store/db.h"
#include "base/core/variant_int.h"
#include <QHash>
#include <QMultiHash>
#include <QMutex>
#include "base/store/db_internal.h"
#include "base/core/errors.h"
#include "base/core/defaults.h"
#include "base/core/clock.h"
#include "base/platform/fs_replace.h"
#include <sqlite3.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <memory>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif
#include <stdexcept>

namespace store {
QString now_str() { return clock_::stamp(); }

QString busy_open_text(const QString &path)
{
    return QStringLiteral("데이터 파일이 다른 프로그램에 잠겨 있어 열 수 없습니다: %1")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

void wait_with_events(int ms)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    } else {
        QThread::msleep(ms);
    }
}
}  // namespace store

namespace store_detail {

QString sqlite_text(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// Why no new file can be made in `dir`, as the system says; empty when one can.
QString dir_write_reason(const QString &dir)
{
    const QString probe =
        QDir(dir).filePath(platform::TEMP_PREFIX + QStringLiteral("probe-%1").arg(QCoreApplication::applicationPid()));
    QFile f(probe);
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        f.close();
        f.remove();
        return {};
    }
    return f.errorString();
}

// The same beside the store open on `db`.
QString folder_write_reason(sqlite3 *db)
{
    const char *name = db ? sqlite3_db_filename(db, "main") : nullptr;
    if (!name || !*name) return {};
    return dir_write_reason(QFileInfo(QString::fromUtf8(name)).absolutePath());
}

void fail(sqlite3 *db, int rc)
{
    QString text = sqlite_text(db);
    // The system's own reason where SQLite has one ("Read-only file system", not only
    // "unable to open database file").
    // SQLite keeps it only for these two, so for others it may be an old one.
    const bool os = (rc & 0xff) == SQLITE_CANTOPEN || (rc & 0xff) == SQLITE_IOERR;
    const int sys = db && os ? sqlite3_system_errno(db) : 0;
    // A journal that cannot be made is told by SQLite's retry to open it for reading
    // ("No such file"): the folder says why.
    QString why = (rc & 0xff) == SQLITE_CANTOPEN ? folder_write_reason(db) : QString();
    if (why.isEmpty() && sys) why = qt_error_string(sys);
    if (!why.isEmpty() && !text.contains(why)) text = why + QStringLiteral(": ") + text;
    switch (rc & 0xff) {
    case SQLITE_CANTOPEN:
        throw DatabaseError(
            QStringLiteral("데이터 폴더에 쓸 수 없어 저장하지 못했습니다. 폴더의 쓰기 권한이나 디스크 상태를 확인해 "
                           "주세요. (%1)")
                .arg(text));
    case SQLITE_IOERR:
        throw DatabaseError(QStringLiteral("데이터 파일을 읽거나 쓰지 못했습니다. (%1)").arg(text));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: throw DatabaseCorrupt(text);
    case SQLITE_READONLY:
        if (rc == SQLITE_READONLY_DBMOVED)
            throw DatabaseMoved(QStringLiteral("데이터 파일이 실행 중에 다른 프로그램(동기화·백업 프로그램 등)에 의해 "
                                               "바뀌었거나 삭제되어 저장하지 못했습니다. 다시 저장해 보세요. (%1)")
                                    .arg(text));
        throw DatabaseError(
            QStringLiteral("데이터 파일에 쓸 수 없습니다(읽기 전용). 데이터 폴더의 쓰기 권한을 확인해 주세요. (%1)")
                .arg(text));
    case SQLITE_FULL: throw DatabaseError(QStringLiteral("디스크 공간이 부족해 저장하지 못했습니다. (%1)").arg(text));
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw DatabaseBusy(
            QStringLiteral("데이터 파일이 다른 프로그램에 잠겨 있어 저장하지 못했습니다. (%1)").arg(text));
    case SQLITE_CONSTRAINT:
        throw DatabaseError(QStringLiteral("데이터 규칙에 맞지 않아 저장하지 못했습니다. (%1)").arg(text));
    default: throw DatabaseError(QStringLiteral("데이터베이스 작업에 실패했습니다. (%1)").arg(text));
    }
}

void gone(const QString &what)
{
    throw DatabaseError(
        QStringLiteral("저장하려는 %1이(가) 더 이상 없습니다. 다른 곳에서 삭제되었을 수 있습니다.").arg(what));
}

qint64 id_of(const QVariantMap &m, const QString &key)
{
    const QVariant v = m.value(key);
    if (!v.isValid() || v.isNull()) return 0;
    if (v.metaType().id() == QMetaType::QString) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return v.toLongLong();
}

bool empty(const QVariant &v)
{
    return !v.isValid() || v.isNull() || (v.metaType().id() == QMetaType::QString && v.toString().isEmpty());
}

QString text_or(const QVariantMap &m, const QString &key, const QString &fallback)
{
    const QVariant v = m.value(key);
    return empty(v) ? fallback : v.toString();
}

void require_table(const QString &table, const QStringList &allowed)
{
    if (!allowed.contains(table)) throw std::invalid_argument("unknown table: " + table.toStdString());
}

QString quoted(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

}  // namespace store_detail

using namespace store_detail;

// ---------------------------------------------------------------- Statement

namespace {

// Idle compiled statements per connection and SQL text. A statement in use is out
// of the cache, so two live Statements of one text get two statements. Statements
// built from varying text (lists of placeholders) are bounded by the cap.
struct StatementCache {
    static constexpr int CAP = 96;
    QMutex mutex;
    QHash<sqlite3 *, QMultiHash<QByteArray, sqlite3_stmt *>> idle;
    QHash<sqlite3 *, int> busyWaitMs;  // a store's bound for a lock, where not the default
};

StatementCache &statement_cache()
{
    static StatementCache cache;
    return cache;
}

// How long an ordinary read or write of `db` waits for a lock another program holds.
int busy_wait_of(sqlite3 *db)
{
    StatementCache &c = statement_cache();
    QMutexLocker lock(&c.mutex);
    return c.busyWaitMs.value(db, store::BUSY_WAIT_MS);
}

bool lock_held(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// Runs `attempt` again while another program holds the store locked, up to the
// store's bound, with the event loop turning between tries (input held back):
// SQLite's own busy wait would freeze the window. A snapshot gone stale cannot
// come right by waiting.
template <typename Fn>
int retry_while_locked(sqlite3 *db, Fn attempt)
{
    int rc = attempt();
    if (!lock_held(rc) || rc == SQLITE_BUSY_SNAPSHOT) return rc;
    QElapsedTimer waited;
    waited.start();
    const int bound = busy_wait_of(db);
    while (lock_held(rc) && rc != SQLITE_BUSY_SNAPSHOT && waited.elapsed() < bound) {
        store::wait_with_events(50);
        rc = attempt();
    }
    return rc;
}

}  // namespace

void Database::RowWrites::note(qint64 id, qsizetype max)
{
    ++version;
    if (id && log.size() < max) {
        log.append({version, id});
        return;
    }
    log.clear();
    from = version;
}

std::optional<QSet<qint64>> Database::RowWrites::since(quint64 since) const
{
    // A reader from before what the log holds (or from another store) reads it all.
    if (since < from || since > version) return std::nullopt;
    QSet<qint64> out;
    for (const auto &[v, id] : log)
        if (v > since) out.insert(id);
    return out;
}

void store_detail::set_busy_wait(sqlite3 *db, int ms)
{
    if (!db) return;
    StatementCache &c = statement_cache();
    QMutexLocker lock(&c.mutex);
    c.busyWaitMs.insert(db, ms);
}

Statement::Statement(sqlite3 *db, const QString &sql) : m_db(db), m_key(sql.toUtf8())
{
    const QByteArray &u = m_key;
    {
        StatementCache &c = statement_cache();
        QMutexLocker lock(&c.mutex);
        const auto conn = c.idle.find(db);
        if (conn != c.idle.end()) {
            const auto it = conn->find(u);
            if (it != conn->end()) {
                m_stmt = it.value();
                conn->erase(it);
                return;
            }
        }
    }
    const int rc = sqlite3_prepare_v2(db, u.constData(), int(u.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        fail(rc);
    }
}

Statement::~Statement()
{
    if (!m_stmt) return;
    // A failed step leaves its error on reset only; the statement itself stays usable.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    StatementCache &c = statement_cache();
    QMutexLocker lock(&c.mutex);
    auto &conn = c.idle[m_db];
    if (conn.size() >= StatementCache::CAP) {
        lock.unlock();
        sqlite3_finalize(m_stmt);
        return;
    }
    conn.insert(m_key, m_stmt);
}

void Statement::close_connection(sqlite3 *db)
{
    if (!db) return;
    QMultiHash<QByteArray, sqlite3_stmt *> kept;
    {
        StatementCache &c = statement_cache();
        QMutexLocker lock(&c.mutex);
        kept = c.idle.take(db);
        c.busyWaitMs.remove(db);
    }
    for (sqlite3_stmt *st : std::as_const(kept)) sqlite3_finalize(st);
    sqlite3_close_v2(db);
}

void Statement::fail(int rc) const { store_detail::fail(m_db, rc); }

Statement &Statement::bind(int index, const QVariant &v)
{
    int rc = SQLITE_OK;
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else if (holds_integer(v)) {
        rc = sqlite3_bind_int64(m_stmt, index, v.toLongLong());
    } else {
        switch (v.metaType().id()) {
        case QMetaType::Bool: rc = sqlite3_bind_int(m_stmt, index, v.toBool() ? 1 : 0); break;
        case QMetaType::Double:
        case QMetaType::Float: rc = sqlite3_bind_double(m_stmt, index, v.toDouble()); break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob64(m_stmt, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray u = v.toString().toUtf8();
            rc = sqlite3_bind_text64(m_stmt, index, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
        }
    }
    if (rc != SQLITE_OK) fail(rc);
    return *this;
}

Statement &Statement::bind_all(const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i) bind(i + 1, values[i]);
    return *this;
}

bool Statement::step()
{
    // Only a statement that has not handed out a row yet starts again after a lock.
    const int rc = m_stepped ? sqlite3_step(m_stmt) : retry_while_locked(m_db, [this] {
        const int r = sqlite3_step(m_stmt);
        if (lock_held(r)) sqlite3_reset(m_stmt);
        return r;
    });
    m_stepped = true;
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(rc);  // the statement is finalized by its owner
}

void Statement::exec()
{
    while (step()) {}
}

void Statement::reset()
{
    m_stepped = false;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::column_count() const { return sqlite3_column_count(m_stmt); }
QString Statement::column_name(int i) const { return QString::fromUtf8(sqlite3_column_name(m_stmt, i)); }
bool Statement::is_null(int i) const { return sqlite3_column_type(m_stmt, i) == SQLITE_NULL; }
qint64 Statement::int64(int i) const { return sqlite3_column_int64(m_stmt, i); }
double Statement::real(int i) const { return sqlite3_column_double(m_stmt, i); }

QString Statement::text(int i) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
    if (!p) return {};
    return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, i));
}

QByteArrayView Statement::bytes(int i) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
    if (!p) return {};
    return QByteArrayView(p, sqlite3_column_bytes(m_stmt, i));
}

QVariant Statement::value(int i) const
{
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER: return QVariant::fromValue<qint64>(sqlite3_column_int64(m_stmt, i));
    case SQLITE_FLOAT: return sqlite3_column_double(m_stmt, i);
    case SQLITE_TEXT: return text(i);
    case SQLITE_BLOB: {
        const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, i));
        return QByteArray(p, sqlite3_column_bytes(m_stmt, i));
    }
    default: return {};
    }
}

QVariantMap Statement::row() const
{
    if (m_order.isEmpty()) {
        // Of two columns of one name the later one is kept, as inserting each in turn keeps it.
        QHash<QString, int> last;
        const int n = column_count();
        for (int i = 0; i < n; ++i) {
            const QString name = column_name(i);
            m_proto.insert(name, QVariant());
            last.insert(name, i);
        }
        for (auto it = m_proto.cbegin(); it != m_proto.cend(); ++it) m_order << last.value(it.key());
        if (m_order.isEmpty()) return {};
    }
    QVariantMap m = m_proto;
    qsizetype k = 0;
    for (auto it = m.begin(); it != m.end(); ++it) it.value() = value(m_order.at(k++));
    return m;
}

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Database &db) : m_db(db)
{
    m_db.follow_moved_file();  // an outer savepoint's holder already did
    m_name = QStringLiteral("sp%1").arg(++m_db.m_savepoint);
    try {
        m_db.exec(QStringLiteral("SAVEPOINT ") + m_name);
    } catch (...) {
        --m_db.m_savepoint;
        throw;
    }
}

void Transaction::commit()
{
    if (m_done) return;
    m_db.exec(QStringLiteral("RELEASE ") + m_name);
    m_done = true;
    --m_db.m_savepoint;
}

Transaction::~Transaction()
{
    if (m_done) return;
    const QByteArray back = ("ROLLBACK TO " + m_name + "; RELEASE " + m_name).toUtf8();
    sqlite3_exec(m_db.m_conn, back.constData(), nullptr, nullptr, nullptr);
    --m_db.m_savepoint;
}

// ---------------------------------------------------------------- opening

namespace {

// Why the check could not run: damage only when SQLite says so (a damaged page,
// a file that is no database); a lock held by another program is no damage.
[[noreturn]] void check_failed(int rc, const QString &text)
{
    if (lock_held(rc)) throw DatabaseBusy(text);
    if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB) throw DatabaseCorrupt(text);
    throw DatabaseError(QStringLiteral("데이터 파일을 읽지 못했습니다. (%1)").arg(text));
}

// Runs the quick check on an open connection; gives "ok" or the first line.
// Throws DatabaseCorrupt with SQLite's text when damage keeps it from running,
// DatabaseBusy when the file is locked.
QString quick_check(sqlite3 *db)
{
    // The statement at its first row; a failure to get there is the check's.
    const auto firstRow = [db](const char *sql) {
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(st);
        if (rc != SQLITE_ROW) {
            // The error sits on the connection until the statement is finalized.
            const QString text = sqlite_text(db);
            sqlite3_finalize(st);
            check_failed(rc, text);
        }
        return st;
    };
    // The check reads every page once: a small page cache that it keeps reusing is
    // quicker than filling the usual one with memory it has to fault in. Asking for
    // the size reads the schema as the check would first, so a file that fails here
    // fails the check, with the same text and one wait for a lock.
    sqlite3_stmt *st = firstRow("PRAGMA cache_size");
    const QByteArray restore = "PRAGMA cache_size = " + QByteArray::number(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    sqlite3_exec(db, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    st = firstRow("PRAGMA quick_check");
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    const QString first = p ? QString::fromUtf8(p) : QString();
    sqlite3_finalize(st);
    sqlite3_exec(db, restore.constData(), nullptr, nullptr, nullptr);
    return first;
}

// Copies the whole of `src` into `dst` with the online backup. A lock held by
// another program is waited for at most `wait_ms`, the event loop running, then
// DatabaseBusy with `busy_text`. No backup is open while events run: a step that
// could not lock copied nothing, and each try starts afresh.
void copy_db(sqlite3 *src, sqlite3 *dst, int wait_ms = 0, const QString &busy_text = QString())
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        sqlite3_backup *b = sqlite3_backup_init(dst, "main", src, "main");
        if (!b) fail(dst, sqlite3_errcode(dst));
        int rc;
        do {
            rc = sqlite3_backup_step(b, -1);
        } while (rc == SQLITE_OK);
        sqlite3_backup_finish(b);
        if (rc == SQLITE_DONE) break;
        if (!lock_held(rc)) fail(dst, rc);
        if (waited.elapsed() >= wait_ms) throw DatabaseBusy(busy_text.isEmpty() ? sqlite_text(dst) : busy_text);
        store::wait_with_events(50);
    }
    const int err = sqlite3_errcode(dst);
    if (err != SQLITE_OK && err != SQLITE_DONE) fail(dst, err);
}

// While a copy waits for a lock it asks again every turn: SQLite's own wait
// would hold the thread with the window frozen.
class ShortBusyWait {
public:
    explicit ShortBusyWait(sqlite3 *db) : m_db(db) { sqlite3_busy_timeout(m_db, 20); }
    ~ShortBusyWait() { sqlite3_busy_timeout(m_db, STORE_BUSY_MS); }
    ShortBusyWait(const ShortBusyWait &) = delete;
    ShortBusyWait &operator=(const ShortBusyWait &) = delete;
    // Ordinary reads and writes wait for a lock in retry_while_locked, not in SQLite.
    static constexpr int STORE_BUSY_MS = 20;

private:
    sqlite3 *m_db;
};

// One backup or restore at a time: a timer's backup that fires while another one
// waits for a lock is told as busy.
class CopyGuard {
public:
    explicit CopyGuard(bool &flag) : m_flag(flag)
    {
        if (m_flag)
            throw DatabaseBusy(QStringLiteral("다른 백업이나 복원이 진행 중입니다. 잠시 후 다시 시도해 주세요."));
        m_flag = true;
    }
    ~CopyGuard() { m_flag = false; }
    CopyGuard(const CopyGuard &) = delete;
    CopyGuard &operator=(const CopyGuard &) = delete;

private:
    bool &m_flag;
};

QString busy_copy_text(const QString &what)
{
    return QStringLiteral("데이터 파일이 다른 프로그램에 잠겨 있어 %1하지 못했습니다. 그 프로그램이 작업을 "
                          "마친 뒤 다시 시도해 주세요.")
        .arg(what);
}

struct Conn {
    sqlite3 *db = nullptr;
    ~Conn() { Statement::close_connection(db); }
};

// The fixed temporary names of the two copies in the backup folder.
const QString DAILY_TMP = QStringLiteral("backup.db");
const QString RESTORE_TMP = QStringLiteral("before-restore.db");

// Writes a whole copy of `from` to `target` through the one atomic replace, 0600.
void write_copy(sqlite3 *from, const QString &target, const QString &tmp_tail, const QString &failure, int wait_ms,
                const QString &busy_text)
{
    // A fixed temporary name, so the leftover of a copy killed half-way is removed
    // by the next one whatever its stamp, with the journal SQLite kept beside it.
    const QString tmpName = platform::TEMP_PREFIX + tmp_tail;
    QFile::remove(QFileInfo(platform::write_target(target)).dir().filePath(tmpName + QStringLiteral("-journal")));
    const platform::FsResult r = platform::atomic_replace_private(
        target,
        [&](const QString &tmp) {
            Conn out;
            const QByteArray u = QDir::toNativeSeparators(tmp).toUtf8();
            const int rc = sqlite3_open_v2(u.constData(), &out.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            if (rc != SQLITE_OK) fail(out.db, rc);
            copy_db(from, out.db, wait_ms, busy_text);
        },
        tmpName);
    if (!r.ok()) throw DatabaseError(failure + QStringLiteral(" (") + r.reason + QLatin1Char(')'));
}

QString folder_not_writable(const QString &dir)
{
    QString text = QStringLiteral(
                       "데이터 폴더에 쓸 수 없어 데이터 파일을 열지 못했습니다. 폴더의 쓰기 권한을 확인해 주세요: %1")
                       .arg(QDir::toNativeSeparators(dir));
    // "Read-only file system" says more than a permission to check.
    const QString why = store_detail::dir_write_reason(dir);
    if (!why.isEmpty()) text += QStringLiteral(" (") + why + QLatin1Char(')');
    return text;
}

}  // namespace

Database::Database(const QString &path) : m_path(path)
{
    const QFileInfo fi(path);
    const QString dir = fi.absolutePath();
    if (!platform::make_private_path(dir))
        throw DatabaseError(QStringLiteral("데이터 폴더를 만들 수 없습니다: %1").arg(QDir::toNativeSeparators(dir)));
    const bool isNew = !fi.exists();
    if (fi.exists() && !fi.isFile())
        throw DatabaseError(
            QStringLiteral("데이터 파일 자리에 파일이 아닌 것이 있습니다: %1").arg(QDir::toNativeSeparators(path)));

    const QByteArray u = QDir::toNativeSeparators(fi.absoluteFilePath()).toUtf8();
    int rc = sqlite3_open_v2(u.constData(), &m_conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = sqlite_text(m_conn);
        Statement::close_connection(m_conn);
        m_conn = nullptr;
        if (!QFileInfo(dir).isWritable()) throw DatabaseError(folder_not_writable(dir));
        throw DatabaseError(
            QStringLiteral("데이터 파일을 열 수 없습니다: %1 (%2)").arg(QDir::toNativeSeparators(path), text));
    }
    sqlite3_extended_result_codes(m_conn, 1);
    try {
        // Asked once, at once: the caller waits for a lock with its window answering.
        sqlite3_busy_timeout(m_conn, 100);
        set_busy_wait(m_conn, 0);
        QString first;
        try {
            first = quick_check(m_conn);
        } catch (const DatabaseBusy &) {
            throw DatabaseBusy(store::busy_open_text(path));
        }
        if (first != QLatin1String("ok")) throw DatabaseCorrupt(first);
        // A read-only file or folder would fail on the first save; say so now.
        if (sqlite3_db_readonly(m_conn, "main") == 1 || !QFileInfo(dir).isWritable()
            || (QFileInfo::exists(path) && !QFileInfo(path).isWritable()))
            throw DatabaseError(folder_not_writable(dir));
        exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        watch_rows();
        try {
            init_schema();
        } catch (const DatabaseBusy &) {
            throw DatabaseBusy(store::busy_open_text(path));
        }
        sqlite3_busy_timeout(m_conn, ShortBusyWait::STORE_BUSY_MS);
        set_busy_wait(m_conn, m_busyWaitMs);
        if (isNew) platform::make_private(path);
        remember_file();
    } catch (...) {
        Statement::close_connection(m_conn);
        m_conn = nullptr;
        throw;
    }
}

Database::Database(const QString &path, NotOpen) : m_path(path) {}

void Database::take_over(Database &opened)
{
    if (m_conn || !opened.m_conn) throw std::logic_error("take_over: this store is open or the other is not");
    std::swap(m_conn, opened.m_conn);
    m_path = opened.m_path;
    set_busy_wait(m_conn, m_busyWaitMs);
    m_fileDev = opened.m_fileDev;
    m_fileIno = opened.m_fileIno;
    m_evWrites = std::move(opened.m_evWrites);
    m_txWrites = std::move(opened.m_txWrites);
    m_questVersion = opened.m_questVersion;
    watch_rows();
}

Database::~Database() { Statement::close_connection(m_conn); }

// ---------------------------------------------------------------- the file under it

namespace {
// Device and inode of the file at `path`; false when there is none.
bool file_identity(const QString &path, quint64 &dev, quint64 &ino)
{
#ifdef Q_OS_WIN
    // An open store cannot be renamed over or removed there.
    Q_UNUSED(path);
    dev = ino = 0;
    return true;
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    dev = quint64(st.st_dev);
    ino = quint64(st.st_ino);
    return true;
#endif
}
}  // namespace

void Database::remember_file()
{
    if (!file_identity(m_path, m_fileDev, m_fileIno)) m_fileDev = m_fileIno = 0;
}

void Database::follow_moved_file()
{
    if (!m_conn || m_savepoint != 0 || m_copying || (m_fileDev == 0 && m_fileIno == 0)) return;
    quint64 dev = 0, ino = 0;
    const bool present = file_identity(m_path, dev, ino);
    if (present && dev == m_fileDev && ino == m_fileIno) return;
    const QString where = QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath());
    QString told;
    if (present) {
        told = QStringLiteral("데이터 파일이 실행 중에 다른 프로그램(동기화·백업 프로그램 등)에 의해 다른 파일로 "
                              "바뀌었습니다. 지금 그 자리에 있는 파일을 다시 열었고, 이후 저장은 그 파일에 "
                              "합니다. 다른 프로그램이 바꾼 내용이 화면에 보입니다.\n%1")
                   .arg(where);
    } else {
        // The open connection still holds every row of the removed file: put it back.
        try {
            const ShortBusyWait quick(m_conn);
            write_copy(m_conn, m_path, QStringLiteral("five_w2h-reopen.db"),
                       QStringLiteral("데이터 파일을 다시 만들지 못했습니다: %1").arg(where), m_busyWaitMs,
                       busy_copy_text(QStringLiteral("저장")));
        } catch (const AppError &e) {
            throw DatabaseMoved(QStringLiteral("데이터 파일이 실행 중에 다른 프로그램에 의해 삭제되었고, 다시 만들지 "
                                               "못해 저장하지 못했습니다. 데이터 폴더를 확인한 뒤 다시 저장해 "
                                               "보세요.\n%1\n(%2)")
                                    .arg(where, e.message()));
        }
        told = QStringLiteral("데이터 파일이 실행 중에 다른 프로그램에 의해 삭제되었습니다. 열려 있던 내용을 같은 "
                              "자리에 다시 저장했습니다.\n%1")
                   .arg(where);
    }
    std::unique_ptr<Database> fresh;
    try {
        fresh = std::make_unique<Database>(m_path);
    } catch (const AppError &e) {
        throw DatabaseMoved(QStringLiteral("데이터 파일이 실행 중에 다른 프로그램에 의해 바뀌었는데, 지금 자리의 "
                                           "파일을 열 수 없어 저장하지 못했습니다. 프로그램을 다시 시작해 주세요.\n%1\n(%2)")
                                .arg(where, e.message()));
    }
    Statement::close_connection(m_conn);
    m_conn = fresh->m_conn;
    fresh->m_conn = nullptr;
    set_busy_wait(m_conn, m_busyWaitMs);
    m_fileDev = fresh->m_fileDev;
    m_fileIno = fresh->m_fileIno;
    watch_rows();
    all_rows_changed();
    if (on_reopened) on_reopened(told);
}

void Database::set_busy_wait_ms(int ms)
{
    m_busyWaitMs = ms;
    set_busy_wait(m_conn, ms);
}

void Database::exec(const QString &sql)
{
    const QByteArray u = sql.toUtf8();
    const int rc =
        retry_while_locked(m_conn, [&] { return sqlite3_exec(m_conn, u.constData(), nullptr, nullptr, nullptr); });
    if (rc != SQLITE_OK) fail(m_conn, rc);
}

QStringList Database::columns_of(const QString &table) const
{
    require_table(table, ALL_TABLES);
    Statement st(m_conn, QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)));
    QStringList out;
    while (st.step()) out << st.text(1);
    return out;
}

bool Database::has_rows(const QString &table) const
{
    require_table(table, ALL_TABLES);
    Statement st(m_conn, QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(quoted(table)));
    return st.step();
}

qint64 Database::row_count(const QString &table) const
{
    require_table(table, ALL_TABLES);
    Statement st(m_conn, QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoted(table)));
    st.step();
    return st.int64(0);
}

qint64 Database::agent_count() const
{
    Statement st(m_conn, QStringLiteral("SELECT COUNT(*) FROM wm_skills WHERE kind = 'agent'"));
    st.step();
    return st.int64(0);
}

void Database::check_written(const char *what) const
{
    if (sqlite3_changes(m_conn) == 0) gone(QString::fromUtf8(what));
}

// ---------------------------------------------------------------- schema

namespace {

// The tables in the order they are made. A skill's default levels are the named ones:
// their text is the same every store was made with.
const QStringList &create_sql()
{
    static const QStringList sql = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS templates ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,"
                       " color TEXT DEFAULT '#4A5568', description TEXT DEFAULT '', hints TEXT DEFAULT '{}',"
                       " extra_fields TEXT DEFAULT '[]', sort_order INTEGER DEFAULT 0)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS records ("
            " id INTEGER PRIMARY KEY AUTOINCREMENT, template_id INTEGER REFERENCES templates(id),"
            " title TEXT NOT NULL DEFAULT '', status TEXT DEFAULT '초안', priority TEXT DEFAULT '보통',"
            " author TEXT DEFAULT '', tags TEXT DEFAULT '',"
            " w_who TEXT DEFAULT '', w_what TEXT DEFAULT '', w_when TEXT DEFAULT '', w_where TEXT DEFAULT '',"
            " w_why TEXT DEFAULT '', w_how TEXT DEFAULT '', w_how_much TEXT DEFAULT '',"
            " extra TEXT DEFAULT '{}', notes TEXT DEFAULT '', created_at TEXT, updated_at TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS wm_items ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, name TEXT NOT NULL,"
                       " icon TEXT DEFAULT '', value TEXT DEFAULT '', description TEXT DEFAULT '', updated_at TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS wm_skills ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT, group_name TEXT DEFAULT '', name TEXT NOT NULL,"
                       " icon TEXT DEFAULT '', level INTEGER DEFAULT %1, max_level INTEGER DEFAULT %2,"
                       " description TEXT DEFAULT '', updated_at TEXT)")
            .arg(defaults::SKILL_START_LEVEL)
            .arg(defaults::SKILL_MAX_LEVEL),
        QStringLiteral("CREATE TABLE IF NOT EXISTS transactions ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT, date TEXT NOT NULL, kind TEXT NOT NULL,"
                       " amount INTEGER NOT NULL, category TEXT DEFAULT '', project TEXT DEFAULT '',"
                       " memo TEXT DEFAULT '', updated_at TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS wm_quests ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT, group_name TEXT DEFAULT '', name TEXT NOT NULL,"
                       " status TEXT DEFAULT '대기', purpose TEXT DEFAULT '', description TEXT DEFAULT '',"
                       " objectives TEXT DEFAULT '[]', updated_at TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS events ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT, date TEXT NOT NULL, start_h REAL DEFAULT 9,"
                       " end_h REAL DEFAULT 10, all_day INTEGER DEFAULT 0, title TEXT NOT NULL,"
                       " kind TEXT DEFAULT 'work', place TEXT DEFAULT '', rep TEXT DEFAULT 'none', updated_at TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS todos ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT NOT NULL, done INTEGER DEFAULT 0,"
                       " sort_order INTEGER DEFAULT 0, updated_at TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)"),
    };
    return sql;
}

struct Added {
    const char *table;
    const char *column;
    const char *decl;
};
const Added ADDED[] = {
    {"wm_items", "path", "TEXT DEFAULT ''"},         {"todos", "due", "TEXT DEFAULT ''"},
    {"todos", "star", "INTEGER DEFAULT 0"},          {"todos", "done_at", "TEXT DEFAULT ''"},
    {"events", "skip", "TEXT DEFAULT ''"},           {"events", "until", "TEXT DEFAULT ''"},
    {"wm_skills", "kind", "TEXT DEFAULT 'skill'"},   {"wm_skills", "agent_json", "TEXT DEFAULT ''"},
    {"wm_skills", "record_id", "INTEGER"},           {"wm_skills", "exp", "INTEGER DEFAULT 0"},
    {"wm_quests", "skill_ids", "TEXT DEFAULT '[]'"}, {"wm_quests", "rewarded_at", "TEXT DEFAULT ''"},
    {"wm_quests", "fee", "INTEGER DEFAULT 0"},       {"wm_quests", "paid_at", "TEXT DEFAULT ''"},
};

}  // namespace

const QStringList store_detail::ALL_TABLES = {"templates", "records", "wm_items", "wm_skills", "transactions",
                                              "wm_quests", "events",  "todos",    "meta"};

void Database::migrate()
{
    for (const QString &sql : create_sql()) exec(sql);
    QString table;
    QStringList cols;
    for (const Added &a : ADDED) {
        if (table != QLatin1String(a.table)) {
            table = QString::fromLatin1(a.table);
            cols = columns_of(table);
        }
        if (cols.contains(QLatin1String(a.column))) continue;
        exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                 .arg(quoted(table), quoted(QString::fromLatin1(a.column)), QString::fromLatin1(a.decl)));
        cols << QString::fromLatin1(a.column);
    }
}

void Database::init_schema()
{
    Transaction t(*this);
    migrate();
    if (!get_meta(QStringLiteral("legacy_templates_removed")).isValid()) {
        Statement del(m_conn, QStringLiteral("DELETE FROM templates WHERE name = ? AND id NOT IN"
                                             " (SELECT template_id FROM records WHERE template_id IS NOT NULL)"));
        for (const QString &name : defaults::LEGACY_TEMPLATE_NAMES) {
            del.bind(1, name).exec();
            del.reset();
        }
        set_meta(QStringLiteral("legacy_templates_removed"), QStringLiteral("1"));
    }
    t.commit();
}

// ---------------------------------------------------------------- meta

QVariant Database::get_meta(const QString &key, const QVariant &fallback) const
{
    Statement st(m_conn, QStringLiteral("SELECT value FROM meta WHERE key = ?"));
    st.bind(1, key);
    if (!st.step()) return fallback;
    return st.text(0);
}

void Database::set_meta(const QString &key, const QString &value)
{
    follow_moved_file();
    Statement st(m_conn, QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"));
    st.bind(1, key).bind(2, value).exec();
}

// ---------------------------------------------------------------- backups

QString Database::backup_dir_of(const QString &db_path)
{
    return QFileInfo(db_path).absoluteDir().filePath(QStringLiteral("backups"));
}

QString Database::backup_dir() const { return backup_dir_of(m_path); }
QList<BackupEntry> Database::backups() const { return backups_of(m_path); }

QList<BackupEntry> Database::backups_of(const QString &db_path)
{
    QList<BackupEntry> out;
    const QDir dir(backup_dir_of(db_path));
    if (!dir.exists()) return out;
    const QDateTime now = clock_::now();
    const QString today = now.date().toString(QStringLiteral("yyyyMMdd"));
    // A minute's grace: a file written a moment ago by a clock a little off.
    const QDateTime latest = now.addSecs(60);
    for (const QFileInfo &fi : dir.entryInfoList({QStringLiteral("five_w2h-*.db")}, QDir::Files)) {
        const QString stem = fi.fileName().chopped(3);
        BackupEntry e{fi.filePath(), stem.mid(stem.indexOf(QLatin1Char('-')) + 1)};
        e.future = e.stamp.left(8) > today || fi.lastModified() > latest;
        out.push_back(e);
    }
    std::sort(out.begin(), out.end(), [](const BackupEntry &a, const BackupEntry &b) {
        if (a.future != b.future) return !a.future;
        return QFileInfo(a.path).fileName() > QFileInfo(b.path).fileName();
    });
    return out;
}

QString Database::backup_daily(bool force)
{
    const CopyGuard one(m_copying);
    const QString dirPath = backup_dir();
    if (!platform::make_private_path(dirPath))
        throw DatabaseError(QStringLiteral("백업 폴더를 만들 수 없습니다: %1").arg(QDir::toNativeSeparators(dirPath)));
    const QDir dir(dirPath);
    const QDateTime now = clock_::now();
    const QString base = QStringLiteral("five_w2h-") + now.date().toString(QStringLiteral("yyyyMMdd"));
    const QString target = dir.filePath(base + QStringLiteral(".db"));
    if (QFileInfo::exists(target) && !force) return {};
    // Left by a day's copy killed before the temporary file of one replace existed.
    QFile::remove(dir.filePath(base + QStringLiteral(".tmp")));
    // One rename over the day's old copy: a kill at any point leaves a backup of the day.
    {
        const ShortBusyWait quick(m_conn);
        write_copy(m_conn, target, DAILY_TMP,
                   QStringLiteral("백업 파일을 완성하지 못했습니다: %1").arg(QDir::toNativeSeparators(target)),
                   m_busyWaitMs, busy_copy_text(QStringLiteral("백업")));
    }
    // The file time says when by the program's own clock, as its name does.
    {
        QFile f(target);
        if (f.open(QIODevice::ReadWrite)) f.setFileTime(now, QFileDevice::FileModificationTime);
    }
    int kept = 0;
    for (const BackupEntry &b : backups()) {
        if (b.future) continue;
        if (++kept > store::BACKUP_KEEP && b.path != target) QFile::remove(b.path);
    }
    if (!QFileInfo(target).isFile())
        throw DatabaseError(
            QStringLiteral("백업 파일이 저장되지 않았습니다: %1").arg(QDir::toNativeSeparators(target)));
    return target;
}

QStringList Database::remove_copy_leftovers(const QString &db_path)
{
    // Only a restore's next run would clear its copy, a full hidden store that
    // may wait for months; the day's copy waits for the next day.
    QStringList removed;
    const QDir dir(backup_dir_of(db_path));
    for (const QString &tail : {DAILY_TMP, RESTORE_TMP}) {
        const QString name = platform::TEMP_PREFIX + tail;
        for (const QString &n : {name, name + QStringLiteral("-journal")})
            if (QFileInfo(dir.filePath(n)).isFile() && QFile::remove(dir.filePath(n))) removed << n;
    }
    return removed;
}

void Database::restore_from(const QString &backup_path)
{
    // Opening without CREATE: a missing path must never become an empty store
    // that then replaces the data.
    const QFileInfo fi(backup_path);
    if (!fi.isFile())
        throw DatabaseError(
            QStringLiteral("백업 파일을 찾을 수 없습니다: %1").arg(QDir::toNativeSeparators(backup_path)));
    if (m_savepoint != 0) throw DatabaseError(QStringLiteral("저장 중에는 복원할 수 없습니다."));
    const CopyGuard one(m_copying);
    Conn src;
    const QByteArray u = QDir::toNativeSeparators(fi.absoluteFilePath()).toUtf8();
    int rc = sqlite3_open_v2(u.constData(), &src.db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK)
        throw DatabaseError(QStringLiteral("백업 파일을 열 수 없습니다: %1 (%2)")
                                .arg(QDir::toNativeSeparators(backup_path), sqlite_text(src.db)));
    QString first;
    try {
        first = quick_check(src.db);
    } catch (const DatabaseCorrupt &e) {
        // Damage the check trips over counts as damage; a file that is no database says so itself.
        if ((sqlite3_errcode(src.db) & 0xff) != SQLITE_NOTADB)
            throw DatabaseCorrupt(QStringLiteral("백업 파일도 손상되었습니다"));
        throw DatabaseError(QStringLiteral("백업 파일을 읽을 수 없습니다: %1 (%2)")
                                .arg(QDir::toNativeSeparators(backup_path), e.message()));
    }
    if (first != QLatin1String("ok")) throw DatabaseCorrupt(QStringLiteral("백업 파일도 손상되었습니다"));
    {
        // An empty or foreign SQLite file would wipe every record.
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(src.db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'records'", -1, &st,
                           nullptr);
        const bool has = st && sqlite3_step(st) == SQLITE_ROW;
        sqlite3_finalize(st);
        if (!has)
            throw DatabaseError(
                QStringLiteral("이 파일에는 복원할 데이터가 없습니다: %1").arg(QDir::toNativeSeparators(backup_path)));
    }

    const QString dirPath = backup_dir();
    if (!platform::make_private_path(dirPath))
        throw DatabaseError(QStringLiteral("백업 폴더를 만들 수 없습니다: %1").arg(QDir::toNativeSeparators(dirPath)));
    const QString before =
        QDir(dirPath).filePath(QStringLiteral("before-restore-")
                               + clock_::now().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".db"));
    const ShortBusyWait quick(m_conn);
    write_copy(m_conn, before, RESTORE_TMP,
               QStringLiteral("복원 전 사본을 만들지 못했습니다: %1").arg(QDir::toNativeSeparators(before)),
               m_busyWaitMs, busy_copy_text(QStringLiteral("복원")));
    copy_db(src.db, m_conn, m_busyWaitMs, busy_copy_text(QStringLiteral("복원")));
    all_rows_changed();
    // An older backup may lack columns added since; every operation needs them.
    Transaction t(*this);
    migrate();
    t.commit();
}
