/*
 * Runs a till's shifts and keeps the ledger of its cash drawer. Opening, closing and moving cash
 * follow one pattern: the amount is checked first, then a single transaction checks permission and
 * the shift's state, writes the change, appends a drawer event and logs an audit entry, so a
 * failure at any step undoes them all. The sales totals on a shift are recomputed from its sales,
 * while balances and report figures come from the ledger functions. Amounts are rounded when read
 * and when recorded, and sums are done in whole cents.
 */
#include "app/shifts/shift_service.h"

#include "app/access/access.h"
#include "app/audit/audit_service.h"
#include "app/common/day_range.h"

#include "app/common/amounts.h"
#include "app/common/formatters.h"
#include "host/clock.h"
#include "host/error.h"

#include <QTimeZone>

#include <cmath>

namespace kovira {

namespace {

// It ends before any WHERE so that each reader can append its own conditions and order. The inner
// join means a shift whose user row is missing is not found at all.
const QString kShiftSelect =
    QStringLiteral("SELECT s.*, u.full_name AS opened_by_name FROM shifts s JOIN users u ON u.id = s.user_id");

// Keeps NULL apart from zero: no count yet is not the same as a drawer counted empty.
std::optional<double> optionalNumber(const SqlRow& row, QStringView column)
{
    return row.isNull(column) ? std::nullopt : std::optional(amounts::round(row.number(column)));
}

} // namespace

// Expects a row read through kShiftSelect, because opened_by_name comes from its join and is not a
// column of shifts.
ShiftRecord ShiftRecord::fromRow(const SqlRow& r)
{
    ShiftRecord s;
    s.id = r.integer(u"id");
    s.shift_number = r.text(u"shift_number");
    s.user_id = r.integer(u"user_id");
    s.opened_by_name = r.text(u"opened_by_name");
    s.opening_cash = amounts::round(r.number(u"opening_cash"));
    s.closing_cash = optionalNumber(r, u"closing_cash");
    s.expected_cash = optionalNumber(r, u"expected_cash");
    s.cash_sales = amounts::round(r.number(u"cash_sales"));
    s.card_sales = amounts::round(r.number(u"card_sales"));
    s.mobile_money_sales = amounts::round(r.number(u"mobile_money_sales"));
    s.total_sales = amounts::round(r.number(u"total_sales"));
    s.opened_at = format::utc(r.text(u"opened_at"));
    s.closed_at = format::utc(r.text(u"closed_at"));
    s.status = r.text(u"status");
    s.notes = r.text(u"notes");
    return s;
}

// Worked out from the record's own figures on each call, without a query, so it reflects the shift
// as it was when read.
std::optional<double> ShiftRecord::variance() const
{
    return ledger::storedVariance(closing_cash, expected_cash, opening_cash, cash_sales);
}

DrawerEventRecord DrawerEventRecord::fromRow(const SqlRow& r)
{
    DrawerEventRecord e;
    e.id = r.integer(u"id");
    e.shift_id = r.integer(u"shift_id");
    e.event_type = r.text(u"event_type");
    e.amount = amounts::round(r.number(u"amount"));
    e.balance_after = amounts::round(r.number(u"balance_after"));
    // A NULL reference keeps the record's default instead of being read as a number.
    if (!r.isNull(u"reference_id"))
        e.reference_id = r.integer(u"reference_id");
    e.reference_type = r.text(u"reference_type");
    e.notes = r.text(u"notes");
    e.performed_by = r.integer(u"performed_by");
    e.performer_name = r.text(u"performer_name");
    e.performed_at = format::utc(r.text(u"performed_at"));
    return e;
}

ShiftService::ShiftService(ConnectionAccessor& connection, AuditService& audit, Access& access)
    : m_connection(connection), m_audit(audit), m_access(access)
{
}

// The four operations that change a shift call this first in their transaction. recordEvent and
// updateShiftTotals do not check, so whoever calls them must have settled the permission.
void ShiftService::requireManage(qint64 userId)
{
    m_access.require(userId, QStringLiteral("shifts:manage"),
                     QStringLiteral("You don't have permission to open, close or move cash in a shift"));
}

namespace {

// An amount typed for the drawer: a number, at the cents it is recorded with.
double drawerAmount(double typed, bool zeroAllowed, const QString& what)
{
    // This has to come before the sign check: NaN compares false with everything, so it would pass
    // as a valid amount further down.
    if (!std::isfinite(typed) || std::abs(typed) > amounts::kLargest)
        throw Error(QStringLiteral("Enter a valid %1").arg(what), ErrorKind::Validation);
    const double amount = amounts::round(typed);
    // Zero is tested after rounding. A typed 0.004 becomes 0.00, which is refused for a cash
    // movement but accepted as an opening float or a closing count.
    if (amount < 0 || (!zeroAllowed && amounts::cents(amount) == 0))
        throw Error(QStringLiteral("Enter a valid %1").arg(what), ErrorKind::Validation);
    return amount;
}

// Text made only of spaces is refused, but accepted notes are stored as typed, without trimming.
void requireNotes(const QString& notes)
{
    if (notes.trimmed().isEmpty())
        throw Error(QStringLiteral("Notes are required for cash movements"), ErrorKind::Validation);
}

} // namespace

// The suffix is one more than the shifts already opened that day, padded to at least three digits:
// none before gives 001, eleven give 012, and 999 give 1000.
QString ShiftService::shiftNumber(const QDate& localDay, qint64 openedBefore)
{
    return QStringLiteral("SH-%1-%2")
        .arg(localDay.toString(QStringLiteral("yyyyMMdd")))
        .arg(openedBefore + 1, 3, 10, QLatin1Char('0'));
}

// If several shifts were marked open the newest is answered, the id deciding between equal times.
// openShift depends on this to refuse a second one.
std::optional<ShiftRecord> ShiftService::getOpenShift()
{
    const auto row = m_connection.get().selectOne(
        kShiftSelect + QStringLiteral(" WHERE s.status = 'open' ORDER BY s.opened_at DESC, s.id DESC LIMIT 1"));
    return row ? std::optional(ShiftRecord::fromRow(*row)) : std::nullopt;
}

std::optional<ShiftRecord> ShiftService::getShiftById(qint64 id)
{
    const auto row = m_connection.get().selectOne(kShiftSelect + QStringLiteral(" WHERE s.id = $1"), {id});
    return row ? std::optional(ShiftRecord::fromRow(*row)) : std::nullopt;
}

QList<ShiftRecord> ShiftService::getAllShifts(int limit)
{
    QList<ShiftRecord> out;
    for (const SqlRow& r : m_connection.get().select(
             kShiftSelect + QStringLiteral(" ORDER BY s.opened_at DESC, s.id DESC LIMIT $1"), {limit}))
        out.append(ShiftRecord::fromRow(r));
    return out;
}

// The float may be zero. The returned record is the stored row, so it carries the id and opening
// time that the insert itself does not supply.
ShiftRecord ShiftService::openShift(qint64 userId, double openingCashTyped, const QString& notes)
{
    const double openingCash = drawerAmount(openingCashTyped, true, QStringLiteral("opening cash amount"));
    const Database db = m_connection.get();
    std::optional<ShiftRecord> shift;
    db.transaction([&] {
        requireManage(userId);
        // The check sits in the same transaction as the insert, so the answer still holds when the
        // new row is written.
        if (getOpenShift())
            throw Error(QStringLiteral("A shift is already open. Close it before opening a new one."),
                        ErrorKind::Conflict);
        // Today's local day as a UTC range: an index range instead of converting every row.
        const QDate day = days::today();
        const days::UtcRange range = days::localDay(day);
        // The start is included and the end is not, so a shift opened exactly at midnight counts
        // for one day only. With two shifts already opened today, the new one is numbered 003.
        const qint64 today = db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM shifts WHERE opened_at >= $1 AND "
                                                         "opened_at < $2"),
                                          {range.from, range.to})
                                 ->integer(u"n");
        const QString number = shiftNumber(day, today);
        db.execute(QStringLiteral("INSERT INTO shifts (shift_number, user_id, opening_cash, status, notes) "
                                  "VALUES ($1, $2, $3, 'open', $4)"),
                   {number, userId, openingCash, notes});
        // Read back by number to get the id that the drawer event and audit entry need. If the
        // user has no row the join finds nothing, and the throw undoes the insert.
        const auto row = db.selectOne(kShiftSelect + QStringLiteral(" WHERE s.shift_number = $1"), {number});
        if (!row)
            throw Error(QStringLiteral("The new shift could not be read back"));
        shift = ShiftRecord::fromRow(*row);
        // The ledger begins with the float as both the amount and the balance.
        recordEvent(DrawerEvent{row->integer(u"id"), QStringLiteral("open"), openingCash, openingCash, userId,
                                QStringLiteral("Shift opened with float of %1").arg(openingCash, 0, 'f', 2)});
        m_audit.logWithin(
            db, AuditEntry{userId, QStringLiteral("shift:opened"), QStringLiteral("shift"), row->integer(u"id"),
                           QStringLiteral("Opened %1 with a float of %2").arg(number).arg(openingCash, 0, 'f', 2)});
    });
    return *shift;
}

