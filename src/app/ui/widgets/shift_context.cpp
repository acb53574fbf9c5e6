/*
 * Keeps a copy of the open shift and its balance, and emits changed() when that copy is renewed.
 * Each action calls the service first and touches the copy only afterwards, so an Error thrown by
 * the action leaves shift and balance as they were.
 */
#include "app/ui/widgets/shift_context.h"

#include "app/shifts/shift_service.h"
#include "host/diag.h"
#include "host/error.h"

namespace kovira {

ShiftContext::ShiftContext(ShiftService& service, qint64 userId, QObject* parent)
    : QObject(parent), m_service(service), m_userId(userId)
{
}

void ShiftContext::refresh()
{
    try {
        m_active = m_service.getOpenShift();
        m_balance = m_active ? m_service.getCurrentBalance(m_active->id) : 0.0;
    } catch (const Error& e) {
        // Both are reset because the balance read can throw after m_active was already set.
        m_active.reset();
        m_balance = 0;
        diag::err(QStringLiteral("Could not read the open shift: ") + e.message());
        emit failed(QStringLiteral("Could not read the open shift: ") + e.message());
    }
    // Emitted after a failure too, following failed(), so views redraw without a shift.
    emit changed();
}

void ShiftContext::requireShift() const
{
    if (!m_active)
        throw Error(QStringLiteral("No active shift"));
}

ShiftRecord ShiftContext::openShift(double openingCash, const QString& notes)
{
    const ShiftRecord shift = m_service.openShift(m_userId, openingCash, notes);
    m_active = shift;
    m_balance = shift.opening_cash;
    emit changed();
    return shift;
}

ShiftRecord ShiftContext::closeShift(double countedCash, const QString& notes)
{
    requireShift();
    // activeShiftId() has to be read before the reset below, after which it answers 0.
    const ShiftRecord closed = m_service.closeShift(activeShiftId(), countedCash, m_userId, notes);
    m_active.reset();
    m_balance = 0;
    emit changed();
    return closed;
}

void ShiftContext::cashIn(double amount, const QString& notes)
{
    requireShift();
    m_service.cashIn(activeShiftId(), amount, m_userId, notes);
    // Read again from the service rather than adding the amount here, so the service's figure is
    // the one shown.
    m_balance = m_service.getCurrentBalance(activeShiftId());
    emit changed();
}

void ShiftContext::cashOut(double amount, const QString& notes)
{
    requireShift();
    m_service.cashOut(activeShiftId(), amount, m_userId, notes);
    m_balance = m_service.getCurrentBalance(activeShiftId());
    emit changed();
}

} // namespace kovira
