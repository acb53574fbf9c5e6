#pragma once

#include "host/app_paths.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace kovira::backup {

inline constexpr int kMaxAutoBackups = 7;

// dataDir/backups/auto, created with its parents. Throws Error("Could not create backup directory: ...").
QString ensureAutoBackupDir(const AppPaths& paths);

// A consistent copy of a live (WAL) database through SQLite's online backup: written to a
// temporary name, checked, then renamed over `target`. Throws Error with the reason.
void copyDatabase(const QString& source, const QString& target);

// The start-up routine: at most one copy per UTC day, the newest kMaxAutoBackups
// "kovira-auto-*.db" files kept. Answers the new file's path, or nothing when there was
// nothing to do. Throws Error with the failure text.
std::optional<QString> runAutoBackup(const AppPaths& paths, const QDate& utcToday);

// One backup file as listed to the user.
struct BackupRecord
{
    QString filename;
    QString path;
    qint64 sizeKb = 0;
    QString date; // the date in an automatic backup's name, else the whole name
};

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
// restored data afterwards). The file must be a sound database of this program, else nothing
// changes ("Selected file is not a valid Kovira POS backup."). A consistent copy of the current
// database is kept as "pre-restore.db" first; the backup is then written into the live
// database through SQLite, never by copying a file over one whose write-ahead log is still
// there. Throws Error with the restore failures' texts.
void restoreDatabase(const AppPaths& paths, const QString& backupPath);

// Runs runAutoBackup for today; its failures only reach the diagnostic output.
void runAutoBackupReporting(const AppPaths& paths);

} // namespace kovira::backup
