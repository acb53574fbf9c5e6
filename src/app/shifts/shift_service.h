#pragma once

#include "app/data/connection.h"
#include "app/shifts/shift_types.h"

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
// transaction; opening, closing and cash in/out write their audit entry inside it. Amounts are
// rounded to the cent as they are recorded; the drawer's balance is its latest event's, in the
// order events were written.
class ShiftService
{
public:
    ShiftService(ConnectionAccessor& connection, AuditService& audit);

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
    // The shift, its drawer ledger, its sales and their figures (see ledger.h).
    ShiftReport getShiftReport(qint64 shiftId);

    // "SH-YYYYMMDD-NNN" for a shift opened at local time `now`, given how many opened that day.
    static QString shiftNumber(const QDate& localDay, qint64 openedBefore);

private:
    ConnectionAccessor& m_connection;
    AuditService& m_audit;
};

} // namespace kovira
