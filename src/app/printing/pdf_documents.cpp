/*
 * Draws the receipt, the refund slip and the shift report with libharu and returns each finished
 * PDF as bytes. Canvas owns the document and a cursor y that moves down the page; callers ask for
 * room, draw at y, then advance it themselves. Slip wraps a Canvas with the fixed columns of the
 * narrow paper and serves the receipt and the refund slip, while the shift report drives an A4
 * Canvas directly. Library errors raised while drawing are stored, and save() turns them into an
 * exception at the end, so it has to be the last call.
 */
#include "app/printing/pdf_documents.h"
#include "app/common/setting_keys.h"

#include "app/printing/receipt_format.h"
#include "host/error.h"

#include <QHash>

#include <hpdf.h>

namespace kovira::pdf {

namespace {

// PDF lengths are in points, 72 to the inch of 25.4 mm. One millimetre is about 2.83 points, so an
// 80 mm page is about 226.8 points wide.
constexpr double kPointsPerMm = 72.0 / 25.4;

// Called by libharu, with user pointing at the m_error of the Canvas. It only records the message,
// since throwing through the C library's frames is not an option; save() raises it later. A
// further error replaces the text of the one before. The error code is written in hex, the detail
// in decimal.
void onError(HPDF_STATUS error, HPDF_STATUS detail, void* user)
{
    *static_cast<QString*>(user) = QStringLiteral("PDF error %1 (%2)").arg(error, 0, 16).arg(detail);
}

// The standard fonts' WinAnsi encoding: Latin-1 plus a few typographic characters.
QByteArray winAnsi(const QString& text)
{
    static const QHash<char16_t, char> extra = {{u'\u2014', '\x97'}, {u'\u2013', '\x96'}, {u'\u2026', '\x85'},
                                                {u'\u20ac', '\x80'}, {u'\u2018', '\x91'}, {u'\u2019', '\x92'},
                                                {u'\u201c', '\x93'}, {u'\u201d', '\x94'}, {u'\u2022', '\x95'}};
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 256)
            out += char(u);
        else
            out += extra.value(u, '?');
    }
    return out;
}

// Lays out text on pages measured in millimetres from the top-left corner. A line that would
// fall below the bottom margin starts a new page, so nothing is lost off the edge.
class Canvas
{
public:
    // If the document cannot be created, the constructor throws before a page is made. On success
    // the first page is ready and y stands at the top margin.
    Canvas(double widthMm, double heightMm, double topMm) : m_width(widthMm), m_height(heightMm), m_top(topMm)
    {
        // The library keeps the address of m_error for the life of the document. That address and
        // the document handle freed by the destructor are why copying is deleted: a copy would
        // free the same document a second time.
        m_doc = HPDF_New(onError, &m_error);
        if (!m_doc)
            throw Error(QStringLiteral("Could not start the PDF document"));
        HPDF_SetCompressionMode(m_doc, HPDF_COMP_ALL);
        newPage();
    }
    ~Canvas() { HPDF_Free(m_doc); }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // The cursor, in millimetres down from the top edge. Text uses it as its baseline. Callers
    // move it directly after drawing, and newPage() sets it back to the top margin.
    double y = 0;

