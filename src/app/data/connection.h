#pragma once

#include "app/data/database.h"

#include <QMutex>

#include <optional>

namespace kovira {

// Answers the one open database, opening and tuning it on first use. Callers that arrive
// while it opens (from any thread) wait for that same opening. A failed opening is not kept:
// the next use tries again.
class ConnectionAccessor
{
public:
    explicit ConnectionAccessor(SqlBridge& bridge, QString connection = QStringLiteral("sqlite:kovira.db"));

    Database get();
    bool isOpen() const;
    // Measures again the tables that grew (or shrank) a lot since they were last measured: on
    // opening, and every so often as sales are made. Milliseconds at any size; a failure is
    // only logged.
    void refreshStatistics();

private:
    // Answers whether any table was measured again.
    static bool keepStatisticsFresh(const Database& db);
    SqlBridge& m_bridge;
    QString m_connection;
    mutable QMutex m_mutex;
    std::optional<Database> m_db;
};

} // namespace kovira
