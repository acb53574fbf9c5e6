/*
 * Runs SQL on SQLite files, with one writing connection per loaded database behind a recursive
 * mutex and a pool of read-only connections beside it. load opens the writer, applies the
 * migrations and registers both under the database's name; later calls look them up there and
 * throw when the name is missing. Writes and transactions use the writer, reads take a pooled
 * connection or the writer depending on the thread. Each statement is prepared, bound and stepped
 * under a guard that resets or finalizes it, and SQLite's failures become Error with a kind.
 * Commits trigger log checkpoints, mostly on a background thread.
 */
#include "host/sql_bridge.h"

#include "app_identity.h"

#include "host/error.h"
#include "host/private_files.h"
#include "host/wal_batch_vfs.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QThread>
#include <QWaitCondition>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace kovira {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr int kStatementCacheSize = 128;

// A prepared statement with its column names, which the rows made from it share instead of
// copying. stmt is null when the text held nothing but blanks or comments, so callers test it
// before a run.
struct CachedStatement
{
    sqlite3_stmt* stmt = nullptr;
    std::shared_ptr<const QStringList> columns;
};

const QString kDiskFull = QStringLiteral("The disk is full: free some space, then try again.");

// A full disk shows up in two ways: as SQLITE_FULL, or as an I/O error whose system error number
// is ENOSPC.
bool diskFull(sqlite3* h)
{
    // Extended codes keep the primary code in their low byte: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xff is 10, SQLITE_IOERR.
    const int code = sqlite3_errcode(h) & 0xff;
    return code == SQLITE_FULL || (code == SQLITE_IOERR && sqlite3_system_errno(h) == ENOSPC);
}

// SQLite's own text, except for a full disk: the one failure the shop itself can put right.
QString errorText(sqlite3* h)
{
    if (diskFull(h))
        return kDiskFull;
    return QString::fromUtf8(sqlite3_errmsg(h));
}

ErrorKind kindOf(sqlite3* h)
{
    // Asked first, because a full disk reported as SQLITE_IOERR would otherwise be filed under Io.
    if (diskFull(h))
        return ErrorKind::DiskFull;
    switch (sqlite3_errcode(h) & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ErrorKind::Busy;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_PERM:
        return ErrorKind::Io;
    case SQLITE_CONSTRAINT:
        return ErrorKind::Conflict;
    case SQLITE_INTERRUPT:
        return ErrorKind::Cancelled;
    default:
        return ErrorKind::Other;
    }
}

// The failure SQLite reports on `h`, with its kind.
Error sqliteError(sqlite3* h)
{
    return Error(errorText(h), kindOf(h));
}

// Number of the placeholder ($7 -> 7, ?7 -> 7); 0 when the name carries none.
int placeholderNumber(const char* name)
{
    if (!name || !name[0])
        return 0;
    int n = 0;
    // Starts after the $ or ? sign. A name with anything but digits, such as $id or $7a, gives 0,
    // and bind then sets that placeholder to NULL.
    for (const char* p = name + 1; *p; ++p) {
        // The limit is tested before the multiplication, so n stays at or below 1000009 and cannot
        // overflow.
        if (*p < '0' || *p > '9' || n > 100000)
            return 0;
        n = n * 10 + (*p - '0');
    }
    return n;
}

QByteArray jsonText(const QVariant& v)
{
    const QJsonValue json = QJsonValue::fromVariant(v);
    if (json.isArray())
        return QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
    if (json.isObject())
        return QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
    // A scalar inside a one-element array gives its JSON form.
    QByteArray wrapped = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
    // Cuts off the two brackets: [true] becomes true.
    return wrapped.mid(1, wrapped.size() - 2);
}

