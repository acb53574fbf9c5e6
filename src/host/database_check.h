#pragma once

#include "host/app_paths.h"

#include <QString>

namespace kovira::dbcheck {

// What the start-up check found. `problem` is a sentence for the shop, empty when the file
// can be used (a missing or empty file in a folder never used before is a first launch).
struct Verdict
{
    QString problem;
    bool ok() const { return problem.isEmpty(); }
};

// Looks at the database before anything opens it for writing: the folder and the file must be
// writable, the file must be whole, pass SQLite's quick check (read through any -wal beside it)
// and be this program's. Reads only: nothing is written to the file or its -wal, and no
// checkpoint runs. May take seconds on a large file; call it off the UI thread.
Verdict examine(const AppPaths& paths);

// The same checks for any file that is to become the database (a backup about to be restored).
Verdict examineFile(const QString& path);

} // namespace kovira::dbcheck
