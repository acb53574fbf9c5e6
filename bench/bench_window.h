#pragma once

#include <QFile>
#include <QWidget>

// Shared by the benchmarks that drive the real window.
namespace bench {

// A line of /proc/self/status in MB ("VmRSS", "VmHWM"), -1 when it cannot be read.
inline long statusMb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong() / 1024;
    return -1;
}

// The visible widget of that name, or nothing.
template <class T> T* find(QWidget& root, const char* name)
{
    for (T* w : root.findChildren<T*>(QLatin1String(name)))
        if (w->isVisible())
            return w;
    return nullptr;
}

} // namespace bench