// Maps a Qt value to one of SQLite's types: invalid and null values to NULL, numbers to REAL, byte
// arrays to BLOB, and types without a case of their own to their JSON text.
int bindValue(sqlite3_stmt* stmt, int index, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (v.typeId()) {
    case QMetaType::QString: {
        const QByteArray utf8 = v.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy; utf8 is gone when this function
        // returns, before the statement is stepped.
        return sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Bool:
        // Booleans are stored as the words true and false, not as 1 and 0. The literals outlive
        // the statement, so SQLite need not copy them.
        return sqlite3_bind_text(stmt, index, v.toBool() ? "true" : "false", -1, SQLITE_STATIC);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        // Integers go in as REAL too: a column with INTEGER affinity turns 5.0 back into 5, and
        // whole numbers are exact up to 2^53.
        return sqlite3_bind_double(stmt, index, v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        return sqlite3_bind_blob(stmt, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QJsonValue: {
        const QJsonValue json = v.toJsonValue();
        if (json.isNull() || json.isUndefined())
            return sqlite3_bind_null(stmt, index);
        if (json.isString())
            return bindValue(stmt, index, json.toString());
        if (json.isDouble())
            return sqlite3_bind_double(stmt, index, json.toDouble());
        // What is left is a boolean, an array or an object; it goes to the JSON text below, so a
        // JSON true is stored as the word true, like a plain bool.
        break;
    }
    default:
        break;
    }
    const QByteArray text = jsonText(v);
    return sqlite3_bind_text(stmt, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// A blob comes back as a list of numbers from 0 to 255, not as a QByteArray; applyMigrations turns
// such a list into bytes again to compare checksums.
QVariant columnValue(sqlite3_stmt* stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        // The byte count is asked for after the text, so it is the length of the UTF-8 form just
        // fetched; passing it keeps text with a zero byte whole.
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
        const int n = sqlite3_column_bytes(stmt, i);
        QVariantList list;
        list.reserve(n);
        for (int k = 0; k < n; ++k)
            list.append(int(bytes[k]));
        return list;
    }
    default:
        return QVariant();
    }
}

// Every statement's virtual-machine steps (triggers included), summed: the work a call did,
// counted the same on any machine.
std::atomic<quint64> g_steps{0};

// After a run: a cached statement is reset for its next use, any other one finalized.
struct StatementReset
{
    sqlite3_stmt* stmt;
    bool cached;
    ~StatementReset()
    {
        // Must come before the finalize below, which frees the counter. The final 1 sets it back
        // to zero, so a cached statement's next run adds just its own steps.
        g_steps.fetch_add(quint64(sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1)), std::memory_order_relaxed);
        if (cached) {
            sqlite3_reset(stmt);
            // A reset alone keeps the bound values: the copied texts would stay in memory, and an
            // old value could reach the next run.
            sqlite3_clear_bindings(stmt);
        } else {
            sqlite3_finalize(stmt);
        }
    }
};

// Totals for the whole process, over all databases. Each is a bare count, so relaxed ordering is
// enough.
std::atomic<quint64> g_backgroundCheckpoints{0};
std::atomic<quint64> g_inlineCheckpoints{0};

// The log is copied into the file here, on a connection and a thread of its own, so a commit
// only appends to the log and never waits for a checkpoint (tens of ms on a large file). The
// writer asks for one once the log passes kBackgroundFrames (8 MB); each time the log starts
// over, the writer syncs its header once, so it starts over seldom. Back-to-back writes (an
// import) can outrun this thread: past kInlineFrames the writer waits for it and copies the rest
// itself, so the log never passes about 16 MB.
class Checkpointer
{
public:
    static constexpr int kBackgroundFrames = 2000;
    static constexpr int kInlineFrames = 4000;

    explicit Checkpointer(QString path) : m_path(std::move(path))
    {
        // The thread works on this very object through the captured pointer, which is why copying
        // is ruled out below.
        m_thread.reset(QThread::create([this] { run(); }));
        m_thread->start(QThread::LowPriority);
    }
    ~Checkpointer()
    {
        {
            // Set under the mutex: otherwise the thread could test the flag, miss the wake-up that
            // follows and sleep on, and the wait below would not end.
            QMutexLocker lock(&m_mutex);
            m_stopping = true;
        }
        m_wake.wakeAll();
        // A checkpoint in progress is waited for; the mutex and the flags it uses are members and
        // go away after this.
        m_thread->wait();
    }
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Installed on the writer in place of SQLite's own checkpoint after commits.
    static int afterCommit(void* self, sqlite3* db, const char* name, int frames)
    {
        // The pointer that load gave to sqlite3_wal_hook. The hook runs on the committing thread,
        // so whatever it does adds to that commit's time.
        auto* c = static_cast<Checkpointer*>(self);
        if (frames >= kInlineFrames) {
            // Two checkpoints of one file cannot run together: without the wait, the call below
            // could find the background one at work and return busy with nothing copied.
            c->waitUntilIdle();
            sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            g_inlineCheckpoints.fetch_add(1, std::memory_order_relaxed);
        } else if (frames >= kBackgroundFrames) {
            // With 2500 frames in the log the thread is woken and the commit returns at once; with
            // 4000 the branch above does the work.
            c->request();
        }
        // Any other value would make the statement that committed report an error, although its
        // commit stands.
        return SQLITE_OK;
    }

private:
    void waitUntilIdle()
    {
        QMutexLocker lock(&m_mutex);
        // Drops a request the thread has not taken up yet, since the caller is about to do that
        // work itself.
        m_requested = false;
        while (m_running)
            m_wake.wait(&m_mutex);
    }

    void request()
    {
        {
            QMutexLocker lock(&m_mutex);
            // A flag, not a count: requests that arrive while a checkpoint runs merge into one
            // more pass.
            m_requested = true;
        }
        m_wake.wakeAll();
    }

    // Sleeps until a request or the stop comes, and does one checkpoint per round. The connection
    // is opened at the first request and kept for later ones, so a database with few writes does
    // not get one.
    void run()
    {
        sqlite3* db = nullptr;
        for (;;) {
            {
                QMutexLocker lock(&m_mutex);
                while (!m_requested && !m_stopping)
                    m_wake.wait(&m_mutex);
                // Stopping wins over a pending request, so closing does not start another
                // checkpoint.
                if (m_stopping)
                    break;
                m_requested = false;
                // Set in the same locked section that takes the request, so waitUntilIdle sees
                // either the request, which it drops, or the running work, which it waits for.
                m_running = true;
            }
            // Clears m_running at the end of each round, also when the open fails and the loop
            // continues. Without that, waitUntilIdle would keep the writer waiting forever.
            struct Done
            {
                Checkpointer* c;
                ~Done()
                {
                    QMutexLocker lock(&c->m_mutex);
                    c->m_running = false;
                    c->m_wake.wakeAll();
                }
            } done{this};
            if (!db && sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                       nullptr) != SQLITE_OK) {
                // A failed open usually leaves a handle that still has to be closed; setting it to
                // null makes the next request try again.
                sqlite3_close_v2(db); // the writer's own checkpoints keep the log bounded
                db = nullptr;
                continue;
            }
            // A connection finds the log when it first reads; until then it has none to copy.
            sqlite3_exec(db, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
            // Passive: it copies what no reader still needs and never makes a writer wait.
            if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK)
                g_backgroundCheckpoints.fetch_add(1, std::memory_order_relaxed);
        }
        if (db)
            sqlite3_close_v2(db);
    }

    const QString m_path;
    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_requested = false;
    bool m_running = false;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};

// Copies the names out of the statement. For a null statement SQLite reports 0 columns, so the
// list is empty.
std::shared_ptr<const QStringList> columnNames(sqlite3_stmt* stmt)
{
    auto names = std::make_shared<QStringList>();
    const int n = sqlite3_column_count(stmt);
    names->reserve(n);
    for (int i = 0; i < n; ++i)
        names->append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
    return names;
}

} // namespace

