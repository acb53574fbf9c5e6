#include "app/shifts/shift_service.h"

#include "app/audit/audit_service.h"
#include "app/common/day_range.h"

#include "app/common/formatters.h"
#include "host/clock.h"
#include "host/error.h"

#include <QTimeZone>

namespace kovira {

namespace {

const QString kShiftSelect =
    QStringLiteral("SELECT s.*, u.full_name AS opened_by_name FROM shifts s JOIN users u ON u.id = s.user_id");

SqlRow normalised(SqlRow row, std::initializer_list<const char*> columns)
{
    for (const char* c : columns) {
        const QString name = QString::fromLatin1(c);
        if (!row.contains(name))
            continue;
        const QString text = row.text(name);
        row.setValue(name, text.isEmpty() ? QVariant() : QVariant(format::utc(text)));
    }
    return row;
}

SqlRows normalisedAll(SqlRows rows, std::initializer_list<const char*> columns)
{
    for (SqlRow& r : rows)
        r = normalised(r, columns);
    return rows;
}

} // namespace

ShiftService::ShiftService(ConnectionAccessor& connection, AuditService& audit)
    : m_connection(connection), m_audit(audit)
{
}

QString ShiftService::shiftNumber(const QDate& localDay, qint64 openedBefore)
{
    return QStringLiteral("SH-%1-%2")
        .arg(localDay.toString(QStringLiteral("yyyyMMdd")))
        .arg(openedBefore + 1, 3, 10, QLatin1Char('0'));
}

std::optional<SqlRow> ShiftService::getOpenShift()
{
    const auto row = m_connection.get().selectOne(
        kShiftSelect + QStringLiteral(" WHERE s.status = 'open' ORDER BY s.opened_at DESC, s.id DESC LIMIT 1"));
    return row ? std::optional(normalised(*row, {"opened_at", "closed_at"})) : std::nullopt;
}

std::optional<SqlRow> ShiftService::getShiftById(qint64 id)
{
    const auto row = m_connection.get().selectOne(kShiftSelect + QStringLiteral(" WHERE s.id = $1"), {id});
    return row ? std::optional(normalised(*row, {"opened_at", "closed_at"})) : std::nullopt;
}

SqlRows ShiftService::getAllShifts(int limit)
{
    return normalisedAll(m_connection.get().select(
                             kShiftSelect + QStringLiteral(" ORDER BY s.opened_at DESC, s.id DESC LIMIT $1"), {limit}),
                         {"opened_at", "closed_at"});
}

SqlRow ShiftService::openShift(qint64 userId, double openingCash, const QString& notes)
{
    const Database db = m_connection.get();
    std::optional<SqlRow> shift;
    db.transaction([&] {
        if (getOpenShift())
            throw Error(QStringLiteral("A shift is already open. Close it before opening a new one."));
        // Today's local day as a UTC range: an index range instead of converting every row.
        const QDate day = days::today();
        const days::UtcRange range = days::localDay(day);
        const qint64 today = db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM shifts WHERE opened_at >= $1 AND "
                                                         "opened_at < $2"),
                                          {range.from, range.to})
                                 ->integer(u"n");
        const QString number = shiftNumber(day, today);
        db.execute(QStringLiteral("INSERT INTO shifts (shift_number, user_id, opening_cash, status, notes) "
                                  "VALUES ($1, $2, $3, 'open', $4)"),
                   {number, userId, openingCash, notes});
        const auto row = db.selectOne(kShiftSelect + QStringLiteral(" WHERE s.shift_number = $1"), {number});
        if (!row)
            throw Error(QStringLiteral("The new shift could not be read back"));
        shift = normalised(*row, {"opened_at", "closed_at"});
        recordEvent(DrawerEvent{row->integer(u"id"), QStringLiteral("open"), openingCash, openingCash, userId,
                                QStringLiteral("Shift opened with float of %1").arg(openingCash, 0, 'f', 2)});
        m_audit.logWithin(
            db, AuditEntry{userId, QStringLiteral("shift:opened"), QStringLiteral("shift"), row->integer(u"id"),
                           QStringLiteral("Opened %1 with a float of %2").arg(number).arg(openingCash, 0, 'f', 2)});
    });
    return *shift;
}

void ShiftService::requireOpen(qint64 shiftId)
{
    const auto row = m_connection.get().selectOne(QStringLiteral("SELECT status FROM shifts WHERE id = $1"), {shiftId});
    if (!row)
        throw Error(QStringLiteral("Shift %1 not found").arg(shiftId));
    if (row->text(u"status") != QLatin1String("open"))
        throw Error(QStringLiteral("Shift %1 is not open").arg(shiftId));
}