    void ensureRoom(double mm)
    {
        // Keeps 6 mm free at the bottom. On a 200 mm slip the limit is 194: a 5 mm line at y = 189
        // still fits, while one at y = 190 goes to a new page. Call it before drawing, as it may
        // change both the page and y.
        if (y + mm > m_height - 6)
            newPage();
    }
    // Draws one unwrapped line at y and leaves y alone. The alignment says what xMm marks: 0 the
    // left end of the text, 1 its centre, 2 its right end.
    void text(const QString& t, double xMm, const char* font, double size, int alignment = 0)
    {
        const QByteArray latin = winAnsi(t);
        // The font has to be set before the width is measured, because the measurement uses the
        // page's current font and size. Setting it on each call also covers a page that has just
        // been started and has no font yet.
        HPDF_Page_SetFontAndSize(m_page, HPDF_GetFont(m_doc, font, "WinAnsiEncoding"), HPDF_REAL(size));
        const double width = HPDF_Page_TextWidth(m_page, latin.constData());
        double x = xMm * kPointsPerMm;
        if (alignment == 1)
            x -= width / 2;
        else if (alignment == 2)
            x -= width;
        HPDF_Page_BeginText(m_page);
        // PDF counts upwards from the bottom-left corner, so y is turned over: on a 200 mm page y
        // = 10 lies 190 mm up, about 538.6 points.
        HPDF_Page_TextOut(m_page, HPDF_REAL(x), HPDF_REAL((m_height - y) * kPointsPerMm), latin.constData());
        HPDF_Page_EndText(m_page);
    }
    // Draws at y without moving it. Grey runs from 0 for black to 1 for white.
    void rule(double fromMm, double toMm, double grey)
    {
        HPDF_Page_SetGrayStroke(m_page, HPDF_REAL(grey));
        HPDF_Page_SetLineWidth(m_page, 0.5);
        HPDF_Page_MoveTo(m_page, HPDF_REAL(fromMm * kPointsPerMm), HPDF_REAL((m_height - y) * kPointsPerMm));
        HPDF_Page_LineTo(m_page, HPDF_REAL(toMm * kPointsPerMm), HPDF_REAL((m_height - y) * kPointsPerMm));
        HPDF_Page_Stroke(m_page);
    }
    QByteArray save()
    {
        // Two checks: the write itself may fail, or it may succeed after an earlier drawing call
        // has recorded an error. Either way the caller gets an exception instead of an incomplete
        // document.
        if (HPDF_SaveToStream(m_doc) != HPDF_OK || !m_error.isEmpty())
            throw Error(m_error.isEmpty() ? QStringLiteral("Could not write the PDF") : m_error);
        QByteArray bytes(int(HPDF_GetStreamSize(m_doc)), Qt::Uninitialized);
        // Passed in as the buffer's capacity and changed by the read to the number of bytes
        // delivered, to which the array is then cut. The stream is rewound first so that reading
        // begins at the first byte.
        HPDF_UINT32 size = HPDF_UINT32(bytes.size());
        HPDF_ResetStream(m_doc);
        HPDF_ReadFromStream(m_doc, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
        bytes.truncate(int(size));
        return bytes;
    }

private:
    // Later drawing goes to the new page, as m_page is replaced. The page size is set on every
    // page, and y returns to the top margin.
    void newPage()
    {
        m_page = HPDF_AddPage(m_doc);
        HPDF_Page_SetWidth(m_page, HPDF_REAL(m_width * kPointsPerMm));
        HPDF_Page_SetHeight(m_page, HPDF_REAL(m_height * kPointsPerMm));
        y = m_top;
    }

    HPDF_Doc m_doc = nullptr;
    HPDF_Page m_page = nullptr;
    QString m_error;
    double m_width, m_height, m_top;
};

QString businessName(const Settings& settings)
{
    const QString name = settings::businessName.text(settings);
    return name.isEmpty() ? QStringLiteral("My Store") : name;
}

// An 80 mm slip (receipt, refund) in Courier, the shop's name at its top.
struct Slip
{
    // Text runs from 4 mm to 72 mm on the 80 mm page, and centred text uses 40 as its middle. The
    // first baseline is at 10 mm.
    Canvas c{80, 200, 10};

    explicit Slip(const Settings& settings)
    {
        c.text(businessName(settings), 40, "Helvetica-Bold", 14, 1);
        c.y += 7;
    }
    void line(const QString& t, double size = 9)
    {
        c.ensureRoom(5);
        c.text(t, 4, "Courier", size);
        c.y += 5;
    }
    // The label starts at the left column and the value ends at 72 mm, so amounts line up on the
    // right whatever their length. Both share one baseline, and y moves on only after the second
    // is drawn.
    void row(const QString& label, const QString& value, const char* font = "Courier")
    {
        c.ensureRoom(5);
        c.text(label, 4, font, 9);
        c.text(value, 72, font, 9, 2);
        c.y += 5;
    }
    void rule()
    {
        c.ensureRoom(2);
        // The divisor is a double on purpose: 180 / 255.0 is about 0.71, a light grey, while
        // integer division would give 0, which is black.
        c.rule(4, 72, 180 / 255.0);
        c.y += 2;
    }
};

} // namespace

