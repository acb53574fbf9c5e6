#pragma once

#include "app/printing/escpos_builder.h"
#include "app/shifts/shift_types.h"

namespace kovira {

class Host;

// Receipts and shift reports out of the till: thermal (raw ESC/POS), an ordinary printer
// (the HTML page), or a PDF in the Downloads folder, by `printer_type`. Everything goes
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
    void printReceipt(const SaleRecord& sale, const Settings& settings, const PrinterSettings& printer);
    void printShiftReport(const ShiftReport& report, const Settings& settings, const PrinterSettings& printer);
    QString savePdfReceipt(const SaleRecord& sale, const Settings& settings);
    QString savePdfShiftReport(const ShiftReport& report, const Settings& settings);

    // Where PDFs are saved; the user's Downloads folder unless set.
    void setDownloadsDir(const QString& dir) { m_downloads = dir; }

private:
    QString downloadsDir() const;

    const Host& m_host;
    QString m_downloads;
};

} // namespace kovira
