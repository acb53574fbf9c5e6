#include "host/instance_lock.h"

#include "host/error.h"
#include "host/platform/platform.h"
#include "host/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSysInfo>

namespace kovira {

namespace {

// Why nothing can be written in `dir`, in words a shop can act on; empty when it can.
QString folderProblem(const QString& dir)
{
    std::string error;
    const QString shown = QDir::toNativeSeparators(dir);
    switch (platform::probeFolder(dir.toStdString(), error)) {
    case platform::WriteProbe::Ok:
        return {};
    case platform::WriteProbe::DiskFull:
        return QStringLiteral("The disk holding the data folder %1 is full, so no sale could be saved. Free some "
                              "space on it, then press Retry.")
            .arg(shown);
    case platform::WriteProbe::ReadOnly:
        return QStringLiteral("The data folder %1 is on storage that is read-only, so no sale could be saved. Make "
                              "it writable again, then press Retry.")
            .arg(shown);
    case platform::WriteProbe::NoPermission:
        return QStringLiteral("This account may not write in the data folder %1. Ask whoever manages this computer "
                              "to give it access, then press Retry.")
            .arg(shown);
    case platform::WriteProbe::NotAFolder:
        return QStringLiteral("The data folder %1 cannot be used: something in its path is a file, not a folder. "
                              "Move that file away, then press Retry.")
            .arg(shown);
    case platform::WriteProbe::Other:
        break;
    }
    return QStringLiteral("Nothing can be written in the data folder %1 (%2). Press Retry once it is fixed.")
        .arg(shown, QString::fromStdString(error));
}

// Lock files this process holds. Qt judges a lock live when the process id written in it is
// running; Windows (and Wine, always) hands a new process the id of one that just ended, so a
// till that crashed would find its own id in the lock it left and refuse to start.
QMutex heldMutex;
QSet<QString> heldHere;

bool leftByEarlierRunWithOurId(const QLockFile& lock, const QString& file)
{
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app) || pid != QCoreApplication::applicationPid())
        return false;
    // Qt writes the computer's name as Windows gives it; a folder shared with another computer
    // is never taken over.
    const bool thisComputer = host.isEmpty() || host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0 ||
                              host.compare(qEnvironmentVariable("COMPUTERNAME"), Qt::CaseInsensitive) == 0;
    const QMutexLocker locker(&heldMutex);
    return thisComputer && !heldHere.contains(file);
}

} // namespace

InstanceLock::InstanceLock(const AppPaths& paths) : m_paths(paths) {}

InstanceLock::~InstanceLock()
{
    if (held()) {
        m_lock.reset();
        const QMutexLocker locker(&heldMutex);
        heldHere.remove(m_lockFile);
    }
}

InstanceLock::Outcome InstanceLock::acquire(int waitMs)
{
    if (held())
        return Outcome::Held;
    QString dir;
    try {
        dir = m_paths.dataDir();
    } catch (const Error& e) {
        m_failure = e.message();
        return Outcome::Failed;
    }
    // A first launch has no folder yet; one that cannot be made is found by the probe below,
    // which climbs to the nearest part of the path that exists.
    privatefiles::makeDir(dir);
    QString probeAt = dir;
    while (!QFileInfo::exists(probeAt) && QFileInfo(probeAt).absolutePath() != probeAt)
        probeAt = QFileInfo(probeAt).absolutePath();
    m_failure = folderProblem(QFileInfo::exists(dir) || !QFileInfo(probeAt).isDir() ? dir : probeAt);
    if (!m_failure.isEmpty())
        return Outcome::Failed;

    if (!m_lock) {
        m_lockFile = QFileInfo(QDir(dir).filePath(QStringLiteral("kovira.lock"))).absoluteFilePath();
        m_lock = std::make_unique<QLockFile>(m_lockFile);
        // Only a holder that is no longer running gives the lock up: a till open for days keeps it.
        m_lock->setStaleLockTime(0);
    }
    const bool taken =
        m_lock->tryLock(0) ||
        (m_lock->error() == QLockFile::LockFailedError && leftByEarlierRunWithOurId(*m_lock, m_lockFile) &&
         m_lock->removeStaleLockFile() && m_lock->tryLock(0)) ||
        (waitMs > 0 && m_lock->tryLock(waitMs));
    if (taken) {
        const QMutexLocker locker(&heldMutex);
        heldHere.insert(m_lockFile);
        return Outcome::Held;
    }
    if (m_lock->error() == QLockFile::LockFailedError)
        return Outcome::Busy;
    m_failure = folderProblem(dir);
    if (m_failure.isEmpty())
        m_failure = QStringLiteral("Could not create the lock file in the data folder %1. Press Retry once it is "
                                   "fixed.")
                        .arg(QDir::toNativeSeparators(dir));
    m_lock.reset();
    return Outcome::Failed;
}

} // namespace kovira
