// Printing through the operating system's spooler (platform/*/spooler_*.cpp): the texts the
// till shows, and one job at a time per printer.
#include "host/printers.h"

#include "host/diag.h"
#include "host/error.h"
#include "host/platform/platform.h"

#include <QDir>
#include <QFile>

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

QString tempPath(const char* name)
{
    return QDir(QDir::tempPath()).filePath(QString::fromLatin1(name));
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
