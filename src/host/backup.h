#pragma once

#include "host/app_paths.h"

#include <QDate>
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

// Runs runAutoBackup on a detached thread; its failures only reach the diagnostic output.
void startAutoBackupThread(const AppPaths& paths);

} // namespace kovira::backup
