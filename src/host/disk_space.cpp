/*
 * Measures free space for a path and judges whether it is low, with a replaceable probe guarded by
 * a mutex.
 */
#include "host/disk_space.h"

#include <QMutex>
#include <QStorageInfo>

namespace kovira::diskspace {

namespace {

QMutex g_mutex;
std::function<std::optional<Reading>(const QString&)> g_probe;

} // namespace

std::optional<Reading> read(const QString& path)
{
    {
        // The probe runs with the lock held, so it must not call read or setProbe itself: the
        // mutex is not recursive.
        QMutexLocker lock(&g_mutex);
        if (g_probe)
            return g_probe(path);
    }
    const QStorageInfo info(path);
    if (!info.isValid() || !info.isReady())
        return std::nullopt;
    return Reading{info.bytesAvailable(), info.bytesTotal()};
}

bool isLow(const Reading& r)
{
    constexpr qint64 kMargin = 200LL * 1024 * 1024;
    // The limits meet at 4000 MB: a 1000 MB disk is low under 50 MB.
    return r.available < qMin(kMargin, r.total / 20);
}

void setProbe(std::function<std::optional<Reading>(const QString&)> probe)
{
    QMutexLocker lock(&g_mutex);
    g_probe = std::move(probe);
}

} // namespace kovira::diskspace
