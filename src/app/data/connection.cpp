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
        diag::out(QStringLiteral("✓ Database optimizations applied"));
    } catch (const Error& e) {
        diag::err(QStringLiteral("⚠ Could not apply all database optimizations: ") + e.message());
    }
    m_db = db;
    return db;
}

} // namespace kovira
