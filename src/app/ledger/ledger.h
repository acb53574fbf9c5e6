#pragma once

#include "app/common/day_range.h"
#include "app/data/database.h"

#include <QList>
#include <QString>

#include <optional>

// The shop's books: one set of definitions that every figure on every screen, report and
// printout is read from, so the dashboard, the X and Z readings, the shift report and the drawer
// agree to the cent.
//
// - A sale counts where it was made (its shift, its local day) until it is voided; a voided sale
//   counts nowhere.
// - A return counts where it was made (the shift open then, its day): net sales = sales − returns.
// - A payment method's line is what the shop kept: cash tendered less the change given.
// - A refund to the original payment goes back by the sale's methods in proportion; its cash
//   part leaves the drawer like a cash refund.
// - Gross profit is net of tax: sales less their tax less their cost, less the same of returns
//   (units put back on the shelf return their cost; units not restocked stay a cost).
// - The drawer follows its own ledger: opening float + cash kept from sales + cash in − cash out
//   − cash refunds − cash expenses − cash given back on voids = expected; variance = counted −
//   expected.
//
// Every amount is summed in whole cents, each stored figure rounded to the cent first (files
// written before amounts were rounded hold some with more decimals).
namespace kovira::ledger {

struct MethodLine
{
    QString method; // the payment method's name, or the refund method's words
    QString type;   // cash, card, mobile_money, bank_transfer …; for refunds the refund method
    double amount = 0;
    qint64 count = 0; // sales paid (or returns made) this way
};

struct SalesFigures
{
    qint64 transactions = 0; // sales made, voided ones left out
    double gross = 0;        // what those sales came to, tax included
    double discounts = 0;
    double tax = 0;  // tax on those sales
    double cost = 0; // what the goods sold cost
    qint64 returnCount = 0;
    double returns = 0;        // refunded
    double returnTax = 0;      // the tax inside the refunds
    double restockedCost = 0;  // the cost of returned units put back in stock
    QList<MethodLine> kept;    // by payment method, largest first
    QList<MethodLine> refunds; // by the way the money went back, largest first
    bool costsShown = true;    // false: cost and profit were left out for who asked

    // Leaves cost and profit out (for someone without reports:view_costs).
    void hideCosts();

    double net() const;         // gross − returns
    double netTax() const;      // tax − returnTax
    double grossProfit() const; // net of tax and cost
    // Profit as a share of net sales excluding tax, in percent; 0 without sales.
    double margin() const;
};

struct DrawerFigures
{
    double opening = 0;      // the float
    double cashSales = 0;    // cash tendered on sales less the change given
    double cashIn = 0;       // cash added to the float
    double cashOut = 0;      // cash taken out of the drawer by hand
    double cashRefunds = 0;  // cash given back for returns
    double cashExpenses = 0; // expenses paid from the drawer (less any given back)
    double voidRefunds = 0;  // cash given back on voided sales
    double expected = 0;     // the ledger's balance: now while open, at the close once closed
    std::optional<double> counted;

    // The lines above added up, which is the ledger's balance for every shift recorded since
    // amounts are rounded and never floored at zero.
    double linesTotal() const;
    // counted − expected, or nothing before a count.
    std::optional<double> variance() const;
};

// The cash reconciliation as every screen and printout lists it, top to bottom: what came in
// (+1), what went out (-1), then the expected cash, the count and the variance (0).
struct ReconciliationLine
{
    QString key; // opening, cash_sales, cash_in, cash_out, refunds, expenses, voids, expected, counted, variance
    QString label;
    double amount = 0;
    int sign = 0;
    // Shown with a minus: something that left the drawer.
    bool takenOut() const;
};
QList<ReconciliationLine> reconciliation(const DrawerFigures& drawer);

// Sales and returns of one shift.
SalesFigures shiftSales(const Database& db, qint64 shiftId);
// Sales and returns between the two stored instants (a local day's UTC bounds, say).
SalesFigures periodSales(const Database& db, const days::UtcRange& range);
// The cash drawer of one shift; nothing when the shift does not exist.
std::optional<DrawerFigures> shiftDrawer(const Database& db, qint64 shiftId);

// The drawer's balance now: the balance after the shift's latest event in the order the events
// were written (never by their clock time, which may have been set back). 0 without events.
double drawerBalance(const Database& db, qint64 shiftId);

// A shift's stored expected cash and variance as the shift screens show them: expected is the
// ledger balance recorded at the close (opening float + cash sales for a shift closed without
// one); the variance is counted − expected, nothing while uncounted.
std::optional<double>
storedVariance(std::optional<double> counted, std::optional<double> expected, double opening, double cashSales);

// One tax class of a period's VAT: what its lines were charged (VAT included) and the VAT in
// that, for sales made and for returns made in the period.
struct VatClassLine
{
    QString taxClass;
    double sales = 0;
    double salesVat = 0;
    double returns = 0;
    double returnsVat = 0;

    double salesNet() const; // sales − their VAT
    double vatDue() const;   // salesVat − returnsVat
};

struct VatFigures
{
    QList<VatClassLine> classes; // A–E, those with sales or returns
    VatClassLine total;          // the classes added up (taxClass empty)
};

// The period's VAT by class, read from the lines as sold (each keeps its class and VAT; a line
// sold before classes counts as B). Sales count until voided, returns where they were made.
VatFigures periodVat(const Database& db, const days::UtcRange& range);

// "Cash", "Original payment", "Store credit" for a refund method.
QString refundMethodName(const QString& method);

} // namespace kovira::ledger
