/*
 * Runs a backup or a restore as a text command: the result goes to stdout, an error to stderr, and
 * the returned number tells the outcome. A restore must hold the instance lock before it touches
 * the database, and the lock object lives until the function returns; the backup asks for no such
 * lock.
 */
#include "host/command_line.h"

#include "host/backup.h"
#include "host/clock.h"
#include "host/error.h"
#include "host/instance_lock.h"
#include "host/private_files.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace kovira::cli {

namespace {

void print(FILE* to, const QString& line)
{
    std::fputs((line + u'\n').toUtf8().constData(), to);
    std::fflush(to);
}

} // namespace

int backupTo(const AppPaths& paths, const QString& destDir)
{
    try {
        print(stdout, backup::backupTo(paths, destDir, clock().now().toUTC()));
        return 0;
    } catch (const Error& e) {
        print(stderr, e.message());
        return 1;
    }
}

int restore(const AppPaths& paths, const QString& backupPath)
{
    try {
        InstanceLock lock(paths);
        switch (lock.acquire()) {
        case InstanceLock::Outcome::Held:
            break;
        // Busy answers 2 where the other failures answer 1, so a caller can tell an open till from
        // a failed restore.
        case InstanceLock::Outcome::Busy:
            print(stderr, QStringLiteral("Kovira POS is open with this data folder: close it, then restore."));
            return 2;
        case InstanceLock::Outcome::Failed:
            print(stderr, lock.failure());
            return 1;
        }
        const QString from = QFileInfo(backupPath).absoluteFilePath();
        const QString safety = backup::restoreDatabase(paths, from);
        print(stdout, QStringLiteral("Restored %1 into %2.").arg(from, paths.databasePath()));
        // Empty when there was no database to replace, so no copy is named.
        if (!safety.isEmpty())
            print(stdout, QStringLiteral("The database it replaced was kept as %1.").arg(safety));
        return 0;
    } catch (const Error& e) {
        print(stderr, e.message());
        return 1;
    }
}

} // namespace kovira::cli
