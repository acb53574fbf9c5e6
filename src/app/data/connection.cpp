#include "app/data/connection.h"

#include "host/diag.h"
#include "host/error.h"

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

Database ConnectionAccessor::get()
{
    QMutexLocker lock(&m_mutex);
    if (m_db)
        return *m_db;
    Database db = Database::load(m_bridge, m_connection);
    try {
        db.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
        db.execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
        // The log is checkpointed after commits once it passes about 4 MB and cut back to
        // 8 MB after that, so it never eats the disk.
        db.execute(QStringLiteral("PRAGMA wal_autocheckpoint = 1000"));
        db.execute(QStringLiteral("PRAGMA journal_size_limit = 8388608"));
        db.execute(QStringLiteral("PRAGMA temp_store = MEMORY"));
        db.execute(QStringLiteral("PRAGMA cache_size = -64000"));
        // The planner's statistics, sampled (analysis_limit) so a million rows take milliseconds.
        // Only the tables the hot queries read: statistics taken of the search index's own
        // tables while they are nearly empty make its writes walk them whole (a large import
        // crawled at a few hundred rows a second), so those are never kept.
        db.execute(QStringLiteral("PRAGMA analysis_limit = 1000"));
        const bool measured =
            db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'sqlite_stat1'"))
                ->integer(u"n") > 0;
        if (measured)
            db.execute(QStringLiteral("DELETE FROM sqlite_stat1 WHERE tbl LIKE 'products_fts%'"));
        if (!measured || !db.selectOne(QStringLiteral("SELECT 1 AS x FROM sqlite_stat1 WHERE tbl = 'products'")))
            db.execute(QStringLiteral("ANALYZE products; ANALYZE inventory; ANALYZE sales; ANALYZE sale_items"));
        diag::out(QStringLiteral("✓ Database optimizations applied"));
    } catch (const Error& e) {
        diag::err(QStringLiteral("⚠ Could not apply all database optimizations: ") + e.message());
    }
    m_db = db;
    return db;
}

} // namespace kovira
