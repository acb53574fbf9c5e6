#pragma once

#include "host/app_paths.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kovira::backup {

inline constexpr int kMaxAutoBackups = 7;
inline constexpr int kMaxSafetyCopies = 5;

// dataDir/backups/auto, created with its parents. Throws Error("Could not create backup directory: ...").
QString ensureAutoBackupDir(const AppPaths& paths);

// A consistent copy of a live (WAL) database: the file itself while no checkpoint can change
// it, read back after it is synced and compared with what was read (or, when a long read keeps
// the log from being emptied, through SQLite's online backup and checked whole), written to a
// hidden temporary name beside `target`, then moved over `target` in one step (a failed copy
// leaves the previous file and no temporary behind). Throws Error with the reason.
void copyDatabase(const QString& source, const QString& target);

// The day's copy, to be run once the database is migrated and the shop set up: at most one
// per UTC day, kept only when it passes the checks a restore makes, the newest
// kMaxAutoBackups "kovira-auto-*.db" files kept. Answers the new file's path, or nothing when there was
// nothing to do. Throws Error with the failure text.
std::optional<QString> runAutoBackup(const AppPaths& paths, const QDate& utcToday);

// One backup file as listed to the user.
struct BackupRecord
{
    QString filename;
    QString path;
    qint64 sizeKb = 0;
    QString date;        // the date in an automatic backup's name, else the whole name
    bool safety = false; // a copy of the database a restore replaced
    QDateTime takenAt;   // a safety copy's time (UTC)
};

// dataDir/backups/safety: the databases restores replaced.
QString safetyDir(const AppPaths& paths);
// The database's files as they are now (main file, -wal, -shm), copied byte for byte and synced
// into a new "pre-restore-<UTC time>.db" in safetyDir, under the database's write lock. Keeps
// the newest kMaxSafetyCopies, never removing `keep` (the file a restore reads). Answers the
// new copy's path, empty when there was no database. Throws Error.
QString keepSafetyCopy(const AppPaths& paths, const QDateTime& utcNow, const QString& keep = {});
// The safety copies, newest first (an older version's single "pre-restore.db" included).
QList<BackupRecord> listSafetyCopies(const AppPaths& paths);
// "Before restore, 16 Dec 09:14" (local time).
QString safetyLabel(const BackupRecord& record);

// The "*.db" files in the automatic-backup folder, newest date first. Creates nothing: a
// missing folder gives an empty list.
QList<BackupRecord> listAutoBackups(const AppPaths& paths);

// The same records for the `list_backups` command: the folder is created first, and a folder
// that cannot be read is an error ("Could not read backup directory: ...").
QList<BackupRecord> listBackups(const AppPaths& paths);

struct BackupInfo
{
    qint64 dbSizeKb = 0;
    QString dbPath;
    int autoBackupCount = 0; // every entry of the folder, whatever its kind
    QString lastAutoBackup;  // the newest automatic backup's date, or "Never"
    int maxAutoBackups = kMaxAutoBackups;
};
BackupInfo backupInfo(const AppPaths& paths);

// A manual backup: a consistent, checked copy of the live database in `destDir`, named
// "kovira-backup-YYYY-MM-DD_HH-MM.db" after `utcNow` (a second one in the same minute replaces
// the first). Answers the new file's path; throws Error with the command's texts.
QString backupTo(const AppPaths& paths, const QString& destDir, const QDateTime& utcNow);

// Puts `backupPath` in place of the database, which may be open (every connection sees the
// restored data afterwards). The file must pass dbcheck::examineBackup, else nothing changes and
// the Error says why. The database's files are first kept as a new safety copy (its path is
// answered); the backup is then written into the live database through SQLite. The file read
// from is never written. Throws Error with the restore failures' texts.
QString restoreDatabase(const AppPaths& paths, const QString& backupPath);

// Runs runAutoBackup for today; its failures only reach the diagnostic output.
void runAutoBackupReporting(const AppPaths& paths);

} // namespace kovira::backup
