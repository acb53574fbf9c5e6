#pragma once

#include "host/app_paths.h"

#include <QLockFile>

#include <memory>

namespace kovira {

// One till per data folder: held by the window (and by a command-line restore) for as long as
// it runs. A lock left by a run that crashed is taken over (the process named in it is gone);
// a live holder is never timed out, however long it runs.
class InstanceLock
{
public:
    explicit InstanceLock(const AppPaths& paths);

    // Waits up to `waitMs` for the folder to be free; answers whether it is now held.
    bool acquire(int waitMs = 0);
    bool held() const { return m_lock && m_lock->isLocked(); }

    static constexpr const char* kBusyMessage =
        "Kovira POS is already open with this data folder. Use the window that is open, or close it first.";

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace kovira
