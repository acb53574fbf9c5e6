#pragma once

#include "host/app_paths.h"
#include "host/error.h"
#include "host/migrations.h"
#include "host/sql_value.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace kovira {

// The only way into the database. Connections are keyed by their connection string
// ("sqlite:kovira.db"); the file name after "sqlite:" is relative to the data folder.
//
// SQL uses numbered placeholders $1..$N bound by their number (any order, repeats allowed).
// Values bind as: null -> NULL, text -> TEXT, any number -> REAL, bool/list/map/JSON -> JSON text.
// Every call is safe from any thread; a connection serves one caller at a time.
// Failures throw Error with the database's message.

// A read stopped because its caller no longer wants the answer (a newer search replaced it).
class QueryCancelled : public Error
{
public:
    QueryCancelled() : Error(QStringLiteral("The query was cancelled"), ErrorKind::Cancelled) {}
};

class SqlBridge
{
public:
    explicit SqlBridge(AppPaths paths);
    ~SqlBridge();

    // Present beside a database while a run has it open for writing, removed when that run
    // closes it: found at start-up, it says the last run ended without closing (a crash, a
    // power cut), and the start-up check then reads the whole file.
    static QString openMarker(const QString& databasePath) { return databasePath + QStringLiteral(".open"); }
    SqlBridge(const SqlBridge&) = delete;
    SqlBridge& operator=(const SqlBridge&) = delete;

    void addMigrations(const QString& db, QList<Migration> migrations);

    QString load(const QString& db);
    ExecResult execute(const QString& db, const QString& sql, const QVariantList& values = {});
    SqlRows select(const QString& db, const QString& sql, const QVariantList& values = {});
    // Streams the rows to `row` without building row objects (same binding and errors as select).
    void selectEach(const QString& db,
                    const QString& sql,
                    const QVariantList& values,
                    const std::function<void(const SqlCursor& row)>& row);
    // Reads on a read-only connection of their own, from a small pool: listings, searches and
    // reports run beside the one writer (WAL) and never make a sale wait. When `cancel` turns
    // true the query stops with QueryCancelled. The connection must be loaded. These
    // connections also know unicode_lower(text), Qt's toLower in SQL.
    void readEach(const QString& db,
                  const QString& sql,
                  const QVariantList& values,
                  const std::function<void(const SqlCursor& row)>& row,
                  const std::atomic<bool>* cancel = nullptr);
    // SQLite's virtual-machine steps of every statement run so far, in this process: the work
    // a call did, for tests and benchmarks that check it does not grow with the file.
    static quint64 stepsTaken();
    // Checkpoints run by the writers' background threads since start-up.
    static quint64 backgroundCheckpoints();
    // Checkpoints the writer had to do itself, the background having fallen behind (benchmarks).
    static quint64 inlineCheckpoints();
    // The next reads open fresh readers (after new planner statistics were taken).
    void renewReaders(const QString& db);
    SqlRows read(const QString& db,
                 const QString& sql,
                 const QVariantList& values = {},
                 const std::atomic<bool>* cancel = nullptr);

    void close(const QString& db);
    bool isLoaded(const QString& db) const;
    // Whether the writer has a transaction open (a failure such as a full disk can end one).
    bool inTransaction(const QString& db) const;

    // Runs body inside BEGIN IMMEDIATE ... COMMIT on that connection; any exception rolls back
    // and is rethrown. Other threads wait for the connection until the transaction ends.
    // A transaction started inside another one on the same thread joins it.
    void transaction(const QString& db, const std::function<void()>& body);

    // Name of the table in which applied migrations are recorded.
    static constexpr const char* kMigrationTable = "_kovira_migrations";

private:
    struct Connection;
    struct ReaderPool;
    class ReaderLease;
    std::shared_ptr<Connection> connection(const QString& db) const;
    std::shared_ptr<ReaderPool> readers(const QString& db) const;
    void applyMigrations(Connection& c, const QList<Migration>& migrations);

    AppPaths m_paths;
    mutable QMutex m_mutex; // guards m_connections and m_migrations
    QMutex m_loadMutex;     // serialises opening, so concurrent first users share one open
    std::map<QString, std::shared_ptr<Connection>> m_connections;
    std::map<QString, std::shared_ptr<ReaderPool>> m_readers;
    QHash<QString, QList<Migration>> m_migrations;
    QHash<QString, QString> m_markers; // per loaded database, its open marker
};

} // namespace kovira
