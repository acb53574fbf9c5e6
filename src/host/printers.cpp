// Printing through the operating system's spooler: CUPS on Linux and macOS (the Windows
// spooler version lives in printers_windows.cpp).
#include "host/printers.h"

#include "host/diag.h"
#include "host/error.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <map>
#include <memory>
#include <mutex>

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

namespace {

// One job at a time per printer: two jobs at once (a receipt and a drawer test) would otherwise
// interleave at the device. Different printers print side by side.
std::mutex& printerLock(const QString& printerName)
{
    static std::mutex guard;
    static std::map<QString, std::unique_ptr<std::mutex>> locks;
    const std::lock_guard<std::mutex> hold(guard);
    auto& lock = locks[printerName];
    if (!lock)
        lock = std::make_unique<std::mutex>();
    return *lock;
}

[[noreturn]] void failed(const QString& printerName, const char* step)
{
    diag::err(QStringLiteral("[Print] %1: %2 failed: %3")
                  .arg(printerName, QString::fromLatin1(step), QString::fromUtf8(cupsLastErrorString())));
    throw Error(QStringLiteral("Could not print to '%1'.").arg(printerName));
}

} // namespace

void printRaw(const QString& printerName, const QByteArray& bytes)
{
    if (printerName.isEmpty())
        throw Error(QStringLiteral("No thermal printer configured."));
    const QByteArray name = printerName.toUtf8();
    const std::lock_guard<std::mutex> oneJob(printerLock(printerName));
    // A raw job streamed to the spooler over a connection of its own: no file between, so jobs
    // never share or swap bytes, and the device gets them untouched.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!http)
        failed(printerName, "connect");
    struct Close
    {
        http_t* http;
        ~Close() { httpClose(http); }
    } closeLater{http};
    const int job = cupsCreateJob(http, name.constData(), "Kovira POS receipt", 0, nullptr);
    if (job == 0)
        failed(printerName, "create job");
    if (cupsStartDocument(http, name.constData(), job, "receipt", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
        cupsCancelJob2(http, name.constData(), job, 0);
        failed(printerName, "start document");
    }
    if (cupsWriteRequestData(http, bytes.constData(), size_t(bytes.size())) != HTTP_STATUS_CONTINUE) {
        cupsFinishDocument(http, name.constData());
        cupsCancelJob2(http, name.constData(), job, 0);
        failed(printerName, "send data");
    }
    if (cupsFinishDocument(http, name.constData()) > IPP_STATUS_OK_CONFLICTING)
        failed(printerName, "finish document");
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
