// Printing through the operating system's spooler (platform/*/spooler_*.cpp): the texts the
// till shows, and one job at a time per printer.
#include "host/printers.h"

#include "host/diag.h"
#include "host/error.h"
#include "host/platform/platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <map>
#include <memory>
#include <mutex>

namespace kovira::printers {

namespace {

DocumentOpener& opener()
{
    static DocumentOpener open = [](const QString& path, QString* error) {
        std::string why;
        const bool started = platform::openDocument(path.toStdString(), why);
        if (!started && error)
            *error = QString::fromStdString(why);
        return started;
    };
    return open;
}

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

} // namespace

void setDocumentOpener(DocumentOpener open)
{
    opener() = std::move(open);
}

QStringList list()
{
    std::vector<std::string> names;
    std::string error;
    if (!platform::listPrinters(names, error))
        throw Error(QStringLiteral("Failed to query printers: ") + QString::fromStdString(error));
    QStringList out;
    for (const std::string& name : names)
        out.append(QString::fromStdString(name));
    return out;
}

void printRaw(const QString& printerName, const QByteArray& bytes)
{
    if (printerName.isEmpty())
        throw Error(QStringLiteral("No thermal printer configured."));
    const std::lock_guard<std::mutex> oneJob(printerLock(printerName));
    std::string error;
    if (!platform::printRaw(printerName.toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())),
                            "Kovira POS receipt", error)) {
        diag::err(QStringLiteral("[Print] %1: %2").arg(printerName, QString::fromStdString(error)));
        throw Error(QStringLiteral("Could not print to '%1'.").arg(printerName));
    }
}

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
    // A file of its own for each receipt, readable by this user only: two prints close together
    // never show one receipt for the other. The viewer opens it later, so it stays; receipts
    // older than a day are cleared here.
    const QDir temp(QDir::tempPath());
    for (const QFileInfo& old : temp.entryInfoList({QStringLiteral("kovira-receipt-*.html")}, QDir::Files))
        if (old.lastModified().secsTo(QDateTime::currentDateTime()) > 24 * 3600)
            QFile::remove(old.absoluteFilePath());
    QTemporaryFile file(temp.filePath(QStringLiteral("kovira-receipt-XXXXXX.html")));
    file.setAutoRemove(false);
    if (!file.open() || file.write(html.toUtf8()) < 0 || !file.flush())
        throw Error(QStringLiteral("Could not write receipt HTML: ") + file.errorString());
    const QString path = file.fileName();
    file.close();
    QString error;
    if (!opener()(path, &error))
        throw Error(QStringLiteral("Could not open receipt: ") + error);
}

} // namespace kovira::printers
