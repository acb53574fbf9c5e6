/*
 * Builds the ESC/POS bytes for sale receipts and refund slips. The builder's methods append to one
 * buffer and return the builder, so calls chain; printed words pass through text(), while raw()
 * takes command bytes unchanged. Alignment, bold and double size stay in force until another
 * command changes them, so the order of calls decides how a line looks. Both slips start with
 * shopHeader(), which resets the printer, and end with a feed and a cut.
 */
#include "app/printing/escpos_builder.h"
#include "app/common/setting_keys.h"

#include "app/printing/receipt_format.h"

namespace kovira {

EscPosBuilder& EscPosBuilder::raw(const QByteArray& bytes)
{
    // Nothing is filtered here, so words to be printed belong in text().
    m_bytes += bytes;
    return *this;
}

EscPosBuilder& EscPosBuilder::init()
{
    // ESC @ clears the modes an earlier job may have left on.
    return raw(QByteArrayLiteral("\x1b\x40"));
}

EscPosBuilder& EscPosBuilder::lf(int count)
{
    m_bytes += QByteArray(count, '\n');
    return *this;
}

EscPosBuilder& EscPosBuilder::cut()
{
    // The length is given because the command ends in a zero byte, at which a plain C string would
    // stop.
    return raw(QByteArray("\x1d\x56\x00", 3));
}

EscPosBuilder& EscPosBuilder::align(int n)
{
    // 0 is left, 1 is centred.
    return raw(QByteArray("\x1b\x61", 2) + char(n));
}

EscPosBuilder& EscPosBuilder::bold(bool on)
{
    return raw(QByteArray("\x1b\x45", 2) + char(on ? 1 : 0));
}

EscPosBuilder& EscPosBuilder::doubleSize(bool on)
{
    // 0x11 doubles both ways: the high half sets the width, the low half the height.
    return raw(QByteArray("\x1d\x21", 2) + char(on ? 0x11 : 0x00));
}

EscPosBuilder& EscPosBuilder::text(const QString& text)
{
    // Character by character: a surrogate pair is one character and becomes one "?". Text never
    // carries control bytes: a product named with GS V 0 must not cut the paper, nor ESC p open
    // the drawer.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            m_bytes += '?';
            ++i;
            continue;
        }
        // "é" (0xE9) goes out as one byte, "€" (0x20AC) becomes "?". A line break becomes "?" too,
        // which is why text of several lines must be split before it gets here.
        const char16_t u = c.unicode();
        m_bytes += u < 0x20 || u == 0x7F || u >= 256 ? '?' : char(u);
    }
    return *this;
}

EscPosBuilder& EscPosBuilder::line(const QString& t)
{
    // The feed is added after the filter, which would have replaced it.
    return text(t).lf();
}

EscPosBuilder& EscPosBuilder::separator(int width)
{
    m_bytes += QByteArray(width, '-');
    return lf();
}

EscPosBuilder& EscPosBuilder::twoCol(const QString& left, const QString& right, int width)
{
    // On 32 columns, 8 characters left and 6 right get 18 blanks between them. When both sides are
    // too long one blank still parts them and the line runs over; callers shorten the left side
    // themselves.
    const qsizetype pad = qMax<qsizetype>(1, width - left.size() - right.size());
    return text(left + QString(pad, u' ') + right).lf();
}

namespace {
// The shop's name, large and centred, then its header; leaves bold on for what follows.
void shopHeader(EscPosBuilder& b, const Settings& settings)
{
    // An empty business name prints as "My Store".
    const QString business = settings::businessName.text(settings);
    const QString header = settings::receiptHeader.text(settings);
    // The reset has to come first, as it would undo the centring and bold.
    b.init().align(1).bold(true).doubleSize(true).line(business.isEmpty() ? QStringLiteral("My Store") : business);
    // Double-width letters take two columns each, so the header lines go back to normal size.
    b.doubleSize(false);
    // A header or footer typed over several lines prints as those lines.
    if (!header.isEmpty())
        for (const QString& l : header.split(u'\n'))
            b.line(QString(l).remove(u'\r'));
}
} // namespace