// Reads the status from the database each time instead of relying on a record the caller may hold.
// An unknown shift and one that is not open raise different error kinds, so callers can tell them
// apart.
void ShiftService::requireOpen(qint64 shiftId)
{
    const auto row = m_connection.get().selectOne(QStringLiteral("SELECT status FROM shifts WHERE id = $1"), {shiftId});
    if (!row)
        throw Error(QStringLiteral("Shift %1 not found").arg(shiftId), ErrorKind::NotFound);
    if (row->text(u"status") != QLatin1String("open"))
        throw Error(QStringLiteral("Shift %1 is not open").arg(shiftId), ErrorKind::Conflict);
}

// Stores the counted cash beside the expected cash without forcing them to agree; a difference is
// recorded as the variance and does not stop the close.
ShiftRecord ShiftService::closeShift(qint64 shiftId, double countedTyped, qint64 userId, const QString& notes)
{
    const double countedCash = drawerAmount(countedTyped, true, QStringLiteral("cash count"));
    const Database db = m_connection.get();
    db.transaction([&] {
        requireManage(userId);
        requireOpen(shiftId); // never closed twice, also by two tills at once
        updateShiftTotals(shiftId);
        // Taken before the close event is written, so the counted figure can play no part in what
        // was expected.
        const double expected = getCurrentBalance(shiftId);
        // Empty notes keep those written at opening; otherwise the closing notes replace them.
        if (notes.isEmpty())
            db.execute(QStringLiteral(
                           "UPDATE shifts SET closing_cash = $1, expected_cash = $2, closed_at = CURRENT_TIMESTAMP, "
                           "status = 'closed' WHERE id = $3"),
                       {countedCash, expected, shiftId});
        else
            db.execute(QStringLiteral(
                           "UPDATE shifts SET closing_cash = $1, expected_cash = $2, closed_at = CURRENT_TIMESTAMP, "
                           "status = 'closed', notes = $3 WHERE id = $4"),
                       {countedCash, expected, notes, shiftId});
        const QString trimmed = notes.trimmed();
        // The ledger ends on the cash actually counted, not on the expected amount.
        recordEvent(DrawerEvent{shiftId, QStringLiteral("close"), countedCash, countedCash, userId,
                                trimmed.isEmpty() ? QStringLiteral("Shift closed") : trimmed});
        const QString number = db.selectOne(QStringLiteral("SELECT shift_number FROM shifts WHERE id = $1"), {shiftId})
                                   ->text(u"shift_number");
        // Subtracting whole cents avoids a floating-point remainder. Counted 950.10 against
        // expected 1000.00 gives -49.90, a shortage; counted 1020.00 gives 20.00, logged as
        // +20.00.
        const double variance = amounts::fromCents(amounts::cents(countedCash) - amounts::cents(expected));
        m_audit.logWithin(db, AuditEntry{userId, QStringLiteral("shift:closed"), QStringLiteral("shift"), shiftId,
                                         QStringLiteral("Closed %1: counted %2, expected %3, variance %4%5")
                                             .arg(number)
                                             .arg(countedCash, 0, 'f', 2)
                                             .arg(expected, 0, 'f', 2)
                                             .arg(variance >= 0 ? QStringLiteral("+") : QString())
                                             .arg(variance, 0, 'f', 2)});
    });
    // Read again after the transaction, so the record has the new totals, status and closing time.
    const auto row = getShiftById(shiftId);
    if (!row)
        throw Error(QStringLiteral("Shift %1 not found").arg(shiftId));
    return *row;
}

