#pragma once

#include "app/data/connection.h"
#include "app/sales/cart.h"

namespace kovira {

// Carts put aside at the till, stored with their lines as JSON.
class ParkedSales
{
public:
    explicit ParkedSales(ConnectionAccessor& connection);

    // "PARK-" + one more than the highest number held, counted and inserted together.
    QString parkSale(const QList<CartLine>& lines,
                     qint64 customerId,
                     const QString& customerName,
                     double subtotal,
                     qint64 userId,
                     const QString& notes = {});
    SqlRows getParkedSales();
    void deleteParkedSale(qint64 id);

private:
    ConnectionAccessor& m_connection;
};

} // namespace kovira
