// The program's own executable as a scheduler or a shop runs it, without a display: a backup
// while a window holds the folder, a restore refused then, and done once the folder is free.
#include "support/temp_host.h"

#include "host/instance_lock.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <memory>

#include <sqlite3.h>

using namespace kovira;

namespace {

// The defaults matter: a child that never finishes leaves code at -1 and both texts empty, which
// no expected success or message matches.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// Blocks until the child exits, for at most 60 seconds. A failed start or a timeout gives a
// default Run, so code != 0 alone would also accept a program that never ran; the tests compare
// err as well to tell a real refusal apart.
Run run(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child inherits the rest of the environment. Dropping these three keeps a developer's
    // desktop, or a platform chosen for the test run, from hiding a command that needs a display.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KOVIRA_POS), args);
    if (!p.waitForFinished(60000))
        return {};
    // Trimming removes the final newline, so out can be used directly as a file path and err
    // compared exactly.
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

// Reads the file through its own read-only connection, independent of the host's. Any failure
// returns -1, which cannot pass for an expected count of 0 or 1.
int count(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    int n = -1;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    // Runs on every path, since SQLite accepts null here and may hand back a handle even when
    // opening fails. The statement goes first because sqlite3_close refuses while one is still
    // open.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void backupAndRestore()
    {
        TempHost t;
        t.db().execute(QStringLiteral("INSERT INTO categories (name) VALUES ('before')"));
        t.db().execute(QStringLiteral("INSERT INTO settings (key, value) VALUES ('setup_completed', 'true')"));
        // Held by pointer so that the lock can be dropped halfway through the test.
        auto window = std::make_unique<InstanceLock>(t.host().paths()); // the till is open
        QCOMPARE(window->acquire(), InstanceLock::Outcome::Held);
        QTemporaryDir usb;

        const Run backup = run({QStringLiteral("--data-dir"), t.dir(), QStringLiteral("--backup-to"), usb.path()});
        QCOMPARE(backup.code, 0);
        QVERIFY2(backup.out.startsWith(usb.path() + QStringLiteral("/kovira-backup-")), qPrintable(backup.out));
        QVERIFY(QFileInfo::exists(backup.out));

        const Run nowhere = run({QStringLiteral("--data-dir"), t.dir(), QStringLiteral("--backup-to"),
                                 usb.filePath(QStringLiteral("missing"))});
        QVERIFY(nowhere.code != 0);
        QCOMPARE(nowhere.err,
                 QStringLiteral("Destination folder does not exist: ") + usb.filePath(QStringLiteral("missing")));

        // This row is newer than the backup: it must still count 1 after the refused restore and 0
        // after the real one.
        t.db().execute(QStringLiteral("INSERT INTO categories (name) VALUES ('after')"));
        const Run refused = run({QStringLiteral("--data-dir"), t.dir(), QStringLiteral("--restore"), backup.out});
        QVERIFY(refused.code != 0);
        QCOMPARE(refused.err, QStringLiteral("Kovira POS is open with this data folder: close it, then restore."));
        QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name = 'after'")).toInt(), 1);

        // The test's own connection must let go of the database before another process replaces
        // it; later checks use count() instead.
        t.host().sqlBridge().close(QStringLiteral("sqlite:kovira.db"));
        window.reset(); // the window closed
        const Run restored = run({QStringLiteral("--data-dir"), t.dir(), QStringLiteral("--restore"), backup.out});
        QCOMPARE(restored.code, 0);
        QVERIFY2(restored.out.startsWith(QStringLiteral("Restored ")), qPrintable(restored.out));
        QCOMPARE(count(t.path(QStringLiteral("kovira.db")), "SELECT COUNT(*) FROM categories WHERE name = 'after'"), 0);
        // Finding 'before' once shows the backup's data came back, not merely that the newer row
        // vanished.
        QCOMPARE(count(t.path(QStringLiteral("kovira.db")), "SELECT COUNT(*) FROM categories WHERE name = 'before'"),
                 1);

        // A data folder that cannot hold a lock says why, not that the till is open.
        const QString underAFile = t.path(QStringLiteral("kovira.db/data"));
        // kovira.db is a regular file, so no folder can exist beneath it.
        const Run blocked = run({QStringLiteral("--data-dir"), underAFile, QStringLiteral("--restore"), backup.out});
        QCOMPARE(blocked.code, 1);
        QVERIFY2(blocked.err.contains(QStringLiteral("is a file, not a folder")), qPrintable(blocked.err));
    }

    // A second window on the same folder is refused and says why.
    void secondWindowRefused()
    {
        TempHost t;
        InstanceLock window(t.host().paths());
        QCOMPARE(window.acquire(), InstanceLock::Outcome::Held);
        // The platform is passed as an argument because run() strips QT_QPA_PLATFORM.
        const Run second = run({QStringLiteral("--data-dir"), t.dir(), QStringLiteral("--startup-probe"),
                                QStringLiteral("-platform"), QStringLiteral("offscreen")});
        QCOMPARE(second.code, 3);
        QVERIFY2(second.err.endsWith(QString::fromUtf8(InstanceLock::kBusyMessage)), qPrintable(second.err));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