// One SQLite handle with its statement cache and transaction state, used both for the writer and
// for pooled readers. Handles are opened without SQLite's own mutex, so one thread at a time may
// use them: callers hold the mutex for the writer, while a reader belongs to whoever took it from
// the pool.
struct SqlBridge::Connection
{
    sqlite3* handle = nullptr;
    // Recursive, because the body of a transaction calls execute and select on the thread that
    // already holds it.
    QRecursiveMutex mutex;
    // 0 outside transaction(), 1 in the outermost call and one more for each nested call.
    int transactionDepth = 0;
    std::atomic<Qt::HANDLE> transactionThread{nullptr}; // the thread whose transaction is open
    int streaming = 0;  // > 0 while a selectEach callback runs (on the thread holding the mutex)
    int generation = 0; // of a reader: the pool's generation it was opened in
    QHash<QByteArray, CachedStatement> cache;
    std::unique_ptr<Checkpointer> checkpointer; // of the writer

    // A statement run from inside a streamed listing's row callback would reset or finalize the
    // statement being stepped: refuse it plainly.
    void refuseWhileStreaming() const
    {
        if (streaming > 0)
            throw Error(QStringLiteral("A query cannot run while a listing is being read; run it after the listing"));
    }

    ~Connection()
    {
        // The order matters: the checkpoint thread ends and closes its own connection, then the
        // cached statements are finalized, and the handle goes last. A statement still open would
        // keep the handle alive after sqlite3_close_v2.
        checkpointer.reset();
        clearCache();
        if (handle)
            sqlite3_close_v2(handle);
    }

    void clearCache()
    {
        // The statements are freed by hand, since the cache holds bare pointers. None of them may
        // be in use at this point.
        for (auto& s : cache)
            sqlite3_finalize(s.stmt);
        cache.clear();
    }

    void exec(const char* sql)
    {
        refuseWhileStreaming();
        char* msg = nullptr;
        if (sqlite3_exec(handle, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
            // The message is copied before sqlite3_free releases it. A full disk gets the shop's
            // own text instead, as in errorText.
            const QString text = diskFull(handle) ? kDiskFull : msg ? QString::fromUtf8(msg) : errorText(handle);
            sqlite3_free(msg);
            throw Error(text, kindOf(handle));
        }
    }

    // Prepared statement for one SQL text, reused across calls. `tail` tells whether more
    // statements follow; such texts are not cached.
    CachedStatement prepare(const QByteArray& sql, const char** tail)
    {
        refuseWhileStreaming();
        auto it = cache.find(sql);
        if (it != cache.end()) {
            *tail = nullptr;
            // A hit means a single statement, as texts with more are not stored, so there is no
            // tail to report.
            return *it;
        }
        sqlite3_stmt* stmt = nullptr;
        const char* rest = nullptr;
        if (sqlite3_prepare_v3(handle, sql.constData(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                               &rest) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            throw sqliteError(handle);
        }
        CachedStatement cs{stmt, columnNames(stmt)};
        // "SELECT 1; " has no tail and is cached; a comment after the semicolon counts as one. The
        // tail points into sql, so it may be read only while the caller keeps those bytes; select,
        // which passes a temporary, just tests it for null.
        const bool more = rest && !QByteArray(rest).trimmed().isEmpty();
        *tail = more ? rest : nullptr;
        if (!more && stmt) {
            // At 128 texts the whole cache is emptied, with no record of which were used last. The
            // new statement is not in it yet and survives.
            if (cache.size() >= kStatementCacheSize)
                clearCache();
            cache.insert(sql, cs);
        }
        return cs;
    }

    void bind(sqlite3_stmt* stmt, const QVariantList& values)
    {
        // The placeholders are counted, not the values: values left over are ignored, and a
        // placeholder without a value becomes NULL.
        const int count = sqlite3_bind_parameter_count(stmt);
        for (int i = 1; i <= count; ++i) {
            const char* name = sqlite3_bind_parameter_name(stmt, i);
            // SQLite numbers $ names by first appearance: in "VALUES ($2, $1)" index 1 is $2,
            // which must get values[1], not values[0]. A bare ? has no name and takes the value at
            // its own position.
            const int n = name ? placeholderNumber(name) : i;
            const int rc =
                (n >= 1 && n <= values.size()) ? bindValue(stmt, i, values.at(n - 1)) : sqlite3_bind_null(stmt, i);
            if (rc != SQLITE_OK)
                throw sqliteError(handle);
        }
    }

    // Runs one prepared statement; rows are collected when `rows` is given.
    void run(const CachedStatement& cs, const QVariantList& values, SqlRows* rows, bool cached)
    {
        sqlite3_stmt* stmt = cs.stmt;
        // Made before the bind, so a failure there or in a step still resets or finalizes the
        // statement.
        const StatementReset reset{stmt, cached};

        bind(stmt, values);
        const int columnCount = sqlite3_column_count(stmt);
        for (;;) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                throw sqliteError(handle);
            // Without a list the rows are stepped over and dropped; the statement still has to run
            // to its end to take full effect.
            if (rows) {
                QVariantList vals;
                vals.reserve(columnCount);
                for (int i = 0; i < columnCount; ++i)
                    vals.append(columnValue(stmt, i));
                rows->append(SqlRow(cs.columns, std::move(vals)));
            }
        }
    }
};

// Read-only connections for one database file, handed out one caller at a time.
struct SqlBridge::ReaderPool
{
    // Limits the idle connections, not those in use: with six queries at once six are open, and
    // two are closed as they come back.
    static constexpr size_t kKeptIdle = 4;

