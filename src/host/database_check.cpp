#include "host/database_check.h"

#include "host/backup.h"
#include "host/error.h"
#include "host/migrations.h"
#include "host/sql_bridge.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

#include "host/platform/platform.h"

#include <sqlite3.h>

#include <functional>

namespace kovira::dbcheck {

namespace {

// Writable by its owner and on a writable file system. The mode bits are read rather than
// asked through access(): an administrator account may write anywhere, yet a file someone
// marked read-only is a sign something is wrong.
bool writable(const QString& path)
{
    const QFileInfo info(path);
    if (!(info.permissions() & QFileDevice::WriteOwner))
        return false;
    return platform::writableInPlace(path.toStdString());
}

quint32 bigEndian(const QByteArray& bytes, int at, int width)
{
    quint32 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | quint8(bytes.at(at + i));
    return v;
}

QString damaged(const QString& detail)
{
    return QStringLiteral("The database file is damaged: %1").arg(detail);
}

// The 100-byte header: the magic text, and a file at least as long as the header says.
QString checkHeader(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("The database file cannot be read: %1").arg(f.errorString());
    const qint64 size = f.size();
    const QByteArray header = f.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return damaged(QStringLiteral("it does not start like a database file, so it was overwritten or is not "
                                      "a database at all."));
    quint32 pageSize = bigEndian(header, 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 pages = bigEndian(header, 28, 4);
    // The page count is trusted only when written by the same change as the version number.
    const bool countValid = bigEndian(header, 24, 4) == bigEndian(header, 92, 4);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return damaged(QStringLiteral("its header is garbled."));
    // With a log beside it the file may legitimately be shorter: a checkpoint cut off by a crash
    // wrote the new page count before the pages, and the log still holds them all.
    const QFileInfo wal(path + QStringLiteral("-wal"));
    const bool logged = wal.exists() && wal.size() > 0;
    if (countValid && pages > 0 && !logged && size < qint64(pages) * pageSize)
        return damaged(QStringLiteral("it is shorter than it should be (%1 of %2 bytes), so part of it was lost.")
                           .arg(size)
                           .arg(qint64(pages) * pageSize));
    return {};
}

struct ReadOnlyHandle
{
    sqlite3* db = nullptr;
    ~ReadOnlyHandle()
    {
        if (db)
            sqlite3_close_v2(db);
    }
};

bool each(sqlite3* db, const char* sql, const std::function<void(sqlite3_stmt*)>& row)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        row(stmt);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
}

QString text(sqlite3_stmt* s, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, column)));
}

// SQLite's check of every page; empty when sound.
QString readWhole(sqlite3* db)
{
    QStringList findings;
    if (!each(db, "PRAGMA quick_check(5)", [&](sqlite3_stmt* s) { findings << text(s, 0); }))
        return damaged(QString::fromUtf8(sqlite3_errmsg(db)) + QLatin1Char('.'));
    if (findings != QStringList{QStringLiteral("ok")})
        return damaged(QStringLiteral("SQLite's check reports: ") + findings.join(QStringLiteral("; ")));
    return {};
}

// What a look through a read-only connection (one that never checkpoints) finds in a file.
struct Contents
{
    QString problem; // damaged or another program's
    bool empty = false;
    QList<qint64> applied;      // migrations recorded as done
    QString writtenBy;          // the version that last opened it, when it says
    QSet<QString> objects;      // "type name" of every schema object
    bool setupFinished = false; // the shop's setup wizard was completed
};

