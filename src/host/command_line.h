#pragma once

#include "host/app_paths.h"

namespace kovira::cli {

// `kovira-pos --backup-to DIR`: a manual backup exactly as the screen makes it, also while the
// till is open and selling. Prints the new file's path and answers 0, or prints the error and
// answers 1.
int backupTo(const AppPaths& paths, const QString& destDir);

// `kovira-pos --restore FILE`: for a till that will not start. Refused while a window holds
// the data folder; otherwise every check of a restore from the screen. Answers 0 on success.
int restore(const AppPaths& paths, const QString& backupPath);

} // namespace kovira::cli
