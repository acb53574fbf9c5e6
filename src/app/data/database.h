#pragma once

#include "host/sql_bridge.h"

#include <functional>
#include <optional>

namespace kovira {

// The application's handle on one loaded connection of the SQL bridge. Adds nothing and
// catches nothing: the bridge's error text reaches the caller unchanged.
class Database
{
public:
    static Database load(SqlBridge& bridge, const QString& connection);

    ExecResult execute(const QString& sql, const QVariantList& values = {}) const;
    SqlRows select(const QString& sql, const QVariantList& values = {}) const;
    // The first row, or nothing.
    std::optional<SqlRow> selectOne(const QString& sql, const QVariantList& values = {}) const;
    void selectEach(const QString& sql,
                    const QVariantList& values,
                    const std::function<void(const SqlCursor& row)>& row) const;
    // Reads on a read-only connection of their own (listings, searches, reports): they run
    // beside the writer and never hold up a sale, but do not see a transaction still open on
    // the writer. `cancel` turning true stops them with QueryCancelled.
    void readEach(const QString& sql,
                  const QVariantList& values,
                  const std::function<void(const SqlCursor& row)>& row,
                  const std::atomic<bool>* cancel = nullptr) const;
    SqlRows read(const QString& sql, const QVariantList& values = {}, const std::atomic<bool>* cancel = nullptr) const;
    // All of body's statements commit together or not at all (BEGIN IMMEDIATE ... COMMIT).
    void transaction(const std::function<void()>& body) const;
    void close() const;
    // Whether a transaction is still open on the writer (a full disk can end one early).
    bool inTransaction() const;

    const QString& connection() const { return m_connection; }

private:
    Database(SqlBridge* bridge, QString connection) : m_bridge(bridge), m_connection(std::move(connection)) {}

    SqlBridge* m_bridge;
    QString m_connection;
};

} // namespace kovira
