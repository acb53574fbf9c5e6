#pragma once

#include "app/shifts/shift_types.h"

#include <QObject>

#include <optional>

namespace kovira {

class ShiftService;

// The open cash shift of the signed-in session and its drawer balance, for the top bar, the
// POS and the Shifts screen. Lives while a user is signed in.
class ShiftContext : public QObject
{
    Q_OBJECT
public:
    ShiftContext(ShiftService& service, qint64 userId, QObject* parent = nullptr);

    const std::optional<ShiftRecord>& activeShift() const { return m_active; }
    QString activeShiftNumber() const { return m_active ? m_active->shift_number : QString(); }
    qint64 activeShiftId() const { return m_active ? m_active->id : 0; }
    double currentBalance() const { return m_balance; }

    // Reads the open shift and its balance; on failure: no shift, balance 0.
    void refresh();
    // Each throws Error with the service's message ("No active shift" when none is open).
    ShiftRecord openShift(double openingCash, const QString& notes);
    ShiftRecord closeShift(double countedCash, const QString& notes);
    void cashIn(double amount, const QString& notes);
    void cashOut(double amount, const QString& notes);

signals:
    // Reading the open shift failed: the till shows no shift until a refresh succeeds.
    void failed(const QString& message);
    void changed();

private:
    void requireShift() const;

    ShiftService& m_service;
    qint64 m_userId;
    std::optional<ShiftRecord> m_active;
    double m_balance = 0;
};

} // namespace kovira
