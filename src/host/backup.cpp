#include "host/backup.h"

#include "host/clock.h"
#include "host/database_check.h"
#include "host/diag.h"
#include "host/disk_space.h"
#include "host/error.h"
#include "host/platform/platform.h"
#include "host/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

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

// Moves `from` over `to` in one step: the old file stays whole until the new one is there.
void moveOver(const QString& from, const QString& to)
{
    std::string error;
    if (!platform::replaceFile(from.toStdString(), to.toStdString(), error))
        throw Error(QString::fromStdString(error));
}

void syncOrThrow(const QString& path)
{
    std::string error;
    if (!platform::syncFile(path.toStdString(), error))
        throw Error(QStringLiteral("could not write %1 to the disk: %2").arg(path, QString::fromStdString(error)));
}

// Holds the database's write lock while its files are copied, so no writer (and so no
// checkpoint) changes them under the copy. A file SQLite cannot open has no writers: no hold.
struct WriteHold
{
    sqlite3* db = nullptr;
    explicit WriteHold(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            release();
            return;
        }
        // Closing must not fold a log into the file: the copy is of the files as they are.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_busy_timeout(db, 10000);
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            release();
    }
    void release()
    {
        if (db) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close_v2(db);
        }
        db = nullptr;
    }
    ~WriteHold() { release(); }
};

// The safety copies' names: "pre-restore-2026-12-16_09-14-05.db" (UTC), with -wal and -shm
// beside it when the database had them.
const QLatin1String kSafetyPrefix("pre-restore-");
const QLatin1String kSafetyStamp("yyyy-MM-dd_HH-mm-ss");

QStringList safetyCopiesOldestFirst(const QString& dir)
{
    QStringList copies;
    for (const QFileInfo& fi : QDir(dir).entryInfoList({kSafetyPrefix + QStringLiteral("*.db")}, QDir::Files))
        copies.append(fi.absoluteFilePath());
    std::sort(copies.begin(), copies.end());
    return copies;
}

void removeWithSides(const QString& path)
{
    for (const char* suffix : {"-wal", "-shm", ""})
        QFile::remove(path + QLatin1String(suffix));
}

// A damaged database replaced whole: the backup copied beside it, then moved over it in one
// step, the old -wal and -shm (already in the safety copy) removed so they are never replayed.
void replaceDamaged(const QString& dbPath, const QString& backupPath)
{
    const QString temp = dbPath + QStringLiteral(".restoring");
    QFile::remove(temp);
    QFile source(backupPath);
    if (!source.copy(temp))
        throw Error(QStringLiteral("Restore failed: %1").arg(source.errorString()));
    privatefiles::restrict(temp);
    try {
        syncOrThrow(temp);
        for (const char* suffix : {"-wal", "-shm"}) {
            const QString side = dbPath + QLatin1String(suffix);
            if (QFileInfo::exists(side) && !QFile::remove(side))
                throw Error(QStringLiteral("could not remove %1").arg(side));
        }
        moveOver(temp, dbPath);
    } catch (const Error& e) {
        QFile::remove(temp);
        throw Error(QStringLiteral("Restore failed: %1").arg(e.message()));
    }
}

