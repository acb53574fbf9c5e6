#pragma once

#include <QList>
#include <QString>

namespace kovira {

class Access;
class AuditService;
class Host;

struct BackupFile
{
    QString filename;
    QString path;
    qint64 size_kb = 0;
    QString date;
    bool safety = false; // the database a restore replaced
    QString label;       // a safety copy's "Before restore, 16 Dec 09:14"
};

struct BackupOverview
{
    qint64 db_size_kb = 0;
    QString db_path;
    int auto_backup_count = 0;
    QString last_auto_backup;
    int max_auto_backups = 7;
};

// The backup commands for the screen, typed, with the right to use them checked here: only a
// holder of `settings:manage` copies the shop's data out or replaces it; each backup and restore
// leaves its audit entry. Blocks on file work: call it from a worker.
class BackupService
{
public:
    BackupService(const Host& host, Access& access, AuditService& audit);

    BackupOverview info(qint64 userId) const;
    // The automatic backups, newest first, then the safety copies restores kept, newest first.
    QList<BackupFile> list(qint64 userId) const;
    // The new file's path.
    QString backupTo(qint64 userId, const QString& destDir) const;
    // Answers where the replaced database was kept.
    QString restore(qint64 userId, const QString& backupPath) const;

    // "812 KB" below 1024 KB, else "1.5 MB".
    static QString size(qint64 kb);

private:
    void require(qint64 userId) const;

    const Host& m_host;
    Access& m_access;
    AuditService& m_audit;
};

} // namespace kovira
