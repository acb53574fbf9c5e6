#include "app/data/connection.h"

#include "host/diag.h"
#include "host/error.h"

#include <QHash>
#include <QMutexLocker>

namespace kovira {

ConnectionAccessor::ConnectionAccessor(SqlBridge& bridge, QString connection)
    : m_bridge(bridge), m_connection(std::move(connection))
{
}

bool ConnectionAccessor::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_db.has_value();
}

bool ConnectionAccessor::keepStatisticsFresh(const Database& db)
{
    // The planner's statistics follow the file as it grows: a table is measured again once it
    // holds twice the rows it had when last measured (or a hundred, when it never was), or a
    // quarter of them; sampled (analysis_limit), a million rows take milliseconds. The row
    // count is read from the top of the key, not counted, so only tables whose keys stay dense
    // are listed (rows of the best-seller totals and parked carts come and go, and their plans
    // go by key anyway). Never the search index's own tables:
    // statistics taken of them while nearly empty make its writes walk them whole (a large
    // import crawled at a few hundred rows a second).
    static const char* const kTables[] = {
        "products",           "inventory",       "sales",     "sale_items", "sale_payments",
        "activity_logs",      "stock_movements", "customers", "returns",    "return_items",
        "cash_drawer_events", "expenses",        "shifts"};
    db.execute(QStringLiteral("PRAGMA analysis_limit = 1000"));
    QHash<QString, qint64> measured;
    bool renewed = false;
    if (db.selectOne(QStringLiteral("SELECT 1 AS x FROM sqlite_master WHERE name = 'sqlite_stat1'"))) {
        db.execute(QStringLiteral("DELETE FROM sqlite_stat1 WHERE tbl LIKE 'products_fts%'"));
        for (const SqlRow& r :
             db.select(QStringLiteral("SELECT tbl, MAX(CAST(stat AS INTEGER)) AS n FROM sqlite_stat1 GROUP BY tbl")))
            measured.insert(r.text(u"tbl"), r.integer(u"n"));
    }
    for (const char* table : kTables) {
        const QString name = QString::fromLatin1(table);
        const qint64 rows =
            db.selectOne(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) AS n FROM ") + name)->integer(u"n");
        const qint64 before = measured.value(name, 0);
        if (rows > 2 * before + 100 || (before > 0 && rows * 4 < before)) {
            db.execute(QStringLiteral("ANALYZE ") + name);
            renewed = true;
        }
    }
    return renewed;
}

void ConnectionAccessor::refreshStatistics()
{
    try {
        if (keepStatisticsFresh(get()))
            m_bridge.renewReaders(m_connection);
    } catch (const Error& e) {
        diag::err(QStringLiteral("⚠ Could not refresh the planner's statistics: ") + e.message());
    }
}

Database ConnectionAccessor::get()
{
    QMutexLocker lock(&m_mutex);
    if (m_db)
        return *m_db;
    Database db = Database::load(m_bridge, m_connection);
    try {
        db.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
        db.execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
        // The log is checkpointed in the background once it passes 8 MB, never passes about
        // 16 MB (see the SQL bridge) and is cut back to that when it starts over.
        db.execute(QStringLiteral("PRAGMA journal_size_limit = 16777216"));
        db.execute(QStringLiteral("PRAGMA temp_store = MEMORY"));
        db.execute(QStringLiteral("PRAGMA cache_size = -64000"));
        keepStatisticsFresh(db);
        diag::out(QStringLiteral("✓ Database optimizations applied"));
    } catch (const Error& e) {
        diag::err(QStringLiteral("⚠ Could not apply all database optimizations: ") + e.message());
    }
    m_db = db;
    return db;
}

} // namespace kovira