SqlRow ShiftService::closeShift(qint64 shiftId, double countedCash, qint64 userId, const QString& notes)
{
    const Database db = m_connection.get();
    db.transaction([&] {
        requireOpen(shiftId); // never closed twice, also by two tills at once
        updateShiftTotals(shiftId);
        const double expected = getCurrentBalance(shiftId);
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
        recordEvent(DrawerEvent{shiftId, QStringLiteral("close"), countedCash, countedCash, userId,
                                trimmed.isEmpty() ? QStringLiteral("Shift closed") : trimmed});
        const QString number = db.selectOne(QStringLiteral("SELECT shift_number FROM shifts WHERE id = $1"), {shiftId})
                                   ->text(u"shift_number");
        const double variance = countedCash - expected;
        m_audit.logWithin(db, AuditEntry{userId, QStringLiteral("shift:closed"), QStringLiteral("shift"), shiftId,
                                         QStringLiteral("Closed %1: counted %2, expected %3, variance %4%5")
                                             .arg(number)
                                             .arg(countedCash, 0, 'f', 2)
                                             .arg(expected, 0, 'f', 2)
                                             .arg(variance >= 0 ? QStringLiteral("+") : QString())
                                             .arg(variance, 0, 'f', 2)});
    });
    const auto row = getShiftById(shiftId);
    if (!row)
        throw Error(QStringLiteral("Shift %1 not found").arg(shiftId));
    return *row;
}

void ShiftService::updateShiftTotals(qint64 shiftId)
{
    m_connection.get().execute(
        QStringLiteral(
            "UPDATE shifts SET "
            "cash_sales = COALESCE((SELECT SUM(sp.amount) FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id "
            "  JOIN payment_methods pm ON pm.id = sp.payment_method_id "
            "  WHERE s.shift_id = $1 AND s.status = 'completed' AND pm.type = 'cash'), 0) "
            "- COALESCE((SELECT SUM(s.change_given) FROM sales s WHERE s.shift_id = $1 AND s.status = 'completed' "
            "  AND EXISTS (SELECT 1 FROM sale_payments sp JOIN payment_methods pm ON pm.id = sp.payment_method_id "
            "  WHERE sp.sale_id = s.id AND pm.type = 'cash')), 0), "
            "card_sales = COALESCE((SELECT SUM(sp.amount) FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id "
            "  JOIN payment_methods pm ON pm.id = sp.payment_method_id "
            "  WHERE s.shift_id = $1 AND s.status = 'completed' AND pm.type = 'card'), 0), "
            "mobile_money_sales = COALESCE((SELECT SUM(sp.amount) FROM sale_payments sp JOIN sales s ON s.id = "
            "sp.sale_id "
            "  JOIN payment_methods pm ON pm.id = sp.payment_method_id "
            "  WHERE s.shift_id = $1 AND s.status = 'completed' AND pm.type IN ('mobile_money', 'mpesa')), 0), "
            "total_sales = COALESCE((SELECT SUM(total_amount) FROM sales WHERE shift_id = $1 AND status = "
            "'completed'), 0) "
            "WHERE id = $1"),
        {shiftId});
}

void ShiftService::recordEvent(const DrawerEvent& e)
{
    m_connection.get().execute(
        QStringLiteral("INSERT INTO cash_drawer_events (shift_id, event_type, amount, balance_after, reference_id, "
                       "reference_type, notes, performed_by) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)"),
        {e.shiftId, e.eventType, e.amount, e.balanceAfter, e.referenceId ? QVariant(*e.referenceId) : QVariant(),
         e.referenceType.isEmpty() ? QVariant() : QVariant(e.referenceType),
         e.notes.isEmpty() ? QVariant() : QVariant(e.notes), e.performedBy});
}

void ShiftService::cashIn(qint64 shiftId, double amount, qint64 userId, const QString& notes)
{
    const Database db = m_connection.get();
    db.transaction([&] {
        recordEvent(DrawerEvent{shiftId, QStringLiteral("cash_in"), amount, getCurrentBalance(shiftId) + amount, userId,
                                notes, std::nullopt, QStringLiteral("float_in")});
        m_audit.logWithin(db, AuditEntry{userId, QStringLiteral("shift:cash_in"), QStringLiteral("shift"), shiftId,
                                         QStringLiteral("Cash in %1: %2").arg(amount, 0, 'f', 2).arg(notes)});
    });
}

void ShiftService::cashOut(qint64 shiftId, double amount, qint64 userId, const QString& notes)
{
    const Database db = m_connection.get();
    db.transaction([&] {
        recordEvent(DrawerEvent{shiftId, QStringLiteral("cash_out"), amount, getCurrentBalance(shiftId) - amount,
                                userId, notes, std::nullopt, QStringLiteral("float_out")});
        m_audit.logWithin(db, AuditEntry{userId, QStringLiteral("shift:cash_out"), QStringLiteral("shift"), shiftId,
                                         QStringLiteral("Cash out %1: %2").arg(amount, 0, 'f', 2).arg(notes)});
    });
}

