// Guards the daily automatic backup: nothing on a first launch, one copy per UTC day, the
// newest seven kept and nothing else in the folder touched, and a copy of a live database that
// holds every committed change even while they still sit in the write-ahead log; the backup
// commands' answers, a manual backup taken while sales go on, restores that refuse anything but
// a sound backup of this program and replace a live database cleanly, and one till per folder.
#include "support/temp_host.h"

#include "host/backup.h"
#include "host/disk_space.h"
#include "host/error.h"
#include "host/instance_lock.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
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

QStringList autoFiles(const TempHost& t)
{
    return QDir(t.path(QStringLiteral("backups/auto"))).entryList(QDir::Files, QDir::Name);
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
        t.db();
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
        t.db().execute(QStringLiteral("INSERT INTO categories (name) VALUES ('Drinks')"));
        t.host().localStore().setItem(QStringLiteral("kovira_business"), QStringLiteral("{}"));
        QVERIFY(QDir().mkpath(t.path(QStringLiteral("backups/auto"))));
        touch(t.path(QStringLiteral("backups/auto/kovira-auto-2026-12-14.db.partial")));
        QVERIFY(backup::runAutoBackup(t.host().paths(), kToday));
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("backups/auto/kovira-auto-2026-12-14.db.partial"))));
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
        t.db();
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

    void copyOfALiveDatabaseHoldsEveryCommit()
    {
        TempHost t;
        Database db = t.db(); // WAL mode, connection stays open
        db.transaction([&] {
            for (int i = 0; i < 300; ++i)
                db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ($1)"), {QStringLiteral("c%1").arg(i)});
        });
        QVERIFY(QFileInfo(t.path(QStringLiteral("kovira.db-wal"))).size() > 0);

        const auto made = backup::runAutoBackup(t.host().paths(), kToday);
        QVERIFY(made);
        QVERIFY(!QFileInfo::exists(*made + QStringLiteral("-wal")));
        QVERIFY(!QFileInfo::exists(*made + QStringLiteral(".partial")));

        sqlite3* copy = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(*made).constData(), &copy, SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        QCOMPARE(sqlite3_prepare_v2(copy, "SELECT COUNT(*) FROM categories", -1, &stmt, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        const int rows = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(copy);
        QCOMPARE(rows, 301);

        // The live database carries on as before.
        db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('after')"));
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
        t.db();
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
        t.db();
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
            QCOMPARE(invoke("backup_database", {{"destDir", outside.path()}}).error,
                     QStringLiteral("Database file not found."));
            return;
        }
        t.db();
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
            QCOMPARE(invoke("restore_database", {{"backupPath", upper}}).error,
                     QStringLiteral("Selected file does not appear to be a database backup (.db)."));
            QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("pre-restore.db"))));
        } else if (situation == QLatin1String("removed")) {
            const QString gone = outside.filePath(QStringLiteral("usb"));
            QVERIFY(QDir().mkpath(gone));
            QVERIFY(QDir(gone).removeRecursively());
            QCOMPARE(invoke("backup_database", {{"destDir", gone}}).error,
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
        t.db();
        std::atomic<bool> stop{false};
        std::atomic<int> committed{0};
        std::thread seller([&] {
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(t.path(QStringLiteral("kovira.db"))).constData(), &db);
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
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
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
        t.db().execute(QStringLiteral("INSERT INTO categories (name) VALUES ('kept')"));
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
            sqlite3_open(QFile::encodeName(bad).constData(), &db);
            sqlite3_exec(db, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('x')", nullptr, nullptr,
                         nullptr);
            sqlite3_close(db);
        }
        const CommandResult r = t.host().invoke(QStringLiteral("restore_database"), {{"backupPath", bad}});
        QCOMPARE(r.error, QStringLiteral("Selected file is not a valid Kovira POS backup."));
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("pre-restore.db"))));
        QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name = 'kept'")).toInt(), 1);
    }

    // Restoring while the open database has changes in its write-ahead log: afterwards every
    // connection reads exactly the backup's rows, and the safety copy holds the replaced ones.
    void restoreIntoALiveDatabase()
    {
        TempHost t;
        Database db = t.db();
        db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('in the backup')"));
        QTemporaryDir outside;
        const QString copy = backup::backupTo(t.host().paths(), outside.path(), QDateTime::currentDateTimeUtc());
        db.transaction([&] {
            for (int i = 0; i < 50; ++i)
                db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('after')"));
        });
        QVERIFY(QFileInfo(t.path(QStringLiteral("kovira.db-wal"))).size() > 0);
        const int inBackup = count(copy, "SELECT COUNT(*) FROM categories");

        QCOMPARE(t.host().invoke(QStringLiteral("restore_database"), {{"backupPath", copy}}).error, QString());
        QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM categories")).toInt(), inBackup); // the open one
        QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name = 'after'")).toInt(), 0);
        QCOMPARE(count(t.path(QStringLiteral("kovira.db")), "SELECT COUNT(*) FROM categories"), inBackup);
        QCOMPARE(
            count(t.path(QStringLiteral("pre-restore.db")), "SELECT COUNT(*) FROM categories WHERE name = 'after'"),
            50);
        db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('next sale')")); // and it goes on
    }

    // One till per data folder; a lock left by a run that no longer exists is taken over.
    void oneTillPerFolder()
    {
        TempHost t;
        InstanceLock first(t.host().paths());
        QVERIFY(first.acquire());
        InstanceLock second(t.host().paths());
        QVERIFY(!second.acquire());
        QTemporaryDir other;
        {
            QFile stale(other.filePath(QStringLiteral("kovira.lock")));
            QVERIFY(stale.open(QIODevice::WriteOnly));
            // A run that crashed: its process id is not running any more.
            stale.write("999999\nkovira-pos\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        }
        InstanceLock afterCrash{AppPaths(other.path())};
        QVERIFY(afterCrash.acquire());
    }

private:
    static int count(const QString& file, const char* sql)
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return -1;
        sqlite3_stmt* st = nullptr;
        int n = -1;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
