#include "app/sales/parked_sales.h"

#include "host/error.h"

#include <QRegularExpression>

namespace kovira {

ParkedSales::ParkedSales(ConnectionAccessor& connection) : m_connection(connection) {}

QString ParkedSales::parkSale(const QList<CartLine>& lines,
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

SqlRows ParkedSales::getParkedSales()
{
    return m_connection.get().select(QStringLiteral("SELECT * FROM parked_sales ORDER BY parked_at DESC, id DESC"));
}

void ParkedSales::deleteParkedSale(qint64 id)
{
    m_connection.get().execute(QStringLiteral("DELETE FROM parked_sales WHERE id = $1"), {id});
}

} // namespace kovira
