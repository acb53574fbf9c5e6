/*
 * Builds three standalone HTML pages as strings: a sale receipt, a shift report and a refund slip.
 * Each builder appends to one page string from top to bottom, so the order of the statements is
 * the order on paper, and a table opened in one statement is closed in a later one. Text is
 * escaped before it reaches row() or a template, because neither of them escapes anything. Amounts
 * go through a local money lambda that formats and escapes in one step. No state is kept between
 * calls; the caller gets the finished page and decides where it goes.
 */
#include "app/printing/html_documents.h"
#include "app/common/setting_keys.h"

#include "app/printing/receipt_format.h"

namespace kovira::html {

namespace {

QString businessName(const Settings& settings)
{
    // The parameter shares its name with the settings namespace; lookup before :: passes over
    // variables, so both can be used in one expression. An empty name gives the fallback, so the
    // page heading is not blank.
    const QString name = settings::businessName.text(settings);
    return name.isEmpty() ? QStringLiteral("My Store") : name;
}

// Inserts both cells as they are, so callers pass text that is already escaped or known to be
// plain. With bold set, the <b> tags wrap the cell contents here, after escaping, and stay working
// markup.
QString row(const QString& left, const QString& right, bool bold = false)
{
    const QString l = bold ? QStringLiteral("<b>%1</b>").arg(left) : left;
    const QString r = bold ? QStringLiteral("<b>%1</b>").arg(right) : right;
    // Both values go into a single arg() call, which fills the markers in one pass. Chained calls
    // would search the first value too, and a "%2" inside a customer name would then be replaced
    // by the right-hand cell.
    return QStringLiteral("<tr><td>%1</td><td class=\"r\">%2</td></tr>\n").arg(l, r);
}

// Waits for the load event, so the dialog opens on the complete page. The three builders append it
// just before the closing body tag.
const char* kPrintOnLoad = "<script>window.onload = function () { window.print(); };</script>\n";

} // namespace

QString escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Works one character at a time on the source, so the ampersands it writes are not escaped
    // again: a<b & c becomes a&lt;b &amp; c. For the same reason, escaping a string twice would
    // show entities on the page, so do it once, where the value enters the markup.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'\'':
            out += QStringLiteral("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString receipt(const SaleRecord& sale, const Settings& settings, bool copy)
{
    // Here receipt:: means the formatting namespace, not this function, since lookup before ::
    // ignores functions. The result is already escaped and can be placed straight into a cell.
    auto money = [&settings](double v) { return escape(receipt::money(v, settings)); };
    const QString header = settings::receiptHeader.text(settings);
    const QString footer = settings::receiptFooter.text(settings);
    QString page;
    page +=
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Receipt %1</title>\n")
            .arg(escape(sale.number()));
    // On screen the body is capped at 320px; on paper the 8 mm margins on both sides of an 80 mm
    // page leave 64 mm for the text.
    page += QStringLiteral(
        "<style>body{font-family:monospace;font-size:12px;max-width:320px;margin:0 auto;}"
        "h1{font-size:16px;text-align:center;margin:4px 0;}.sub{text-align:center;}.rule{border-top:1px dashed "
        "#000;margin:6px 0;}"
        "table{width:100%;border-collapse:collapse;}.r{text-align:right;}.footer{text-align:center;margin-top:8px;}"
        "@media print{@page{size:80mm;margin:8mm;}body{padding:0;}}</style>\n</head><body>\n");
    page += QStringLiteral("<h1>%1</h1>\n").arg(escape(businessName(settings)));
    if (!header.isEmpty())
        page += QStringLiteral("<div class=\"sub\">%1</div>\n").arg(escape(header));
    if (const QString pin = receipt::taxPinLine(settings); !pin.isEmpty())
        page += QStringLiteral("<div class=\"sub\">%1</div>\n").arg(escape(pin));
    if (copy)
        page += QStringLiteral("<h1 class=\"copy\">*** COPY ***</h1>\n");
    page += QStringLiteral("<div class=\"rule\"></div>\n<table>\n");
    page += row(QStringLiteral("Receipt"), escape(sale.number()));
    page += row(QStringLiteral("Date"), escape(receipt::date(sale.sale.created_at)));
    if (!sale.customer_name.isEmpty())
        page += row(QStringLiteral("Customer"), escape(sale.customer_name));
    if (!sale.sale.customer_tax_pin.isEmpty())
        page += row(QStringLiteral("Customer PIN"), escape(sale.sale.customer_tax_pin));
    // Decides three things below: the class letter after each line total, the VAT amount line, and
    // the breakdown by class. Without VAT none of them appears.
    const bool vat = sale.chargedVat();
    page += QStringLiteral("</table>\n<div class=\"rule\"></div>\n<table>\n<tr><th>Item</th><th class=\"r\">Qty</th>"
                           "<th class=\"r\">Price</th><th class=\"r\">Total</th></tr>\n");
    // The line total is unit price times quantity, worked out here. With VAT charged, the tax
    // class follows it, and an empty class prints as B: 2 items at 50 with no class show the
    // formatted 100 followed by " B".
    for (const SaleItem& item : sale.items)
        page +=
            QStringLiteral(
                "<tr><td>%1</td><td class=\"r\">%2</td><td class=\"r\">%3</td><td class=\"r\">%4</td></tr>\n")
                .arg(escape(item.name), QString::number(item.quantity), money(item.unit_price),
                     money(item.unit_price * double(item.quantity)) +
                         (vat ? u' ' + (item.tax_class.isEmpty() ? QStringLiteral("B") : item.tax_class) : QString()));
    page += QStringLiteral("</table>\n<div class=\"rule\"></div>\n<table>\n");
    page += row(QStringLiteral("Subtotal"), money(sale.sale.subtotal));
    if (sale.sale.discount_amount > 0)
        page += row(QStringLiteral("Discount"), u'-' + money(sale.sale.discount_amount));
    // Where the VAT amount stands tells the reader how the total was made. Prices without tax show
    // it here, between the subtotal and TOTAL, as something added; prices that include tax show it
    // after TOTAL, as a part of it. The two conditions exclude each other, so the amount is never
    // listed twice. The lines by class follow TOTAL in both cases.
    if (vat && !sale.sale.prices_include_tax)
        page += row(escape(receipt::vatLabel(false, settings)), money(sale.sale.tax_amount));
    page += row(QStringLiteral("TOTAL"), money(sale.total()), true);
    if (vat) {
        if (sale.sale.prices_include_tax)
            page += row(escape(receipt::vatLabel(true, settings)), money(sale.sale.tax_amount));
        for (const VatLine& v : sale.vatByClass())
            page += row(escape(receipt::vatClassLabel(v.taxClass, v.taxable, settings)), money(v.vat));
    }
    page += QStringLiteral("</table>\n<div class=\"rule\"></div>\n<div class=\"rule\"></div>\n<table>\n");
    for (const PaymentEntry& p : sale.payments) {
        QString label = paymentMethodWord(p.type);
        // The reference joins the label before escaping, so the escape() call below covers both
        // parts.
        if (!p.reference.isEmpty())
            label += QStringLiteral(" (%1)").arg(p.reference);
        page += row(escape(label), money(p.amount));
    }
    if (sale.change() > 0)
        page += row(QStringLiteral("Change"), money(sale.change()), true);
    // The payments table is still open at this point. The till line closes it, adds its own block
    // and opens an empty table, which the next statement closes. With or without a till number,
    // the tags stay balanced.
    if (const QString till = mpesaTillText(settings); !till.isEmpty())
        page += QStringLiteral("</table>\n<div class=\"footer\">Lipa na M-Pesa: %1</div>\n<table>\n").arg(escape(till));
    page += QStringLiteral("</table>\n<div class=\"footer\">%1</div>\n")
                .arg(escape(footer.isEmpty() ? QStringLiteral("Thank you for shopping with us!") : footer));
    page += QString::fromLatin1(kPrintOnLoad) + QStringLiteral("</body></html>\n");
    return page;
}

QString shiftReport(const ShiftReport& report, const Settings& settings)
{
    auto money = [&settings](double v) { return escape(receipt::money(v, settings)); };
    // The minus sign is an HTML entity, so it is added after money() has escaped the amount. Put
    // in earlier, its ampersand would be escaped and the page would show the entity's letters. It
    // adds the sign whatever v is, so it suits amounts held as positive numbers.
    auto less = [&money](double v) {
        QString out = money(v);
        out.prepend(u"&minus;");
        return out;
    };
    const ShiftRecord& shift = report.shift;
    const ledger::SalesFigures& f = report.figures;
    QString page;
    page += QStringLiteral(
                "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Shift Report — %1</title>\n")
                .arg(escape(shift.shift_number));
    page += QStringLiteral("<style>body{font-family:sans-serif;font-size:12px;max-width:720px;margin:0 auto;}"
                           "table{width:100%;border-collapse:collapse;}td,th{padding:4px;text-align:left;}"
                           "td.r{text-align:right;}"
                           ".box{display:inline-block;width:23%;border:1px solid #ccc;padding:6px;margin:2px;}"
                           "@media print{@page{margin:12mm;}body{padding:8px;}}</style>\n</head><body>\n");
    page += QStringLiteral("<h1>%1 — Shift Report</h1>\n<table>\n").arg(escape(businessName(settings)));
    page += row(QStringLiteral("Shift Number"), escape(shift.shift_number));
    page += row(QStringLiteral("Opened"), escape(receipt::date(shift.opened_at)));
    // An empty closing time means the shift is still running: the page then shows a Status row in
    // place of the time.
    if (!shift.closed_at.isEmpty())
        page += row(QStringLiteral("Closed"), escape(receipt::date(shift.closed_at)));
    else
        page += row(QStringLiteral("Status"), QStringLiteral("Open"));
    page += row(QStringLiteral("Opened By"),
                shift.opened_by_name.isEmpty() ? QStringLiteral("—") : escape(shift.opened_by_name));
    page += QStringLiteral("</table>\n<h2>Summary</h2>\n");
    // The values are formatted and escaped, or plain digits, by the time they enter the list, so
    // the loop inserts them unchanged.
    const QList<std::pair<QString, QString>> boxes = {{QStringLiteral("Total Sales"), money(f.gross)},
                                                      {QStringLiteral("Transactions"), QString::number(f.transactions)},
                                                      {QStringLiteral("Returns"), money(f.returns)},
                                                      {QStringLiteral("Net Sales"), money(f.net())}};
    for (const auto& [label, value] : boxes)
        page += QStringLiteral("<div class=\"box\"><div>%1</div><b>%2</b></div>\n").arg(label, value);
    // Profit is computed and shown only when the figures allow costs to be seen; otherwise the
    // sentence about VAT stands alone.
    page += QStringLiteral("<p>Figures include VAT.") +
            (f.costsShown ? QStringLiteral(" Gross profit (excl. VAT): %1").arg(money(f.grossProfit())) : QString()) +
            QStringLiteral("</p>\n");
    page +=
        QStringLiteral("<h2>Payment Breakdown</h2>\n<table>\n<tr><th>Method</th><th>Count</th><th>Amount</th></tr>\n");
    for (const ledger::MethodLine& m : f.kept)
        page += QStringLiteral("<tr><td>%1</td><td>%2 sales</td><td class=\"r\">%3</td></tr>\n")
                    .arg(escape(m.method), QString::number(m.count), money(m.amount));
    for (const ledger::MethodLine& m : f.refunds)
        page += QStringLiteral("<tr><td>Refunds — %1</td><td>%2 returns</td><td class=\"r\">%3</td></tr>\n")
                    .arg(escape(m.method), QString::number(m.count), less(m.amount));
    page += QStringLiteral("</table>\n<h2>Cash Reconciliation</h2>\n<table>\n");
    for (const ledger::ReconciliationLine& r : ledger::reconciliation(report.drawer)) {
        // The ledger decides the sign and this page only draws it: money taken out gets a minus.
        // The variance also gets a plus when it is zero or more, so an exact drawer reads as plus
        // zero.
        QString value = r.takenOut() ? less(r.amount) : money(r.amount);
        if (r.key == QLatin1String("variance") && r.amount >= 0)
            value.prepend(u'+');
        // A line with sign 0 is printed in bold, which sets it apart from the lines that add to or
        // take from the drawer.
        page += row(escape(r.label), value, r.sign == 0);
    }
    // The number in the heading is the transaction count of the figures, while the rows come from
    // report.sales. Every entry of that list is printed, whereas the PDF report stops at 50.
    page +=
        QStringLiteral("</table>\n<h2>Sales (%1)</h2>\n<table>\n<tr><th>Receipt</th><th>Date/Time</th><th>Customer</th>"
                       "<th>Total</th><th>Returned</th></tr>\n")
            .arg(f.transactions);
    for (const ShiftSaleLine& s : report.sales)
        page +=
            QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td class=\"r\">%4</td><td class=\"r\">%5</td></tr>\n")
                .arg(escape(s.sale_number), escape(receipt::date(s.created_at)),
                     s.customer_name.isEmpty() ? QStringLiteral("Walk-in") : escape(s.customer_name),
                     money(s.total_amount), s.refunded > 0 ? money(s.refunded) : QStringLiteral("—"));
    page += QStringLiteral("</table>\n") + QString::fromLatin1(kPrintOnLoad) + QStringLiteral("</body></html>\n");
    return page;
}

// Follows the receipt's layout but has no tax PIN line and no footer. The REFUND heading comes
// before the copy mark, so a reprint shows both.
QString refundSlip(const RefundResult& refund, const Settings& settings, bool copy)
{
    auto money = [&settings](double v) { return escape(receipt::money(v, settings)); };
    QString page =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Refund %1</title>\n")
            .arg(escape(refund.return_number));
    page += QStringLiteral(
        "<style>body{font-family:monospace;font-size:12px;max-width:320px;margin:0 auto;}"
        "h1{font-size:16px;text-align:center;margin:4px 0;}.sub{text-align:center;}.rule{border-top:1px dashed "
        "#000;margin:6px 0;}table{width:100%;border-collapse:collapse;}.r{text-align:right;}"
        "@media print{@page{size:80mm;margin:8mm;}body{padding:0;}}</style>\n</head><body>\n");
    page += QStringLiteral("<h1>%1</h1>\n").arg(escape(businessName(settings)));
    if (const QString header = settings::receiptHeader.text(settings); !header.isEmpty())
        page += QStringLiteral("<div class=\"sub\">%1</div>\n").arg(escape(header));
    page += QStringLiteral("<h1>REFUND</h1>\n");
    if (copy)
        page += QStringLiteral("<h1 class=\"copy\">*** COPY ***</h1>\n");
    page += QStringLiteral("<div class=\"rule\"></div>\n<table>\n");
    page += row(QStringLiteral("Return"), escape(refund.return_number));
    page += row(QStringLiteral("Invoice"), escape(refund.sale_number));
    page += row(QStringLiteral("Date"), escape(receipt::date(refund.created_at)));
    page += QStringLiteral("</table>\n<div class=\"rule\"></div>\n<table>\n");
    // Quantity and product name are joined first and escaped as one text, for example "2x Tea &
    // Milk" with its ampersand turned into an entity.
    for (const ReturnedLine& l : refund.lines)
        page += row(escape(QString::number(l.quantity) + QStringLiteral("x ") + l.product_name), money(l.amount));
    page += QStringLiteral("</table>\n<div class=\"rule\"></div>\n<table>\n");
    page += row(QStringLiteral("REFUNDED"), money(refund.refund_amount), true);
    for (const auto& [word, amount] : refund.methodLines())
        page += row(escape(word), money(amount));
    // Uses the label for included VAT, because the amount stands below REFUNDED as a part of it.
    // With no tax the row is left out.
    if (refund.tax_amount > 0)
        page += row(escape(receipt::vatLabel(true, settings)), money(refund.tax_amount));
    page += row(QStringLiteral("Reason"), escape(refund.reason));
    page += row(QStringLiteral("Processed by"), escape(refund.processed_by_name));
    page += QStringLiteral("</table>\n") + QString::fromLatin1(kPrintOnLoad) + QStringLiteral("</body></html>\n");
    return page;
}

} // namespace kovira::html
