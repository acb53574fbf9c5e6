#pragma once

#include "app/data/connection.h"

#include <QDateTime>

#include <functional>
#include <optional>

namespace kovira {

class AuditService;

struct DrawerEvent
{
    qint64 shiftId = 0;
    QString eventType;
    double amount = 0;
    double balanceAfter = 0;
    qint64 performedBy = 0;
    QString notes = {};
    std::optional<qint64> referenceId = {};
    QString referenceType = {};
};

// Cash shifts and the drawer ledger. Each operation that writes more than one row is one
// transaction; opening, closing and cash in/out write their audit entry inside it. Returned records carry their
// timestamps as UTC ("…Z"); an empty closed_at is null.
class ShiftService
{
public:
    ShiftService(ConnectionAccessor& connection, AuditService& audit);

    std::optional<SqlRow> getOpenShift();
    std::optional<SqlRow> getShiftById(qint64 id);
    SqlRows getAllShifts(int limit = 50);
    SqlRow openShift(qint64 userId, double openingCash, const QString& notes = {});
    SqlRow closeShift(qint64 shiftId, double countedCash, qint64 userId, const QString& notes = {});
    void updateShiftTotals(qint64 shiftId);
    // Throws unless the shift exists and is open (call it inside the write's transaction).
    void requireOpen(qint64 shiftId);
    void recordEvent(const DrawerEvent& event);
    void cashIn(qint64 shiftId, double amount, qint64 userId, const QString& notes);
    void cashOut(qint64 shiftId, double amount, qint64 userId, const QString& notes);
    double getCurrentBalance(qint64 shiftId);
    SqlRows getShiftEvents(qint64 shiftId);
    // shift, events, sales and the figures of the shift report, as one JSON-like map.
    QVariantMap getShiftReport(qint64 shiftId);

    // "SH-YYYYMMDD-NNN" for a shift opened at local time `now`, given how many opened that day.
    static QString shiftNumber(const QDate& localDay, qint64 openedBefore);

private:
    ConnectionAccessor& m_connection;
    AuditService& m_audit;
};

} // namespace kovira
