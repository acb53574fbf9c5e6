// The data facade's payment-method and parked-sale operations.
#include "app/data/data_facade.h"

#include "host/error.h"

#include <QRegularExpression>

namespace kovira {

// Unlike completeSale it passes no shift id, so the list covers sales from every shift, up to the
// limit.
QList<SaleRecord> DataFacade::getSales(int limit)
{
    if (!m_sales)
        throw Error(QStringLiteral("Sales are not available"));
    return m_sales->getSales(limit);
}

// The settings are read again for each sale, so a change saved since the last one applies to the
// next. The shift comes from the caller; nothing here looks up which one is open.
SaleRecord DataFacade::completeSale(const QList<CartLine>& items, qint64 customerId, const QList<PaymentEntry>& payments,
                                    double discount, qint64 shiftId)
{
    if (!m_sales)
        throw Error(QStringLiteral("Sales are not available"));
    return m_sales->completeSale(items, customerId, payments, getSettings(), shiftId, 1, discount);
}

// Inactive methods are left out, and the name decides the order where two share a sort_order.
SqlRows DataFacade::getPaymentMethods()
{
    return query(QStringLiteral("SELECT * FROM payment_methods WHERE is_active = 1 ORDER BY sort_order, name"));
}

// Reading the highest number and inserting the row share one transaction, so a failed insert uses
// up no number.
QString DataFacade::parkSale(const QList<CartLine>& lines,
                             qint64 customerId,
                             const QString& customerName,
                             double subtotal,
                             qint64 userId,
                             const QString& notes)
{
    const Database db = m_connection.get();
    QString number;
    db.transaction([&] {
        qint64 highest = 0;
        // Numbers in another form are ignored. With PARK-007 as the highest the next is PARK-008,
        // an empty table gives PARK-001, and PARK-999 is followed by PARK-1000, since the padding
        // is only a minimum width.
        static const QRegularExpression digits(QStringLiteral("^PARK-(\\d+)$"));
        for (const SqlRow& r : db.select(QStringLiteral("SELECT park_number FROM parked_sales"))) {
            const QRegularExpressionMatch m = digits.match(r.text(u"park_number"));
            if (m.hasMatch())
                highest = qMax(highest, m.captured(1).toLongLong());
        }
        number = QStringLiteral("PARK-%1").arg(highest + 1, 3, 10, QLatin1Char('0'));
        db.execute(
            QStringLiteral("INSERT INTO parked_sales (park_number, customer_name, customer_id, items_json, subtotal, "
                           "notes, parked_by) VALUES ($1, $2, $3, $4, $5, $6, $7)"),
            {number, customerName, customerId, QString::fromUtf8(cartToJson(lines)), subtotal, notes, userId});
    });
    return number;
}

// The id settles the order of carts parked at the same moment.
SqlRows DataFacade::getParkedSales()
{
    return query(QStringLiteral("SELECT * FROM parked_sales ORDER BY parked_at DESC, id DESC"));
}

void DataFacade::deleteParkedSale(qint64 id)
{
    run(QStringLiteral("DELETE FROM parked_sales WHERE id = $1"), {id});
}

} // namespace kovira
