#pragma once

#include "app/printing/escpos_builder.h"
#include "app/shifts/shift_types.h"

namespace kovira {

class Host;

// Receipts and shift reports out of the till: thermal (raw ESC/POS), an ordinary printer
// (the HTML page), or a PDF in Documents/Kovira POS, by `printer_type`. Everything goes
// through the host's native commands. Calls block on the spooler: run them on a worker.
class PrintService
{
public:
    explicit PrintService(const Host& host);

    // Printer settings as each caller builds them from the settings map.
    static PrinterSettings forSale(const Settings& settings);
    static PrinterSettings forReprint(const Settings& settings);
    static PrinterSettings forShiftReport(const Settings& settings);

    QStringList listPrinters();
    void openCashDrawer(const PrinterSettings& printer);
    // Each answers the PDF's path when one was saved, else an empty string.
    QString printReceipt(const SaleRecord& sale, const Settings& settings, const PrinterSettings& printer);
    QString printShiftReport(const ShiftReport& report, const Settings& settings, const PrinterSettings& printer);
    // A new file every time ("receipt-RCP-1 (2).pdf" beside an earlier one): a reprint never
    // overwrites the first.
    QString savePdfReceipt(const SaleRecord& sale, const Settings& settings, bool copy = false);
    QString savePdfShiftReport(const ShiftReport& report, const Settings& settings);
    // The refund slip, where sales print (`forSale`); answers the PDF's path when one was saved.
    QString printRefundSlip(const RefundResult& refund, const Settings& settings, const PrinterSettings& printer);

    // Where PDFs (and the reports' own files) are saved; Documents/Kovira POS unless set.
    void setPdfDir(const QString& dir) { m_pdfDir = dir; }
    QString pdfDir() const;

private:
    // ESC/POS bytes to the thermal printer, as they are.
    void printRaw(const QByteArray& bytes, const PrinterSettings& printer);

    const Host& m_host;
    QString m_pdfDir;
};

} // namespace kovira
