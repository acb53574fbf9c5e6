// Guards what leaves the till on paper: the thermal receipt byte for byte on both paper
// widths, the receipt money and text encodings, the HTML pages (escaped data, payment lines),
// the routing by printer type, and PDFs that hold their text in the standard fonts.
#include "support/fixtures.h"

#include "app/printing/escpos_builder.h"
#include "app/printing/html_documents.h"
#include "app/printing/print_service.h"
#include "app/printing/receipt_format.h"
#include "host/error.h"
#include "host/printers.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kovira;

namespace {

// Builds the sale that most receipt tests start from and then adjust. Its amounts end in half a
// cent on purpose of the checks: 2 x 60 + 1234.565 = 1354.565, and 1500 - 1354.565 = 145.435 in
// change. The receipts must print these as 1,354.57 and 145.44, so changing a price here changes
// the expected bytes further down.
SaleRecord knownSale()
{
    SaleRecord r;
    r.sale.id = 7;
    r.sale.sale_number = QStringLiteral("INV-00007");
    // Expected receipts show this stored time as 05 Jan 2024, 14:07, three hours later than
    // written here, so the conversion to the printed time is checked along with the date format.
    r.sale.created_at = QStringLiteral("2024-01-05 11:07:00");
    r.sale.subtotal = 1354.565;
    r.sale.total_amount = 1354.565;
    r.sale.change_given = 145.435;
    // One name fits beside its amount on both paper widths; the other is too long for either, so
    // the same sale covers both the padded row and the cut one.
    r.items = {SaleItem{1, QStringLiteral("Soda 500ml"), 2, 60},
               SaleItem{2, QStringLiteral("Mkate wa Ngano Special Family Loaf"), 1, 1234.565}};
    r.payments = {PaymentEntry{QStringLiteral("cash"), 1500}};
    r.customer_name = QStringLiteral("Walk-in");
    return r;
}

// Settings shared by the tests, returned by value so that a test can insert or remove keys without
// touching the others.
Settings shopSettings()
{
    return {{QStringLiteral("business_name"), QStringLiteral("Duka la Mama")},
            {QStringLiteral("receipt_header"), QStringLiteral("Karibu")},
            {QStringLiteral("receipt_footer"), QStringLiteral("")},
            {QStringLiteral("tax_name"), QStringLiteral("VAT")},
            {QStringLiteral("currency_symbol"), QStringLiteral("KES")}};
}

// Ends a text with the line feed that closes a printed row. It reads up to the first zero byte, so
// printer commands that contain zero are built with an explicit length instead of going through
// here.
QByteArray line(const char* text)
{
    return QByteArray(text) + '\n';
}

} // namespace

