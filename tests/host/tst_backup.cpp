// Guards the daily automatic backup: nothing on a first launch, one copy per UTC day, the
// newest seven kept and nothing else in the folder touched, and a copy of a live database that
// holds every committed change even while they still sit in the write-ahead log; the backup
// commands' answers, a manual backup taken while sales go on, restores that refuse anything but
// a sound backup of this program and replace a live database cleanly, and one till per folder.
#include "support/temp_host.h"

#include "host/backup.h"
#include "host/database_check.h"
#include "host/disk_space.h"
#include "host/error.h"
#include "host/instance_lock.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTest>
#include <QTimeZone>

#include <sqlite3.h>

#include <atomic>
#include <thread>

using namespace kovira;

namespace {

const QDate kToday(2026, 12, 15);

void touch(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// The database of a shop whose setup is done: what a backup must hold to be restored.
Database shop(TempHost& t)
{
    Database db = t.db();
    db.execute(QStringLiteral("INSERT INTO settings (key, value) VALUES ('setup_completed', 'true') "
                              "ON CONFLICT(key) DO UPDATE SET value = 'true'"));
    return db;
}

QStringList autoFiles(const TempHost& t)
{
    return QDir(t.path(QStringLiteral("backups/auto"))).entryList(QDir::Files, QDir::Name);
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The database's files as they lie on disk: main file and log.
QByteArray filesOf(const QString& db)
{
    return bytesOf(db) + "|" + bytesOf(db + QStringLiteral("-wal"));
}

void sqlExec(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const QString text = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(text));
}

} // namespace

class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    void firstLaunchMakesNothing()
    {
        TempHost t;
        QVERIFY(!backup::runAutoBackup(t.host().paths(), kToday));
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("backups"))));
    }

    void oneBackupPerDay()
    {
        TempHost t;
        shop(t);
        const auto made = backup::runAutoBackup(t.host().paths(), kToday);
        QVERIFY(made);
        QCOMPARE(*made, t.path(QStringLiteral("backups/auto/kovira-auto-2026-12-15.db")));
        QVERIFY(!backup::runAutoBackup(t.host().paths(), kToday));
        QVERIFY(!backup::runAutoBackup(t.host().paths(), kToday));
        QCOMPARE(autoFiles(t), QStringList{QStringLiteral("kovira-auto-2026-12-15.db")});
        QVERIFY(backup::runAutoBackup(t.host().paths(), kToday.addDays(1)));
        QCOMPARE(autoFiles(t).size(), 2);
    }

    // Nobody but the till's own account can read the shop's data: the folder, the database with
    // its log, the local store and the backups; a copy cut short by a killed run is cleared away.
    void filesArePrivateAndStaleCopiesGo()
    {
        TempHost t;
        shop(t).execute(QStringLiteral("INSERT INTO categories (name) VALUES ('Drinks')"));
        t.host().localStore().setItem(QStringLiteral("kovira_business"), QStringLiteral("{}"));
        QVERIFY(QDir().mkpath(t.path(QStringLiteral("backups/auto"))));
        touch(t.path(QStringLiteral("backups/auto/kovira-auto-2026-12-14.db.partial")));
        QVERIFY(backup::runAutoBackup(t.host().paths(), kToday));
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("backups/auto/kovira-auto-2026-12-14.db.partial"))));
#ifdef Q_OS_WIN
        // Windows keeps the folder private by the account profile's access list, which the
        // POSIX-style permission bits below do not describe.
        return;
