// Drives the Backup & Restore screen as the owner does: the tiles, a manual backup to a chosen
// folder and to one that is gone, a restore refused for a file that is not a backup, and a
// restore that replaces the data and starts the program again. Checks what the owner reads,
// the files and the database.
#include "support/fixtures.h"
#include "support/signed_in.h"

#include "app/services/app_services.h"
#include "app/settings/backup_service.h"
#include "app/ui/settings/backup_screen.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/widgets/dialogs.h"
#include "host/error.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace kovira;
using namespace fixtures;

class TestSettingsGui : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_t = std::make_unique<TempHost>();
        addUser(*m_t, {QStringLiteral("owner"), QStringLiteral("Olive Owner"), QStringLiteral("owner")});
        m_cashier = addUser(*m_t, {QStringLiteral("cash"), QStringLiteral("Cash Ier")});
        completeSetup(*m_t);
    }
    void cleanup() { m_t.reset(); }

    void backupAndRestore()
    {
        SignedIn s(*m_t, QStringLiteral("owner"));
        int restarts = 0;
        s.window.setRestart([&restarts] { ++restarts; });
        BackupScreen* screen = open(s);
        QVERIFY(screen);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("backupDbSize")));
        QVERIFY(gui::text(s.window, QStringLiteral("backupDbSize")).endsWith(QLatin1String(" KB")));
        QCOMPARE(gui::text(s.window, QStringLiteral("backupCount")),
                 QStringLiteral("%1 / 7").arg(screen->history().size()));

        // A manual backup to a chosen folder, then one to a folder that is gone.
        QTemporaryDir usb;
        m_t->db().execute(QStringLiteral("INSERT INTO categories (name) VALUES ('in the backup')"));
        dialogs::answerNextFileDialog(usb.path());
        QVERIFY(gui::click(s.window, QStringLiteral("saveBackupButton")));
        QTRY_COMPARE(QDir(usb.path()).entryList(QDir::Files).size(), 1);
        const QString copy = QDir(usb.path()).absoluteFilePath(QDir(usb.path()).entryList(QDir::Files).first());
        QTRY_VERIFY(s.toasted(QStringLiteral("Backup saved to: ") + copy));
        dialogs::answerNextFileDialog(usb.filePath(QStringLiteral("gone")));
        QVERIFY(gui::click(s.window, QStringLiteral("saveBackupButton")));
        QTRY_VERIFY(s.toasted(QStringLiteral("Backup failed: Destination folder does not exist: ") +
                              usb.filePath(QStringLiteral("gone"))));

        // A file that only looks like a backup is refused, and nothing changes.
        const QString fake = usb.filePath(QStringLiteral("photo.db"));
        {
            QFile f(fake);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a database");
        }
        dialogs::answerNextFileDialog(fake);
        QVERIFY(gui::click(s.window, QStringLiteral("chooseRestoreButton")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("restoreConfirmBox")));
        QVERIFY(gui::text(s.window, QStringLiteral("restorePending")).contains(QLatin1String("photo.db")));
        QVERIFY(gui::click(s.window, QStringLiteral("confirmRestoreButton")));
        QTRY_VERIFY(s.toasted(QStringLiteral("Restore failed: Selected file is not a valid Kovira POS backup.")));
        QVERIFY(!gui::showing(s.window, QStringLiteral("restoreConfirmBox")));
        QCOMPARE(restarts, 0);

        // The real backup: what was added after it is gone, and the program starts again.
        m_t->db().execute(QStringLiteral("INSERT INTO categories (name) VALUES ('after the backup')"));
        dialogs::answerNextFileDialog(copy);
        QVERIFY(gui::click(s.window, QStringLiteral("chooseRestoreButton")));
        QVERIFY(gui::click(s.window, QStringLiteral("cancelRestoreButton"))); // changed my mind
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("chooseRestoreButton")));
        dialogs::answerNextFileDialog(copy);
        QVERIFY(gui::click(s.window, QStringLiteral("chooseRestoreButton")));
        QVERIFY(gui::click(s.window, QStringLiteral("confirmRestoreButton")));
        QTRY_VERIFY(s.toasted(QStringLiteral("Database restored. Please restart the app to apply changes.")));
        QTRY_COMPARE(restarts, 1);
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name = 'after the backup'")).toInt(),
                 0);
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name = 'in the backup'")).toInt(),
                 1);
        QVERIFY(QFileInfo::exists(m_t->path(QStringLiteral("pre-restore.db"))));
    }

    // The service itself refuses a user without settings:manage, whatever screen asks.
    void backupsNeedTheRight()
    {
        const BackupService backups(m_t->host(), m_t->app().services().access());
        QTemporaryDir usb;
        m_t->db();
        try {
            backups.backupTo(m_cashier, usb.path());
            QFAIL("a cashier copied the database");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("You don't have permission to manage backups"));
        }
        QCOMPARE(QDir(usb.path()).entryList(QDir::Files).size(), 0);
    }

private:
    BackupScreen* open(SignedIn& s)
    {
        s.window.shell()->navigate(QStringLiteral("/backup"));
        return gui::visible<BackupScreen>(s.window, QStringLiteral("screen_backup"));
    }

    std::unique_ptr<TempHost> m_t;
    qint64 m_cashier = 0;
};

QTEST_MAIN(TestSettingsGui)
#include "tst_settings_gui.moc"