double ShiftService::getCurrentBalance(qint64 shiftId)
{
    const auto row = m_connection.get().selectOne(
        // Walking the date index backwards finds the open shift's latest event at once; by the
        // shift index SQLite would sort every event of the shift on each sale.
        QStringLiteral(
            "SELECT balance_after FROM cash_drawer_events INDEXED BY idx_cash_drawer_date WHERE shift_id = $1 "
            "ORDER BY performed_at DESC, id DESC LIMIT 1"),
        {shiftId});
    return row ? row->number(u"balance_after") : 0.0;
}

SqlRows ShiftService::getShiftEvents(qint64 shiftId)
{
    return normalisedAll(
        m_connection.get().select(QStringLiteral("SELECT e.*, u.full_name AS performer_name FROM cash_drawer_events e "
                                                 "LEFT JOIN users u ON u.id = e.performed_by WHERE e.shift_id = $1 "
                                                 "ORDER BY e.performed_at ASC, e.id ASC"),
                                  {shiftId}),
        {"performed_at"});
}

QVariantMap ShiftService::getShiftReport(qint64 shiftId)
{
    const auto shift = getShiftById(shiftId);
    if (!shift)
        throw Error(QStringLiteral("Shift %1 not found").arg(shiftId));
    const Database db = m_connection.get();
    const SqlRows events = getShiftEvents(shiftId);
    const SqlRows sales = normalisedAll(
        db.select(QStringLiteral(
                      "SELECT s.*, c.name AS customer_name FROM sales s LEFT JOIN customers c ON c.id = s.customer_id "
                      "WHERE s.shift_id = $1 AND s.status = 'completed' ORDER BY s.created_at ASC, s.id ASC"),
                  {shiftId}),
        {"created_at"});
    const double grossProfit =
        db.selectOne(
              QStringLiteral("SELECT COALESCE(SUM(s.total_amount - COALESCE((SELECT SUM(si.quantity * "
                             "COALESCE(si.cost_price, 0)) FROM sale_items si WHERE si.sale_id = s.id), 0)), 0) AS g "
                             "FROM sales s WHERE s.shift_id = $1 AND s.status = 'completed'"),
              {shiftId})
            ->number(u"g");
    double cashIn = 0, cashOut = 0;
    for (const SqlRow& e : events) {
        if (e.text(u"event_type") == QLatin1String("cash_in"))
            cashIn += e.number(u"amount");
        else if (e.text(u"event_type") == QLatin1String("cash_out"))
            cashOut += e.number(u"amount");
    }
    double expected = getCurrentBalance(shiftId);
    if (shift->text(u"status") != QLatin1String("open") && !shift->isNull(u"expected_cash"))
        expected = shift->number(u"expected_cash");
    const double variance = shift->isNull(u"closing_cash") ? 0.0 : shift->number(u"closing_cash") - expected;
    QVariantList breakdown;
    for (const SqlRow& r : db.select(
             QStringLiteral("SELECT pm.name AS method, SUM(sp.amount) AS amount, COUNT(DISTINCT sp.sale_id) AS count "
                            "FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id JOIN payment_methods pm "
                            "ON pm.id = sp.payment_method_id WHERE s.shift_id = $1 AND s.status = 'completed' "
                            "GROUP BY pm.id ORDER BY amount DESC"),
             {shiftId}))
        breakdown.append(QVariantMap{
            {"method", r.text(u"method")}, {"amount", r.number(u"amount")}, {"count", r.integer(u"count")}});
    QVariantList eventList, saleList;
    for (const SqlRow& e : events)
        eventList.append(QVariant::fromValue(e));
    for (const SqlRow& s : sales)
        saleList.append(QVariant::fromValue(s));
    return QVariantMap{{"shift", QVariant::fromValue(*shift)},
                       {"events", eventList},
                       {"sales", saleList},
                       {"totalTransactions", sales.size()},
                       {"cashSales", shift->number(u"cash_sales")},
                       {"mobileMoneySales", shift->number(u"mobile_money_sales")},
                       {"cardSales", shift->number(u"card_sales")},
                       {"totalSales", shift->number(u"total_sales")},
                       {"grossProfit", grossProfit},
                       {"cashIn", cashIn},
                       {"cashOut", cashOut},
                       {"expectedCash", expected},
                       {"variance", variance},
                       {"paymentBreakdown", breakdown}};
}

} // namespace kovira
