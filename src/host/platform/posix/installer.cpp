#include "host/error.h"
#include "host/updater.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace kovira::updates {

// On Linux the package is an executable that installs the new version: it runs on its own,
// outside this process, so the program can restart meanwhile.
void launchInstaller(const QString& path)
{
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw Error(QStringLiteral("cannot mark the update package executable: %1").arg(path));
    if (!QProcess::startDetached(path, {}, QFileInfo(path).absolutePath()))
        throw Error(QStringLiteral("cannot start the update package: %1").arg(path));
}

} // namespace kovira::updates
