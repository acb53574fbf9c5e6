#pragma once

#include <QString>

namespace kovira {

// Where the program keeps its files. The folder is resolved afresh on every call so that a
// folder that appears later (or a changed override) is picked up.
class AppPaths
{
public:
    // An empty override means: the per-user application data folder named after the identifier.
    explicit AppPaths(QString overrideDir = {});

    // The override from the command line (--data-dir DIR) or KOVIRA_DATA_DIR, else empty.
    static QString overrideFromArguments(const QStringList& arguments);

    // Throws Error("Could not find app data dir: ...").
    QString dataDir() const;
    QString databasePath() const;  // dataDir/kovira.db
    QString autoBackupDir() const; // dataDir/backups/auto (not created here)
    QString secretKeyPath() const; // dataDir/.kovira-secret.key

private:
    QString m_override;
};

} // namespace kovira
