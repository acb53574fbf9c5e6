/*
 * Sends receipts, refund slips and shift reports to the output named by printer_type. The static
 * for... functions turn the shop's settings into a PrinterSettings, which the caller passes to a
 * print method; that method has the matching document built and hands it to a host command or
 * writes it as a PDF file. Print methods return the path of a saved PDF and an empty string
 * otherwise. Errors pass to the caller, except when listing printers or opening the drawer after a
 * receipt.
 */
#include "app/printing/print_service.h"
#include "app/common/setting_keys.h"

#include "app/data/host_commands.h"
#include "app/printing/html_documents.h"
#include "app/printing/pdf_documents.h"
#include "host/diag.h"
#include "host/error.h"
#include "host/user_files.h"

#include <QDir>
#include <QJsonArray>

#include <algorithm>

namespace kovira {

PrintService::PrintService(const Host& host) : m_host(host) {}

PrinterSettings PrintService::forSale(const Settings& s)
{
    // The values are matched to the struct's fields by position, and the first four are all
    // strings, so a swapped pair would still compile. The copy flag is not given and keeps its
    // default of false.
    return PrinterSettings{settings::printerType.text(s), settings::printerName.text(s),
                           settings::thermalPaperWidth.text(s), settings::openDrawerOnSale.setting.text(s)};
}

PrinterSettings PrintService::forReprint(const Settings& s)
{
    // A copy asked for goes to paper even where sales print nothing.
    return PrinterSettings{settings::printerType.textOr(s, QStringLiteral("regular")), settings::printerName.text(s),
                           settings::thermalPaperWidth.text(s), settings::openDrawerOnSale.stored(false), true};
}

PrinterSettings PrintService::forShiftReport(const Settings& s)
{
    // Takes the reprint's fallback printer type but clears the mark, as a shift report is not a
    // copy of anything.
    PrinterSettings printer = forReprint(s);
    printer.copy = false;
    return printer;
}

QString PrintService::pdfDir() const
{
    // A folder set on the service wins; otherwise files go to the user's documents folder.
    return m_pdfDir.isEmpty() ? userfiles::documentsDir() : m_pdfDir;
}

QStringList PrintService::listPrinters()
{
    try {
        QStringList names;
        // A reply that is not a JSON array converts to an empty one, so the result is then an
        // empty list and no error.
        for (const QJsonValue& v : invokeCommand(m_host, QStringLiteral("list_printers")).toArray())
            names.append(v.toString());
        return names;
    } catch (const Error& e) {
        // No printer list is not a failure of the screen that asked: it offers a typed name.
        diag::err(QStringLiteral("[Printers] could not list printers: ") + e.message());
        return {};
    }
}

void PrintService::openCashDrawer(const PrinterSettings& printer)
{
    // Does nothing unless a thermal printer with a name is set, since the pulse goes through that
    // printer. A failing command throws, and the caller decides whether that matters.
    if (printer.printer_type != QLatin1String("thermal") || printer.printer_name.isEmpty())
        return;
    invokeCommand(m_host, QStringLiteral("open_cash_drawer"), {{QStringLiteral("printerName"), printer.printer_name}});
}

void PrintService::printRaw(const QByteArray& bytes, const PrinterSettings& printer)
{
    QJsonArray data;
    // Bytes travel as JSON numbers from 0 to 255. The cast matters where char is signed: 0xE9 must
    // go out as 233, not as -23.
    for (const char byte : bytes)
        data.append(int(static_cast<unsigned char>(byte)));
    invokeCommand(m_host, QStringLiteral("print_raw_escpos"),
                  {{QStringLiteral("printerName"), printer.printer_name}, {QStringLiteral("data"), data}});
}

QString PrintService::printReceipt(const SaleRecord& sale, const Settings& settings, const PrinterSettings& printer)
{
    const QString& type = printer.printer_type;
    if (type == QLatin1String("thermal")) {
        // Printing comes first: if it throws, the drawer stays shut.
        printRaw(thermalReceipt(sale, settings, printer), printer);
        // The drawer opens for cash only: a card or M-Pesa sale has nothing to put in it.
        const bool cash = std::any_of(sale.payments.cbegin(), sale.payments.cend(),
                                      [](const PaymentEntry& p) { return p.type == QLatin1String("cash"); });
        // One cash entry is enough, so a sale paid partly by card and partly in cash opens the
        // drawer too.
        if (cash && printer.open_drawer_on_sale == QLatin1String("yes")) {
            try {
                openCashDrawer(printer);
            } catch (const Error& e) {
                diag::err(QStringLiteral("Cash drawer pulse failed: ") + e.message()); // never fails the receipt
            }
        }
    } else if (type == QLatin1String("regular")) {
        invokeCommand(m_host, QStringLiteral("print_html_receipt"),
                      {{QStringLiteral("html"), html::receipt(sale, settings, printer.copy)}});
    } else if (type == QLatin1String("pdf")) {
        return savePdfReceipt(sale, settings, printer.copy);
    }
    // Reached after thermal and regular printing, and also for "none" or an unknown type, where
    // nothing has been printed.
    return {};
}

QString
PrintService::printShiftReport(const ShiftReport& report, const Settings& settings, const PrinterSettings& printer)
{
    const QString& type = printer.printer_type;
    // The report has no thermal layout, so thermal shops get the HTML page, and so do shops whose
    // sales print nothing.
    if (type == QLatin1String("none") || type == QLatin1String("thermal") || type == QLatin1String("regular"))
        invokeCommand(m_host, QStringLiteral("print_html_receipt"),
                      {{QStringLiteral("html"), html::shiftReport(report, settings)}});
    else if (type == QLatin1String("pdf"))
        return savePdfShiftReport(report, settings);
    return {};
}

QString PrintService::savePdfReceipt(const SaleRecord& sale, const Settings& settings, bool copy)
{
    // A reprint gets its own name: sale 15 gives receipt-15, its copy receipt-15-copy.
    const QString path = userfiles::freshName(
        pdfDir(), (copy ? QStringLiteral("receipt-%1-copy") : QStringLiteral("receipt-%1")).arg(sale.number()),
        QStringLiteral("pdf"));
    // The PDF is built in memory before write() is entered, so an error while drawing leaves no
    // half-written file.
    userfiles::write(path, pdf::receipt(sale, settings, copy));
    return path;
}

QString
PrintService::printRefundSlip(const RefundResult& refund, const Settings& settings, const PrinterSettings& printer)
{
    const QString& type = printer.printer_type;
    // Unlike a sale receipt, a refund sends no drawer pulse, even when it was given back in cash.
    if (type == QLatin1String("thermal")) {
        printRaw(thermalRefundSlip(refund, settings, printer), printer);
    } else if (type == QLatin1String("regular")) {
        invokeCommand(m_host, QStringLiteral("print_html_receipt"),
                      {{QStringLiteral("html"), html::refundSlip(refund, settings, printer.copy)}});
    } else if (type == QLatin1String("pdf")) {
        // The file name is formed the same way for an original and a reprint; the copy mark
        // appears only on the page.
        const QString path = userfiles::freshName(pdfDir(), QStringLiteral("refund-%1").arg(refund.return_number),
                                                  QStringLiteral("pdf"));
        userfiles::write(path, pdf::refundSlip(refund, settings, printer.copy));
        return path;
    }
    return {};
}

QString PrintService::savePdfShiftReport(const ShiftReport& report, const Settings& settings)
{
    const QString& number = report.shift.shift_number;
    const QString path =
        userfiles::freshName(pdfDir(), QStringLiteral("shift-report-%1").arg(number), QStringLiteral("pdf"));
    userfiles::write(path, pdf::shiftReport(report, settings));
    return path;
}

} // namespace kovira
