// Guards the first seconds of a launch: a fresh data folder reaches the setup page with the
// database created, a finished setup leads to sign-in, and a database that cannot be opened
// shows its error with a working Retry instead of spinning for ever. A damaged data folder is
// refused before anything writes to it, and a backup can be put back from the error page.
#include "support/fixtures.h"
#include "support/snapshot.h"

#include "app/ui/shell/main_window.h"
#include "host/backup.h"
#include "host/database_check.h"
#include "host/sql_bridge.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <sqlite3.h>

#include <sys/stat.h>

using namespace kovira;

namespace {

// Looks the page up by object name anywhere below the window. A page that has not been built and a
// page that is hidden both give false, and so does any page before window.show(), because
// isVisible() needs every ancestor shown.
bool showing(QWidget& window, const char* page)
{
    auto* w = window.findChild<QWidget*>(QLatin1String(page));
    return w && w->isVisible();
}

// A shop's database as a clean exit leaves it: migrated, set up, no -wal beside it.
void makeShopDatabase(const QString& dir)
{
    // Both objects are locals, so app is destroyed before host and both are gone when this
    // returns. Callers copy, damage or compare the file directly, which they may do only once
    // nothing holds it open.
    Host host{AppPaths(dir)};
    AppServices app(host);
    // With this setting stored, a later window on the same folder goes to sign-in. Tests that
    // expect "signInPage" use that as proof that the shop's own data was opened.
    settings::store(app.connection().get(), host.secrets(), QStringLiteral("setup_completed"), QStringLiteral("true"));
}

// An absent file gives a marker text, not an empty array, so a before/after comparison can tell
// "no file" from "0 bytes". If start-up created an empty file where there was none, the comparison
// would fail.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Truncate matters when the new content is shorter than the old, which would otherwise keep its
// tail. The QVERIFY leaves only this helper: a failed open marks the test as failed, but the
// caller runs on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The -wal another program's database left behind after a crash.
QByteArray foreignWal(const QString& dir)
{
    const QByteArray path = (dir + QStringLiteral("/other.db")).toUtf8(); // SQLite takes UTF-8
    sqlite3* db = nullptr;
    sqlite3_open(path.constData(), &db);
    // Switching off the automatic checkpoint keeps the table and its row in the log and not moved
    // into other.db.
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                 "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('not a shop');",
                 nullptr, nullptr, nullptr);
    // The log has to be read while the connection is open, since closing the last connection
    // normally checkpoints and deletes it.
    const QByteArray wal = bytesOf(QString::fromLocal8Bit(path) + QStringLiteral("-wal"));
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
    return wal;
}

// The file with the first page of the products table overwritten: the schema still reads,
// only a look at every page finds it.
QByteArray withDamagedPage(const QString& db, const QByteArray& bytes)
{
    sqlite3* h = nullptr;
    // Read-only, so looking up the page cannot alter the file under test. The bytes argument must
    // be the content of this same file, because the page number found here is used as an offset
    // into it.
    sqlite3_open_v2(db.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h,
                       "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master WHERE name = "
                       "'products'",
                       -1, &s, nullptr);
    sqlite3_step(s);
    const qint64 page = sqlite3_column_int64(s, 0), size = sqlite3_column_int64(s, 1);
    sqlite3_finalize(s);
    sqlite3_close(h);
    QByteArray damaged = bytes;
    // SQLite numbers pages from 1. With a root page of 5 and pages of 4096 bytes, the bytes from
    // 16384 to 20479 are replaced. The length stays the same and page 1 is left alone, so checks
    // of the size and header still pass.
    damaged.replace((page - 1) * size, size, QByteArray(size, '\xA5'));
    return damaged;
}

// A folder that does not exist gives an empty list, and the names come sorted, so two calls can be
// compared directly.
QStringList autoBackups(const QString& dir)
{
    return QDir(dir + QStringLiteral("/backups/auto")).entryList(QDir::Files);
}

} // namespace