bool sameFile(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

QString safetyDir(const AppPaths& paths)
{
    return QFileInfo(paths.databasePath()).absoluteDir().filePath(QStringLiteral("backups/safety"));
}

QString keepSafetyCopy(const AppPaths& paths, const QDateTime& utcNow, const QString& keep)
{
    const QString dbPath = paths.databasePath();
    if (!QFileInfo::exists(dbPath))
        return {};
    const QString dir = safetyDir(paths);
    if (!privatefiles::makeDir(dir))
        throw Error(QStringLiteral("Could not create safety backup before restore: cannot create %1").arg(dir));
    QString safety = QDir(dir).filePath(kSafetyPrefix + utcNow.toUTC().toString(kSafetyStamp) + QStringLiteral(".db"));
    for (int n = 2; QFileInfo::exists(safety); ++n) // never over an earlier copy
        safety =
            QDir(dir).filePath(kSafetyPrefix + utcNow.toUTC().toString(kSafetyStamp) + QStringLiteral("-%1.db").arg(n));
    {
        const WriteHold hold(dbPath);
        // Byte for byte, the log too: a copy made through SQLite would hold what SQLite reads
        // through the log, which may not be the shop's data at all.
        QStringList written;
        try {
            for (const char* suffix : {"", "-wal", "-shm"}) {
                const QString from = dbPath + QLatin1String(suffix);
                if (!QFileInfo::exists(from))
                    continue;
                const QString to = safety + QLatin1String(suffix);
                const QString temp = to + QStringLiteral(".partial");
                QFile::remove(temp);
                QFile file(from);
                if (!file.copy(temp))
                    throw Error(file.errorString());
                written << temp;
                privatefiles::restrict(temp);
                syncOrThrow(temp);
            }
            // The main file last: a listed copy always has its log beside it.
            for (int i = int(written.size()) - 1; i >= 0; --i)
                moveOver(written.at(i), written.at(i).chopped(8));
        } catch (const Error& e) {
            for (const QString& temp : written)
                QFile::remove(temp);
            throw Error(QStringLiteral("Could not create safety backup before restore: ") + e.message());
        }
    }
    QStringList copies = safetyCopiesOldestFirst(dir);
    const qsizetype before = copies.size();
    copies.removeIf([&](const QString& c) { return sameFile(c, keep) || c == safety; });
    // The new copy and the one being read count towards the limit; only others are removed.
    const qsizetype protectedCount = before - copies.size();
    while (copies.size() > 0 && copies.size() + protectedCount > kMaxSafetyCopies) {
        const QString oldest = copies.takeFirst();
        removeWithSides(oldest);
        diag::out(QStringLiteral("[Backup] Rotated out: ") + oldest);
    }
    return safety;
}

QList<BackupRecord> listSafetyCopies(const AppPaths& paths)
{
    QList<BackupRecord> records;
    QString dir;
    try {
        dir = safetyDir(paths);
    } catch (const Error&) {
        return records;
    }
    QStringList files = safetyCopiesOldestFirst(dir);
    // The single copy older versions kept beside the database.
    const QString legacy = QFileInfo(paths.databasePath()).absoluteDir().filePath(QStringLiteral("pre-restore.db"));
    if (QFileInfo::exists(legacy))
        files.prepend(QFileInfo(legacy).canonicalFilePath());
    for (const QString& path : files) {
        const QFileInfo fi(path);
        BackupRecord r;
        r.filename = fi.fileName();
        r.path = fi.absoluteFilePath();
        r.sizeKb = fi.size() / 1024;
        r.safety = true;
        const QString stamp = r.filename.mid(kSafetyPrefix.size(), kSafetyStamp.size());
        QDateTime at = QDateTime::fromString(stamp, kSafetyStamp);
        if (at.isValid()) {
            at.setTimeSpec(Qt::UTC);
            r.takenAt = at;
        } else {
            r.takenAt = fi.lastModified().toUTC();
        }
        r.date = r.takenAt.toString(Qt::ISODate);
        records.prepend(r);
    }
    return records;
}

QString safetyLabel(const BackupRecord& r)
{
    return QStringLiteral("Before restore, ") + r.takenAt.toLocalTime().toString(QStringLiteral("d MMM HH:mm"));
}

QString ensureAutoBackupDir(const AppPaths& paths)
{
    const QString dir = paths.autoBackupDir();
    if (!privatefiles::makeDir(dir) || !privatefiles::makeDir(QFileInfo(dir).absolutePath())) {
        throw Error(QStringLiteral("Could not create backup directory: cannot create %1").arg(dir));
    }
    return dir;
}

QString partialName(const QString& target)
{
    const QFileInfo fi(target);
    return fi.absoluteDir().filePath(QLatin1Char('.') + fi.fileName() + QStringLiteral(".partial"));
}

namespace {

// SQLite's lock bytes live in the page at 1 GiB, which it never reads or writes; on Windows
// another connection's lock on them would fail a plain read, so the copy writes that page as
// the zeros it holds.
constexpr qint64 kLockBytePage = 0x40000000LL;

qint64 walSize(const QString& source)
{
    const QFileInfo wal(source + QStringLiteral("-wal"));
    return wal.exists() ? wal.size() : 0;
}

// Starts a read transaction under which no one changes the database file: in rollback mode
// any reader's lock holds off writers; in WAL mode a reader that began with an empty log reads
// the file alone, and no checkpoint writes the file while such a reader lasts (writers go on
// appending to the log). False when the log could not be emptied in time: a long read kept it.
bool holdStableFile(sqlite3* db, const QString& source, bool wal)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (wal && sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
            continue;
        execOrThrow(db, "BEGIN");
        execOrThrow(db, "SELECT COUNT(*) FROM sqlite_schema");
        // Frames reach the log's file before any reader can see them: an empty file now means
        // this reader began with an empty log.
        if (!wal || walSize(source) == 0)
            return true;
        execOrThrow(db, "COMMIT");
    }
    return false;
}

// The database file as the copy must hold it, block by block: marked as a rollback-journal file
// (bytes 18 and 19) so it opens on its own, without a log beside it, and the lock page as the
// zeros it holds (it starts a block of its own). Answers the block's length; 0 at the end.
class StableReader
{
public:
    StableReader(const QString& source, int pageSize) : m_in(source), m_pageSize(pageSize)
    {
        if (!m_in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw Error(m_in.errorString());
        m_size = m_in.size();
    }
    qint64 size() const { return m_size; }
    qint64 next(char* block, qint64 capacity)
    {
        if (m_at >= m_size)
            return 0;
        qint64 length = std::min(capacity, m_size - m_at);
        if (m_at < kLockBytePage && m_at + length > kLockBytePage)
            length = kLockBytePage - m_at;
        if (m_at == kLockBytePage) {
            length = std::min<qint64>(m_pageSize, m_size - m_at);
            std::memset(block, 0, size_t(length));
            if (!m_in.seek(m_at + length))
                throw Error(m_in.errorString());
        } else if (m_in.read(block, length) != length) {
            throw Error(QStringLiteral("could not read %1: %2").arg(m_in.fileName(), m_in.errorString()));
        }
        if (m_at == 0 && length >= 20)
            block[18] = block[19] = 1;
        m_at += length;
        return length;
    }

private:
    QFile m_in;
    int m_pageSize;
    qint64 m_size = 0;
    qint64 m_at = 0;
};

// The database file copied while holdStableFile's transaction lasts — inside the kernel where
// the system offers it, at the speed of a plain copy, else in large blocks — then synced and
// read back against the file: a copy that does not match what it was made from is refused.
void copyStableFile(const QString& source, const QString& temp, int pageSize)
{
    constexpr qint64 kBlock = 4 * 1024 * 1024;
    QByteArray block(kBlock, Qt::Uninitialized);
    StableReader in(source, pageSize);
    bool unsupported = false;
    std::string error;
    const bool inKernel =
        platform::copyFileInKernel(source.toStdString(), temp.toStdString(), in.size(), unsupported, error);
    if (!inKernel && !unsupported)
        throw Error(QStringLiteral("could not copy %1: %2").arg(source, QString::fromStdString(error)));
    QFile out(temp);
    if (!out.open(QIODevice::ReadWrite | (inKernel ? QIODevice::OpenMode{} : QIODevice::Truncate) |
                  QIODevice::Unbuffered))
        throw Error(out.errorString());
    privatefiles::restrict(temp); // a copy of the shop's data is as private as the data
    const auto put = [&](qint64 at, const char* data, qint64 length) {
        if (!out.seek(at) || out.write(data, length) != length)
            throw Error(QStringLiteral("could not write %1: %2").arg(temp, out.errorString()));
    };
    if (inKernel) {
        // The same two changes the block copy makes.
        if (in.size() >= 20)
            put(18, "\x01\x01", 2);
        if (in.size() > kLockBytePage) {
            const QByteArray zeros(int(std::min<qint64>(pageSize, in.size() - kLockBytePage)), '\0');
            put(kLockBytePage, zeros.constData(), zeros.size());
        }
    } else {
        for (qint64 at = 0, length; (length = in.next(block.data(), kBlock)) > 0; at += length)
            put(at, block.constData(), length);
    }
    out.close();
    if (out.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("could not write %1: %2").arg(temp, out.errorString()));
    syncOrThrow(temp);

    StableReader expected(source, pageSize);
    QFile back(temp);
    if (!back.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw Error(back.errorString());
    QByteArray copied(kBlock, Qt::Uninitialized);
    for (qint64 length; (length = expected.next(block.data(), kBlock)) > 0;)
        if (back.read(copied.data(), length) != length ||
            std::memcmp(block.constData(), copied.constData(), size_t(length)) != 0)
            throw Error(QStringLiteral("the copy does not match the database it was read from"));
    if (back.size() != expected.size())
        throw Error(QStringLiteral("the copy does not match the database it was read from"));
}

// Through SQLite's online backup, for when the file could not be held still: each page as
// SQLite reads it (the log's newest version of it), so the copy is checked whole afterwards.
void copyThroughSqlite(sqlite3* source, const QString& temp)
{
    Handle dst;
    int rc = sqlite3_open_v2(temp.toUtf8().constData(), &dst.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK)
        throw Error(sqliteError(dst.db, rc));
    privatefiles::restrict(temp);
    // A temporary file synced once at the end: no journal of its own, no syncs per step.
    execOrThrow(dst.db, "PRAGMA journal_mode = OFF");
    execOrThrow(dst.db, "PRAGMA synchronous = OFF");
    // One step copies everything under a single read transaction: a consistent snapshot even
    // while the program writes, which stepping page by page cannot promise.
    sqlite3_backup* b = sqlite3_backup_init(dst.db, "main", source, "main");
    if (!b)
        throw Error(sqliteError(dst.db, SQLITE_ERROR));
    rc = sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        throw Error(sqliteError(dst.db, rc));
    // A self-contained file: no -wal beside the copy.
    execOrThrow(dst.db, "PRAGMA journal_mode = DELETE");
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(dst.db, "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK)
        throw Error(sqliteError(dst.db, SQLITE_ERROR));
    QString verdict;
    if (sqlite3_step(check) == SQLITE_ROW)
        verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
    sqlite3_finalize(check);
    if (verdict != QLatin1String("ok"))
        throw Error(QStringLiteral("the copy failed its integrity check: %1").arg(verdict));
    sqlite3_close_v2(dst.db);
    dst.db = nullptr;
    syncOrThrow(temp);
}

QString firstText(sqlite3* db, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        throw Error(sqliteError(db, SQLITE_ERROR));
    QString text;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw Error(sqliteError(db, rc));
    return text;
}

} // namespace

void copyDatabase(const QString& source, const QString& target)
{
    // Hidden, beside the target (a rename within one folder is one step), and gone whether
    // the copy succeeds or fails; one cut short by a killed run goes with the next copy.
    const QString temp = partialName(target);
    QFile::remove(temp);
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
        const int rc = sqlite3_open_v2(source.toUtf8().constData(), &src.db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK)
            throw Error(sqliteError(src.db, rc));
        // Closing must not fold the log into the file behind the program's back.
        sqlite3_db_config(src.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_busy_timeout(src.db, 1000);
        execOrThrow(src.db, "SELECT COUNT(*) FROM sqlite_schema"); // reads the header: fails on what is no database
        const bool wal = firstText(src.db, "PRAGMA journal_mode") == QLatin1String("wal");
        const int pageSize = firstText(src.db, "PRAGMA page_size").toInt();
        // The file as it stands, at the speed of a plain copy; SQLite's page-by-page backup only
        // when a long read keeps the log from being emptied.
        if (holdStableFile(src.db, source, wal)) {
            copyStableFile(source, temp, pageSize);
            sqlite3_exec(src.db, "COMMIT", nullptr, nullptr, nullptr);
        } else {
            diag::out(QStringLiteral("[Backup] A long read kept the log: copying page by page"));
            sqlite3_busy_timeout(src.db, 5000);
            copyThroughSqlite(src.db, temp);
        }
    }
    moveOver(temp, target); // the previous backup of that name stays until this one is whole
    cleanup.done = true;
}

std::optional<QString> runAutoBackup(const AppPaths& paths, const QDate& utcToday)
{
    const QString dbPath = paths.databasePath();
    if (!QFileInfo::exists(dbPath))
        return std::nullopt; // first launch: nothing to copy yet

    const QString dir = ensureAutoBackupDir(paths);
    // Copies cut short by a killed run are of no use to anyone.
    for (const QFileInfo& stale : QDir(dir).entryInfoList({QStringLiteral("*.partial"), QStringLiteral(".*.partial")},
                                                          QDir::Files | QDir::Hidden))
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

    // Copied under a temporary name and checked like a restore would check it: only a whole
    // database of a set-up shop becomes the day's copy.
    const QString candidate = QDir(dir).filePath(QStringLiteral(".kovira-auto-candidate.db"));
    try {
        copyDatabase(dbPath, candidate);
    } catch (const Error& e) {
        throw Error(QStringLiteral("Could not copy database: ") + e.message());
    }
    // The copy matches the file byte for byte (every page is checked once a day, apart from
    // the copy); the rest of a restore's checks (this program's, of a set-up shop) read only
    // the schema and a few rows.
    if (const dbcheck::Verdict v = dbcheck::examineBackup(candidate, dbcheck::Depth::Bounded); !v.ok()) {
        QFile::remove(candidate);
        throw Error(QStringLiteral("The copy was not kept: ") + v.problem);
    }
    moveOver(candidate, target);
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
    // Our own copies cut short by a killed run, and nothing else of the user's folder.
    for (const QFileInfo& stale :
         QDir(destDir).entryInfoList({QStringLiteral(".kovira-backup-*.db.partial")}, QDir::Files | QDir::Hidden))
        QFile::remove(stale.absoluteFilePath());
    try {
        copyDatabase(dbPath, target);
    } catch (const Error& e) {
        throw Error(QStringLiteral("Backup failed: ") + e.message());
    }
    return target;
}

QString restoreDatabase(const AppPaths& paths, const QString& backupPath)
{
    if (!QFileInfo::exists(backupPath))
        throw Error(QStringLiteral("Backup file not found: %1").arg(backupPath));
    if (QFileInfo(backupPath).suffix() != QLatin1String("db"))
        throw Error(QStringLiteral("Selected file does not appear to be a database backup (.db)."));
    const QString dbPath = paths.databasePath();
    if (sameFile(backupPath, dbPath))
        throw Error(QStringLiteral("That file is the database in use, not a backup. Choose a backup."));
    // Only a whole database of a set-up shop, of this version or an older one, may take the
    // till's place: anything else would leave a till that cannot start or starts empty.
    if (const dbcheck::Verdict v = dbcheck::examineBackup(backupPath); !v.ok())
        throw Error(v.problem);
    // A new safety copy each time, never the file being restored from.
    const QString safety = keepSafetyCopy(paths, clock().now(), backupPath);

    // SQLite writes the backup's pages into the live database, its write-ahead log included,
    // under its own locks: every connection then reads the restored data, none the old log.
    Handle src;
    int rc = sqlite3_open_v2(backupPath.toUtf8().constData(), &src.db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK)
        throw Error(QStringLiteral("Restore failed: %1").arg(sqliteError(src.db, rc)));
    sqlite3_db_config(src.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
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
        replaceDamaged(dbPath, backupPath);
        return safety;
    }
    if (rc != SQLITE_DONE)
        throw Error(QStringLiteral("Restore failed: %1").arg(sqliteError(dst.db, rc)));
    // Fold the log into the file when nobody reads it; harmless when someone does.
    sqlite3_exec(dst.db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    return safety;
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
