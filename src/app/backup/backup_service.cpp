/*
 * Checks the user's right, passes the backup work to the host as named commands, and turns the
 * JSON answers into typed structs. The file work happens behind those commands; this class keeps
 * no state beyond its three references, which must outlive it. Each operation that takes a user id
 * checks permission first, and backup and restore write their audit entry only after the command
 * has returned.
 */
#include "app/backup/backup_service.h"

#include "app/access/access.h"
#include "app/audit/audit_service.h"
#include "app/data/host_commands.h"

#include <QFileInfo>

#include <QJsonArray>
#include <QJsonObject>

namespace kovira {

BackupService::BackupService(const Host& host, Access& access, AuditService& audit)
    : m_host(host), m_access(access), m_audit(audit)
{
}

// Returns nothing, so a refusal can stop the calling operation only by an exception.
void BackupService::require(qint64 userId) const
{
    m_access.require(userId, QStringLiteral("settings:manage"),
                     QStringLiteral("You don't have permission to manage backups"));
}

QString BackupService::size(qint64 kb)
{
    // MB is the largest unit: 1023 gives "1023 KB", 1536 gives "1.5 MB" and 2097152 gives "2048.0
    // MB".
    if (kb < 1024)
        return QStringLiteral("%1 KB").arg(kb);
    return QStringLiteral("%1 MB").arg(double(kb) / 1024.0, 0, 'f', 1);
}

BackupOverview BackupService::info(qint64 userId) const
{
    require(userId);
    const QJsonObject o = invokeCommand(m_host, QStringLiteral("get_backup_info")).toObject();
    // Sizes are read as doubles because `toInt` would fall back to 0 for a number beyond int
    // range. A missing limit becomes 7, matching the default in BackupOverview.
    return BackupOverview{qint64(o.value(u"db_size_kb").toDouble()), o.value(u"db_path").toString(),
                          o.value(u"auto_backup_count").toInt(), o.value(u"last_auto_backup").toString(),
                          o.value(u"max_auto_backups").toInt(7)};
}

QList<BackupFile> BackupService::list(qint64 userId) const
{
    require(userId);
    QList<BackupFile> files;
    // The order within each group is the host's; nothing is sorted here. Automatic backups get
    // safety = false and an empty label.
    for (const QJsonValue& v : invokeCommand(m_host, QStringLiteral("list_backups")).toArray()) {
        const QJsonObject o = v.toObject();
        files.append(BackupFile{o.value(u"filename").toString(), o.value(u"path").toString(),
                                qint64(o.value(u"size_kb").toDouble()), o.value(u"date").toString(), false, QString()});
    }
    for (const QJsonValue& v : invokeCommand(m_host, QStringLiteral("list_safety_copies")).toArray()) {
        const QJsonObject o = v.toObject();
        files.append(BackupFile{o.value(u"filename").toString(), o.value(u"path").toString(),
                                qint64(o.value(u"size_kb").toDouble()), o.value(u"date").toString(), true,
                                o.value(u"label").toString()});
    }
    return files;
}

QString BackupService::backupTo(qint64 userId, const QString& destDir) const
{
    require(userId);
    const QString path =
        invokeCommand(m_host, QStringLiteral("backup_database"), {{QStringLiteral("destDir"), destDir}}).toString();
    // Reached only if the command did not throw, so a backup that failed that way leaves no
    // "created" entry.
    m_audit.logNow(AuditEntry{userId, QStringLiteral("backup:created"), QStringLiteral("backup"), std::nullopt,
                              QStringLiteral("Backup saved to ") + path});
    return path;
}

QString BackupService::restore(qint64 userId, const QString& backupPath) const
{
    require(userId);
    // The command returns the path of the replaced database, which the audit text needs. Both file
    // names go into that text in one `arg` call, so a "%2" inside the first name is not taken for
    // a placeholder.
    const QString safety =
        invokeCommand(m_host, QStringLiteral("restore_database"), {{QStringLiteral("backupPath"), backupPath}})
            .toString();
    // Into the restored database: its trail says when it came back, from where, and where the
    // database it replaced went.
    m_audit.logNow(AuditEntry{userId, QStringLiteral("backup:restored"), QStringLiteral("backup"), std::nullopt,
                              QStringLiteral("Restored the database from %1; the replaced one was kept as %2")
                                  .arg(QFileInfo(backupPath).fileName(), QFileInfo(safety).fileName())});
    return safety;
}

} // namespace kovira
