#include "host/backup.h"

#include "host/clock.h"
#include "host/database_check.h"
#include "host/diag.h"
#include "host/disk_space.h"
#include "host/error.h"
#include "host/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>

namespace kovira::backup {

namespace {

struct Handle
{
    sqlite3* db = nullptr;
    ~Handle()
    {
        if (db)
            sqlite3_close_v2(db);
    }
};

QString sqliteError(sqlite3* db, int rc)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
}

void execOrThrow(sqlite3* db, const char* sql)
{
    char* msg = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        const QString text = msg ? QString::fromUtf8(msg) : sqliteError(db, rc);
        sqlite3_free(msg);
        throw Error(text);
    }
}

// The database's files copied as they are (main file, -wal, -shm) to `safety` and its sides.
void keepAsFound(const QString& dbPath, const QString& safety)
{
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString from = dbPath + QLatin1String(suffix);
        const QString to = safety + QLatin1String(suffix);
        QFile::remove(to);
        QFile file(from);
        if (file.exists() && !file.copy(to))
            throw Error(QStringLiteral("Could not create safety backup before restore: %1").arg(file.errorString()));
        privatefiles::restrict(to);
    }
}

// Writes `backupPath` beside the database and renames it over it, with the old -wal and -shm
// removed first so they are never replayed into the restored file.
void replaceFile(const QString& dbPath, const QString& backupPath)
{
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString side = dbPath + QLatin1String(suffix);
        if (QFileInfo::exists(side) && !QFile::remove(side))
            throw Error(QStringLiteral("Restore failed: could not remove %1").arg(side));
    }
    const QString temp = dbPath + QStringLiteral(".restoring");
    QFile::remove(temp);
    QFile source(backupPath);
    if (!source.copy(temp))
        throw Error(QStringLiteral("Restore failed: %1").arg(source.errorString()));
    privatefiles::restrict(temp);
    QFile::remove(dbPath);
    QFile copied(temp);
    if (!copied.rename(dbPath)) {
        const QString text = copied.errorString();
        QFile::remove(temp);
        throw Error(QStringLiteral("Restore failed: %1").arg(text));
    }
}

} // namespace

QString ensureAutoBackupDir(const AppPaths& paths)
{
    const QString dir = paths.autoBackupDir();
    if (!privatefiles::makeDir(dir) || !privatefiles::makeDir(QFileInfo(dir).absolutePath())) {
        throw Error(QStringLiteral("Could not create backup directory: cannot create %1").arg(dir));
    }
    return dir;
}

void copyDatabase(const QString& source, const QString& target)
{
    const QString temp = target + QStringLiteral(".partial");
    QFile::remove(temp); // a copy cut short by an earlier exit
    // A failed copy (a full disk) must not keep the space it took.
    struct RemoveOnFailure
    {
        const QString& path;
        bool done = false;
        ~RemoveOnFailure()
        {
            if (!done)
                QFile::remove(path);
        }
    } cleanup{temp};
    {
        Handle src;
        int rc = sqlite3_open_v2(source.toUtf8().constData(), &src.db, SQLITE_OPEN_READONLY, nullptr);
        if (rc != SQLITE_OK)
            throw Error(sqliteError(src.db, rc));
        sqlite3_busy_timeout(src.db, 5000);

        Handle dst;
        rc = sqlite3_open_v2(temp.toUtf8().constData(), &dst.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK)
            throw Error(sqliteError(dst.db, rc));
        privatefiles::restrict(temp); // a copy of the shop's data is as private as the data

        // One step copies everything under a single read transaction: a consistent snapshot
        // even while the program writes, which stepping page by page cannot promise.
        sqlite3_backup* b = sqlite3_backup_init(dst.db, "main", src.db, "main");
        if (!b)
            throw Error(sqliteError(dst.db, SQLITE_ERROR));
        rc = sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE) {
            const QString text = sqliteError(dst.db, rc);
            throw Error(text);
        }
        // A self-contained file: no -wal beside the copy.
        execOrThrow(dst.db, "PRAGMA journal_mode = DELETE");

        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(dst.db, "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK)
            throw Error(sqliteError(dst.db, SQLITE_ERROR));
        QString verdict;
        if (sqlite3_step(check) == SQLITE_ROW)
            verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
        sqlite3_finalize(check);
        if (verdict != QLatin1String("ok")) {
            throw Error(QStringLiteral("the copy failed its integrity check: %1").arg(verdict));
        }
    }
    QFile::remove(target);
    QFile tempFile(temp);
    if (!tempFile.rename(target))
        throw Error(tempFile.errorString());
    cleanup.done = true;
}

