#pragma once

#include "app/data/connection.h"

#include <QJsonValue>
#include <QThreadPool>

#include <optional>

namespace kovira {

struct AuditEntry
{
    std::optional<qint64> userId = {};
    QString action = {};
    std::optional<QString> entityType = {};
    std::optional<qint64> entityId = {};
    std::optional<QString> description = {};
    std::optional<QString> oldValue = {};
    std::optional<QString> newValue = {};
    QJsonValue metadata = QJsonValue::Undefined; // stored as JSON text; undefined or null: none
};

// One entry of the trail as it is shown.
struct AuditLogRecord
{
    qint64 id = 0;
    std::optional<qint64> user_id;
    std::optional<QString> user_name; // none for the system, or a user no longer on file
    QString action;
    QString entity_type;
    std::optional<qint64> entity_id;
    QString description;
    std::optional<QString> old_value;
    std::optional<QString> new_value;
    QString metadata;   // JSON text; empty when none
    QString created_at; // as stored (UTC)
};

struct AuditLogFilter
{
    QString from; // UTC calendar date (YYYY-MM-DD) on or after which entries were made
    QString to;   // ... on or before which
    std::optional<qint64> userId;
    QString action; // actions beginning with this text, any case
    QString entityType;
    int limit = 200;
};

// Who did what. Writes never make their caller wait or fail, and never join the caller's
// transaction: they run in order on a worker of their own, after whatever the caller commits.
class AuditService
{
public:
    explicit AuditService(ConnectionAccessor& connection);
    ~AuditService();

    void log(const AuditEntry& entry);
    // Writes the entry inside the caller's open transaction, in a savepoint: the action and its
    // entry commit together (a crash cannot keep one without the other), and a failing insert is
    // rolled back to the savepoint and logged, never failing the action.
    void logWithin(const Database& db, const AuditEntry& entry);
    // Writes the entry now, on the caller's thread: for an action without a transaction of its
    // own whose entry must be there when it returns (a restore, just before the program starts
    // again). A failure is only logged.
    void logNow(const AuditEntry& entry);
    // Newest first, with the acting user's name.
    QList<AuditLogRecord> getLogs(const AuditLogFilter& filter = {});

    // Waits until every entry logged so far is written (tests, shutdown).
    void waitForPendingWrites();

private:
    ConnectionAccessor& m_connection;
    QThreadPool m_writer;
};

} // namespace kovira
