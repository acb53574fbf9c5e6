// Printing through the operating system's spooler: CUPS on Linux and macOS (the Windows
// spooler version lives in printers_windows.cpp).
#include "host/printers.h"

#include "host/diag.h"
#include "host/error.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#ifndef Q_OS_WIN
#include <cups/cups.h>
#endif

namespace kovira::printers {

namespace {

DocumentOpener& opener()
{
    static DocumentOpener open = [](const QString& path, QString* error) {
#ifdef Q_OS_WIN
        const bool started = QProcess::startDetached(QStringLiteral("cmd"),
                                                     {QStringLiteral("/C"), QStringLiteral("start"), QString(), path});
#else
        const bool started = QProcess::startDetached(QStringLiteral("xdg-open"), {path});
#endif
        if (!started && error)
            *error = QStringLiteral("no program could be started to open %1").arg(path);
        return started;
    };
    return open;
}

QString tempPath(const char* name)
{
    return QDir(QDir::tempPath()).filePath(QString::fromLatin1(name));
}

} // namespace

void setDocumentOpener(DocumentOpener open)
{
    opener() = std::move(open);
}

#ifndef Q_OS_WIN
QStringList list()
{
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QString::fromUtf8(dests[i].name));
    cupsFreeDests(count, dests);
    if (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
        throw Error(QStringLiteral("Failed to query printers: ") + QString::fromUtf8(cupsLastErrorString()));
    return names;
}

void printRaw(const QString& printerName, const QByteArray& bytes)
{
    if (printerName.isEmpty())
        throw Error(QStringLiteral("No thermal printer configured."));
    const QString path = tempPath("kovira_escpos.bin");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Could not create temp file: ") + file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.close();
        QFile::remove(path);
        throw Error(QStringLiteral("Could not write ESC/POS data: ") + error);
    }
    file.close();

    // A raw job: the spooler passes the bytes to the device untouched.
    cups_option_t* options = nullptr;
    const int optionCount = cupsAddOption("raw", "true", 0, &options);
    const QByteArray name = printerName.toUtf8();
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, name.constData(), QFile::encodeName(path).constData(),
                                   "Kovira POS receipt", optionCount, options);
    cupsFreeOptions(optionCount, options);
    QFile::remove(path);
    if (job == 0) {
        diag::err(QStringLiteral("[Print] %1: %2").arg(printerName, QString::fromUtf8(cupsLastErrorString())));
        throw Error(QStringLiteral("Could not print to '%1'.").arg(printerName));
    }
}
#endif

void openCashDrawer(const QString& printerName)
{
    if (printerName.isEmpty())
        throw Error(QStringLiteral("No thermal printer configured for cash drawer."));
    try {
        printRaw(printerName, kDrawerPulse);
    } catch (const Error& e) {
        throw Error(QStringLiteral("Cash drawer pulse failed: ") + e.message());
    }
}

void printHtml(const QString& html)
{
    const QString path = tempPath("kovira_receipt.html");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(html.toUtf8()) < 0)
        throw Error(QStringLiteral("Could not write receipt HTML: ") + file.errorString());
    file.close();
    QString error;
    if (!opener()(path, &error))
        throw Error(QStringLiteral("Could not open receipt: ") + error);
}

} // namespace kovira::printers
