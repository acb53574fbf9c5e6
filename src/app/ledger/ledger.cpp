/*
 * Reads sales, returns and cash drawer events and turns them into sales figures, the lines of a
 * drawer reconciliation and VAT by tax class; nothing here writes to the database. A shift and a
 * period go through the same queries, differing only in the filter put after WHERE. Apart from
 * costs, amounts are rounded to two decimals row by row in SQL, then added and subtracted here as
 * whole cents and turned back into doubles for the result. Drawer figures are built apart from the
 * sales figures, from the events of one shift.
 */
#include "app/ledger/ledger.h"

#include "app/common/amounts.h"

#include <algorithm>

namespace kovira::ledger {

namespace {

using amounts::cents;
using amounts::fromCents;

// Which sales and which returns: the same two filters for a shift and for a period.
struct Scope
{
    // Both conditions are pasted after a WHERE and may be followed by more AND terms, so they need
    // the aliases s and r and no bare OR. They share one value list, so the placeholders must mean
    // the same in both.
    QString sales;   // on sales s
    QString returns; // on returns r
    QVariantList values;
};

// A return counts in the shift that took it back, not the shift that sold the goods. A refunded
// sale stays in the sales filter because its return is subtracted separately; dropping it here
// would take the money off twice.
Scope ofShift(qint64 shiftId)
{
    return {QStringLiteral("s.shift_id = $1 AND s.status IN ('completed', 'refunded')"),
            QStringLiteral("r.shift_id = $1 AND r.status = 'completed'"),
            {shiftId}};
}

// The start is included and the end is not, so two periods that meet at the same instant never
// count a sale twice. Returns go by their own date, whenever the sale was made.
Scope ofPeriod(const days::UtcRange& range)
{
    // The period's range on its date index decides; "+" keeps the status (one value for nearly
    // every row, which sampled statistics can take for a rare one) off its own index.
    return {QStringLiteral("s.created_at >= $1 AND s.created_at < $2 AND +s.status IN ('completed', 'refunded')"),
            QStringLiteral("r.return_date >= $1 AND r.return_date < $2 AND +r.status = 'completed'"),
            {range.from, range.to}};
}

// Largest first, then by name, so the order never depends on the query plan.
void sortLines(QList<MethodLine>& lines)
{
    // Comparing in cents makes amounts that show the same tie, leaving the name to decide. Lines
    // equal in both keep the order they were added in.
    std::stable_sort(lines.begin(), lines.end(), [](const MethodLine& a, const MethodLine& b) {
        return cents(a.amount) != cents(b.amount) ? cents(a.amount) > cents(b.amount) : a.method < b.method;
    });
}

// Item costs and item taxes come from subqueries per sale or return instead of a join, since a
// join would repeat the total of a sale with three items three times. The method lines are then
// read with queries of their own.
SalesFigures figures(const Database& db, const Scope& scope)
{
    SalesFigures f;
    // Sums of figures each rounded to the cent, so an older file's unrounded amounts add up as
    // they are shown; the total is rounded once more against floating-point dust.
    const SqlRow sales =
        db.read(QStringLiteral("SELECT COUNT(*) AS n, COALESCE(SUM(ROUND(s.total_amount, 2)), 0) AS gross, "
                               "COALESCE(SUM(ROUND(s.discount_amount, 2)), 0) AS discounts, "
                               "COALESCE(SUM(ROUND(s.tax_amount, 2)), 0) AS tax, "
                               "COALESCE(SUM((SELECT SUM(si.quantity * COALESCE(si.cost_price, 0)) FROM sale_items si "
                               "WHERE si.sale_id = s.id)), 0) AS cost FROM sales s WHERE ") +
                    scope.sales,
                scope.values)
            .first();
    f.transactions = sales.integer(u"n");
    f.gross = amounts::round(sales.number(u"gross"));
    f.discounts = amounts::round(sales.number(u"discounts"));
    f.tax = amounts::round(sales.number(u"tax"));
    // Line costs are added unrounded and rounded only here. An item without a cost price counts as
    // costing nothing, which raises the profit.
    f.cost = amounts::round(sales.number(u"cost"));

    const SqlRow returns =
        db.read(QStringLiteral(
                    "SELECT COUNT(*) AS n, COALESCE(SUM(ROUND(r.refund_amount, 2)), 0) AS amount, "
                    "COALESCE(SUM((SELECT SUM(ROUND(COALESCE(ri.tax_amount, 0), 2)) FROM return_items ri "
                    "WHERE ri.return_id = r.id)), 0) AS tax, "
                    "COALESCE(SUM((SELECT SUM(ri.quantity_returned * COALESCE(si.cost_price, 0)) FROM return_items "
                    "ri JOIN sale_items si ON si.id = ri.sale_item_id WHERE ri.return_id = r.id AND ri.restock = "
                    "1)), 0) AS restocked FROM returns r WHERE ") +
                    scope.returns,
                scope.values)
            .first();
    f.returnCount = returns.integer(u"n");
    f.returns = amounts::round(returns.number(u"amount"));
    f.returnTax = amounts::round(returns.number(u"tax"));
    // Only items put back in stock give their cost back; for the others the cost stays charged
    // against the profit.
    f.restockedCost = amounts::round(returns.number(u"restocked"));

    // What each method kept: cash tendered comes in, the change goes back out of it.
    qint64 change = 0;
    // EXISTS counts the change of a sale once even when it has several cash payments, where a join
    // would repeat it.
    for (const SqlRow& r :
         db.read(QStringLiteral("SELECT COALESCE(SUM(ROUND(s.change_given, 2)), 0) AS change FROM sales s WHERE ") +
                     scope.sales +
                     QStringLiteral(" AND s.change_given > 0 AND EXISTS (SELECT 1 FROM sale_payments sp JOIN "
                                    "payment_methods pm ON pm.id = sp.payment_method_id WHERE sp.sale_id = s.id AND "
                                    "pm.type = 'cash')"),
                 scope.values))
        change = cents(r.number(u"change"));
    // Index of the first cash method in id order, or -1 when no completed cash payment was found.
    // All the change comes off this one line.
    qsizetype cashLine = -1;
    for (const SqlRow& r :
         db.read(QStringLiteral("SELECT pm.name AS method, pm.type AS type, SUM(ROUND(sp.amount, 2)) AS amount, "
                                "COUNT(DISTINCT sp.sale_id) AS n FROM sales s JOIN sale_payments sp ON sp.sale_id = "
                                "s.id JOIN payment_methods pm ON pm.id = sp.payment_method_id WHERE ") +
                     scope.sales + QStringLiteral(" AND sp.status = 'completed' GROUP BY pm.id ORDER BY pm.id"),
                 scope.values)) {
        f.kept.append(
            MethodLine{r.text(u"method"), r.text(u"type"), amounts::round(r.number(u"amount")), r.integer(u"n")});
        if (cashLine < 0 && f.kept.last().type == QLatin1String("cash"))
            cashLine = f.kept.size() - 1;
    }
    // Has to run before the sort, because the index refers to the unsorted list. Cash of 50.00
    // with 12.50 change leaves 5000 - 1250 = 3750 cents, shown as 37.50.
    if (cashLine >= 0)
        f.kept[cashLine].amount = fromCents(cents(f.kept[cashLine].amount) - change);
    sortLines(f.kept);

    // Refunds by the way the money went back: a refund to the original payment by each method
    // of the sale (its cash part on the cash line), any other by its refund method.
    auto addRefund = [&f](const QString& method, const QString& type, double amount, qint64 n) {
        // Lines are merged by method name, so both loops below can feed the same one. A return
        // paid back by two methods adds one to the count of each, so the counts can add up to more
        // than the number of returns.
        for (MethodLine& m : f.refunds)
            if (m.method == method) {
                m.amount = fromCents(cents(m.amount) + cents(amount));
                m.count += n;
                return;
            }
        f.refunds.append(MethodLine{method, type, amounts::round(amount), n});
    };
    // Takes only returns without payment rows, at their whole refund amount. Those with payment
    // rows are left to the next loop, so no return is counted in both.
    for (const SqlRow& r : db.read(QStringLiteral("SELECT r.refund_method AS method, SUM(ROUND(r.refund_amount, 2)) "
                                                  "AS amount, COUNT(*) AS n FROM returns r WHERE ") +
                                       scope.returns +
                                       QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM return_payments rp WHERE "
                                                      "rp.return_id = r.id) GROUP BY r.refund_method"),
                                   scope.values))
        addRefund(refundMethodName(r.text(u"method")), r.text(u"method"), r.number(u"amount"), r.integer(u"n"));
    for (const SqlRow& r :
         db.read(QStringLiteral("SELECT pm.name AS method, pm.type AS type, SUM(ROUND(rp.amount, 2)) AS amount, "
                                "COUNT(DISTINCT r.id) AS n FROM returns r JOIN return_payments rp ON rp.return_id = "
                                "r.id JOIN payment_methods pm ON pm.id = rp.payment_method_id WHERE ") +
                     scope.returns + QStringLiteral(" GROUP BY pm.id ORDER BY pm.id"),
                 scope.values)) {
        // Every method of type cash gets the fixed cash name, whatever the shop calls it, so that
        // it lands on the same line as the cash refunds from the loop above.
        const bool cash = r.text(u"type") == QLatin1String("cash");
        addRefund(cash ? refundMethodName(QStringLiteral("cash")) : r.text(u"method"),
                  cash ? QStringLiteral("cash") : r.text(u"type"), r.number(u"amount"), r.integer(u"n"));
    }
    sortLines(f.refunds);
    return f;
}

} // namespace