QByteArray receipt(const SaleRecord& sale, const Settings& settings, bool copy)
{
    Slip slip(settings);
    // A reference, so drawing directly on c and drawing through the slip's helpers move the same
    // cursor.
    Canvas& c = slip.c;
    auto money = [&settings](double v) { return receipt::money(v, settings); };
    auto line = [&](const QString& t, double size = 9) { slip.line(t, size); };
    auto row = [&](const QString& label, const QString& value, const char* font = "Courier") {
        slip.row(label, value, font);
    };
    auto rule = [&] { slip.rule(); };
    const QString header = settings::receiptHeader.text(settings);
    if (!header.isEmpty())
        line(header, 8);
    if (const QString pin = receipt::taxPinLine(settings); !pin.isEmpty())
        line(pin, 8);
    if (copy) {
        c.ensureRoom(6);
        c.text(QStringLiteral("*** COPY ***"), 40, "Helvetica-Bold", 11, 1);
        c.y += 6;
    }
    rule();
    line(QStringLiteral("Receipt: ") + sale.number());
    line(QStringLiteral("Date: ") + receipt::date(sale.sale.created_at));
    if (!sale.customer_name.isEmpty())
        line(QStringLiteral("Customer: ") + sale.customer_name);
    if (!sale.sale.customer_tax_pin.isEmpty())
        line(QStringLiteral("Customer PIN: ") + sale.sale.customer_tax_pin);
    rule();
    const bool vat = sale.chargedVat();
    // Names are cut by UTF-16 units, to 28 or to 26 with VAT. The two units given up match the
    // space and the class letter that VAT adds to the amount. An empty class prints as B.
    for (const SaleItem& item : sale.items)
        row(QString::number(item.quantity) + QStringLiteral("x ") + item.name.left(vat ? 26 : 28),
            money(item.unit_price * double(item.quantity)) +
                (vat ? u' ' + (item.tax_class.isEmpty() ? QStringLiteral("B") : item.tax_class) : QString()));
    rule();
    row(QStringLiteral("Subtotal"), money(sale.sale.subtotal));
    if (sale.sale.discount_amount > 0)
        row(QStringLiteral("Discount"), u'-' + money(sale.sale.discount_amount));
    // Tax that is added to the prices stands above TOTAL; tax already inside them is listed below
    // it. Only one of the two lines can print.
    if (vat && !sale.sale.prices_include_tax)
        row(receipt::vatLabel(false, settings), money(sale.sale.tax_amount));
    rule();
    row(QStringLiteral("TOTAL"), money(sale.total()), "Courier-Bold");
    if (vat) {
        if (sale.sale.prices_include_tax)
            row(receipt::vatLabel(true, settings), money(sale.sale.tax_amount));
        for (const VatLine& v : sale.vatByClass())
            row(QStringLiteral("  ") + receipt::vatClassLabel(v.taxClass, v.taxable, settings), money(v.vat));
    }
    for (const PaymentEntry& p : sale.payments) {
        row(QStringLiteral("  ") + paymentMethodWord(p.type), money(p.amount));
        if (!p.reference.isEmpty())
            line(QStringLiteral("  Ref: ") + p.reference, 8);
    }
    if (sale.change() > 0)
        row(QStringLiteral("Change"), money(sale.change()));
    rule();
    if (const QString till = mpesaTillText(settings); !till.isEmpty())
        line(QStringLiteral("Lipa na M-Pesa: ") + till, 8);
    const QString footer = settings::receiptFooter.text(settings);
    // Asks for 4 mm and uses 2 of them as a gap: at y = 190 the footer still fits and its baseline
    // lands at 192. Nothing follows it, so y is not advanced again.
    c.ensureRoom(4);
    c.y += 2;
    c.text(footer.isEmpty() ? QStringLiteral("Thank you!") : footer, 40, "Helvetica", 8, 1);
    return c.save();
}

QByteArray refundSlip(const RefundResult& refund, const Settings& settings, bool copy)
{
    Slip slip(settings);
    Canvas& c = slip.c;
    auto money = [&settings](double v) { return receipt::money(v, settings); };
    auto line = [&](const QString& t, double size = 9) { slip.line(t, size); };
    auto row = [&](const QString& label, const QString& value, const char* font = "Courier") {
        slip.row(label, value, font);
    };
    auto rule = [&] { slip.rule(); };
    if (const QString header = settings::receiptHeader.text(settings); !header.isEmpty())
        line(header, 8);
    c.ensureRoom(6);
    // A reprint is marked in the heading itself, so original and copy take the same height.
    c.text(copy ? QStringLiteral("REFUND — COPY") : QStringLiteral("REFUND"), 40, "Helvetica-Bold", 11, 1);
    c.y += 6;
    rule();
    line(QStringLiteral("Return : ") + refund.return_number);
    line(QStringLiteral("Invoice: ") + refund.sale_number);
    line(QStringLiteral("Date   : ") + receipt::date(refund.created_at));
    rule();
    for (const ReturnedLine& l : refund.lines)
        row(QString::number(l.quantity) + QStringLiteral("x ") + l.product_name.left(28), money(l.amount));
    rule();
    row(QStringLiteral("REFUNDED"), money(refund.refund_amount), "Courier-Bold");
    for (const auto& [word, amount] : refund.methodLines())
        row(QStringLiteral("  ") + word, money(amount));
    if (refund.tax_amount > 0)
        row(receipt::vatLabel(true, settings), money(refund.tax_amount));
    rule();
    line(QStringLiteral("Reason: ") + refund.reason.left(60), 8);
    line(QStringLiteral("By    : ") + refund.processed_by_name, 8);
    return c.save();
}