std::optional<QString> runAutoBackup(const AppPaths& paths, const QDate& utcToday)
{
    const QString dbPath = paths.databasePath();
    if (!QFileInfo::exists(dbPath))
        return std::nullopt; // first launch: nothing to copy yet

    const QString dir = ensureAutoBackupDir(paths);
    // Copies cut short by a killed run are of no use to anyone.
    for (const QFileInfo& stale : QDir(dir).entryInfoList({QStringLiteral("*.partial")}, QDir::Files | QDir::Hidden))
        QFile::remove(stale.absoluteFilePath());
    const QString target = QDir(dir).filePath(QStringLiteral("kovira-auto-") +
                                              utcToday.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".db"));
    if (QFileInfo::exists(target))
        return std::nullopt; // the first launch of the day made it
    // A copy that would fill the disk would stop the till from saving sales: skip it (the top
    // bar already warns of the low space).
    constexpr qint64 kKeepFree = 64LL * 1024 * 1024;
    const qint64 needed = QFileInfo(dbPath).size() + kKeepFree;
    if (const auto space = diskspace::read(dir); space && space->available < needed)
        throw Error(QStringLiteral("Not enough free space for a copy (%1 MB free, %2 MB needed)")
                        .arg(space->available / (1024 * 1024))
                        .arg(needed / (1024 * 1024)));

    try {
        copyDatabase(dbPath, target);
    } catch (const Error& e) {
        throw Error(QStringLiteral("Could not copy database: ") + e.message());
    }
    diag::out(QStringLiteral("[Backup] Auto-backup created: ") + target);

    QDir folder(dir);
    if (!folder.exists())
        throw Error(QStringLiteral("Could not read backup dir: %1 does not exist").arg(dir));
    QStringList autos;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& fi : entries) {
        if (fi.suffix() == QLatin1String("db") && fi.fileName().startsWith(QLatin1String("kovira-auto-")))
            autos.append(fi.absoluteFilePath());
    }
    std::sort(autos.begin(), autos.end());
    while (autos.size() > kMaxAutoBackups) {
        const QString oldest = autos.takeFirst();
        QFile f(oldest);
        if (f.remove())
            diag::out(QStringLiteral("[Backup] Rotated out: ") + oldest);
        else
            diag::err(QStringLiteral("[Backup] Could not remove old backup \"%1\": %2").arg(oldest, f.errorString()));
    }
    return target;
}

QList<BackupRecord> listAutoBackups(const AppPaths& paths)
{
    QList<BackupRecord> records;
    QString dir;
    try {
        dir = paths.autoBackupDir();
    } catch (const Error&) {
        return records;
    }
    for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
        if (fi.suffix() != QLatin1String("db"))
            continue;
        BackupRecord r;
        r.filename = fi.fileName();
        r.path = fi.absoluteFilePath();
        r.sizeKb = fi.size() / 1024;
        const QLatin1String prefix("kovira-auto-");
        r.date = r.filename.startsWith(prefix) && r.filename.endsWith(QLatin1String(".db"))
                     ? r.filename.mid(prefix.size(), r.filename.size() - prefix.size() - 3)
                     : r.filename;
        records.append(r);
    }
    std::sort(records.begin(), records.end(),
              [](const BackupRecord& a, const BackupRecord& b) { return a.date > b.date; });
    return records;
}

QList<BackupRecord> listBackups(const AppPaths& paths)
{
    const QString dir = ensureAutoBackupDir(paths);
    if (!QFileInfo(dir).isReadable())
        throw Error(QStringLiteral("Could not read backup directory: %1 cannot be read").arg(dir));
    return listAutoBackups(paths);
}