// Once this has run, grossProfit() and margin() work with zero costs and no longer mean profit, so
// check costsShown before showing them.
void SalesFigures::hideCosts()
{
    cost = 0;
    restockedCost = 0;
    costsShown = false;
}

// Tax is still included here; margin() takes netTax() off to get the revenue.
double SalesFigures::net() const
{
    return fromCents(cents(gross) - cents(returns));
}

double SalesFigures::netTax() const
{
    return fromCents(cents(tax) - cents(returnTax));
}

// Profit on the sales less the profit given back on returns. With gross 118.00, tax 18.00 and cost
// 60.00, the sales earn 40.00; returns of 23.60 with tax 3.60 and restocked cost 12.00 undo 8.00,
// leaving 32.00.
double SalesFigures::grossProfit() const
{
    return fromCents((cents(gross) - cents(tax) - cents(cost)) -
                     (cents(returns) - cents(returnTax) - cents(restockedCost)));
}

double SalesFigures::margin() const
{
    const qint64 revenue = cents(net()) - cents(netTax());
    // A percentage of revenue without tax: a profit of 32.00 on 80.00 gives 40. Zero revenue gives
    // 0 instead of a division by zero.
    return revenue == 0 ? 0.0 : grossProfit() / fromCents(revenue) * 100.0;
}