    explicit ReaderPool(QString file) : path(std::move(file)) {}

    std::unique_ptr<Connection> take()
    {
        {
            QMutexLocker lock(&mutex);
            if (!idle.empty()) {
                std::unique_ptr<Connection> c = std::move(idle.back());
                idle.pop_back();
                return c;
            }
        }
        auto c = std::make_unique<Connection>();
        {
            QMutexLocker lock(&mutex);
            // Noted before the file is opened: if renew runs in the meantime, this reader may hold
            // old statistics, and its older number makes give drop it.
            c->generation = generation;
        }
        // Opened with the pool unlocked, so a slow open holds up no other caller. On failure the
        // Connection's destructor closes the handle.
        if (sqlite3_open_v2(path.toUtf8().constData(), &c->handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            throw Error(QStringLiteral("unable to open database file %1 for reading: %2")
                            .arg(path, c->handle ? errorText(c->handle) : QStringLiteral("out of memory")));
        sqlite3_extended_result_codes(c->handle, 1);
        sqlite3_busy_timeout(c->handle, kBusyTimeoutMs);
        // lower() of SQLite folds ASCII only; searches that must match Qt's toLower use this.
        sqlite3_create_function(
            c->handle, "unicode_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
            [](sqlite3_context* ctx, int, sqlite3_value** argv) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
                // NULL in gives NULL out, as with SQLite's own lower().
                if (!text) {
                    sqlite3_result_null(ctx);
                    return;
                }
                const QByteArray lowered = QString::fromUtf8(text, sqlite3_value_bytes(argv[0])).toLower().toUtf8();
                sqlite3_result_text(ctx, lowered.constData(), int(lowered.size()), SQLITE_TRANSIENT);
            },
            nullptr, nullptr);
        return c;
    }

    void give(std::unique_ptr<Connection> c)
    {
        QMutexLocker lock(&mutex);
        // A reader that is surplus or from an earlier generation is not stored and closes when c
        // goes out of scope.
        if (idle.size() < kKeptIdle && c->generation == generation)
            idle.push_back(std::move(c));
    }

    // Readers load the planner's statistics when they open: new statistics reach them by
    // opening new ones (those in use are let go when handed back).
    void renew()
    {
        QMutexLocker lock(&mutex);
        idle.clear();
        ++generation;
    }

    QString path;
    QMutex mutex;
    int generation = 0;
    std::vector<std::unique_ptr<Connection>> idle;
};

SqlBridge::SqlBridge(AppPaths paths) : m_paths(std::move(paths)) {}

SqlBridge::~SqlBridge()
{
    QStringList markers;
    {
        QMutexLocker lock(&m_mutex);
        markers = m_markers.values();
        // Readers go before the writer, so that the writer is normally the last connection to
        // close. SQLite then copies the log into the file and deletes it, which a read-only
        // connection cannot do.
        m_readers.clear();
        m_connections.clear();
    }
    // The markers go last: while one exists, its database may still be open.
    for (const QString& marker : markers)
        QFile::remove(marker);
}

// Call this before load, which reads the list once; a second call for the same database replaces
// the first list. Sorting makes the versions run in ascending order, whatever order they are given
// in.
void SqlBridge::addMigrations(const QString& db, QList<Migration> migrations)
{
    std::sort(migrations.begin(), migrations.end(),
              [](const Migration& a, const Migration& b) { return a.version < b.version; });
    QMutexLocker lock(&m_mutex);
    m_migrations.insert(db, std::move(migrations));
}

bool SqlBridge::isLoaded(const QString& db) const
{
    QMutexLocker lock(&m_mutex);
    return m_connections.count(db) != 0;
}

// The returned pointer shares ownership, so a connection that close unregisters in the meantime
// stays valid until the caller is done with it.
std::shared_ptr<SqlBridge::Connection> SqlBridge::connection(const QString& db) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_connections.find(db);
    if (it == m_connections.end())
        throw Error(QStringLiteral("database %1 not loaded").arg(db));
    return it->second;
}

QString SqlBridge::load(const QString& db)
{
    // Held for the whole load, so two threads cannot open and migrate one file at the same time.
    // m_mutex is taken just for the lookups, so databases already loaded stay usable during a long
    // migration.
    QMutexLocker loadLock(&m_loadMutex);
    QList<Migration> migrations;
    {
        QMutexLocker lock(&m_mutex);
        if (m_connections.count(db))
            return db;
        migrations = m_migrations.value(db);
    }
    if (!db.startsWith(QLatin1String("sqlite:")))
        throw Error(QStringLiteral("unsupported connection string: %1").arg(db));
    // 7 is the length of "sqlite:", so sqlite:shop.db opens shop.db in the data folder.
    const QString fileName = db.mid(7);
    const QString dir = m_paths.dataDir();
    if (!privatefiles::makeDir(dir))
        throw Error(QStringLiteral("Could not create the data folder %1").arg(dir));
    const QString path = QDir(dir).filePath(fileName);

    auto c = std::make_shared<Connection>();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // The writer gathers each commit's log pages into one write (see wal_batch_vfs.h).
    if (sqlite3_open_v2(path.toUtf8().constData(), &c->handle, flags, walbatch::vfsName()) != SQLITE_OK) {
        const QString text = c->handle ? errorText(c->handle) : QStringLiteral("out of memory");
        throw Error(QStringLiteral("unable to open database file %1: %2").arg(path, text));
    }
    // Before the first write: SQLite gives the -wal and -shm files the database file's mode.
    for (const char* suffix : {"", "-wal", "-shm"})
        privatefiles::restrict(path + QLatin1String(suffix));
    sqlite3_extended_result_codes(c->handle, 1);
    sqlite3_busy_timeout(c->handle, kBusyTimeoutMs);
    c->checkpointer = std::make_unique<Checkpointer>(path);
    // Takes the place of SQLite's automatic checkpoint. The hook keeps a bare pointer; the
    // Connection owns the Checkpointer and lets it go only when it is destroyed itself.
    sqlite3_wal_hook(c->handle, &Checkpointer::afterCommit, c->checkpointer.get());
    // SQLite keeps this setting per connection and ignores a change inside a transaction, so it is
    // set on each new writer, before the migrations begin theirs.
    c->exec("PRAGMA foreign_keys = ON");
    if (!migrations.isEmpty())
        applyMigrations(*c, migrations);

    {
        // The marker holds the process id. Loading goes on even if it cannot be written.
        QFile marker(openMarker(path));
        if (marker.open(QIODevice::WriteOnly))
            marker.write(QByteArray::number(QCoreApplication::applicationPid()));
    }

    QMutexLocker lock(&m_mutex);
    // Registered once everything has worked: after a failed migration the database counts as not
    // loaded, and c closes the file on the way out.
    m_connections[db] = std::move(c);
    m_readers[db] = std::make_shared<ReaderPool>(path);
    m_markers[db] = openMarker(path);
    return db;
}

quint64 SqlBridge::backgroundCheckpoints()
{
    return g_backgroundCheckpoints.load(std::memory_order_relaxed);
}

quint64 SqlBridge::inlineCheckpoints()
{
    return g_inlineCheckpoints.load(std::memory_order_relaxed);
}

quint64 SqlBridge::stepsTaken()
{
    return g_steps.load(std::memory_order_relaxed);
}

void SqlBridge::renewReaders(const QString& db)
{
    readers(db)->renew();
}

bool SqlBridge::inTransaction(const QString& db) const
{
    auto c = connection(db);
    // A transaction() running on another thread is waited out here, so its open state is not what
    // the caller gets to see.
    QMutexLocker lock(&c->mutex);
    return sqlite3_get_autocommit(c->handle) == 0;
}

std::shared_ptr<SqlBridge::ReaderPool> SqlBridge::readers(const QString& db) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_readers.find(db);
    if (it == m_readers.end())
        throw Error(QStringLiteral("database %1 not loaded").arg(db));
    return it->second;
}