BackupInfo backupInfo(const AppPaths& paths)
{
    BackupInfo info;
    info.dbPath = paths.databasePath();
    const QFileInfo db(info.dbPath);
    info.dbSizeKb = db.exists() ? db.size() / 1024 : 0;
    const QString dir = ensureAutoBackupDir(paths);
    const QDir folder(dir);
    const QStringList all =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    info.autoBackupCount = int(all.size());
    QString newest;
    for (const QString& name : all)
        if (name.endsWith(QLatin1String(".db")) && name > newest)
            newest = name;
    const QLatin1String prefix("kovira-auto-");
    info.lastAutoBackup = newest.startsWith(prefix) ? newest.mid(prefix.size(), newest.size() - prefix.size() - 3)
                                                    : QStringLiteral("Never");
    return info;
}

QString backupTo(const AppPaths& paths, const QString& destDir, const QDateTime& utcNow)
{
    const QString dbPath = paths.databasePath();
    if (!QFileInfo::exists(dbPath))
        throw Error(QStringLiteral("Database file not found."));
    if (!QFileInfo::exists(destDir))
        throw Error(QStringLiteral("Destination folder does not exist: %1").arg(destDir));
    const QString target = QDir(destDir).absoluteFilePath(QStringLiteral("kovira-backup-") +
                                                          utcNow.toUTC().toString(QStringLiteral("yyyy-MM-dd_HH-mm")) +
                                                          QStringLiteral(".db"));
    try {
        copyDatabase(dbPath, target);
    } catch (const Error& e) {
        throw Error(QStringLiteral("Backup failed: ") + e.message());
    }
    return target;
}

void restoreDatabase(const AppPaths& paths, const QString& backupPath)
{
    if (!QFileInfo::exists(backupPath))
        throw Error(QStringLiteral("Backup file not found: %1").arg(backupPath));
    if (QFileInfo(backupPath).suffix() != QLatin1String("db"))
        throw Error(QStringLiteral("Selected file does not appear to be a database backup (.db)."));
    // Only a whole database of this program may take the till's place: a renamed text file,
    // an empty or cut-off copy would leave a till that cannot start.
    if (!dbcheck::examineFile(backupPath).ok())
        throw Error(QStringLiteral("Selected file is not a valid Kovira POS backup."));
    const QString dbPath = paths.databasePath();
    const QString safety = QFileInfo(dbPath).absoluteDir().filePath(QStringLiteral("pre-restore.db"));
    if (QFileInfo::exists(dbPath)) {
        try {
            copyDatabase(dbPath, safety); // consistent even while this program has it open
        } catch (const Error&) {
            // A damaged database cannot be read whole: keep its files as they are instead.
            keepAsFound(dbPath, safety);
        }
    }
    // SQLite writes the backup's pages into the live database, its write-ahead log included,
    // under its own locks: every connection then reads the restored data, none the old log.
    Handle src;
    int rc = sqlite3_open_v2(backupPath.toUtf8().constData(), &src.db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK)
        throw Error(QStringLiteral("Restore failed: %1").arg(sqliteError(src.db, rc)));
    Handle dst;
    rc = sqlite3_open_v2(dbPath.toUtf8().constData(), &dst.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK)
        throw Error(QStringLiteral("Restore failed: %1").arg(sqliteError(dst.db, rc)));
    privatefiles::restrict(dbPath);
    sqlite3_busy_timeout(dst.db, 10000);
    sqlite3_backup* b = sqlite3_backup_init(dst.db, "main", src.db, "main");
    if (!b)
        throw Error(QStringLiteral("Restore failed: %1").arg(sqliteError(dst.db, SQLITE_ERROR)));
    rc = sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
    if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) {
        // The damaged file SQLite cannot write into (no one can have it open): replace it whole.
        sqlite3_close_v2(dst.db);
        dst.db = nullptr;
        replaceFile(dbPath, backupPath);
        return;
    }
    if (rc != SQLITE_DONE)
        throw Error(QStringLiteral("Restore failed: %1").arg(sqliteError(dst.db, rc)));
    // Fold the log into the file when nobody reads it; harmless when someone does.
    sqlite3_exec(dst.db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
}

void runAutoBackupReporting(const AppPaths& paths)
{
    try {
        runAutoBackup(paths, clock().now().toUTC().date());
    } catch (const Error& e) {
        diag::out(QStringLiteral("[Backup] Auto-backup failed: ") + e.message());
    } catch (const std::exception& e) {
        diag::out(QStringLiteral("[Backup] Auto-backup failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace kovira::backup
