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

// Puts `backupPath` in place of the database, which must not be open. The current file (with
// its -wal and -shm) is kept as "pre-restore.db" first; the copy is written beside the
// database and renamed over it, so a failure leaves the old file. Throws Error with the
// restore failures' texts.
void restoreDatabase(const AppPaths& paths, const QString& backupPath);

// Runs runAutoBackup for today; its failures only reach the diagnostic output.
void runAutoBackupReporting(const AppPaths& paths);

} // namespace kovira::backup
