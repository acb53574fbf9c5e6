/*
 * Forwards each call to the SQL bridge together with the connection name that load answered, so
 * copies of a handle all reach the same connection. Statements, writer reads and transactions go
 * one way, while read and readEach use the bridge's read-only path. The handle keeps a plain
 * pointer, so the bridge must outlive it and its copies.
 */
#include "app/data/database.h"

namespace kovira {

Database Database::load(SqlBridge& bridge, const QString& connection)
{
    return Database(&bridge, bridge.load(connection));
}

ExecResult Database::execute(const QString& sql, const QVariantList& values) const
{
    return m_bridge->execute(m_connection, sql, values);
}

SqlRows Database::select(const QString& sql, const QVariantList& values) const
{
    return m_bridge->select(m_connection, sql, values);
}

std::optional<SqlRow> Database::selectOne(const QString& sql, const QVariantList& values) const
{
    // Every matching row is fetched before the first is taken, so a query that can match many
    // should carry its own LIMIT.
    SqlRows rows = select(sql, values);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.takeFirst();
}

void Database::selectEach(const QString& sql,
                          const QVariantList& values,
                          const std::function<void(const SqlCursor&)>& row) const
{
    m_bridge->selectEach(m_connection, sql, values, row);
}

void Database::readEach(const QString& sql,
                        const QVariantList& values,
                        const std::function<void(const SqlCursor&)>& row,
                        const std::atomic<bool>* cancel) const
{
    m_bridge->readEach(m_connection, sql, values, row, cancel);
}

SqlRows Database::read(const QString& sql, const QVariantList& values, const std::atomic<bool>* cancel) const
{
    return m_bridge->read(m_connection, sql, values, cancel);
}

void Database::transaction(const std::function<void()>& body) const
{
    m_bridge->transaction(m_connection, body);
}

bool Database::inTransaction() const
{
    return m_bridge->inTransaction(m_connection);
}

void Database::close() const
{
    m_bridge->close(m_connection);
}

} // namespace kovira