QByteArray thermalReceipt(const SaleRecord& sale, const Settings& settings, const PrinterSettings& printer)
{
    const int w = receipt::charsPerLine(printer.thermal_paper_width);
    auto money = [&settings](double v) { return receipt::money(v, settings); };
    const QString footer = settings::receiptFooter.text(settings);

    EscPosBuilder b;
    shopHeader(b, settings);
    if (const QString pin = receipt::taxPinLine(settings); !pin.isEmpty())
        b.bold(false).line(pin);
    if (printer.copy)
        b.bold(true).line(QStringLiteral("*** COPY ***"));
    // The shop header leaves the printer centred; the two-column lines below count on starting at
    // the left edge.
    b.bold(false).lf().align(0);
    b.line(QStringLiteral("Receipt: ") + sale.number());
    b.line(QStringLiteral("Date   : ") + receipt::date(sale.sale.created_at));
    if (!sale.customer_name.isEmpty())
        b.line(QStringLiteral("Customer: ") + sale.customer_name);
    if (!sale.sale.customer_tax_pin.isEmpty())
        b.line(QStringLiteral("Customer PIN: ") + sale.sale.customer_tax_pin);
    b.separator(w);
    // With VAT each line ends in its class letter, which the summary below adds up.
    const bool vat = sale.chargedVat();
    // The name is cut to leave room for quantity and amount: on 32 columns it keeps 20 characters,
    // or 18 with VAT, where a blank and the class letter need two more. An item without a class
    // prints as B.
    for (const SaleItem& item : sale.items)
        b.twoCol(QString::number(item.quantity) + QStringLiteral("x ") + item.name.left(w - (vat ? 14 : 12)),
                 money(item.unit_price * double(item.quantity)) +
                     (vat ? u' ' + (item.tax_class.isEmpty() ? QStringLiteral("B") : item.tax_class) : QString()),
                 w);
    b.separator(w);
    b.twoCol(QStringLiteral("Subtotal"), money(sale.sale.subtotal), w);
    if (sale.sale.discount_amount > 0)
        b.twoCol(QStringLiteral("Discount"), u'-' + money(sale.sale.discount_amount), w);
    // Where prices exclude tax, the VAT stands above the total; where they include it, the line
    // comes below instead, so it prints once.
    if (vat && !sale.sale.prices_include_tax)
        b.twoCol(receipt::vatLabel(false, settings), money(sale.sale.tax_amount), w);
    b.separator(w);
    b.bold(true).twoCol(QStringLiteral("TOTAL"), money(sale.total()), w).bold(false);
    if (vat) {
        if (sale.sale.prices_include_tax)
            b.twoCol(receipt::vatLabel(true, settings), money(sale.sale.tax_amount), w);
        for (const VatLine& v : sale.vatByClass())
            b.twoCol(QStringLiteral("  ") + receipt::vatClassLabel(v.taxClass, v.taxable, settings), money(v.vat), w);
    }
    // A sale paid in several ways gets a line for each payment, with its reference beneath when it
    // has one.
    for (const PaymentEntry& p : sale.payments) {
        b.twoCol(QStringLiteral("  ") + paymentMethodWord(p.type), money(p.amount), w);
        if (!p.reference.isEmpty())
            b.line(QStringLiteral("  Ref: ") + p.reference);
    }
    if (sale.change() > 0)
        b.bold(true).twoCol(QStringLiteral("Change"), money(sale.change()), w).bold(false);
    // Centring starts again here for the closing lines.
    b.separator(w).align(1);
    if (const QString till = mpesaTillText(settings); !till.isEmpty())
        b.line(QStringLiteral("Lipa na M-Pesa: ") + till);
    if (!footer.isEmpty())
        for (const QString& l : footer.split(u'\n'))
            b.line(QString(l).remove(u'\r'));
    b.line(QStringLiteral("Thank you for shopping with us!"));
    // The feed moves the last printed line past the cutter, which sits above the print head.
    b.lf(3).cut();
    return b.build();
}

QByteArray thermalRefundSlip(const RefundResult& refund, const Settings& settings, const PrinterSettings& printer)
{
    const int w = receipt::charsPerLine(printer.thermal_paper_width);
    auto money = [&settings](double v) { return receipt::money(v, settings); };
    EscPosBuilder b;
    shopHeader(b, settings);
    // Prints bold and centred, because shopHeader() leaves both on; the copy mark does the same.
    b.line(QStringLiteral("REFUND"));
    if (printer.copy)
        b.line(QStringLiteral("*** COPY ***"));
    b.bold(false).lf().align(0);
    b.line(QStringLiteral("Return : ") + refund.return_number);
    b.line(QStringLiteral("Invoice: ") + refund.sale_number);
    b.line(QStringLiteral("Date   : ") + receipt::date(refund.created_at));
    b.separator(w);
    // No class letter here, so the name keeps 20 characters on 32 columns.
    for (const ReturnedLine& l : refund.lines)
        b.twoCol(QString::number(l.quantity) + QStringLiteral("x ") + l.product_name.left(w - 12), money(l.amount), w);
    b.separator(w);
    b.bold(true).twoCol(QStringLiteral("REFUNDED"), money(refund.refund_amount), w).bold(false);
    for (const auto& [word, amount] : refund.methodLines())
        b.twoCol(QStringLiteral("  ") + word, money(amount), w);
    // The refunded amount already contains this tax, hence the label for included VAT.
    if (refund.tax_amount > 0)
        b.twoCol(receipt::vatLabel(true, settings), money(refund.tax_amount), w);
    b.separator(w);
    // The reason is held to three line widths, 96 characters on 32 columns, so a long one cannot
    // run on down the paper.
    b.line(QStringLiteral("Reason: ") + refund.reason.left(w * 3));
    b.line(QStringLiteral("By    : ") + refund.processed_by_name);
    b.lf(3).cut();
    return b.build();
}

} // namespace kovira