// Each slot works in its own temporary folder, so no database, log or backup carries over from one
// test to the next. Start-up finishes through the event loop, so the tests wait for a page with
// QTRY_VERIFY, which keeps processing events until the page shows or the wait runs out.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void freshDataFolderReachesSetup()
    {
        TempHost t;
        MainWindow window(t.host());
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Kovira POS Desktop"));
        QTRY_VERIFY(showing(window, "setupPage"));
        QVERIFY(QFileInfo::exists(t.path(QStringLiteral("kovira.db"))));
        // The one category row shows that the tables were created and given their starting
        // content, beyond the mere existence of the file.
        QCOMPARE(window.services().connection().get().select(QStringLiteral("SELECT * FROM categories")).size(), 1);
    }

    void finishedSetupLeadsToSignIn()
    {
        TempHost t;
        fixtures::completeSetup(t);
        MainWindow window(t.host());
        window.show();
        QTRY_VERIFY(showing(window, "signInPage"));
        // Stronger than !showing(): the page must be absent from the widget tree, not just hidden
        // behind sign-in.
        QVERIFY(!window.findChild<QWidget*>(QStringLiteral("setupPage")));
    }

    void unopenableDatabaseShowsErrorAndRetry()
    {
        QTemporaryDir tmp;
        const QString dataDir = tmp.filePath(QStringLiteral("data"));
        {
            // A plain file under this name makes it impossible to create the folder. The inner
            // scope closes it before the host starts.
            QFile blocker(dataDir); // a file where the data folder should be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        Host host{AppPaths(dataDir)};
        MainWindow window(host);
        window.show();
        QTRY_VERIFY(showing(window, "errorPage"));
        auto* error = window.findChild<QLabel*>(QStringLiteral("startupError"));
        QVERIFY(error);
        QVERIFY(!error->text().isEmpty());
        QVERIFY(!showing(window, "startingPage"));

        // The cause is removed while the window stays open, so Retry has to run the whole start-up
        // again with the same host and window.
        QVERIFY(QFile::remove(dataDir));
        auto* retry = window.findChild<QPushButton*>(QStringLiteral("retryButton"));
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_VERIFY(showing(window, "setupPage"));
        QVERIFY(QFileInfo::exists(dataDir + QStringLiteral("/kovira.db")));
    }

    void damagedDataFolderIsRefusedUntouched_data()
    {
        // The damage value picks a branch in the test below, and expected is a fragment of the
        // text on the error page. A new row needs its own branch: with an unmatched value the
        // database stays sound and the wait for the error page runs out.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0-byte file with backups present") << "empty"
                                                          << "empty (0 bytes)";
        QTest::newRow("missing file with backups present") << "missing"
                                                           << "missing";
        QTest::newRow("truncated file") << "truncated"
                                        << "shorter than it should be";
        QTest::newRow("garbage header") << "garbage"
                                        << "does not start like a database";
        QTest::newRow("foreign -wal") << "foreign wal"
                                      << "another program";
        QTest::newRow("read-only file") << "read-only file"
                                        << "read-only";
        QTest::newRow("read-only folder") << "read-only folder"
                                          << "read-only";
        QTest::newRow("another program's database") << "foreign"
                                                    << "another program";
        // After a run that did not close the file, every page is read before the till opens.
        QTest::newRow("a damaged page after a crash") << "page after crash"
                                                      << "is damaged";
    }
    void damagedDataFolderIsRefusedUntouched()
    {
        QFETCH(QString, damage);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("data"));
        makeShopDatabase(dir);
        const QString db = dir + QStringLiteral("/kovira.db");
        const QString wal = db + QStringLiteral("-wal");
        // Yesterday's backup: a till that has been used before.
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/backups/auto")));
        // Copied before the damage is done, so the backup is sound. It is the single file in the
        // folder, which the list count of 1 below relies on.
        QVERIFY(QFile::copy(db, dir + QStringLiteral("/backups/auto/kovira-auto-2020-01-01.db")));

        const QByteArray healthy = bytesOf(db);
        if (damage == u"empty")
            writeBytes(db, {});
        else if (damage == u"missing")
            QVERIFY(QFile::remove(db));
        else if (damage == u"truncated")
            writeBytes(db, healthy.left(healthy.size() / 2));
        else if (damage == u"garbage")
            writeBytes(db, QByteArray(100, 'x') + healthy.mid(100));
        else if (damage == u"foreign wal")
            writeBytes(wal, foreignWal(tmp.path()));
        else if (damage == u"read-only file")
            QVERIFY(QFile::setPermissions(db, QFileDevice::ReadOwner));
        else if (damage == u"read-only folder")
            QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0500) == 0);
        else if (damage == u"page after crash") {
            // Neither half is enough alone. Start-up does not notice the bad page after a clean
            // exit, so the marker is written too, which makes it read the whole file.
            writeBytes(db, withDamagedPage(db, healthy));
            writeBytes(SqlBridge::openMarker(db), "4242");
        } else if (damage == u"foreign") {
            // Removed first, because sqlite3_open would otherwise open the shop's database and
            // merely add a table to it.
            QVERIFY(QFile::remove(db));
            sqlite3* other = nullptr;
            sqlite3_open(db.toUtf8().constData(), &other);
            sqlite3_exec(other, "CREATE TABLE notes (body TEXT)", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        }
        // Taken after the damage and before the host exists, so any difference later comes from
        // start-up itself. Where there is no log, the "<missing>" marker also catches one being
        // created.
        const QByteArray dbBefore = bytesOf(db);
        const QByteArray walBefore = bytesOf(wal);
        const QStringList backupsBefore = autoBackups(dir);
        {
            // The scope ends before the comparison, so anything written while the window and host
            // close down counts as a change too.
            Host host{AppPaths(dir)};
            MainWindow window(host);
            window.show();
            QTRY_VERIFY(showing(window, "errorPage"));
            const QString text = window.findChild<QLabel*>(QStringLiteral("startupError"))->text();
            QVERIFY2(text.contains(expected), qPrintable(text));
            auto* list = window.findChild<QListWidget*>(QStringLiteral("backupList"));
            QCOMPARE(list->count(), 1);
            QVERIFY(list->item(0)->text().contains(QStringLiteral("2020-01-01")));
            // The refusal has to come before the connection is opened, since opening a database
            // can itself change the file or its log.
            QVERIFY(!window.services().connection().isOpen());
        }
        ::chmod(QFile::encodeName(dir).constData(), 0700);
        QCOMPARE(bytesOf(db), dbBefore);
        QCOMPARE(bytesOf(wal), walBefore);
        QCOMPARE(autoBackups(dir), backupsBefore);
    }

    // A stray log beside a sound database: the page says so and sets the log aside on request,
    // and the till starts on the database exactly as it was.
    void strayLogSetAsideFromTheErrorPage()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("data"));
        makeShopDatabase(dir);
        const QString db = dir + QStringLiteral("/kovira.db");
        // Built in the parent folder, so other.db does not end up inside the data folder being
        // tested.
        const QByteArray stray = foreignWal(tmp.path());
        writeBytes(db + QStringLiteral("-wal"), stray);

        Host host{AppPaths(dir)};
        MainWindow window(host);
        window.show();
        QTRY_VERIFY(showing(window, "errorPage"));
        QVERIFY(window.findChild<QLabel*>(QStringLiteral("startupError"))->text().contains(QStringLiteral("log")));
        QVERIFY(showing(window, "setAsideLogButton"));
        window.resize(1280, 720);
        fixtures::snapshot(&window, QStringLiteral("startup-stray-log-1280"));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("setAsideLogButton")), Qt::LeftButton);
        // Reaching sign-in and not setup shows that the shop's stored settings are still there.
        QTRY_VERIFY(showing(window, "signInPage"));
        const QStringList aside =
            QDir(dir + QStringLiteral("/set-aside")).entryList({QStringLiteral("kovira.db-wal.*")});
        QCOMPARE(aside.size(), 1);
        // The log must have been moved whole, not deleted or emptied. The name is matched with a
        // wildcard because a suffix is added when it is set aside.
        QCOMPARE(bytesOf(dir + QStringLiteral("/set-aside/") + aside.first()), stray);
    }

    void backupRestoredFromTheErrorPage()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("data"));
        makeShopDatabase(dir);
        const QString db = dir + QStringLiteral("/kovira.db");
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/backups/auto")));
        QVERIFY(QFile::copy(db, dir + QStringLiteral("/backups/auto/kovira-auto-2020-01-01.db")));
        // Nothing of the original content is left in the file, so reaching sign-in afterwards can
        // only be due to the backup.
        writeBytes(db, QByteArray(4096, 'x'));

        Host host{AppPaths(dir)};
        MainWindow window(host);
        window.show();
        QTRY_VERIFY(showing(window, "errorPage"));
        // No row is clicked first, so the page has to have a backup selected already.
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("restoreSelectedButton")), Qt::LeftButton);
        QTRY_VERIFY(showing(window, "signInPage"));
        const QList<backup::BackupRecord> kept = backup::listSafetyCopies(AppPaths(dir));
        QCOMPARE(kept.size(), 1);
        // Restoring must keep the file it replaces: the single safety copy holds the 4096 damaged
        // bytes unchanged.
        QCOMPARE(bytesOf(kept.first().path), QByteArray(4096, 'x'));
    }

    // A clean exit leaves no marker: start-up reads only the header, the size, the schema and the
    // migrations, and the daily background check of every page finds what they cannot.
    void wholeFileReadOnlyAfterACrashOrOnceADay()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("data"));
        makeShopDatabase(dir);
        const QString db = dir + QStringLiteral("/kovira.db");
        QVERIFY(!QFileInfo::exists(SqlBridge::openMarker(db))); // closed cleanly
        writeBytes(db, withDamagedPage(db, bytesOf(db)));
        // The page is damaged but there is no marker, so the quick examination still passes. The
        // next call reads the same file whole and reports the damage.
        QVERIFY(dbcheck::examine(AppPaths(dir)).ok());
        const std::optional<QString> whole = dbcheck::checkWhole(db);
        QVERIFY2(whole && whole->startsWith(QStringLiteral("The database file is damaged")),
                 qPrintable(whole.value_or(QStringLiteral("stopped"))));
        // Set before the call, so the check stops early. It then returns nullopt, which must stay
        // distinct from a finished result, or an interrupted check would pass for a verdict.
        std::atomic_bool stop = true;
        QCOMPARE(dbcheck::checkWhole(db, &stop), std::nullopt); // closing the program ends it
        {
            Host host{AppPaths(dir)};
            host.sqlBridge().load(QStringLiteral("sqlite:kovira.db"));
            QVERIFY(QFileInfo::exists(SqlBridge::openMarker(db))); // open: a crash now leaves it
            // While the database is open its marker exists, so the same examination now reads
            // every page and meets the damage it passed over above.
            QVERIFY(!dbcheck::examine(AppPaths(dir)).ok());
        }
        QVERIFY(!QFileInfo::exists(SqlBridge::openMarker(db)));
    }

    void healthyDatabaseIsBackedUpAfterTheCheck()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("data"));
        makeShopDatabase(dir);
        {
            Host host{AppPaths(dir)};
            MainWindow window(host);
            window.show();
            QTRY_VERIFY(showing(window, "signInPage"));
        }
        // Counted after the window and host are gone, so the backup must be complete by the time
        // shutdown ends, even when the program is closed as soon as sign-in appears.
        QCOMPARE(autoBackups(dir).size(), 1);
    }
};

// The tests create widgets, so they need the QApplication this macro sets up. The moc file is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
