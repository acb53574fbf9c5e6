/*
 * Puts carts aside as rows of parked_sales and gives them back as ParkedCart values. PosController
 * parks the till's cart here, and both resuming and discarding end in the same delete. The two
 * writes check the permission inside their own transaction; reading the list checks none.
 */
#include "app/sales/parked_sales.h"

#include "app/access/access.h"
#include "app/common/amounts.h"
#include "host/error.h"

#include <QRegularExpression>

namespace kovira {

namespace {
const QString kRefusal = QStringLiteral("You don't have permission to use the till");
} // namespace

ParkedSales::ParkedSales(ConnectionAccessor& connection, Access& access) : m_connection(connection), m_access(access) {}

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
        m_access.require(userId, QStringLiteral("pos:use"), kRefusal);
        // The highest number is found here rather than by SQL because the numbers are text, where
        // "PARK-1000" sorts before "PARK-999". Numbers of another shape are passed over.
        qint64 highest = 0;
        static const QRegularExpression digits(QStringLiteral("^PARK-(\\d+)$"));
        for (const SqlRow& r : db.select(QStringLiteral("SELECT park_number FROM parked_sales"))) {
            const QRegularExpressionMatch m = digits.match(r.text(u"park_number"));
            if (m.hasMatch())
                highest = qMax(highest, m.captured(1).toLongLong());
        }
        // Three digits is a minimum width: with none held the number is PARK-001, after 41 it is
        // PARK-042, after 999 it is PARK-1000. Since only held carts count, the number of a
        // removed cart can be given again.
        number = QStringLiteral("PARK-%1").arg(highest + 1, 3, 10, QLatin1Char('0'));
        db.execute(
            QStringLiteral("INSERT INTO parked_sales (park_number, customer_name, customer_id, items_json, subtotal, "
                           "notes, parked_by) VALUES ($1, $2, $3, $4, $5, $6, $7)"),
            {number, customerName, customerId, QString::fromUtf8(cartToJson(lines)), subtotal, notes, userId});
    });
    return number;
}

QList<ParkedCart> ParkedSales::getParkedSales()
{
    QList<ParkedCart> out;
    // Newest first, the id settling carts parked at the same moment. A null customer stays empty
    // instead of turning into customer 0.
    for (const SqlRow& r :
         m_connection.get().select(QStringLiteral("SELECT * FROM parked_sales ORDER BY parked_at DESC, id DESC")))
        out.append(ParkedCart{r.integer(u"id"), r.text(u"park_number"), r.text(u"customer_name"),
                              r.isNull(u"customer_id") ? std::nullopt : std::optional(r.integer(u"customer_id")),
                              r.text(u"items_json"), amounts::round(r.number(u"subtotal")), r.text(u"notes"),
                              r.integer(u"parked_by"), r.text(u"parked_at")});
    return out;
}

void ParkedSales::deleteParkedSale(qint64 actorId, qint64 id)
{
    const Database db = m_connection.get();
    db.transaction([&] {
        m_access.require(actorId, QStringLiteral("pos:use"), kRefusal);
        db.execute(QStringLiteral("DELETE FROM parked_sales WHERE id = $1"), {id});
    });
}

} // namespace kovira
