#pragma once

#include "app/data/connection.h"
#include "app/sales/cart.h"

namespace kovira {

class Access;

// A cart put aside, with its lines as stored (cartFromJson reads them).
struct ParkedCart
{
    qint64 id = 0;
    QString park_number;
    QString customer_name;
    std::optional<qint64> customer_id;
    QString items_json;
    double subtotal = 0;
    QString notes;
    qint64 parked_by = 0;
    QString parked_at; // as stored (UTC)
};

// Carts put aside at the till, stored with their lines as JSON. Parking and taking a cart back
// need pos:use, checked for the user acting where the write runs.
class ParkedSales
{
public:
    ParkedSales(ConnectionAccessor& connection, Access& access);

    // "PARK-" + one more than the highest number held, counted and inserted together; parked by
    // `userId`.
    QString parkSale(const QList<CartLine>& lines,
                     qint64 customerId,
                     const QString& customerName,
                     double subtotal,
                     qint64 userId,
                     const QString& notes = {});
    QList<ParkedCart> getParkedSales();
    // A cart taken back to the till (or thrown away) by `actorId`.
    void deleteParkedSale(qint64 actorId, qint64 id);

private:
    ConnectionAccessor& m_connection;
    Access& m_access;
};

} // namespace kovira