QByteArray shiftReport(const ShiftReport& report, const Settings& settings)
{
    Canvas c(210, 297, 20);
    auto money = [&settings](double v) { return receipt::money(v, settings); };
    auto heading = [&](const QString& t) {
        // Reserves 14 mm but uses only 8. The other 6 are the height of one row, so the first row
        // after a heading always fits on the same page and no heading is left alone at the bottom.
        c.ensureRoom(14);
        c.text(t, 14, "Helvetica-Bold", 13);
        c.y += 8;
    };
    auto row = [&](const QString& label, const QString& value, bool bold = false) {
        c.ensureRoom(6);
        const char* font = bold ? "Helvetica-Bold" : "Helvetica";
        c.text(label, 14, font, 10);
        // The columns leave 14 mm on both sides of A4: labels start at 14 and values end at 196,
        // which is 210 less 14.
        c.text(value, 196, font, 10, 2);
        c.y += 6;
    };
    const ShiftRecord& shift = report.shift;
    const ledger::SalesFigures& f = report.figures;
    c.text(businessName(settings) + QStringLiteral(" — Shift Report"), 105, "Helvetica-Bold", 18, 1);
    c.y += 10;
    c.text(QStringLiteral("Shift: %1  |  %2").arg(shift.shift_number, receipt::date(shift.opened_at)), 105, "Helvetica",
           10, 1);
    c.y += 10;
    heading(QStringLiteral("Summary"));
    row(QStringLiteral("Total Sales"), money(f.gross), true);
    row(QStringLiteral("Total Transactions"), QString::number(f.transactions));
    row(QStringLiteral("Returns"), QStringLiteral("-") + money(f.returns));
    row(QStringLiteral("Net Sales (incl. VAT)"), money(f.net()), true);
    if (f.costsShown)
        row(QStringLiteral("Gross Profit (excl. VAT)"), money(f.grossProfit()));
    c.y += 4;
    heading(QStringLiteral("Payment Breakdown"));
    for (const ledger::MethodLine& m : f.kept)
        row(QStringLiteral("%1  (%2 sales)").arg(m.method, QString::number(m.count)), money(m.amount));
    for (const ledger::MethodLine& m : f.refunds)
        row(QStringLiteral("Refunds — %1  (%2 returns)").arg(m.method, QString::number(m.count)),
            QStringLiteral("-") + money(m.amount));
    c.y += 4;
    heading(QStringLiteral("Cash Reconciliation"));
    for (const ledger::ReconciliationLine& r : ledger::reconciliation(report.drawer)) {
        // Follows the same sign rules as the HTML report, with a plain hyphen as the minus; a
        // variance of zero or more starts with a plus.
        QString value = r.takenOut() ? QStringLiteral("-") + money(r.amount) : money(r.amount);
        if (r.key == QLatin1String("variance") && r.amount >= 0)
            value.prepend(u'+');
        row(r.label, value, r.sign == 0);
    }
    c.y += 4;
    const QList<ShiftSaleLine>& sales = report.sales;
    heading(QStringLiteral("Sales (%1)").arg(f.transactions));
    // The limit appears here, in the check after the loop and in the printed note, so change them
    // together. With exactly 50 sales all are listed and no note appears; with 51 the last is left
    // out and the note is printed.
    for (qsizetype i = 0; i < sales.size() && i < 50; ++i) {
        const ShiftSaleLine& s = sales.at(i);
        row(s.sale_number + QStringLiteral("  ") + receipt::date(s.created_at) +
                (s.refunded > 0 ? QStringLiteral("  (returned ") + money(s.refunded) + u')' : QString()),
            money(s.total_amount));
    }
    if (sales.size() > 50) {
        c.ensureRoom(6);
        c.text(QStringLiteral("(showing first 50 sales — print HTML report for full list)"), 14, "Helvetica", 9);
    }
    return c.save();
}

} // namespace kovira::pdf