// Qt Test runs each private slot as a test, and one whose name ends in _data supplies the rows for
// its namesake. The helpers under plain private are not run as tests. A failed QVERIFY or QCOMPARE
// returns from the function it stands in, so later checks of that test are skipped.
class TestPrinting : public QObject
{
    Q_OBJECT

private slots:
    // Holds the complete expected receipt for each paper width. The start and end are shared, so a
    // row spells out just the part whose layout depends on the width.
    void thermalReceiptBytes_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QByteArray>("expected");
        // The first literal is 2 + 3 + 3 + 3 = 11 bytes: reset, centre, bold on, double size. The
        // shop name prints large, the header line after it returns to normal size but stays bold,
        // and then bold and centring are switched off before the receipt number.
        const QByteArray start = QByteArray("\x1b\x40"
                                            "\x1b\x61\x01"
                                            "\x1b\x45\x01"
                                            "\x1d\x21\x11",
                                            11) +
                                 line("Duka la Mama") + QByteArray("\x1d\x21\x00", 3) + line("Karibu") +
                                 QByteArray("\x1b\x45\x00", 3) + "\n" + QByteArray("\x1b\x61\x00", 3) +
                                 line("Receipt: INV-00007") + line("Date   : 05 Jan 2024, 14:07") +
                                 line("Customer: Walk-in");
        // The length 6 is three line feeds plus the three-byte cut command. Without it the
        // constructor would stop at the zero that ends the command, and the expected bytes would
        // be one short.
        const QByteArray end = QByteArray("\x1b\x61\x01", 3) + line("Thank you for shopping with us!") +
                               QByteArray("\n\n\n\x1d\x56\x00", 6);
        const QByteArray boldOn("\x1b\x45\x01", 3), boldOff("\x1b\x45\x00", 3);
        // Rows are padded to the length of the dashed rule, 42 characters here: "2x Soda 500ml" is
        // 13, the amount is 10, so 19 spaces go between. The long name is cut rather than wrapped,
        // and its amount stays whole.
        QTest::newRow("80 mm") << "80"
                               << start + line("------------------------------------------") +
                                      line("2x Soda 500ml                   KES 120.00") +
                                      line("1x Mkate wa Ngano Special Family  KES 1,234.57") +
                                      line("------------------------------------------") +
                                      line("Subtotal                      KES 1,354.57") +
                                      line("------------------------------------------") + boldOn +
                                      line("TOTAL                         KES 1,354.57") + boldOff +
                                      line("  Cash                        KES 1,500.00") + boldOn +
                                      line("Change                          KES 145.44") + boldOff +
                                      line("------------------------------------------") + end;
        // The same sale on 32 characters: the Soda row keeps its 13 and 10 and shrinks the gap to
        // 9 spaces. The long name is now cut inside a word, at "Speci", where the wide paper still
        // reaches "Family".
        QTest::newRow("58 mm") << "58"
                               << start + line("--------------------------------") +
                                      line("2x Soda 500ml         KES 120.00") +
                                      line("1x Mkate wa Ngano Speci KES 1,234.57") +
                                      line("--------------------------------") +
                                      line("Subtotal            KES 1,354.57") +
                                      line("--------------------------------") + boldOn +
                                      line("TOTAL               KES 1,354.57") + boldOff +
                                      line("  Cash              KES 1,500.00") + boldOn +
                                      line("Change                KES 145.44") + boldOff +
                                      line("--------------------------------") + end;
    }
    // Runs once per row of the data function. The receipt is made as a byte array without any
    // printer, so a whole-value comparison also catches a command that is misplaced, missing or
    // sent twice.
    void thermalReceiptBytes()
    {
        QFETCH(QString, width);
        QFETCH(QByteArray, expected);
        PrinterSettings printer;
        printer.thermal_paper_width = width;
        const QByteArray bytes = thermalReceipt(knownSale(), shopSettings(), printer);
        QCOMPARE(bytes, expected);
        QVERIFY(bytes.endsWith(QByteArray("\n\n\n\x1d\x56\x00", 6)));
    }

    // Covers rows that appear only when their value calls for it: discount, tax and payment
    // reference are present, and a change of zero must leave no Change row at all.
    void optionalRows()
    {
        SaleRecord sale = knownSale();
        sale.sale.discount_amount = 10.0;
        sale.sale.tax_amount = 16.0;
        sale.sale.change_given = 0.0;
        // The kind "mobile_money" must print as M-Pesa, with its reference on a row of its own
        // beneath. The amount follows from the sale: 1354.565 - 10 + 16 = 1360.565, printed as
        // 1,360.57.
        sale.payments = {PaymentEntry{QStringLiteral("mobile_money"), 1360.565, QStringLiteral("QJN2T4XY8")}};
        Settings settings = shopSettings();
        // With the tax name missing from the settings, the row must still be labelled VAT.
        settings.remove(QStringLiteral("tax_name"));
        const QByteArray bytes = thermalReceipt(sale, settings, PrinterSettings{});
        // The discount carries its minus before the currency symbol, unlike a negative amount from
        // receipt::money, which puts it after the symbol.
        QVERIFY(bytes.contains("Discount                        -KES 10.00\n"));
        QVERIFY(bytes.contains("VAT                              KES 16.00\n"));
        QVERIFY(bytes.contains("  M-Pesa                      KES 1,360.57\n  Ref: QJN2T4XY8\n"));
        QVERIFY(!bytes.contains("Change"));
    }

    // A sale priced with VAT included: the shop's PIN under its name, the customer's PIN, each
    // line's class letter, and the VAT inside the total summed up by class.
    void vatOnTheReceipt()
    {
        SaleRecord r;
        r.sale.sale_number = QStringLiteral("INV-00008");
        r.sale.created_at = QStringLiteral("2024-01-05 11:07:00");
        // The total equals the line prices, 116 + 108 + 50 = 274, because the tax is already
        // inside them. It is 24 in sum: 16 from the first line and 8 from the second.
        r.sale.subtotal = 274;
        r.sale.total_amount = 274;
        r.sale.tax_amount = 24;
        // This flag goes with the label "VAT included" and the summary by class. The sale in
        // optionalRows does not set it and gets a plain VAT row.
        r.sale.prices_include_tax = true;
        r.sale.customer_tax_pin = QStringLiteral("P051234567X");
        // Prices are chosen so that the net amounts come out round: 116 at 16% is 100 + 16, and
        // 108 at 8% is 100 + 8. The line at rate 0 must still get its own summary row, with its
        // full 50 as the base and no tax.
        r.items = {SaleItem{1, QStringLiteral("Soap"), 1, 116, 0, 0, 0, 1, 0, QStringLiteral("B"), 16},
                   SaleItem{2, QStringLiteral("Cooking gas"), 1, 108, 0, 0, 0, 2, 0, QStringLiteral("E"), 8},
                   SaleItem{3, QStringLiteral("Milk"), 1, 50, 0, 0, 0, 3, 0, QStringLiteral("A"), 0}};
        r.payments = {PaymentEntry{QStringLiteral("cash"), 274}};
        Settings settings = shopSettings();
        settings.insert(QStringLiteral("business_tax_id"), QStringLiteral("P000111222Z"));
        PrinterSettings printer;
        printer.thermal_paper_width = QStringLiteral("80");
        const QByteArray bytes = thermalReceipt(r, settings, printer);
        // Each expected row is also passed as the failure message, so a failing run names the row
        // that was not found.
        for (const char* expected :
             {"PIN: P000111222Z\n", "Customer PIN: P051234567X\n", "1x Soap                       KES 116.00 B\n",
              "1x Cooking gas                KES 108.00 E\n", "1x Milk                        KES 50.00 A\n",
              "VAT included                     KES 24.00\n", "  A Exempt on KES 50.00           KES 0.00\n",
              "  B Standard on KES 100.00       KES 16.00\n", "  E Reduced on KES 100.00         KES 8.00\n"})
            QVERIFY2(bytes.contains(expected), expected);
        QVERIFY(bytes.indexOf("TOTAL") < bytes.indexOf("VAT included")); // inside the total, not added
        const QString page = html::receipt(r, settings);
        QVERIFY(page.contains(QStringLiteral("PIN: P000111222Z")));
        QVERIFY(page.contains(QStringLiteral("B Standard on KES 100.00")));
        QVERIFY(page.contains(QStringLiteral("KES 116.00 B")));
    }

    // A reprint says so on every format; a sale paid two ways shows each part with its code,
    // and the shop's Lipa na M-Pesa number is printed for the next time.
    void copyMarkAndSplitPayments()
    {
        SaleRecord sale = knownSale();
        sale.sale.change_given = 0.0;
        sale.payments = {PaymentEntry{QStringLiteral("cash"), 500, {}},
                         PaymentEntry{QStringLiteral("mpesa"), 860.57, QStringLiteral("QJN2T4XY8A")}};
        Settings settings = shopSettings();
        settings.insert(QStringLiteral("mpesa_till_number"), QStringLiteral("522 533"));
        PrinterSettings printer;
        const QByteArray original = thermalReceipt(sale, settings, printer);
        QVERIFY(!original.contains("COPY"));
        QVERIFY(original.contains("  Cash                          KES 500.00\n"
                                  "  M-Pesa                        KES 860.57\n  Ref: QJN2T4XY8A\n"));
        // No kind of number has been set yet, so it prints as a Till No.; the page made further
        // down has the kind set to paybill and must say Paybill No.
        QVERIFY(original.contains("Lipa na M-Pesa: Till No. 522 533\n"));
        // The printer settings carry the copy mark for the thermal receipt, while html::receipt
        // takes it as its third argument.
        printer.copy = true;
        const QByteArray copy = thermalReceipt(sale, settings, printer);
        // The literal is split after \x1b because E is a hexadecimal digit: written together, the
        // compiler would read \x1bE as one escape and not as ESC followed by E.
        QVERIFY(copy.contains("\x1b"
                              "E\x01*** COPY ***\n"));
        // Checks that the mark is the sole difference in length: 13 bytes for the text with its
        // line feed and 3 for bold on, 16 in all. An extra blank line or command on copies would
        // fail here.
        QCOMPARE(copy.size(), original.size() + QByteArray("*** COPY ***\n\x1b"
                                                           "E\x01")
                                                    .size());
        settings.insert(QStringLiteral("mpesa_till_kind"), QStringLiteral("paybill"));
        const QString page = html::receipt(sale, settings, true);
        QVERIFY(page.contains(QStringLiteral("*** COPY ***")));
        QVERIFY(page.contains(QStringLiteral("M-Pesa (QJN2T4XY8A)")));
        QVERIFY(page.contains(QStringLiteral("Lipa na M-Pesa: Paybill No. 522 533")));
        QVERIFY(!html::receipt(sale, settings).contains(QStringLiteral("COPY")));
    }

    // A refund's slip: the shop, the return and its invoice, the lines, the amount and how it
    // was given back, why and by whom.
    void refundSlipBytes()
    {
        RefundResult refund;
        refund.return_number = QStringLiteral("RET-00002");
        refund.sale_number = QStringLiteral("INV-00007");
        refund.created_at = QStringLiteral("2024-01-05 11:07:00");
        refund.lines = {ReturnedLine{QStringLiteral("Soda 500ml"), 2, 120}};
        refund.refund_amount = 120;
        refund.refund_method = QStringLiteral("original_payment");
        refund.reason = QStringLiteral("Flat");
        refund.processed_by_name = QStringLiteral("Mary Manager");
        PrinterSettings printer;
        printer.thermal_paper_width = QStringLiteral("58");
        // The slip is first made without payment parts, so the refund method itself supplies the
        // single row "Original payment" with the whole 120.
        const QByteArray bytes = thermalRefundSlip(refund, shopSettings(), printer);
        // Hides the file's own line() within this test. The return type is spelled out so that
        // each call gives a finished QByteArray.
        const auto line = [](const char* text) -> QByteArray { return QByteArray(text).append('\n'); };
        QVERIFY(bytes.contains(line("REFUND")));
        QVERIFY(bytes.contains(
            QByteArray(line("Return : RET-00002") + line("Invoice: INV-00007") + line("Date   : 05 Jan 2024, 14:07"))));
        QVERIFY(bytes.contains(line("2x Soda 500ml         KES 120.00")));
        QVERIFY(bytes.contains(line("  Original payment    KES 120.00")));
        QVERIFY(bytes.contains(QByteArray(line("Reason: Flat") + line("By    : Mary Manager"))));
        QVERIFY(!bytes.contains("COPY"));
        QVERIFY(bytes.endsWith(QByteArray("\n\n\n\x1d\x56\x00", 6)));
        QVERIFY(html::refundSlip(refund, shopSettings()).contains(QStringLiteral("RET-00002")));

        // Back to a sale paid two ways, with the VAT it returns.
        refund.parts = {RefundPart{1, QStringLiteral("Cash"), QStringLiteral("cash"), 50},
                        RefundPart{5, QStringLiteral("Lipa na M-Pesa"), QStringLiteral("mpesa"), 70}};
        // The VAT contained in 120 at 16% is 120 x 16 / 116 = 16.55 after rounding.
        refund.tax_amount = 16.55;
        const QByteArray split = thermalRefundSlip(refund, shopSettings(), printer);
        QVERIFY(split.contains(QByteArray(line("  Cash                 KES 50.00") +
                                          line("  M-Pesa               KES 70.00") +
                                          line("VAT included           KES 16.55"))));
        QVERIFY(!split.contains("Original payment"));
    }

    // Fixes how receipt::money writes an amount: symbol, space, grouped thousands, two decimals. A
    // minus sign belongs after the symbol, as in KES -1,234.50.
    void receiptMoney_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("symbol"); // "<none>": key missing
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "KES"
                              << "KES 0.00";
        // The double nearest to 1.005 lies slightly below it, so simply rounding the stored value
        // to two decimals would give 1.00. The receipt must show 1.01, as a person would round the
        // written price.
        QTest::newRow("half away from zero") << 1.005 << "KES"
                                             << "KES 1.01";
        QTest::newRow("grouping") << 1234.565 << "KES"
                                  << "KES 1,234.57";
        QTest::newRow("negative") << -1234.5 << "KES"
                                  << "KES -1,234.50";
        QTest::newRow("empty symbol") << 1.0 << ""
                                      << " 1.00";
        QTest::newRow("missing symbol") << 2.0 << "<none>"
                                        << "KES 2.00";
        QTest::newRow("millions") << 1234567.891 << "$"
                                  << "$ 1,234,567.89";
    }
    void receiptMoney()
    {
        QFETCH(double, value);
        QFETCH(QString, symbol);
        QFETCH(QString, expected);
        Settings s;
        // The marker row leaves the key out altogether, which must fall back to KES; the other
        // rows store their symbol as given.
        if (symbol != QLatin1String("<none>"))
            s.insert(QStringLiteral("currency_symbol"), symbol);
        QCOMPARE(receipt::money(value, s), expected);
    }

    void textEncoding()
    {
        // The é must leave as the single byte 0xE9, as in Latin-1, and not as its two UTF-8 bytes.
        // The long dash on the next line has no Latin-1 byte and becomes a question mark.
        QCOMPARE(EscPosBuilder().text(QStringLiteral("Café")).build(), QByteArray("Caf\xe9"));
        QCOMPARE(EscPosBuilder().text(QStringLiteral("a—b")).build(), QByteArray("a?b"));
        QCOMPARE(EscPosBuilder().text(QStringLiteral("x😀y")).build(), QByteArray("x?y")); // one "?" per character
        // The two texts need 6 + 4 characters and the row has 8. Neither is cut: they are joined
        // by one space and the row runs to 11, so a caller that needs a strict width must shorten
        // the left text first.
        QCOMPARE(EscPosBuilder().twoCol(QStringLiteral("abcdef"), QStringLiteral("ghij"), 8).build(),
                 QByteArray("abcdef ghij\n"));
        // Control characters from data never reach the printer as commands.
        QCOMPARE(EscPosBuilder()
                     .text(QStringLiteral("a\x1b"
                                          "pb\x7f\t"))
                     .build(),
                 QByteArray("a?pb??"));
    }

    // A product named with GS V 0 (cut) or ESC p (drawer) prints as text; the only cut is the last.
    void dataCannotSteerThePrinter()
    {
        SaleRecord sale = knownSale();
        // QStringLiteral takes its length from the literal itself, so the zero characters stay in
        // the name and the complete command sequences reach the receipt code.
        sale.items.first().name = QStringLiteral("Soda\x1dV\x00") + QStringLiteral("\x1bp\x00\x19\xfa");
        Settings settings = shopSettings();
        settings.insert(QStringLiteral("receipt_footer"), QStringLiteral("Asante\nKaribu tena"));
        const PrinterSettings thermal{QStringLiteral("thermal"), QStringLiteral("p"), QStringLiteral("80"),
                                      QStringLiteral("no")};
        const QByteArray bytes = thermalReceipt(sale, settings, thermal);
        // Counts the cut command over the whole receipt: the one at the end must be there, and the
        // one in the product name must have lost its control character.
        QCOMPARE(bytes.count(QByteArray("\x1d\x56", 2)), 1);
        QVERIFY(bytes.indexOf(QByteArray("\x1d\x56", 2)) > bytes.indexOf("Asante"));
        QVERIFY(!bytes.contains(QByteArray("\x1bp", 2)));
        // A line feed in the footer is honoured as a line break and gives two rows, whereas
        // control characters passed to text() turn into question marks.
        QVERIFY(bytes.contains(QByteArray(line("Asante") + line("Karibu tena"))));
    }

    // Checks that a product name is escaped before it enters the page, including the double quote,
    // and that the page calls the browser's print function itself. The payment code stands in
    // brackets after the method, not on its own row as on thermal paper.
    void htmlReceipt()
    {
        SaleRecord sale = knownSale();
        sale.items.first().name = QStringLiteral("Salt & <Pepper> \"Mix\"");
        sale.payments = {PaymentEntry{QStringLiteral("mobile_money"), 1354.565, QStringLiteral("QJN2T4XY8")}};
        const QString page = html::receipt(sale, shopSettings());
        QVERIFY(page.contains(QStringLiteral("Salt &amp; &lt;Pepper&gt; &quot;Mix&quot;")));
        QVERIFY(!page.contains(QStringLiteral("<Pepper>")));
        QVERIFY(page.contains(QStringLiteral("M-Pesa (QJN2T4XY8)")));
        QVERIFY(page.contains(QStringLiteral("<title>Receipt INV-00007</title>")));
        QVERIFY(page.contains(QStringLiteral("Thank you for shopping with us!"))); // no footer set
        QVERIFY(page.contains(QStringLiteral("window.print()")));
    }

    // Follows one sale through the printer types: none leaves no trace, regular opens a page, pdf
    // writes a file and returns its path, and thermal without a printer name throws.
    void routingByPrinterType()
    {
        TempHost t;
        PrintService print(t.host());
        QTemporaryDir downloads;
        print.setPdfDir(downloads.path());
        QStringList opened;
        // Replaces the real opener with one that records the path and reports success, so no
        // browser starts and the test can count and read the pages.
        printers::setDocumentOpener([&opened](const QString& path, QString*) {
            opened << path;
            return true;
        });
        const SaleRecord sale = knownSale();
        const Settings settings = shopSettings();

        print.printReceipt(sale, settings, PrinterSettings{QStringLiteral("none")});
        QVERIFY(opened.isEmpty());
        QCOMPARE(QDir(downloads.path()).entryList(QDir::Files).size(), 0);

        // Two receipts close together: each its own private page, the first not overwritten.
        SaleRecord second = sale;
        second.items = {SaleItem{3, QStringLiteral("Maziwa Lala 500ml"), 1, 60}};
        QCOMPARE(print.printReceipt(sale, settings, PrinterSettings{QStringLiteral("regular")}), QString());
        print.printReceipt(second, settings, PrinterSettings{QStringLiteral("regular")});
        QCOMPARE(opened.size(), 2);
        // Both sales carry the number INV-00007, so the page's file name cannot depend on the
        // receipt number alone.
        QVERIFY(opened.at(0) != opened.at(1));
        for (int i = 0; i < 2; ++i) {
            QFile page(opened.at(i));
            QVERIFY(page.open(QIODevice::ReadOnly));
            const QByteArray text = page.readAll();
            QVERIFY(text.contains("Receipt INV-00007"));
            // Only the second page may contain the second sale's product. If both calls wrote to
            // one file, the first page would show it too.
            QCOMPARE(text.contains("Maziwa Lala"), i == 1);
#ifndef Q_OS_WIN // Windows keeps it private by its access list, which these bits do not show
            QCOMPARE(page.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
#endif
            // The pages are still on disk after the opener has returned, so the test deletes them
            // itself.
            QFile::remove(opened.at(i));
        }

        // A reprint to PDF is a new file beside the first, and its path is answered.
        QCOMPARE(print.printReceipt(sale, settings, PrinterSettings{QStringLiteral("pdf")}),
                 downloads.filePath(QStringLiteral("receipt-INV-00007.pdf")));
        // The number is added before the extension, and the earlier PDF keeps its name.
        QCOMPARE(print.printReceipt(sale, settings, PrinterSettings{QStringLiteral("pdf")}),
                 downloads.filePath(QStringLiteral("receipt-INV-00007 (2).pdf")));

        // The missing name must surface as an Error with this exact message; returning normally,
        // or falling back to a page, counts as a failure.
        try {
            print.printReceipt(sale, settings, PrinterSettings{QStringLiteral("thermal"), QString()});
            QFAIL("an empty printer name must fail");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("No thermal printer configured."));
        }
        // The drawer needs a thermal printer with a name: otherwise nothing happens at all.
        print.openCashDrawer(PrinterSettings{QStringLiteral("regular"), QStringLiteral("X")});
        // The same input gives different defaults: a reprint goes to a regular printer and leaves
        // the drawer shut, while a sale prints nothing and has the drawer set to open.
        QCOMPARE(PrintService::forReprint({}).open_drawer_on_sale, QStringLiteral("no"));
        QCOMPARE(PrintService::forReprint({}).printer_type, QStringLiteral("regular"));
        QCOMPARE(PrintService::forSale({}).printer_type, QStringLiteral("none"));
        QCOMPARE(PrintService::forSale({}).open_drawer_on_sale, QStringLiteral("yes"));

        // Shift reports: thermal still goes out as the HTML page.
        opened.clear();
        const ShiftReport report = reportWithSales(t, 3);
        print.printShiftReport(report, settings, PrinterSettings{QStringLiteral("thermal"), QStringLiteral("X")});
        QCOMPARE(opened.size(), 1);
        // The opener is shared beyond this test and refers to the local list, so it must be
        // removed before that list goes out of scope.
        printers::setDocumentOpener(nullptr);
    }

    // Reads the finished PDFs back through the poppler command-line tools, so it checks text a
    // reader could extract rather than the raw file. Where pdftotext is absent the whole test is
    // skipped, HTML checks included.
    void shiftReportPdfAndHtml()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        TempHost t;
        // Sixty sales exceed the fifty that the PDF lists, so the cut-off, its notice and the full
        // count in the heading are all exercised. The HTML report further down must list the
        // sixty.
        const ShiftReport report = reportWithSales(t, 60);
        PrintService print(t.host());
        QTemporaryDir downloads;
        print.setPdfDir(downloads.path());
        const QString path = print.savePdfShiftReport(report, shopSettings());
        QVERIFY(path.endsWith(QStringLiteral("shift-report-SH-TEST-001.pdf")));
        // The -layout option keeps columns side by side as on the page, and the final dash sends
        // the text to standard output, where run() picks it up.
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("Duka la Mama — Shift Report")), qPrintable(text.left(300)));
        QCOMPARE(text.count(QStringLiteral("INV-")), 50);
        QVERIFY(text.contains(QStringLiteral("(showing first 50 sales — print HTML report for full list)")));
        QVERIFY(text.contains(QStringLiteral("Sales (60)")));
        // The drawer's lines as every screen shows them, added up to what the drawer should hold.
        for (const char* line : {"Opening Float", "Cash Sales (kept)", "Cash Refunds", "Cash Expenses",
                                 "Expected in Drawer", "Net Sales (incl. VAT)"})
            QVERIFY2(text.contains(QString::fromUtf8(line)), line);
        const QString fonts = run(QStringLiteral("pdffonts"), {path});
        QVERIFY2(fonts.contains(QStringLiteral("Helvetica")) && fonts.contains(QStringLiteral("Helvetica-Bold")),
                 qPrintable(fonts));
        // In the pdffonts table the embedded and subset columns stand next to each other, so two
        // yes entries in a row would mean a font was packed into the file.
        QVERIFY(!fonts.contains(QStringLiteral(" yes yes "))); // the standard fonts, not embedded

        const QString page = html::shiftReport(report, shopSettings());
        QCOMPARE(page.count(QStringLiteral("<td>INV-")), 60);
        QVERIFY(page.contains(QStringLiteral("Expected in Drawer")));

        // The receipt PDF is set in Courier, unlike the report, which uses Helvetica and its bold
        // face.
        const QString receiptPath = print.savePdfReceipt(knownSale(), shopSettings());
        const QString receiptText =
            run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), receiptPath, QStringLiteral("-")});
        QVERIFY2(receiptText.contains(QStringLiteral("Receipt: INV-00007")), qPrintable(receiptText));
        QVERIFY(receiptText.contains(QStringLiteral("KES 1,354.57")));
        QVERIFY(run(QStringLiteral("pdffonts"), {receiptPath}).contains(QStringLiteral("Courier")));
    }