// Recomputes the totals from the sales and payments rather than adding to the stored ones, so
// calling it again gives the same result. Refunded sales still count in full and voided ones are
// left out. The overall total comes from the sales themselves, so a bank transfer is included
// there although none of the three payment columns holds it.
void ShiftService::updateShiftTotals(qint64 shiftId)
{
    // Change is taken off the cash received: a sale of 800 paid with 1000 in cash adds 1000 - 200
    // = 800. EXISTS makes each sale's change count once; with a join, two cash payments of 500
    // would subtract the 200 twice. COALESCE turns the NULL sum of a shift without sales into 0.
    m_connection.get().execute(
        QStringLiteral(
            "UPDATE shifts SET "
            "cash_sales = COALESCE((SELECT SUM(sp.amount) FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id "
            "  JOIN payment_methods pm ON pm.id = sp.payment_method_id "
            "  WHERE s.shift_id = $1 AND s.status IN ('completed', 'refunded') AND pm.type = 'cash'), 0) "
            "- COALESCE((SELECT SUM(s.change_given) FROM sales s WHERE s.shift_id = $1 "
            "  AND s.status IN ('completed', 'refunded') AND EXISTS (SELECT 1 FROM sale_payments sp JOIN "
            "payment_methods pm ON pm.id = sp.payment_method_id "
            "  WHERE sp.sale_id = s.id AND pm.type = 'cash')), 0), "
            "card_sales = COALESCE((SELECT SUM(sp.amount) FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id "
            "  JOIN payment_methods pm ON pm.id = sp.payment_method_id "
            "  WHERE s.shift_id = $1 AND s.status IN ('completed', 'refunded') AND pm.type = 'card'), 0), "
            "mobile_money_sales = COALESCE((SELECT SUM(sp.amount) FROM sale_payments sp JOIN sales s ON s.id = "
            "sp.sale_id "
            "  JOIN payment_methods pm ON pm.id = sp.payment_method_id "
            "  WHERE s.shift_id = $1 AND s.status IN ('completed', 'refunded') "
            "  AND pm.type IN ('mobile_money', 'mpesa')), 0), "
            "total_sales = COALESCE((SELECT SUM(total_amount) FROM sales WHERE shift_id = $1 "
            "  AND status IN ('completed', 'refunded')), 0) "
            "WHERE id = $1"),
        {shiftId});
}