Contents inspect(const QString& path, bool full)
{
    Contents c;
    ReadOnlyHandle h;
    if (sqlite3_open_v2(path.toUtf8().constData(), &h.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        c.problem = damaged(QString::fromUtf8(h.db ? sqlite3_errmsg(h.db) : "cannot be opened"));
        return c;
    }
    sqlite3_db_config(h.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(h.db, 5000);

    if (full) {
        c.problem = readWhole(h.db);
        if (!c.problem.isEmpty())
            return c;
    }
    if (!each(h.db, "SELECT type, name FROM sqlite_master",
              [&](sqlite3_stmt* s) { c.objects.insert(text(s, 0) + QLatin1Char(' ') + text(s, 1)); })) {
        c.problem = damaged(QString::fromUtf8(sqlite3_errmsg(h.db)) + QLatin1Char('.'));
        return c;
    }
    c.empty = c.objects.isEmpty();
    if (c.empty)
        return c;
    if (!c.objects.contains(QStringLiteral("table _kovira_migrations"))) {
        c.problem = QStringLiteral("The database file belongs to another program: it holds none of Kovira POS's data.");
        return c;
    }
    each(h.db, "SELECT version FROM _kovira_migrations WHERE success ORDER BY version",
         [&](sqlite3_stmt* s) { c.applied.append(sqlite3_column_int64(s, 0)); });
    if (c.objects.contains(QStringLiteral("table _kovira_meta")))
        each(h.db, "SELECT value FROM _kovira_meta WHERE key = 'app_version'",
             [&](sqlite3_stmt* s) { c.writtenBy = text(s, 0); });
    if (c.objects.contains(QStringLiteral("table settings")))
        each(h.db, "SELECT value FROM settings WHERE key = 'setup_completed'",
             [&](sqlite3_stmt* s) { c.setupFinished = text(s, 0) == QLatin1String("true"); });
    return c;
}

// The migrations recorded in the file that this program does not know: a newer version's.
QList<qint64> unknownMigrations(const Contents& c)
{
    QSet<qint64> known;
    for (const Migration& m : schemaMigrations())
        known.insert(m.version);
    QList<qint64> unknown;
    for (qint64 v : c.applied)
        if (!known.contains(v))
            unknown.append(v);
    return unknown;
}

QString newerVersion(const Contents& c)
{
    return c.writtenBy.isEmpty() ? QStringLiteral("database version %1").arg(c.applied.last())
                                 : QStringLiteral("version %1").arg(c.writtenBy);
}

// Every schema object the given migrations create, as "type name": built once per set in a
// private in-memory database from the same scripts.
QSet<QString> expectedObjects(const QList<qint64>& applied)
{
    static QMutex mutex;
    static QHash<QString, QSet<QString>> cache;
    QStringList key;
    for (qint64 v : applied)
        key << QString::number(v);
    QMutexLocker lock(&mutex);
    if (auto it = cache.constFind(key.join(u',')); it != cache.cend())
        return *it;
    QSet<QString> objects;
    ReadOnlyHandle h; // read-write, in memory
    if (sqlite3_open(":memory:", &h.db) == SQLITE_OK) {
        for (const Migration& m : schemaMigrations())
            if (applied.contains(m.version))
                sqlite3_exec(h.db, m.sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        each(h.db, "SELECT type, name FROM sqlite_master",
             [&](sqlite3_stmt* s) { objects.insert(text(s, 0) + QLatin1Char(' ') + text(s, 1)); });
    }
    cache.insert(key.join(u','), objects);
    return objects;
}

QString checkContents(const QString& path, bool full)
{
    const Contents c = inspect(path, full);
    if (!c.problem.isEmpty())
        return c.problem;
    if (!unknownMigrations(c).isEmpty())
        return QStringLiteral("This database was made by a newer version of Kovira POS (%1), which this version "
                              "cannot read. Install that version or newer, or restore a backup below.")
            .arg(newerVersion(c));
    return {};
}

} // namespace

Verdict examineFile(const QString& path, Depth depth)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {QStringLiteral("The file %1 does not exist.").arg(path)};
    if (QString problem = checkHeader(path); !problem.isEmpty())
        return {problem};
    return {checkContents(path, depth == Depth::Whole)};
}

Verdict examineBackup(const QString& path, Depth depth)
{
    const QString invalid = QStringLiteral("Selected file is not a valid Kovira POS backup.");
    if (!QFileInfo(path).isFile() || !checkHeader(path).isEmpty())
        return {invalid};
    const Contents c = inspect(path, depth == Depth::Whole);
    if (!c.problem.isEmpty() || c.empty)
        return {invalid};
    if (!unknownMigrations(c).isEmpty())
        return {QStringLiteral("This backup was made by a newer version of Kovira POS (%1). Install that version or "
                               "newer to restore it.")
                    .arg(c.writtenBy.isEmpty() ? newerVersion(c) : c.writtenBy)};
    const QSet<QString> expected = expectedObjects(c.applied);
    if (c.applied.isEmpty() || expected.isEmpty() || !c.objects.contains(expected))
        return {QStringLiteral("This backup is incomplete: it was copied while its database was still being "
                               "created.")};
    if (!c.setupFinished)
        return {QStringLiteral("This backup holds no shop yet: its setup was never finished.")};
    return {};
}

std::optional<QString> checkWhole(const QString& path, const std::atomic_bool* stop)
{
    ReadOnlyHandle h;
    if (sqlite3_open_v2(path.toUtf8().constData(), &h.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return damaged(QString::fromUtf8(h.db ? sqlite3_errmsg(h.db) : "cannot be opened"));
    sqlite3_db_config(h.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(h.db, 5000);
    if (stop)
        sqlite3_progress_handler(
            h.db, 10000, [](void* flag) { return int(static_cast<const std::atomic_bool*>(flag)->load()); },
            const_cast<std::atomic_bool*>(stop));
    const QString problem = readWhole(h.db);
    if (stop && stop->load())
        return std::nullopt;
    return problem;
}

QString setAsideLog(const AppPaths& paths)
{
    const QString db = paths.databasePath();
    const QDir dir(QFileInfo(db).absoluteDir().filePath(QStringLiteral("set-aside")));
    if (!QDir().mkpath(dir.path()))
        throw Error(QStringLiteral("Could not create the folder %1").arg(QDir::toNativeSeparators(dir.path())));
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QString logTarget;
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString side = db + QLatin1String(suffix);
        if (!QFileInfo::exists(side))
            continue;
        const QString target = dir.filePath(QStringLiteral("kovira.db%1.%2").arg(QLatin1String(suffix), stamp));
        QFile file(side);
        if (!file.rename(target))
            throw Error(QStringLiteral("Could not move %1 aside: %2").arg(side, file.errorString()));
        if (qstrcmp(suffix, "-wal") == 0)
            logTarget = target;
    }
    return logTarget;
}

Verdict examine(const AppPaths& paths)
{
    QString dir;
    try {
        dir = paths.dataDir();
    } catch (const Error& e) {
        return {e.message()};
    }
    if (!QFileInfo::exists(dir))
        return {}; // a first launch: the folder is made when the database is
    if (!writable(dir))
        return {QStringLiteral("The data folder %1 is read-only, so no sale could be saved. Make it writable again "
                               "(or ask whoever manages this computer), then press Retry.")
                    .arg(QDir::toNativeSeparators(dir))};

    const QString path = paths.databasePath();
    const QFileInfo info(path);
    // Backups or the local store mean a database lived here: an empty or missing one now is a
    // loss, not a first launch, and the setup wizard must not start over.
    const bool usedBefore = !backup::listAutoBackups(paths).isEmpty() ||
                            QFileInfo::exists(QDir(dir).filePath(QStringLiteral("local-store.json")));
    if (!info.exists())
        return usedBefore ? Verdict{QStringLiteral("The database file is missing, although this till has been used "
                                                   "before (its backups are still here). Restore a backup below.")}
                          : Verdict{};
    if (info.size() == 0)
        return usedBefore ? Verdict{QStringLiteral("The database file is empty (0 bytes), although this till has "
                                                   "been used before. It was probably cut short by a full disk or "
                                                   "a crash. Restore a backup below.")}
                          : Verdict{};
    if (!writable(path))
        return {QStringLiteral("The database file %1 is read-only, so no sale could be saved. Make it writable "
                               "again, then press Retry.")
                    .arg(QDir::toNativeSeparators(path))};
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        if (QFileInfo::exists(side) && !writable(side))
            return {QStringLiteral("The file %1 is read-only, so no sale could be saved. Make it writable again, "
                                   "then press Retry.")
                        .arg(QDir::toNativeSeparators(side))};
    }
    // Every page is read only after a run that did not close the file: otherwise the header,
    // the size, the schema and the migrations answer in milliseconds at any size, and the
    // whole-file check runs once a day in the background (checkWhole).
    const Depth depth = QFileInfo::exists(SqlBridge::openMarker(path)) ? Depth::Whole : Depth::Bounded;
    Verdict verdict = examineFile(path, depth);
    const QFileInfo wal(path + QStringLiteral("-wal"));
    if (!verdict.ok() && wal.exists() && wal.size() > 0) {
        // Read the file without its log: a copy of the main file alone, beside it.
        const QString alone = QDir(dir).filePath(QStringLiteral(".kovira-check-alone.db"));
        QFile::remove(alone);
        if (QFile::copy(path, alone)) {
            const bool sound = examineFile(alone, depth).ok();
            QFile::remove(alone);
            QFile::remove(alone + QStringLiteral("-shm"));
            if (sound) {
                verdict.strayLog = true;
                verdict.problem = QStringLiteral("The database file itself is sound, but the log beside it (%1) does "
                                                 "not belong to it: %2 Set the log aside to start with the database "
                                                 "as it is; the log is moved to the set-aside folder, not deleted.")
                                      .arg(QDir::toNativeSeparators(wal.absoluteFilePath()), verdict.problem);
            }
        }
    }
    return verdict;
}

} // namespace kovira::dbcheck