private:
    // Waits up to 30 seconds and returns what the program wrote to standard output. A program that
    // cannot start gives an empty string, and neither the exit code nor the error output is looked
    // at, so callers must check for text they expect.
    static QString run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // Needs a fresh TempHost: the sales and the final query use shift id 1, which is the first
    // shift inserted into an empty table. The sales get just a number, the shift and a total of
    // 10, with no items or payments.
    static ShiftReport reportWithSales(TempHost& t, int count)
    {
        const qint64 user = fixtures::addUser(t, {QStringLiteral("c"), QStringLiteral("Cash Ier")});
        Database db = t.db();
        db.execute(
            QStringLiteral("INSERT INTO shifts (shift_number, user_id, opening_cash) VALUES ('SH-TEST-001', $1, 100)"),
            {user});
        // One transaction covers the whole loop, so the sales are stored together or not at all,
        // and the database does not commit once per row.
        db.transaction([&] {
            // Counts from 1 and pads to five digits, giving INV-00001 onwards; the report tests
            // count the INV- prefix.
            for (int i = 1; i <= count; ++i)
                db.execute(QStringLiteral("INSERT INTO sales (sale_number, shift_id, total_amount) VALUES ($1, 1, 10)"),
                           {QStringLiteral("INV-%1").arg(i, 5, 10, QLatin1Char('0'))});
        });
        return t.app().shiftService().getShiftReport(1, user);
    }
};

// Supplies a main() with a QCoreApplication and no GUI, so the printing code under test, PDFs
// included, has to work without a screen. The .moc include after it is needed because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPrinting)
#include "tst_printing.moc"