// Stores the balance it is given and does not work it out, so the caller must compute it first. It
// starts no transaction of its own; the callers here run it inside theirs, which ties the event to
// the change it describes. Empty text and an absent reference are stored as NULL.
void ShiftService::recordEvent(const DrawerEvent& e)
{
    m_connection.get().execute(
        QStringLiteral("INSERT INTO cash_drawer_events (shift_id, event_type, amount, balance_after, reference_id, "
                       "reference_type, notes, performed_by) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)"),
        {e.shiftId, e.eventType, amounts::round(e.amount), amounts::round(e.balanceAfter),
         e.referenceId ? QVariant(*e.referenceId) : QVariant(),
         e.referenceType.isEmpty() ? QVariant() : QVariant(e.referenceType),
         e.notes.isEmpty() ? QVariant() : QVariant(e.notes), e.performedBy});
}

// The amount and the notes are checked before the transaction starts, since neither check needs
// the database.
void ShiftService::cashIn(qint64 shiftId, double typed, qint64 userId, const QString& notes)
{
    const double amount = drawerAmount(typed, false, QStringLiteral("amount"));
    requireNotes(notes);
    const Database db = m_connection.get();
    db.transaction([&] {
        requireManage(userId);
        requireOpen(shiftId);
        // The balance is read before this event exists, then the amount is added in cents: 150.25
        // and 49.75 become 15025 + 4975 = 20000, stored as 200.00.
        recordEvent(DrawerEvent{shiftId, QStringLiteral("cash_in"), amount,
                                amounts::fromCents(amounts::cents(getCurrentBalance(shiftId)) + amounts::cents(amount)),
                                userId, notes, std::nullopt, QStringLiteral("float_in")});
        m_audit.logWithin(db, AuditEntry{userId, QStringLiteral("shift:cash_in"), QStringLiteral("shift"), shiftId,
                                         QStringLiteral("Cash in %1: %2").arg(amount, 0, 'f', 2).arg(notes)});
    });
}

