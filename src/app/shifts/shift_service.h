#pragma once

#include "app/data/connection.h"
#include "app/shifts/shift_types.h"

#include <QDateTime>

#include <functional>
#include <optional>

namespace kovira {

class Access;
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

// Cash shifts and the drawer ledger. Opening, closing and moving cash need shifts:manage, checked
// for the user acting inside the operation's one transaction, which also writes its audit entry.
// Amounts are rounded to the cent as they are recorded; the drawer's balance is its latest
// event's, in the order events were written.
class ShiftService
{
public:
    ShiftService(ConnectionAccessor& connection, AuditService& audit, Access& access);

    std::optional<ShiftRecord> getOpenShift();
    std::optional<ShiftRecord> getShiftById(qint64 id);
    QList<ShiftRecord> getAllShifts(int limit = 50);
    ShiftRecord openShift(qint64 userId, double openingCash, const QString& notes = {});
    ShiftRecord closeShift(qint64 shiftId, double countedCash, qint64 userId, const QString& notes = {});
    void updateShiftTotals(qint64 shiftId);
    // Throws unless the shift exists and is open (call it inside the write's transaction).
    void requireOpen(qint64 shiftId);
    void recordEvent(const DrawerEvent& event);
    void cashIn(qint64 shiftId, double amount, qint64 userId, const QString& notes);
    void cashOut(qint64 shiftId, double amount, qint64 userId, const QString& notes);
    double getCurrentBalance(qint64 shiftId);
    QList<DrawerEventRecord> getShiftEvents(qint64 shiftId);
    // The shift, its drawer ledger, its sales and their figures (see ledger.h); cost and profit
    // only for a viewer holding reports:view_costs.
    ShiftReport getShiftReport(qint64 shiftId, qint64 viewerId);

    // "SH-YYYYMMDD-NNN" for a shift opened at local time `now`, given how many opened that day.
    static QString shiftNumber(const QDate& localDay, qint64 openedBefore);

private:
    void requireManage(qint64 userId);

    ConnectionAccessor& m_connection;
    AuditService& m_audit;
    Access& m_access;
};

} // namespace kovira