// Adds up the movements without looking at the expected figure, which shiftDrawer() gets from
// another source, so the two can be compared.
double DrawerFigures::linesTotal() const
{
    return fromCents(cents(opening) + cents(cashSales) + cents(cashIn) - cents(cashOut) - cents(cashRefunds) -
                     cents(cashExpenses) - cents(voidRefunds));
}

// Negative when the drawer is short: 275.50 counted against 280.00 expected gives -4.50. There is
// no value until a count exists, which differs from a variance of zero.
std::optional<double> DrawerFigures::variance() const
{
    if (!counted)
        return std::nullopt;
    return fromCents(cents(*counted) - cents(expected));
}

SalesFigures shiftSales(const Database& db, qint64 shiftId)
{
    return figures(db, ofShift(shiftId));
}

SalesFigures periodSales(const Database& db, const days::UtcRange& range)
{
    return figures(db, ofPeriod(range));
}

double drawerBalance(const Database& db, qint64 shiftId)
{
    // The shift index holds its events in the order they were written: the last is the newest.
    const auto row = db.selectOne(
        QStringLiteral("SELECT balance_after FROM cash_drawer_events WHERE shift_id = $1 ORDER BY id DESC LIMIT 1"),
        {shiftId});
    // A shift without events gives 0.0, the same as a drawer that has been emptied.
    return row ? amounts::round(row->number(u"balance_after")) : 0.0;
}

// Without a stored expected figure it falls back to opening plus cash sales, as shiftDrawer() does
// for a closed shift. Opening 100.00, cash sales 250.00 and a count of 345.00 give -5.00. A count
// of zero is still a count.
std::optional<double>
storedVariance(std::optional<double> counted, std::optional<double> expected, double opening, double cashSales)
{
    if (!counted)
        return std::nullopt;
    const qint64 against = expected ? cents(*expected) : cents(opening) + cents(cashSales);
    return fromCents(cents(*counted) - against);
}

