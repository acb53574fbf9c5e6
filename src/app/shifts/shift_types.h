#pragma once

#include "app/ledger/ledger.h"

#include <QList>
#include <QString>

#include <optional>

namespace kovira {

class SqlRow;

// A cash shift as the screens and reports read it. Timestamps are UTC text ending in "Z".
struct ShiftRecord
{
    qint64 id = 0;
    QString shift_number;
    qint64 user_id = 0;     // who opened it
    QString opened_by_name; // their full name
    double opening_cash = 0;
    std::optional<double> closing_cash;  // the count at closing
    std::optional<double> expected_cash; // the drawer's ledger balance at closing
    double cash_sales = 0;               // kept: tendered less change
    double card_sales = 0;
    double mobile_money_sales = 0;
    double total_sales = 0; // the shift's sales until voided, tax included
    QString opened_at;
    QString closed_at; // empty while open
    QString status;    // "open" or "closed"
    QString notes;

    bool isOpen() const { return status == QLatin1String("open"); }
    // counted − expected once counted (see ledger::storedVariance).
    std::optional<double> variance() const;

    static ShiftRecord fromRow(const SqlRow& row);
};

// One row of a shift's cash-drawer ledger.
struct DrawerEventRecord
{
    qint64 id = 0;
    qint64 shift_id = 0;
    QString event_type; // open, sale, cash_in, cash_out, refund, close
    double amount = 0;  // always positive
    double balance_after = 0;
    std::optional<qint64> reference_id;
    QString reference_type;
    QString notes;
    qint64 performed_by = 0;
    QString performer_name;
    QString performed_at;

    static DrawerEventRecord fromRow(const SqlRow& row);
};

// One sale of a shift as its report lists it.
struct ShiftSaleLine
{
    qint64 id = 0;
    QString sale_number;
    QString created_at;
    QString customer_name; // empty: walk-in
    QString status;        // completed or refunded
    double total_amount = 0;
    double refunded = 0; // given back on it so far
};

// Everything the shift report shows, on screen and on paper.
struct ShiftReport
{
    ShiftRecord shift;
    QList<DrawerEventRecord> events; // in ledger order
    QList<ShiftSaleLine> sales;      // sales made in the shift, oldest first
    ledger::SalesFigures figures;
    ledger::DrawerFigures drawer;

    qint64 totalTransactions() const { return figures.transactions; }
};

} // namespace kovira
