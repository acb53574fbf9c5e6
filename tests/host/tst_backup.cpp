// Guards the daily automatic backup: nothing on a first launch, one copy per UTC day, the
// newest seven kept and nothing else in the folder touched, and a copy of a live database that
// holds every committed change even while they still sit in the write-ahead log.
#include "support/temp_host.h"

#include "host/backup.h"
#include "host/disk_space.h"
#include "host/error.h"

#include <QDir>
#include <QTest>

#include <sqlite3.h>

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
};

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
