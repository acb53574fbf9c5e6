// The Windows spooler: printer names from WMI, raw bytes copied to the printer's local share.
#include "host/printers.h"

#include "host/error.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace kovira::printers {

QStringList list()
{
    QProcess wmic;
    wmic.start(QStringLiteral("wmic"), {QStringLiteral("printer"), QStringLiteral("get"), QStringLiteral("name"),
                                        QStringLiteral("/format:list")});
    if (!wmic.waitForStarted())
        throw Error(QStringLiteral("Failed to query printers: ") + wmic.errorString());
    // There is no time limit: the call blocks until wmic ends, so its whole output is there to be
    // read.
    wmic.waitForFinished(-1);
    QStringList names;
    for (QString line : QString::fromUtf8(wmic.readAllStandardOutput()).split(u'\n')) {
        // Trimming takes off the carriage return, which would otherwise become part of the name.
        line = line.trimmed();
        // Name= is 5 characters long, so a line without a value is skipped and Name=Till gives
        // Till.
        if (line.size() > 5 && line.startsWith(QLatin1String("Name=")))
            names.append(line.mid(5));
    }
    return names;
}

void printRaw(const QString& printerName, const QByteArray& bytes)
{
    if (printerName.isEmpty())
        throw Error(QStringLiteral("No thermal printer configured."));
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("kovira_escpos.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Could not create temp file: ") + file.errorString());
    if (file.write(bytes) != bytes.size())
        throw Error(QStringLiteral("Could not write ESC/POS data: ") + file.errorString());
    // Closing flushes QFile's buffer, so COPY finds the whole job in the file.
    file.close();
    QProcess copy;
    // /B copies the file as binary; in text mode COPY would stop at a 0x1A byte, which raw printer
    // data may hold.
    copy.start(QStringLiteral("cmd"),
               {QStringLiteral("/C"), QStringLiteral("COPY"), QStringLiteral("/B"), QDir::toNativeSeparators(path),
                QStringLiteral("\\\\localhost\\") + printerName});
    if (!copy.waitForStarted())
        throw Error(QStringLiteral("COPY command failed: ") + copy.errorString());
    copy.waitForFinished(-1);
    // Removed before the exit code is looked at, so a COPY that ended with an error leaves no file
    // behind.
    QFile::remove(path);
    if (copy.exitCode() != 0)
        throw Error(QStringLiteral("Could not print to '%1'.").arg(printerName));
}

} // namespace kovira::printers
