/*
 * Reads and saves whole files for the user, and picks the folders and names to save under.
 * Failures are thrown as Error with a sentence ready to show. Both writers go through QSaveFile,
 * so the target path changes at commit() and an earlier exit leaves the old file as it was.
 */
#include "host/user_files.h"

#include "app_identity.h"
#include "host/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace kovira::userfiles {

QByteArray read(const QString& path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw Error(QStringLiteral("The file %1 could not be found.").arg(info.fileName()));
    // A file of exactly maxBytes passes. The limit in the message is divided as an integer, so
    // 5242880 shows as 5.
    if (info.size() > maxBytes)
        throw Error(QStringLiteral("The file %1 is too large (%2 MB; the limit is %3 MB).")
                        .arg(info.fileName())
                        .arg(double(info.size()) / (1024 * 1024), 0, 'f', 1)
                        .arg(maxBytes / (1024 * 1024)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("The file %1 could not be read: %2").arg(info.fileName(), file.errorString()));
    // Bounded again because the file may have grown since its size was taken; the result can then
    // be one byte over maxBytes.
    return file.read(maxBytes + 1);
}

void write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // The order matters: commit() is reached after a full write, and a short write counts as a
    // failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Could not save %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
}

void writeStreamed(const QString& path,
                   const std::function<void(const std::function<void(const QByteArray&)>&)>& produce)
{
    QSaveFile file(path);
    // Built at the moment of failure, so errorString() describes the step that just failed.
    const auto failed = [&] {
        return Error(QStringLiteral("Could not save %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly))
        throw failed();
    // The sink throws through `produce`, which must let the exception pass; commit() is then
    // skipped and the partial data is discarded.
    produce([&](const QByteArray& part) {
        if (file.write(part) != part.size())
            throw failed();
    });
    if (!file.commit())
        throw failed();
}

QString downloadsDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QDir::homePath();
    return dir;
}

QString documentsDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    const QString dir = QDir(base).filePath(QString::fromUtf8(identity::kProductName));
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(dir))
        throw Error(QStringLiteral("Could not create the folder %1").arg(QDir::toNativeSeparators(dir)));
    return dir;
}

QString freshName(const QString& dir, const QString& stem, const QString& suffix)
{
    QString path = QDir(dir).filePath(stem + u'.' + suffix);
    // With "receipt.pdf" and "receipt (2).pdf" taken, the loop stops at "receipt (3).pdf". Nothing
    // is created here, so the name stays free until the caller writes to it.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(dir).filePath(QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(suffix));
    return path;
}

} // namespace kovira::userfiles
