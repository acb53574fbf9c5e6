#pragma once

#include "host/app_paths.h"

#include <QString>

#include <atomic>
#include <optional>

namespace kovira::dbcheck {

// What the start-up check found. `problem` is a sentence for the shop, empty when the file
// can be used (a missing or empty file in a folder never used before is a first launch).
struct Verdict
{
    QString problem;
    // The database alone is sound; a write-ahead log beside it that does not belong to it is
    // what fails. Setting the log aside (setAsideLog) lets the till start on the file as it is.
    bool strayLog = false;
    bool ok() const { return problem.isEmpty(); }
};

// Looks at the database before anything opens it for writing: the folder and the file must be
// writable, the file must be whole and be this program's; after a run that ended without
// closing the file, it must also pass SQLite's check of every page (read through any -wal). Reads only: nothing is
// written to the file or its -wal, and no checkpoint runs. May take seconds on a large file; call it off the UI thread.
Verdict examine(const AppPaths& paths);

enum class Depth
{
    Bounded, // header, size, schema and migrations: milliseconds at any size
    Whole,   // and SQLite's check of every page
};

// The same checks for any file that is to become the database.
Verdict examineFile(const QString& path, Depth depth = Depth::Whole);

// SQLite's check of every page of the file (through its log), read-only: empty when sound,
// else the sentence for the shop; nothing when `stop` was set meanwhile. Takes seconds on a
// large file; call it off the UI thread.
std::optional<QString> checkWhole(const QString& path, const std::atomic_bool* stop = nullptr);

// Whether `path` may be restored in place of the database: sound, this program's, made by this
// version or an older one (older ones are migrated after the restore), with every table its
// migrations create, and of a shop whose setup was finished.
// Bounded: for a copy whose every page was just checked as it was made.
Verdict examineBackup(const QString& path, Depth depth = Depth::Whole);

// Moves the database's -wal and -shm into dataDir/set-aside (never deleted) and answers where
// the log went. Throws Error when they cannot be moved.
QString setAsideLog(const AppPaths& paths);

} // namespace kovira::dbcheck
