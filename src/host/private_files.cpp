/*
 * Creates folders and sets owner-only permission bits on folders and on existing files.
 */
#include "host/private_files.h"

#include <QDir>
#include <QFile>

namespace kovira::privatefiles {

bool makeDir(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    // On a folder the execute bit is the right to enter it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

void restrict(const QString& path)
{
    if (QFile::exists(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace kovira::privatefiles
