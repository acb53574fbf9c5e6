#pragma once

#include "app/data/connection.h"
#include "app/sales/cart.h"

namespace kovira {

class Access;
class AuditService;
class ShiftService;

struct SaleItem
{
    qint64 product_id = 0;
    QString name;
    qint64 quantity = 0;
    double unit_price = 0;
    double cost_price = 0;
    double discount_amount = 0;
    double tax_amount = 0;
};

// A stored sale with its lines and payments, as receipts and the history read it.
struct SaleRecord
{
    SqlRow sale; // every column of the sales row
    QList<SaleItem> items;
    QList<PaymentEntry> payments;
    QString customer_name;  // "Walk-in" for customer 1 from completeSale
    QString served_by_name; // from getSales

    qint64 id() const { return sale.integer(u"id"); }
    QString number() const { return sale.text(u"sale_number"); }
    double total() const { return sale.number(u"total_amount"); }
    double change() const { return sale.number(u"change_given"); }
};

// Turns a paid cart into stored records: the sale, its items and payments, stock, the shift's
// totals and drawer, the customer's statistics — all in one transaction, so a failure leaves
// nothing behind; its audit entry commits with it.
class SaleService
{
public:
    SaleService(ConnectionAccessor& connection, ShiftService& shifts, AuditService& audit, Access& access);

    SaleRecord completeSale(const QList<CartLine>& items,
                            qint64 customerId,
                            const QList<PaymentEntry>& payments,
                            const Settings& settings,
                            qint64 shiftId,
                            qint64 userId,
                            double discount = 0);
    QList<SaleRecord> getSales(int limit = 50, std::optional<qint64> shiftId = std::nullopt);
    // Active payment methods by sort_order, then name.
    SqlRows getPaymentMethods();

    static QString saleNumber(qint64 existingSales);

private:
    ConnectionAccessor& m_connection;
    ShiftService& m_shifts;
    AuditService& m_audit;
    Access& m_access;
};

} // namespace kovira