// Compares the recorded history with the given list before anything new runs, then gives each
// missing version a transaction of its own. If version 7 fails, 5 and 6 stay applied and the next
// load begins again at 7.
void SqlBridge::applyMigrations(Connection& c, const QList<Migration>& migrations)
{
    c.exec("CREATE TABLE IF NOT EXISTS _kovira_migrations ("
           "version BIGINT PRIMARY KEY, description TEXT NOT NULL, "
           "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, "
           "checksum BLOB NOT NULL, execution_time BIGINT NOT NULL)");

    struct Applied
    {
        bool success;
        QByteArray checksum;
    };
    QHash<qint64, Applied> applied;
    {
        const char* tail = nullptr;
        CachedStatement cs =
            c.prepare("SELECT version, success, checksum FROM _kovira_migrations ORDER BY version", &tail);
        SqlRows rows;
        c.run(cs, {}, &rows, true);
        for (const SqlRow& r : rows) {
            QByteArray sum;
            const QVariant v = r.value(u"checksum");
            // columnValue hands a blob out as a list of numbers; they are put together as bytes
            // again for the comparison below.
            if (v.typeId() == QMetaType::QVariantList) {
                for (const QVariant& b : v.toList())
                    sum.append(char(b.toInt()));
            } else {
                sum = v.toString().toUtf8();
            }
            applied.insert(r.integer(u"version"), Applied{r.integer(u"success") != 0, sum});
        }
    }

    // The checksum covers the SQL text byte by byte, so even a changed blank in a migration that
    // was already applied stops the load.
    QHash<qint64, QByteArray> sums;
    for (const Migration& m : migrations)
        sums.insert(m.version, QCryptographicHash::hash(m.sql.toUtf8(), QCryptographicHash::Sha384));

    for (auto it = applied.cbegin(); it != applied.cend(); ++it) {
        if (!it->success)
            throw Error(QStringLiteral("migration %1 is recorded as failed; the database needs repair").arg(it.key()));
        if (!sums.contains(it.key()))
            throw Error(
                QStringLiteral("migration %1 was previously applied but is unknown to this program").arg(it.key()));
        if (sums.value(it.key()) != it->checksum)
            throw Error(QStringLiteral("migration %1 was previously applied but has been modified").arg(it.key()));
    }

    for (const Migration& m : migrations) {
        if (applied.contains(m.version))
            continue;
        QElapsedTimer timer;
        timer.start();
        c.exec("BEGIN IMMEDIATE");
        try {
            // exec runs all the statements of the text, while prepare would stop after the first.
            c.exec(m.sql.toUtf8().constData());
            const char* tail = nullptr;
            CachedStatement cs = c.prepare("INSERT INTO _kovira_migrations "
                                           "(version, description, success, checksum, execution_time) "
                                           "VALUES ($1, $2, 1, $3, $4)",
                                           &tail);
            // Recorded inside the migration's transaction, so its changes and its row are kept or
            // undone together.
            c.run(cs, {m.version, m.description, sums.value(m.version), timer.nsecsElapsed()}, nullptr, true);
            c.exec("COMMIT");
        } catch (const Error& e) {
            // Called directly and not through exec: a rollback that fails must not throw and hide
            // the error that caused it.
            sqlite3_exec(c.handle, "ROLLBACK", nullptr, nullptr, nullptr);
            throw Error(QStringLiteral("while executing migration %1: %2").arg(m.version).arg(e.message()));
        }
    }
    // Which version last opened the file: a newer version's file met by an older one can then
    // name the version to install.
    c.exec("CREATE TABLE IF NOT EXISTS _kovira_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    const char* tail = nullptr;
    // The WHERE leaves the row alone when the version is the same, so an ordinary start changes
    // nothing here.
    CachedStatement meta = c.prepare("INSERT INTO _kovira_meta (key, value) VALUES ('app_version', $1) "
                                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value "
                                     "WHERE value <> excluded.value",
                                     &tail);
    c.run(meta, {QString::fromUtf8(identity::kVersion)}, nullptr, true);
}

// Runs all the statements of the text in turn. Outside transaction() each one commits by itself,
// so when the second fails the first stays done.
ExecResult SqlBridge::execute(const QString& db, const QString& sql, const QVariantList& values)
{
    auto c = connection(db);
    QMutexLocker lock(&c->mutex);
    // tail points into these bytes, so they are kept in a variable for as long as the loop follows
    // it.
    QByteArray text = sql.toUtf8();
    ExecResult result;
    const char* tail = nullptr;
    CachedStatement cs = c->prepare(text, &tail);
    quint64 changes = 0;
    for (;;) {
        if (cs.stmt) {
            // A null tail means that prepare put the statement in the cache, so it is reset;
            // otherwise nobody else owns it and run finalizes it.
            c->run(cs, values, nullptr, tail == nullptr);
            changes += static_cast<quint64>(sqlite3_changes64(c->handle));
        }
        if (!tail)
            break;
        // More statements in the same text run one after another with the same values.
        text = QByteArray(tail);
        sqlite3_stmt* stmt = nullptr;
        const char* rest = nullptr;
        // Each statement is prepared after the one before it has run, so an INSERT can use a table
        // that the same text has just created.
        if (sqlite3_prepare_v2(c->handle, text.constData(), static_cast<int>(text.size()), &stmt, &rest) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            throw sqliteError(c->handle);
        }
        cs = CachedStatement{stmt, nullptr};
        tail = (rest && !QByteArray(rest).trimmed().isEmpty()) ? rest : nullptr;
        if (cs.stmt) {
            c->run(cs, values, nullptr, false);
            changes += static_cast<quint64>(sqlite3_changes64(c->handle));
            // run has finalized the statement; the null keeps the top of the loop from running it
            // again.
            cs.stmt = nullptr;
        }
    }
    result.rowsAffected = changes;
    // Belongs to the connection, not to this call: if nothing was inserted, it is still the row id
    // of an earlier insert.
    result.lastInsertId = sqlite3_last_insert_rowid(c->handle);
    return result;
}

namespace {

// The window's thread never waits for the writer to read: outside its own transaction, its
// reads go to a reader (which sees every committed write), so an import batch or a backup
// holding the writer cannot still the window. A PRAGMA asks about the writer itself.
bool readElsewhere(const std::atomic<Qt::HANDLE>& transactionThread, const QString& sql)
{
    const QCoreApplication* app = QCoreApplication::instance();
    // The owner of the transaction is read without the writer's mutex, hence the atomic. The test
    // keeps a transaction's own reads on the writer, where its uncommitted rows can be seen.
    return app && QThread::currentThread() == app->thread() && transactionThread.load() != QThread::currentThreadId() &&
           !QStringView(sql).trimmed().startsWith(u"PRAGMA", Qt::CaseInsensitive);
}

} // namespace

// Runs the first statement of the text and ignores what follows it. The statement must be one that
// only reads, as it may go to a read-only connection.
SqlRows SqlBridge::select(const QString& db, const QString& sql, const QVariantList& values)
{
    auto c = connection(db);
    if (readElsewhere(c->transactionThread, sql))
        return read(db, sql, values);
    QMutexLocker lock(&c->mutex);
    const char* tail = nullptr;
    CachedStatement cs = c->prepare(sql.toUtf8(), &tail);
    SqlRows rows;
    if (cs.stmt)
        c->run(cs, values, &rows, tail == nullptr);
    return rows;
}

namespace {

// Gives the row callback the current row straight from the statement, without collecting anything.
// It is good for the length of one callback: the next step replaces the row, and the names belong
// to the caller's CachedStatement.
class StatementCursor final : public SqlCursor
{
public:
    StatementCursor(sqlite3_stmt* stmt, const QStringList& names) : m_stmt(stmt), m_names(names) {}
    int columnCount() const override { return int(m_names.size()); }
    QString columnName(int i) const override { return m_names.at(i); }
    // Ask this before fetching the value: once SQLite has converted a column, the type it reports
    // is undefined. integer and real give 0 for NULL, so they cannot tell the two apart.
    bool isNull(int i) const override { return sqlite3_column_type(m_stmt, i) == SQLITE_NULL; }
    qint64 integer(int i) const override { return sqlite3_column_int64(m_stmt, i); }
    double real(int i) const override { return sqlite3_column_double(m_stmt, i); }
    QString text(int i) const override
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, i)) : QString();
    }

