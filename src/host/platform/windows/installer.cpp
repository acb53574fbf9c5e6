#include "host/error.h"
#include "host/updater.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace kovira::updates {

// An MSI package goes through the system's installer; anything else is a setup executable.
// Both are started as programs with their arguments apart: no command line is built.
void launchInstaller(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    const bool started = QFileInfo(path).suffix().compare(QLatin1String("msi"), Qt::CaseInsensitive) == 0
                             ? QProcess::startDetached(QStringLiteral("msiexec.exe"),
                                                       {QStringLiteral("/i"), native, QStringLiteral("/passive")})
                             : QProcess::startDetached(native, {});
    if (!started)
        throw Error(QStringLiteral("cannot start the update package: %1").arg(native));
}

} // namespace kovira::updates