// Gives no value for an unknown shift. Events are summed in groups by type, reference and sale
// status, and each group goes to at most one line below; a type not named there is left out of the
// lines.
std::optional<DrawerFigures> shiftDrawer(const Database& db, qint64 shiftId)
{
    const SqlRows shift =
        db.read(QStringLiteral("SELECT status, opening_cash, closing_cash, expected_cash, cash_sales, "
                               "(SELECT balance_after FROM cash_drawer_events WHERE shift_id = "
                               "shifts.id ORDER BY id DESC LIMIT 1) AS balance FROM shifts WHERE id "
                               "= $1"),
                {shiftId});
    if (shift.isEmpty())
        return std::nullopt;
    const SqlRow& s = shift.first();
    DrawerFigures d;
    qint64 opening = 0, sales = 0, in = 0, out = 0, refunds = 0, expenses = 0, voids = 0;
    // Tells an opening event of 0.00 from no opening event at all; only the latter falls back to
    // the shift's own opening cash.
    bool opened = false;
    // A refund event of a voided sale gave back what the void took; any other gave back a return.
    for (const SqlRow& r :
         db.read(QStringLiteral("SELECT e.event_type AS type, COALESCE(e.reference_type, '') AS ref, "
                                "COALESCE(sa.status, '') AS sale, SUM(ROUND(e.amount, 2)) AS amount "
                                "FROM cash_drawer_events e LEFT JOIN sales sa ON e.reference_type = 'sale' AND sa.id = "
                                "e.reference_id WHERE e.shift_id = $1 GROUP BY 1, 2, 3"),
                 {shiftId})) {
        const QString type = r.text(u"type");
        const QString ref = r.text(u"ref");
        const qint64 amount = cents(r.number(u"amount"));
        if (type == QLatin1String("open")) {
            opening += amount;
            opened = true;
        } else if (type == QLatin1String("sale")) {
            // Change arrives as a group of its own and is taken off in the next branch, so the
            // groups may come in any order.
            sales += amount;
        } else if (type == QLatin1String("cash_out") && ref == QLatin1String("sale")) {
            sales -= amount; // change given
        } else if (type == QLatin1String("cash_out") && ref == QLatin1String("expense")) {
            expenses += amount;
        } else if (type == QLatin1String("cash_in") && ref == QLatin1String("expense")) {
            expenses -= amount; // an expense changed or removed gave cash back
        } else if (type == QLatin1String("cash_out")) {
            // Reached only by cash-outs tied to neither a sale nor an expense. Testing for these
            // first would swallow the change and the expenses.
            out += amount;
        } else if (type == QLatin1String("cash_in")) {
            in += amount;
        } else if (type == QLatin1String("refund") && r.text(u"sale") == QLatin1String("voided")) {
            // The status is the sale's current one, read through a join that matches only events
            // referring to a sale. A refund event with any other reference has an empty status and
            // goes to the refunds.
            voids += amount;
        } else if (type == QLatin1String("refund")) {
            refunds += amount;
        }
    }
    d.opening = opened ? fromCents(opening) : amounts::round(s.number(u"opening_cash"));
    d.cashSales = fromCents(sales);
    d.cashIn = fromCents(in);
    d.cashOut = fromCents(out);
    d.cashRefunds = fromCents(refunds);
    d.cashExpenses = fromCents(expenses);
    d.voidRefunds = fromCents(voids);
    // An open shift expects the balance after its newest event, or 0.0 with no events. A closed
    // one keeps the figure stored with it, and without that gets opening plus cash sales.
    const bool open = s.text(u"status") == QLatin1String("open");
    if (open)
        d.expected = s.isNull(u"balance") ? 0.0 : amounts::round(s.number(u"balance"));
    else if (!s.isNull(u"expected_cash"))
        d.expected = amounts::round(s.number(u"expected_cash"));
    else
        d.expected = fromCents(cents(s.number(u"opening_cash")) + cents(s.number(u"cash_sales")));
    // An open shift never gets a count, even if the column holds a value, so its variance stays
    // empty.
    if (!open && !s.isNull(u"closing_cash"))
        d.counted = amounts::round(s.number(u"closing_cash"));
    return d;
}

bool ReconciliationLine::takenOut() const
{
    // The amount is tested too, so a deduction line of zero cents is not reported as money taken
    // out.
    return sign < 0 && cents(amount) != 0;
}

