#pragma once

#include "host/app_paths.h"

#include <QLockFile>
#include <QString>

#include <memory>

namespace kovira {

// One till per data folder: held by the window (and by a command-line restore) for as long as
// it runs. A lock left by a run that crashed is taken over (the process named in it is gone);
// a live holder is never timed out, however long it runs. A lock naming this very process, which
// it does not hold, was left by an earlier run given the same id (Windows reuses ids at once).
class InstanceLock
{
public:
    explicit InstanceLock(const AppPaths& paths);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Outcome
    {
        Held,   // this run holds the folder
        Busy,   // another live run holds it
        Failed, // the lock could not be made at all: failure() says why
    };
    // Checks the data folder can be written (a full disk, read-only storage, missing rights or a
    // file in the folder's place each get their own sentence), then waits up to `waitMs` for the
    // folder to be free.
    Outcome acquire(int waitMs = 0);
    bool held() const { return m_lock && m_lock->isLocked(); }
    QString failure() const { return m_failure; }

    static constexpr const char* kBusyMessage =
        "Kovira POS is already open with this data folder. Use the window that is open, or close it first.";

private:
    AppPaths m_paths;
    std::unique_ptr<QLockFile> m_lock;
    QString m_lockFile;
    QString m_failure;
};

} // namespace kovira