void ShiftService::cashOut(qint64 shiftId, double typed, qint64 userId, const QString& notes)
{
    const double amount = drawerAmount(typed, false, QStringLiteral("amount"));
    requireNotes(notes);
    const Database db = m_connection.get();
    db.transaction([&] {
        requireManage(userId);
        requireOpen(shiftId);
        // Cash that is not in the drawer cannot be taken out of it.
        if (amounts::cents(amount) > amounts::cents(getCurrentBalance(shiftId)))
            throw Error(QStringLiteral("Amount exceeds current cash balance"), ErrorKind::Validation);
        // The amount is stored as a positive number; the event type marks the direction, and only
        // the balance goes down.
        recordEvent(DrawerEvent{shiftId, QStringLiteral("cash_out"), amount,
                                amounts::fromCents(amounts::cents(getCurrentBalance(shiftId)) - amounts::cents(amount)),
                                userId, notes, std::nullopt, QStringLiteral("float_out")});
        m_audit.logWithin(db, AuditEntry{userId, QStringLiteral("shift:cash_out"), QStringLiteral("shift"), shiftId,
                                         QStringLiteral("Cash out %1: %2").arg(amount, 0, 'f', 2).arg(notes)});
    });
}

// Asks the ledger on every call and keeps no copy, so a balance is never left over from before the
// latest movement.
double ShiftService::getCurrentBalance(qint64 shiftId)
{
    return ledger::drawerBalance(m_connection.get(), shiftId);
}

// The left join keeps an event whose performer has no user row, just without a name. A shift with
// no events gives an empty list.
QList<DrawerEventRecord> ShiftService::getShiftEvents(qint64 shiftId)
{
    QList<DrawerEventRecord> out;
    // Ledger order is the order the events were written; a clock set back changes nothing.
    for (const SqlRow& r :
         m_connection.get().read(QStringLiteral("SELECT e.*, u.full_name AS performer_name FROM cash_drawer_events e "
                                                "LEFT JOIN users u ON u.id = e.performed_by WHERE e.shift_id = $1 "
                                                "ORDER BY e.id ASC"),
                                 {shiftId}))
        out.append(DrawerEventRecord::fromRow(r));
    return out;
}

// Works for open and closed shifts alike, since the status is not checked; only an unknown id
// throws.
ShiftReport ShiftService::getShiftReport(qint64 shiftId, qint64 viewerId)
{
    const auto shift = getShiftById(shiftId);
    if (!shift)
        throw Error(QStringLiteral("Shift %1 not found").arg(shiftId), ErrorKind::NotFound);
    const Database db = m_connection.get();
    ShiftReport report;
    report.shift = *shift;
    report.events = getShiftEvents(shiftId);
    report.figures = ledger::shiftSales(db, shiftId);
    // A viewer without this permission still gets the report, with the costs hidden before it is
    // returned.
    if (!m_access.can(viewerId, QStringLiteral("reports:view_costs")))
        report.figures.hideCosts();
    report.drawer = ledger::shiftDrawer(db, shiftId).value_or(ledger::DrawerFigures{});
    // Refunds are summed in a subquery so that each sale stays a single line however many returns
    // it has. A sale of 1000 with completed returns of 200 and 100 shows a total of 1000 and 300
    // refunded; the total itself is not reduced. The left join keeps sales that have no customer.
    for (const SqlRow& r : db.read(
             QStringLiteral("SELECT s.id, s.sale_number, s.created_at, s.status, s.total_amount, c.name AS "
                            "customer_name, (SELECT COALESCE(SUM(r.refund_amount), 0) FROM returns r WHERE r.sale_id = "
                            "s.id AND r.status = 'completed') AS refunded FROM sales s LEFT JOIN customers c ON c.id = "
                            "s.customer_id WHERE s.shift_id = $1 AND s.status IN ('completed', 'refunded') ORDER BY "
                            "s.created_at ASC, s.id ASC"),
             {shiftId}))
        report.sales.append(ShiftSaleLine{
            r.integer(u"id"), r.text(u"sale_number"), format::utc(r.text(u"created_at")), r.text(u"customer_name"),
            r.text(u"status"), amounts::round(r.number(u"total_amount")), amounts::round(r.number(u"refunded"))});
    return report;
}

} // namespace kovira
