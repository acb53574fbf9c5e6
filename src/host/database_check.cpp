#include "host/database_check.h"

#include "host/backup.h"
#include "host/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "host/platform/platform.h"

#include <sqlite3.h>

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

// Quick check and identity through a read-only connection that never checkpoints.
QString checkContents(const QString& path)
{
    ReadOnlyHandle h;
    if (sqlite3_open_v2(path.toUtf8().constData(), &h.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return damaged(QString::fromUtf8(h.db ? sqlite3_errmsg(h.db) : "cannot be opened"));
    sqlite3_db_config(h.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(h.db, 5000);

    QStringList findings;
    bool hasMigrations = false;
    qint64 objects = 0;
    const auto each = [&](const char* sql, const std::function<void(sqlite3_stmt*)>& row) -> bool {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(h.db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return false;
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            row(stmt);
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE;
    };
    if (!each("PRAGMA quick_check(5)", [&](sqlite3_stmt* s) {
            findings << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        }))
        return damaged(QString::fromUtf8(sqlite3_errmsg(h.db)) + QLatin1Char('.'));
    if (findings != QStringList{QStringLiteral("ok")})
        return damaged(QStringLiteral("SQLite's check reports: ") + findings.join(QStringLiteral("; ")));
    if (!each("SELECT name FROM sqlite_master", [&](sqlite3_stmt* s) {
            ++objects;
            if (qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "_kovira_migrations") == 0)
                hasMigrations = true;
        }))
        return damaged(QString::fromUtf8(sqlite3_errmsg(h.db)) + QLatin1Char('.'));
    if (objects > 0 && !hasMigrations)
        return QStringLiteral("The database file belongs to another program: it holds none of Kovira POS's data.");
    return {};
}

} // namespace

Verdict examineFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {QStringLiteral("The file %1 does not exist.").arg(path)};
    if (QString problem = checkHeader(path); !problem.isEmpty())
        return {problem};
    return {checkContents(path)};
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
    return examineFile(path);
}

} // namespace kovira::dbcheck