private:
    sqlite3_stmt* m_stmt;
    const QStringList& m_names;
};

} // namespace

// Hands out rows as they are stepped, so a long listing takes no memory for a result. On the
// writer the mutex is held until the last row, so a slow callback holds up other threads' writes.
void SqlBridge::selectEach(const QString& db,
                           const QString& sql,
                           const QVariantList& values,
                           const std::function<void(const SqlCursor&)>& row)
{
    auto c = connection(db);
    if (readElsewhere(c->transactionThread, sql))
        return readEach(db, sql, values, row);
    QMutexLocker lock(&c->mutex);
    const char* tail = nullptr;
    CachedStatement cs = c->prepare(sql.toUtf8(), &tail);
    if (!cs.stmt)
        return;
    const bool cached = tail == nullptr;
    const StatementReset reset{cs.stmt, cached};
    c->bind(cs.stmt, values);
    const StatementCursor cursor(cs.stmt, *cs.columns);
    // Raises the count for one callback and lowers it again even if the callback throws. The
    // recursive mutex would let the callback back in on the same thread; with the count up, exec
    // and prepare refuse it.
    struct Streaming
    {
        int& depth;
        explicit Streaming(int& d) : depth(d) { ++depth; }
        ~Streaming() { --depth; }
    };
    for (;;) {
        const int rc = sqlite3_step(cs.stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw sqliteError(c->handle);
        const Streaming mark(c->streaming);
        row(cursor);
    }
}

// One reader taken from the pool for one query, with the cancel flag watched while it runs.
class SqlBridge::ReaderLease
{
public:
    ReaderLease(std::shared_ptr<ReaderPool> pool, const std::atomic<bool>* cancel)
        : m_pool(std::move(pool)), m_connection(m_pool->take()), m_cancel(cancel)
    {
        if (cancel) {
            // Looked at every few thousand steps: a cancelled search stops within a fraction
            // of a millisecond.
            sqlite3_progress_handler(
                m_connection->handle, 2000,
                [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
                const_cast<std::atomic<bool>*>(cancel));
        }
    }
    ~ReaderLease()
    {
        // Removed before the connection goes back: the handler points at this caller's flag, which
        // may be gone by the time the next one runs a query.
        sqlite3_progress_handler(m_connection->handle, 0, nullptr, nullptr);
        m_pool->give(std::move(m_connection));
    }
    ReaderLease(const ReaderLease&) = delete;
    ReaderLease& operator=(const ReaderLease&) = delete;

    Connection& connection() { return *m_connection; }
    // A failure while the caller had cancelled is the cancellation.
    [[noreturn]] void rethrow(const Error& e) const
    {
        // The progress handler makes the step fail with SQLITE_INTERRUPT, which arrives here as an
        // ordinary Error; the flag shows what it really was.
        if (m_cancel && m_cancel->load())
            throw QueryCancelled();
        throw e;
    }

private:
    // Declared before m_connection, since members are initialised in this order and take() is
    // called through m_pool.
    std::shared_ptr<ReaderPool> m_pool;
    std::unique_ptr<Connection> m_connection;
    const std::atomic<bool>* m_cancel;
};

// Streams like selectEach, but on a connection of its own: the writer is not locked, and the
// callback may run other queries, which use other connections.
void SqlBridge::readEach(const QString& db,
                         const QString& sql,
                         const QVariantList& values,
                         const std::function<void(const SqlCursor&)>& row,
                         const std::atomic<bool>* cancel)
{
    // Tested up front, because a query of fewer than 2000 steps could finish without the handler
    // being called at all.
    if (cancel && cancel->load())
        throw QueryCancelled();
    ReaderLease lease(readers(db), cancel);
    Connection& c = lease.connection();
    try {
        const char* tail = nullptr;
        CachedStatement cs = c.prepare(sql.toUtf8(), &tail);
        if (!cs.stmt)
            return;
        // Declared after the lease, so the statement is reset before the connection goes back to
        // the pool.
        const StatementReset reset{cs.stmt, tail == nullptr};
        c.bind(cs.stmt, values);
        const StatementCursor cursor(cs.stmt, *cs.columns);
        for (;;) {
            const int rc = sqlite3_step(cs.stmt);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                throw sqliteError(c.handle);
            row(cursor);
        }
    } catch (const QueryCancelled&) {
        // Comes from the row callback and passes through as it is.
        throw;
    } catch (const Error& e) {
        lease.rethrow(e);
    }
}

// Collects the whole result on a pooled connection. It sees committed data, not the changes of a
// transaction still open on the writer, even when the caller's own thread opened it.
SqlRows
SqlBridge::read(const QString& db, const QString& sql, const QVariantList& values, const std::atomic<bool>* cancel)
{
    if (cancel && cancel->load())
        throw QueryCancelled();
    ReaderLease lease(readers(db), cancel);
    Connection& c = lease.connection();
    SqlRows rows;
    try {
        const char* tail = nullptr;
        CachedStatement cs = c.prepare(sql.toUtf8(), &tail);
        if (cs.stmt)
            c.run(cs, values, &rows, tail == nullptr);
    } catch (const Error& e) {
        lease.rethrow(e);
    }
    return rows;
}

// Takes the database out of the maps first, so new calls fail with "not loaded", then waits for
// the call in progress and lets the connection go.
void SqlBridge::close(const QString& db)
{
    std::shared_ptr<Connection> c;
    QString marker;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_connections.find(db);
        if (it == m_connections.end())
            throw Error(QStringLiteral("database %1 not loaded").arg(db));
        c = it->second;
        m_connections.erase(it);
        m_readers.erase(db);
        marker = m_markers.take(db);
    }
    {
        QMutexLocker lock(&c->mutex); // wait for a call in progress
    }
    // Must stay outside the locked block above, as the mutex is part of the object that is
    // released here.
    c.reset();
    if (!marker.isEmpty())
        QFile::remove(marker);
}

// The outermost call begins and commits; a nested one just runs its body inside that transaction.
// There is no savepoint: if the outer body catches a nested failure, the nested writes made so far
// are committed with the rest.
void SqlBridge::transaction(const QString& db, const std::function<void()>& body)
{
    auto c = connection(db);
    QMutexLocker lock(&c->mutex);
    // The mutex is held, so a depth above 0 can only come from this same thread.
    if (c->transactionDepth > 0) {
        ++c->transactionDepth;
        struct Depth
        {
            int& d;
            ~Depth() { --d; }
        } depth{c->transactionDepth};
        body();
        return;
    }
    // IMMEDIATE takes the write lock now, so another process holding it shows up here, after the 5
    // s busy timeout, and not halfway through the body.
    c->exec("BEGIN IMMEDIATE");
    c->transactionDepth = 1;
    c->transactionThread = QThread::currentThreadId();
    // Clears the owner on return and on a throw alike; a leftover id would keep sending the
    // window's reads to the writer.
    struct Owner
    {
        std::atomic<Qt::HANDLE>& thread;
        ~Owner() { thread = nullptr; }
    } owner{c->transactionThread};
    try {
        body();
        c->transactionDepth = 0;
        // A COMMIT that fails throws into the handler below, which rolls back as it does for a
        // failing body.
        c->exec("COMMIT");
    } catch (...) {
        c->transactionDepth = 0;
        // Read before the ROLLBACK, which would replace the error code it looks at.
        const bool full = diskFull(c->handle);
        // After some errors, a full disk among them, SQLite may already have rolled back by
        // itself; autocommit is then on again and a ROLLBACK would just fail.
        if (!sqlite3_get_autocommit(c->handle))
            sqlite3_exec(c->handle, "ROLLBACK", nullptr, nullptr, nullptr);
        // Give back what the log took, so a little freed space is enough to sell again.
        if (full)
            sqlite3_wal_checkpoint_v2(c->handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        throw;
    }
}

} // namespace kovira
