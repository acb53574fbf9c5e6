/*
 * Resolves one data folder, from the override or else the platform's per-user folder, and builds
 * the database, backup and key paths under it without creating anything.
 */
#include "host/app_paths.h"

#include "app_identity.h"
#include "host/error.h"
#include "host/platform/platform.h"

#include <QDir>

namespace kovira {

AppPaths::AppPaths(QString overrideDir) : m_override(std::move(overrideDir)) {}

QString AppPaths::overrideFromArguments(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        // As the last argument it has no value, so the search falls through to the environment
        // variable.
        if (arg == QLatin1String("--data-dir") && i + 1 < arguments.size())
            return arguments.at(i + 1);
        // The prefix is 11 characters long: "--data-dir=/srv/a" gives "/srv/a".
        if (arg.startsWith(QLatin1String("--data-dir=")))
            return arg.mid(11);
    }
    return qEnvironmentVariable("KOVIRA_DATA_DIR");
}

QString AppPaths::dataDir() const
{
    // A relative override follows the working directory at each call.
    if (!m_override.isEmpty())
        return QDir::cleanPath(QDir(m_override).absolutePath());
    const QString base = QString::fromStdString(platform::userDataFolder());
    // QDir would take an empty base as the current directory.
    if (base.isEmpty())
        throw Error(QStringLiteral("Could not find app data dir: the per-user data folder is unknown"));
    return QDir(base).filePath(QString::fromLatin1(identity::kIdentifier));
}

QString AppPaths::databasePath() const
{
    return QDir(dataDir()).filePath(QStringLiteral("kovira.db"));
}

QString AppPaths::autoBackupDir() const
{
    return QDir(dataDir()).filePath(QStringLiteral("backups/auto"));
}

QString AppPaths::secretKeyPath() const
{
    return QDir(dataDir()).filePath(QStringLiteral(".kovira-secret.key"));
}

} // namespace kovira