#endif
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        const QString data = t.host().paths().dataDir();
        for (const QString& path : {data, t.path(QStringLiteral("kovira.db")), t.path(QStringLiteral("kovira.db-wal")),
                                    t.path(QStringLiteral("kovira.db-shm")), t.path(QStringLiteral("backups")),
                                    t.path(QStringLiteral("backups/auto")),
                                    t.path(QStringLiteral("backups/auto/kovira-auto-2026-12-15.db"))}) {
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
            QVERIFY2(!(QFileInfo(path).permissions() & others), qPrintable(path));
        }
        const QStringList stores = QDir(data).entryList({QStringLiteral("*.json")}, QDir::Files);
        for (const QString& store : stores)
            QVERIFY2(!(QFileInfo(QDir(data).filePath(store)).permissions() & others), qPrintable(store));
    }

    void keepsTheNewestSevenAndNothingElseIsTouched()
    {
        TempHost t;
        shop(t);
        QVERIFY(QDir().mkpath(t.path(QStringLiteral("backups/auto"))));
        for (int day = 1; day <= 7; ++day)
            touch(t.path(QStringLiteral("backups/auto/kovira-auto-2026-12-%1.db").arg(day, 2, 10, QLatin1Char('0'))));
        touch(t.path(QStringLiteral("backups/auto/notes.txt")));
        touch(t.path(QStringLiteral("backups/auto/zzz.db")));
        touch(t.path(QStringLiteral("backups/auto/kovira-auto-2026-11-30.txt")));

        QVERIFY(backup::runAutoBackup(t.host().paths(), kToday));

        QStringList expected;
        for (int day = 2; day <= 7; ++day)
            expected << QStringLiteral("kovira-auto-2026-12-%1.db").arg(day, 2, 10, QLatin1Char('0'));
        expected << QStringLiteral("kovira-auto-2026-12-15.db");
        QStringList autos = autoFiles(t).filter(QRegularExpression(QStringLiteral("^kovira-auto-.*\\.db$")));
        QCOMPARE(autos, expected);
        QVERIFY(QFileInfo::exists(t.path(QStringLiteral("backups/auto/notes.txt"))));
        QVERIFY(QFileInfo::exists(t.path(QStringLiteral("backups/auto/zzz.db"))));
        QVERIFY(QFileInfo::exists(t.path(QStringLiteral("backups/auto/kovira-auto-2026-11-30.txt"))));
    }

    // Whether the log could be emptied first (the file copied as it lies) or a long read keeps
    // it (SQLite's page-by-page backup), the copy holds every commit, opens on its own without
    // a log and is sound, and the live database carries on.
    void copyOfALiveDatabaseHoldsEveryCommit_data()
    {
        QTest::addColumn<bool>("longRead");
        QTest::newRow("the log emptied first") << false;
        QTest::newRow("a long read keeps the log") << true;
    }
    void copyOfALiveDatabaseHoldsEveryCommit()
    {
        QFETCH(bool, longRead);
        TempHost t;
        Database db = shop(t); // WAL mode, connection stays open
        sqlite3* reader = nullptr;
        if (longRead) {
            QCOMPARE(sqlite3_open(t.path(QStringLiteral("kovira.db")).toUtf8().constData(), &reader), SQLITE_OK);
            QCOMPARE(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM categories;", nullptr, nullptr, nullptr),
                     SQLITE_OK);
        }
        db.transaction([&] {
            for (int i = 0; i < 300; ++i)
                db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ($1)"), {QStringLiteral("c%1").arg(i)});
        });
        QVERIFY(QFileInfo(t.path(QStringLiteral("kovira.db-wal"))).size() > 0);

        const auto made = backup::runAutoBackup(t.host().paths(), kToday);
        sqlite3_close(reader); // ends its read
        QVERIFY(made);
        QVERIFY(!QFileInfo::exists(*made + QStringLiteral("-wal")));
        QVERIFY(!QFileInfo::exists(*made + QStringLiteral(".partial")));
        QCOMPARE(count(*made, "SELECT COUNT(*) FROM categories"), 301);
        QCOMPARE(bytesOf(*made).mid(18, 2), QByteArray("\x01\x01")); // a rollback-journal file
        QVERIFY(!QFileInfo::exists(*made + QStringLiteral("-wal")));
        QCOMPARE(textOf(*made, "PRAGMA integrity_check"), QStringLiteral("ok"));

        db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('after')"));
        QCOMPARE(count(t.path(QStringLiteral("kovira.db")), "SELECT COUNT(*) FROM categories"), 302);
    }

    // A file past 1 GiB holds SQLite's lock page, which the copy writes as the zeros it holds
    // rather than reading it: every other byte is the file's own, split wherever the blocks fall.
    void copyPastTheLockPageIsTheFileItself()
    {
        QTemporaryDir tmp;
        const QString source = tmp.filePath(QStringLiteral("large.db"));
        // Written without a journal or syncs, then switched to a log as the till's file is.
        sqlExec(source, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; CREATE TABLE b (x BLOB); "
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1040) "
                        "INSERT INTO b SELECT CAST(printf('%0*d', 1048576 - 7 * i, i) AS BLOB) FROM n; "
                        "PRAGMA journal_mode = WAL;");
        QVERIFY(QFileInfo(source).size() > 0x40000000LL + 4 * 1024 * 1024);
        const QString target = tmp.filePath(QStringLiteral("copy.db"));
        backup::copyDatabase(source, target);

        QFile a(source);
        QFile b(target);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(b.size(), a.size());
        for (qint64 at = 0; at < a.size(); at += 1 << 20) {
            QByteArray want = a.read(1 << 20);
            if (at == 0)
                want[18] = want[19] = 1; // marked a rollback-journal file
            if (b.read(1 << 20) != want)
                QFAIL(qPrintable(QStringLiteral("the copy differs in the MiB at %1").arg(at)));
        }
    }

    // A copy that fails part way (here: the source is not a database) gives its space back.
    void failedCopyLeavesNothing()
    {
        QTemporaryDir tmp;
        const QString source = tmp.filePath(QStringLiteral("garbage.db"));
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(64 * 1024, 'g'));
        }
        const QString target = tmp.filePath(QStringLiteral("copy.db"));
        QVERIFY_THROWS_EXCEPTION(Error, backup::copyDatabase(source, target));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), QStringList{QStringLiteral("garbage.db")});
    }

    // A copy that would leave the disk nearly full is not made: sales need the space more.
    void noCopyWhenTheDiskIsNearlyFull()
    {
        TempHost t;
        shop(t);
        diskspace::setProbe([](const QString&) {
            return std::optional(diskspace::Reading{10 * 1024 * 1024, 1LL << 40});
        });
        struct Restore
        {
            ~Restore() { diskspace::setProbe({}); }
        } restore;
        QVERIFY_THROWS_EXCEPTION(Error, backup::runAutoBackup(t.host().paths(), kToday));
        QCOMPARE(autoFiles(t), QStringList());
    }

    void folderThatCannotBeMadeIsReported()
    {
        TempHost t;
        shop(t);
        touch(t.path(QStringLiteral("backups")));
        try {
            backup::runAutoBackup(t.host().paths(), kToday);
            QFAIL("expected an error");
        } catch (const Error& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Could not create backup directory: ")),
                     qPrintable(e.message()));
        }
    }

    // The answers of the four commands in the cases a shop meets.
    void commandAnswers_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("first launch") << "first";
        QTest::newRow("a text file is counted, never listed or deleted") << "txt";
        QTest::newRow("zzz.db is listed by its whole name") << "zzz";
        QTest::newRow("DB in capitals is refused") << "capitals";
        QTest::newRow("a removed destination folder") << "removed";
        QTest::newRow("two backups in one minute leave one") << "twice";
    }
    void commandAnswers()
    {
        QFETCH(QString, situation);
        TempHost t;
        const auto invoke = [&t](const char* command, const QJsonObject& args = {}) {
            return t.host().invoke(QString::fromLatin1(command), args);
        };
        QTemporaryDir outside;
        if (situation == QLatin1String("first")) {
            const QJsonObject info = invoke("get_backup_info").value.toObject();
            QCOMPARE(info.value(u"last_auto_backup").toString(), QStringLiteral("Never"));
            QCOMPARE(info.value(u"auto_backup_count").toInt(), 0);
            QCOMPARE(info.value(u"max_auto_backups").toInt(), 7);
            QCOMPARE(info.value(u"db_size_kb").toInt(), 0);
            QCOMPARE(invoke("list_backups").value.toArray().size(), 0);
            QCOMPARE(invoke("backup_database", {{QStringLiteral("destDir"), outside.path()}}).error,
                     QStringLiteral("Database file not found."));
            return;
        }
        shop(t);
        QVERIFY(backup::runAutoBackup(t.host().paths(), kToday));
        if (situation == QLatin1String("txt") || situation == QLatin1String("zzz")) {
            const bool txt = situation == QLatin1String("txt");
            touch(t.path(txt ? QStringLiteral("backups/auto/notes.txt") : QStringLiteral("backups/auto/zzz.db")));
            const QJsonObject info = invoke("get_backup_info").value.toObject();
            QCOMPARE(info.value(u"auto_backup_count").toInt(), 2);
            QCOMPARE(info.value(u"last_auto_backup").toString(),
                     txt ? QStringLiteral("2026-12-15") : QStringLiteral("Never"));
            QStringList dates;
            for (const QJsonValue& r : invoke("list_backups").value.toArray())
                dates << r.toObject().value(u"date").toString();
            QCOMPARE(dates, txt ? QStringList{QStringLiteral("2026-12-15")}
                                : QStringList({QStringLiteral("zzz.db"), QStringLiteral("2026-12-15")}));
            QVERIFY(backup::runAutoBackup(t.host().paths(), kToday.addDays(1)));
            QVERIFY(QFileInfo::exists(t.path(QStringLiteral("backups/auto/notes.txt"))) == txt);
        } else if (situation == QLatin1String("capitals")) {
            const QString upper = outside.filePath(QStringLiteral("copy.DB"));
            QVERIFY(QFile::copy(t.path(QStringLiteral("backups/auto/kovira-auto-2026-12-15.db")), upper));
            QCOMPARE(invoke("restore_database", {{QStringLiteral("backupPath"), upper}}).error,
                     QStringLiteral("Selected file does not appear to be a database backup (.db)."));
            QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("backups/safety"))));
        } else if (situation == QLatin1String("removed")) {
            const QString gone = outside.filePath(QStringLiteral("usb"));
            QVERIFY(QDir().mkpath(gone));
            QVERIFY(QDir(gone).removeRecursively());
            QCOMPARE(invoke("backup_database", {{QStringLiteral("destDir"), gone}}).error,
                     QStringLiteral("Destination folder does not exist: ") + gone);
        } else if (situation == QLatin1String("twice")) {
            const QDateTime at(kToday, QTime(9, 41, 5), Qt::UTC);
            const QString first = backup::backupTo(t.host().paths(), outside.path(), at);
            QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("kovira-backup-2026-12-15_09-41.db"));
            t.db().execute(QStringLiteral("INSERT INTO categories (name) VALUES ('later')"));
            QCOMPARE(backup::backupTo(t.host().paths(), outside.path(), at.addSecs(40)), first);
            QCOMPARE(QDir(outside.path()).entryList(QDir::Files), QStringList{QFileInfo(first).fileName()});
            QCOMPARE(count(first, "SELECT COUNT(*) FROM categories WHERE name = 'later'"), 1);
        }
    }

    // A backup taken while another thread keeps committing holds every commit made before it
    // began and is a whole database.
    void backupWhileSelling()
    {
        TempHost t;
        shop(t);
        std::atomic<bool> stop{false};
        std::atomic<int> committed{0};
        std::thread seller([&] {
            sqlite3* db = nullptr;
            sqlite3_open(t.path(QStringLiteral("kovira.db")).toUtf8().constData(), &db);
            sqlite3_busy_timeout(db, 5000);
            for (int i = 0; !stop; ++i) {
                const QByteArray sql = "BEGIN IMMEDIATE; INSERT INTO categories (name) VALUES ('sale " +
                                       QByteArray::number(i) + "'); COMMIT;";
                if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
                    ++committed;
            }
            sqlite3_close(db);
        });
        QTRY_VERIFY(committed > 200);
        const int before = committed;
        QTemporaryDir outside;
        const QString copy = backup::backupTo(t.host().paths(), outside.path(), QDateTime::currentDateTimeUtc());
        stop = true;
        seller.join();
        QVERIFY(count(copy, "SELECT COUNT(*) FROM categories") >= before + 1); // the seeded one too
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), QStringLiteral("ok"));
        sqlite3_finalize(st);
        sqlite3_close(db);
    }

    // Whatever cannot become the till's database is refused before anything changes.
    void restoreRefusesWhatIsNotABackup_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a text file renamed .db") << "text";
        QTest::newRow("an empty file") << "empty";
        QTest::newRow("a truncated copy") << "truncated";
        QTest::newRow("another program's database") << "foreign";
    }
    void restoreRefusesWhatIsNotABackup()
    {
        QFETCH(QString, kind);
        TempHost t;
        shop(t).execute(QStringLiteral("INSERT INTO categories (name) VALUES ('kept')"));
        QTemporaryDir outside;
        const QString bad = outside.filePath(QStringLiteral("backup.db"));
        if (kind == QLatin1String("text") || kind == QLatin1String("empty")) {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (kind == QLatin1String("text"))
                f.write("date,total\n2026-12-15,850\n");
        } else if (kind == QLatin1String("truncated")) {
            const QString good = backup::backupTo(t.host().paths(), outside.path(), QDateTime::currentDateTimeUtc());
            QFile f(good);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray half = f.read(f.size() / 2);
            QFile out(bad);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(half);
        } else {
            sqlite3* db = nullptr;
            sqlite3_open(bad.toUtf8().constData(), &db);
            sqlite3_exec(db, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('x')", nullptr, nullptr,
                         nullptr);
            sqlite3_close(db);
        }
        const CommandResult r =
            t.host().invoke(QStringLiteral("restore_database"), {{QStringLiteral("backupPath"), bad}});
        QCOMPARE(r.error, QStringLiteral("Selected file is not a valid Kovira POS backup."));
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("backups/safety"))));
        QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name = 'kept'")).toInt(), 1);
    }

    // Restoring while the open database has changes in its write-ahead log: afterwards every
    // connection reads exactly the backup's rows, and the safety copy holds the replaced ones.
    void restoreIntoALiveDatabase()
    {
        TempHost t;
        Database db = shop(t);
        db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('in the backup')"));
        QTemporaryDir outside;
        const QString copy = backup::backupTo(t.host().paths(), outside.path(), QDateTime::currentDateTimeUtc());
        db.transaction([&] {
            for (int i = 0; i < 50; ++i)
                db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('after')"));
        });
        QVERIFY(QFileInfo(t.path(QStringLiteral("kovira.db-wal"))).size() > 0);
        const int inBackup = count(copy, "SELECT COUNT(*) FROM categories");

        QCOMPARE(t.host().invoke(QStringLiteral("restore_database"), {{QStringLiteral("backupPath"), copy}}).error,
                 QString());
        QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM categories")).toInt(), inBackup); // the open one
        QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name = 'after'")).toInt(), 0);
        QCOMPARE(count(t.path(QStringLiteral("kovira.db")), "SELECT COUNT(*) FROM categories"), inBackup);
        const QList<backup::BackupRecord> safety = backup::listSafetyCopies(t.host().paths());
        QCOMPARE(safety.size(), 1);
        QCOMPARE(count(safety.first().path, "SELECT COUNT(*) FROM categories WHERE name = 'after'"), 50);
        db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('next sale')")); // and it goes on
    }

    // One till per data folder; a lock left by a run that no longer exists is taken over.
    void oneTillPerFolder()
    {
        TempHost t;
        InstanceLock first(t.host().paths());
        QCOMPARE(first.acquire(), InstanceLock::Outcome::Held);
        InstanceLock second(t.host().paths());
        QCOMPARE(second.acquire(), InstanceLock::Outcome::Busy);
    }

    // A lock left by a run that crashed is taken over, also when the new run was given the
    // crashed run's process id (Windows hands ids out again at once); one written on another
    // computer sharing the folder is not.
    void lockLeftByCrash_data()
    {
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<bool>("otherComputer");
        QTest::addColumn<int>("outcome");
        QTest::newRow("its process is gone") << qint64(999999) << false << int(InstanceLock::Outcome::Held);
        QTest::newRow("its id is now ours")
            << QCoreApplication::applicationPid() << false << int(InstanceLock::Outcome::Held);
        QTest::newRow("written on another computer")
            << QCoreApplication::applicationPid() << true << int(InstanceLock::Outcome::Busy);
    }
    void lockLeftByCrash()
    {
        QFETCH(qint64, pid);
        QFETCH(bool, otherComputer);
        QFETCH(int, outcome);
        QTemporaryDir folder;
        {
            QFile stale(folder.filePath(QStringLiteral("kovira.lock")));
            QVERIFY(stale.open(QIODevice::WriteOnly));
            // The computer's name as Qt writes it: Windows' own name where there is one.
            const QString host = otherComputer ? QStringLiteral("another-till")
                                               : qEnvironmentVariable("COMPUTERNAME", QSysInfo::machineHostName());
            stale.write(QByteArray::number(pid) + "\nkovira-pos\n" + host.toUtf8() + "\n");
        }
        InstanceLock next{AppPaths(folder.path())};
        QCOMPARE(int(next.acquire()), outcome);
    }

    // Every kind of file a shop may pick to restore: what is refused leaves the database's bytes
    // as they were and keeps no safety copy; what is restored keeps the replaced database, byte
    // for byte, as a new safety copy, which can itself be restored, again and again, without the
    // file read from ever changing.
    void restores_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a backup") << "backup" << QString();
        QTest::newRow("its safety copy, twice in a row") << "safety" << QString();
        QTest::newRow("a newer version's file")
            << "newer"
            << "This backup was made by a newer version of Kovira POS (9.1.0). Install that version or newer to "
               "restore it.";
        QTest::newRow("a file copied while it was being created")
            << "half"
            << "This backup is incomplete: it was copied while its database was still being created.";
        QTest::newRow("a shop that never finished its setup")
            << "nosetup"
            << "This backup holds no shop yet: its setup was never finished.";
        QTest::newRow("not a database") << "text"
                                        << "Selected file is not a valid Kovira POS backup.";
        QTest::newRow("the live database itself") << "self"
                                                  << "That file is the database in use, not a backup. Choose a backup.";
    }
    void restores()
    {
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        TempHost t;
        Database db = shop(t);
        db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('in the backup')"));
        QTemporaryDir outside;
        QString file = backup::backupTo(t.host().paths(), outside.path(), QDateTime::currentDateTimeUtc());
        db.transaction([&] {
            for (int i = 0; i < 40; ++i)
                db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('today')"));
        });
        const QString live = t.path(QStringLiteral("kovira.db"));
        const int inBackup = count(file, "SELECT COUNT(*) FROM categories");
        const int inLive = inBackup + 40;

        if (kind == QLatin1String("newer")) {
            sqlExec(file, "INSERT INTO _kovira_migrations (version, description, success, checksum, execution_time) "
                          "VALUES (99, 'from the future', 1, x'00', 0);"
                          "UPDATE _kovira_meta SET value = '9.1.0' WHERE key = 'app_version'");
        } else if (kind == QLatin1String("half")) {
            sqlExec(file, "DROP VIEW v_top_selling_products");
        } else if (kind == QLatin1String("nosetup")) {
            sqlExec(file, "DELETE FROM settings WHERE key = 'setup_completed'");
        } else if (kind == QLatin1String("text")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("date,total\n2026-12-15,850\n");
        } else if (kind == QLatin1String("self")) {
            file = live;
        }
        const QByteArray liveBefore = filesOf(live);
        const QByteArray fileBefore = bytesOf(file);

        const CommandResult r =
            t.host().invoke(QStringLiteral("restore_database"), {{QStringLiteral("backupPath"), file}});
        if (!refusal.isEmpty()) {
            QCOMPARE(r.error, refusal);
            QCOMPARE(filesOf(live), liveBefore);
            QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM categories")).toInt(), inLive);
            QVERIFY(backup::listSafetyCopies(t.host().paths()).isEmpty());
            return;
        }
        QCOMPARE(r.error, QString());
        const QString firstSafety = r.value.toString();
        QCOMPARE(bytesOf(file), fileBefore);
        QCOMPARE(filesOf(firstSafety), liveBefore); // the files as they were, log included
        QCOMPARE(count(firstSafety, "SELECT COUNT(*) FROM categories"), inLive);
        QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM categories")).toInt(), inBackup);
        if (kind == QLatin1String("backup"))
            return;

        // Undo the restore from its safety copy, twice: each keeps what it replaced, and the
        // copy read from stays as it was.
        const QByteArray safetyBytes = filesOf(firstSafety);
        QStringList kept{firstSafety};
        for (int round = 0; round < 2; ++round) {
            const CommandResult undo =
                t.host().invoke(QStringLiteral("restore_database"), {{QStringLiteral("backupPath"), firstSafety}});
            QCOMPARE(undo.error, QString());
            QVERIFY(!kept.contains(undo.value.toString()));
            kept << undo.value.toString();
            QCOMPARE(filesOf(firstSafety), safetyBytes);
            QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM categories")).toInt(), inLive);
        }
        QCOMPARE(count(kept.at(1), "SELECT COUNT(*) FROM categories"), inBackup);
        QCOMPARE(count(kept.at(2), "SELECT COUNT(*) FROM categories"), inLive);
        const QList<backup::BackupRecord> listed = backup::listSafetyCopies(t.host().paths());
        QCOMPARE(listed.size(), 3);
        QVERIFY(backup::safetyLabel(listed.first()).startsWith(QStringLiteral("Before restore, ")));
    }

    // Five safety copies are kept, the oldest going first, but never the one being restored.
    void safetyCopiesAreRotated()
    {
        TempHost t;
        shop(t);
        const QDateTime start(kToday, QTime(9, 0), Qt::UTC);
        QString first;
        for (int i = 0; i < 7; ++i) {
            const QString made = backup::keepSafetyCopy(t.host().paths(), start.addSecs(60 * i), first);
            if (i == 0)
                first = made;
        }
        const QList<backup::BackupRecord> listed = backup::listSafetyCopies(t.host().paths());
        QCOMPARE(listed.size(), backup::kMaxSafetyCopies);
        QCOMPARE(listed.last().path, first); // the oldest, kept because it is being read
        QCOMPARE(listed.first().filename, QStringLiteral("pre-restore-2026-12-15_09-06-00.db"));
    }

    // The start-up check calls a newer version's database what it is, not healthy.
    void newerDatabaseIsNamedAtStartUp()
    {
        TempHost t;
        shop(t);
        QTemporaryDir other;
        const QString copy = backup::backupTo(t.host().paths(), other.path(), QDateTime::currentDateTimeUtc());
        QVERIFY(QFile::rename(copy, other.filePath(QStringLiteral("kovira.db"))));
        sqlExec(other.filePath(QStringLiteral("kovira.db")),
                "INSERT INTO _kovira_migrations (version, description, success, checksum, execution_time) "
                "VALUES (99, 'from the future', 1, x'00', 0); UPDATE _kovira_meta SET value = '9.1.0'");
        const dbcheck::Verdict v = dbcheck::examine(AppPaths(other.path()));
        QVERIFY(!v.ok());
        QVERIFY2(v.problem.startsWith(QStringLiteral("This database was made by a newer version of Kovira POS (version "
                                                     "9.1.0)")),
                 qPrintable(v.problem));
    }

    // A log another program left beside a sound database: the start-up check says so, a restore
    // keeps both files exactly as found, and setting the log aside moves it without touching the
    // database.
    void strayLogBesideASoundDatabase()
    {
        TempHost t;
        shop(t).transaction([&] {
            for (int i = 0; i < 30; ++i)
                t.db().execute(QStringLiteral("INSERT INTO categories (name) VALUES ('ours')"));
        });
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("kovira.db"));
        QVERIFY(QFile::rename(backup::backupTo(t.host().paths(), dir.path(), QDateTime::currentDateTimeUtc()), db));
        sqlExec(db, "PRAGMA journal_mode = WAL");
        const int ours = count(db, "SELECT COUNT(*) FROM categories");
        // Another program's database with its log still open, the log copied beside ours.
        const QString foreign = dir.filePath(QStringLiteral("other.sqlite"));
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(foreign.toUtf8().constData(), &other), SQLITE_OK);
        char* error = nullptr;
        sqlite3_exec(other,
                     "PRAGMA page_size = 4096; PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                     "CREATE TABLE notes (text TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                     "WHERE i < 500) INSERT INTO notes SELECT hex(randomblob(100)) FROM n",
                     nullptr, nullptr, &error);
        QVERIFY2(!error, error);
        QFile::remove(db + QStringLiteral("-wal")); // the empty log a read left
        QVERIFY(QFile::copy(foreign + QStringLiteral("-wal"), db + QStringLiteral("-wal")));
        sqlite3_close(other);
        const QByteArray stray = bytesOf(db + QStringLiteral("-wal"));
        const QByteArray asFound = filesOf(db);

        const AppPaths paths(dir.path());
        const dbcheck::Verdict v = dbcheck::examine(paths);
        QVERIFY(!v.ok());
        QVERIFY2(v.strayLog, qPrintable(v.problem));
        QVERIFY(v.problem.contains(QStringLiteral("kovira.db-wal")));

        const QString kept = backup::keepSafetyCopy(paths, QDateTime::currentDateTimeUtc());
        QCOMPARE(filesOf(kept), asFound);

        const QString moved = dbcheck::setAsideLog(paths);
        QVERIFY(QFileInfo(moved).absolutePath().endsWith(QStringLiteral("/set-aside")));
        QCOMPARE(bytesOf(moved), stray);
        QVERIFY(!QFileInfo::exists(db + QStringLiteral("-wal")));
        QVERIFY(dbcheck::examine(paths).ok());
        QCOMPARE(count(db, "SELECT COUNT(*) FROM categories"), ours);
    }

    // The day's copy races a database still being created: whatever copy exists afterwards is
    // whole and of a set-up shop; a copy of anything less was deleted, never kept.
    void freshStartBacksUpOnlyAWholeShop()
    {
        for (int round = 0; round < 12; ++round) {
            TempHost t;
            std::atomic<bool> done{false};
            std::thread copier([&] {
                while (!done) {
                    try {
                        backup::runAutoBackup(t.host().paths(), kToday);
                    } catch (const Error&) {
                    }
                }
            });
            shop(t);
            done = true;
            copier.join();
            for (const QString& name : autoFiles(t)) {
                const QString path = t.path(QStringLiteral("backups/auto/") + name);
                QVERIFY2(dbcheck::examineBackup(path).ok(), qPrintable(dbcheck::examineBackup(path).problem));
            }
        }
    }

    // Replacing a backup is one step: a failed copy leaves the previous file whole and no
    // temporary file beside it.
    void failedCopyKeepsThePreviousBackup()
    {
        QTemporaryDir tmp;
        const QString garbage = tmp.filePath(QStringLiteral("garbage.db"));
        {
            QFile f(garbage);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(64 * 1024, 'g'));
        }
        const QString target = tmp.filePath(QStringLiteral("kovira-backup.db"));
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the previous backup");
        }
        QVERIFY_THROWS_EXCEPTION(Error, backup::copyDatabase(garbage, target));
        QCOMPARE(bytesOf(target), QByteArray("the previous backup"));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("garbage.db"), QStringLiteral("kovira-backup.db")}));
    }

    // A lock that cannot be made says why; "already open" only when another run holds it.
    void lockFailuresSayWhy_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("words");
        QTest::newRow("a file where the folder should be") << "file"
                                                           << "is a file, not a folder";
        QTest::newRow("a full disk") << "full"
                                     << "is full";
        QTest::newRow("a full disk and a lock left by a power cut") << "full-stale"
                                                                    << "is full";
        QTest::newRow("read-only storage") << "readonly"
                                           << "read-only";
    }
    void lockFailuresSayWhy()
    {
        QFETCH(QString, situation);
        QFETCH(QString, words);
        QTemporaryDir tmp;
        QString dataDir = tmp.filePath(QStringLiteral("data"));
        struct Unmount
        {
            QString at;
            ~Unmount()
            {
                if (!at.isEmpty())
                    QProcess::execute(QStringLiteral("umount"), {at});
            }
        } unmount;
        if (situation == QLatin1String("file")) {
            touch(tmp.filePath(QStringLiteral("data")));
            dataDir = tmp.filePath(QStringLiteral("data/kovira"));
        } else {
            QVERIFY(QDir().mkpath(dataDir));
            const QString options =
                situation == QLatin1String("readonly") ? QStringLiteral("ro,size=256k") : QStringLiteral("size=256k");
            if (QProcess::execute(QStringLiteral("mount"),
                                  {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                                   QStringLiteral("tmpfs"), dataDir}) != 0)
                QSKIP("this machine cannot mount a small file system");
            unmount.at = dataDir;
            if (situation == QLatin1String("full-stale")) {
                QFile stale(QDir(dataDir).filePath(QStringLiteral("kovira.lock")));
                QVERIFY(stale.open(QIODevice::WriteOnly));
                stale.write("999999\nkovira-pos\n" + QSysInfo::machineHostName().toUtf8() + "\n");
            }
            if (situation.startsWith(QLatin1String("full"))) {
                QFile fill(QDir(dataDir).filePath(QStringLiteral("fill")));
                QVERIFY(fill.open(QIODevice::WriteOnly));
                while (fill.write(QByteArray(4096, 'f')) > 0 && fill.flush()) {
                }
            }
        }
        InstanceLock lock{AppPaths(dataDir)};
        QCOMPARE(lock.acquire(), InstanceLock::Outcome::Failed);
        QVERIFY2(lock.failure().contains(words), qPrintable(lock.failure()));
        QVERIFY(!lock.failure().contains(QStringLiteral("already open")));
    }

private:
    static int count(const QString& file, const char* sql)
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return -1;
        sqlite3_stmt* st = nullptr;
        int n = -1;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }
    static QString textOf(const QString& file, const char* sql)
    {
        sqlite3* db = nullptr;
        QString text;
        if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return text;
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
