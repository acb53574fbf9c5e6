#include "host/instance_lock.h"

#include "host/error.h"
#include "host/private_files.h"

#include <QDir>
#include <QFileInfo>

namespace kovira {

InstanceLock::InstanceLock(const AppPaths& paths)
{
    try {
        m_lock = std::make_unique<QLockFile>(QDir(paths.dataDir()).filePath(QStringLiteral("kovira.lock")));
        // Only a holder that is no longer running gives the lock up: a till open for days keeps it.
        m_lock->setStaleLockTime(0);
    } catch (const Error&) {
        // No data folder: nothing can be held, and the start-up check says why.
    }
}

bool InstanceLock::acquire(int waitMs)
{
    if (!m_lock)
        return false;
    privatefiles::makeDir(QFileInfo(m_lock->fileName()).absolutePath()); // a first launch has no folder yet
    return m_lock->tryLock(waitMs);
}

} // namespace kovira