// The sign tells how a line enters the sum: 1 adds, -1 takes away, and 0 marks a result that is
// not part of it. Amounts on -1 lines are passed on without being negated.
QList<ReconciliationLine> reconciliation(const DrawerFigures& d)
{
    QList<ReconciliationLine> lines = {
        {QStringLiteral("opening"), QStringLiteral("Opening Float"), d.opening, 1},
        {QStringLiteral("cash_sales"), QStringLiteral("Cash Sales (kept)"), d.cashSales, 1},
        {QStringLiteral("cash_in"), QStringLiteral("Cash In (float)"), d.cashIn, 1},
        {QStringLiteral("cash_out"), QStringLiteral("Cash Out"), d.cashOut, -1},
        {QStringLiteral("refunds"), QStringLiteral("Cash Refunds"), d.cashRefunds, -1},
        {QStringLiteral("expenses"), QStringLiteral("Cash Expenses"), d.cashExpenses, -1}};
    if (cents(d.voidRefunds) != 0)
        lines.append({QStringLiteral("voids"), QStringLiteral("Cash Back on Voids"), d.voidRefunds, -1});
    lines.append({QStringLiteral("expected"), QStringLiteral("Expected in Drawer"), d.expected, 0});
    if (d.counted) {
        lines.append({QStringLiteral("counted"), QStringLiteral("Actual Count"), *d.counted, 0});
        // The variance can be dereferenced here because it has a value whenever a count is set.
        lines.append({QStringLiteral("variance"), QStringLiteral("Variance"), *d.variance(), 0});
    }
    return lines;
}

double VatClassLine::salesNet() const
{
    return fromCents(cents(sales) - cents(salesVat));
}

// Goes below zero when the VAT on returns is larger than that on sales, as returns are counted by
// their own date.
double VatClassLine::vatDue() const
{
    return fromCents(cents(salesVat) - cents(returnsVat));
}

VatFigures periodVat(const Database& db, const days::UtcRange& range)
{
    const Scope scope = ofPeriod(range);
    // Keeps the classes sorted by key, which sets the order of the result.
    QMap<QString, VatClassLine> byClass;
    // What each line was charged: its price less its share of the discount, plus VAT added on top.
    for (const SqlRow& r :
         db.read(QStringLiteral("SELECT COALESCE(si.tax_class, 'B') AS cls, SUM(ROUND(si.quantity * si.unit_price, 2) "
                                "- ROUND(COALESCE(si.discount_amount, 0), 2) + ROUND(COALESCE(si.tax_amount, 0), 2)) "
                                "AS charged, SUM(ROUND(COALESCE(si.vat_amount, si.tax_amount, 0), 2)) AS vat FROM "
                                "sales s JOIN sale_items si ON si.sale_id = s.id WHERE ") +
                     scope.sales + QStringLiteral(" GROUP BY 1"),
                 scope.values)) {
        VatClassLine& l = byClass[r.text(u"cls")];
        l.sales = amounts::round(r.number(u"charged"));
        // VAT already inside the price is found in vat_amount but not added to the charge. Two
        // items at 5.90 with vat_amount 1.80 and no tax_amount are charged 11.80, of which 1.80 is
        // VAT, so salesNet() gives 10.00.
        l.salesVat = amounts::round(r.number(u"vat"));
    }
    for (const SqlRow& r : db.read(
             QStringLiteral("SELECT COALESCE(si.tax_class, 'B') AS cls, SUM(ROUND(ri.refund_amount, 2)) AS back, "
                            "SUM(ROUND(COALESCE(ri.tax_amount, 0), 2)) AS vat FROM returns r JOIN return_items ri ON "
                            "ri.return_id = r.id JOIN sale_items si ON si.id = ri.sale_item_id WHERE ") +
                 scope.returns + QStringLiteral(" GROUP BY 1"),
             scope.values)) {
        // A return takes the class of the item sold. If that class had no sales in the period,
        // this creates its entry with the sales figures at their defaults.
        VatClassLine& l = byClass[r.text(u"cls")];
        l.returns = amounts::round(r.number(u"back"));
        l.returnsVat = amounts::round(r.number(u"vat"));
    }
    VatFigures f;
    qint64 sales = 0, salesVat = 0, returns = 0, returnsVat = 0;
    // Totals are added from the rounded class figures, so they match the sum of the lines shown.
    for (auto it = byClass.begin(); it != byClass.end(); ++it) {
        it->taxClass = it.key();
        f.classes.append(*it);
        sales += cents(it->sales);
        salesVat += cents(it->salesVat);
        returns += cents(it->returns);
        returnsVat += cents(it->returnsVat);
    }
    f.total = VatClassLine{QString(), fromCents(sales), fromCents(salesVat), fromCents(returns), fromCents(returnsVat)};
    return f;
}

QString refundMethodName(const QString& method)
{
    if (method == QLatin1String("cash"))
        return QStringLiteral("Cash");
    if (method == QLatin1String("original_payment"))
        return QStringLiteral("Original payment");
    if (method == QLatin1String("store_credit"))
        return QStringLiteral("Store credit");
    // A method not known here keeps its stored text, so it still gets a refund line of its own.
    return method;
}

} // namespace kovira::ledger
