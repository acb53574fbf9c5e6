// Drives the Settings and Backup & Restore screens as the owner and a manager do: what the
// settings show after setup, edits kept on the screen until saved, a view-only user, a failed
// save; a manual backup to a chosen folder and to one that is gone, a restore refused for a
// file that is not a backup, and a restore that replaces the data and starts the program
// again. Checks what the user reads, the files and the database.
#include "support/fixtures.h"
#include "support/signed_in.h"
#include "support/snapshot.h"

#include "app/backup/backup_service.h"
#include "app/services/app_services.h"
#include "app/ui/settings/backup_screen.h"
#include "app/ui/settings/settings_screen.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/widgets/dialogs.h"
#include "app/ui/widgets/screen_context.h"
#include "host/error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace kovira;
using namespace fixtures;

// Each test gets its own temporary host with an owner, a cashier and a finished setup, signs
// someone in through a local SignedIn, and moves the shell to a route. Widgets are found by object
// name, then clicked or typed into, and the outcome is read back from toasts, the settings
// service, the file system or plain SQL. Work that finishes later is awaited with the QTRY macros;
// plain checks come after a wait or after steps that are done when the click returns. Stored
// settings a test depends on are written before signing in, so the screen loads with them.
class TestSettingsGui : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_t = std::make_unique<TempHost>();
        m_owner = addUser(*m_t, {QStringLiteral("owner"), QStringLiteral("Olive Owner"), QStringLiteral("owner")});
        m_cashier = addUser(*m_t, {QStringLiteral("cash"), QStringLiteral("Cash Ier")});
        completeSetup(*m_t);
    }
    // Qt Test calls this after each test, also after a failed check, which only returns from the
    // test function. The window in the local SignedIn is therefore already destroyed when the host
    // it works on goes away.
    void cleanup() { m_t.reset(); }

    void backupAndRestore()
    {
        SignedIn s(*m_t, QStringLiteral("owner"));
        int restarts = 0;
        // The callback only counts, so the test process keeps running and can tell no restart (0)
        // from exactly one (1).
        s.window.setRestart([&restarts] { ++restarts; });
        BackupScreen* screen = open(s);
        QVERIFY(screen);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("backupDbSize")));
        QVERIFY(gui::text(s.window, QStringLiteral("backupDbSize")).endsWith(QLatin1String(" KB")));
        // The expected number comes from the screen's own history rather than a constant, so the
        // check holds however many backups the host already has.
        QCOMPARE(gui::text(s.window, QStringLiteral("backupCount")),
                 QStringLiteral("%1 / 7").arg(screen->history().size()));

        // A manual backup to a chosen folder, then one to a folder that is gone.
        QTemporaryDir usb;
        // This row marks the state the copy must hold. A second row is added after the copy, and
        // the two together show later which state the restore brought back.
        m_t->db().execute(QStringLiteral("INSERT INTO categories (name) VALUES ('in the backup')"));
        // The answer has to be in place before the click, because the click is what asks for the
        // folder. The same order is kept for every file dialog in this test.
        dialogs::answerNextFileDialog(usb.path());
        QVERIFY(gui::click(s.window, QStringLiteral("saveBackupButton")));
        // Only the finished copy: it is written under a temporary ".partial" name first.
        const QStringList finished = {QStringLiteral("*.db")};
        // The copy is finished some time after the click, so the test polls the folder. It also
        // has to see one entry before the next statement takes first() of the list, which must not
        // be empty.
        QTRY_COMPARE(QDir(usb.path()).entryList(finished, QDir::Files).size(), 1);
        const QString copy =
            QDir(usb.path()).absoluteFilePath(QDir(usb.path()).entryList(finished, QDir::Files).first());
        QTRY_VERIFY(s.toasted(QStringLiteral("Backup saved to: ") + copy));
        // Nothing creates this subfolder, so the path is well formed but leads nowhere. The
        // expected toast names the full path, which shows that the folder is reported as missing
        // and not quietly made.
        dialogs::answerNextFileDialog(usb.filePath(QStringLiteral("gone")));
        QVERIFY(gui::click(s.window, QStringLiteral("saveBackupButton")));
        QTRY_VERIFY(s.toasted(QStringLiteral("Backup failed: Destination folder does not exist: ") +
                              usb.filePath(QStringLiteral("gone"))));

        // A file that only looks like a backup is refused, and nothing changes.
        const QString fake = usb.filePath(QStringLiteral("photo.db"));
        {
            // The inner block closes the file at its end, which flushes the bytes to disk before
            // the restore opens it.
            QFile f(fake);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a database");
        }
        dialogs::answerNextFileDialog(fake);
        QVERIFY(gui::click(s.window, QStringLiteral("chooseRestoreButton")));
        // Choosing a file only brings up the confirmation with its name. The content is refused
        // after confirming, so the fake file has to go through both steps to reach the message.
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("restoreConfirmBox")));
        QVERIFY(gui::text(s.window, QStringLiteral("restorePending")).contains(QLatin1String("photo.db")));
        QVERIFY(gui::click(s.window, QStringLiteral("confirmRestoreButton")));
        QTRY_VERIFY(s.toasted(QStringLiteral("Restore failed: Selected file is not a valid Kovira POS backup.")));
        // A refused restore closes the confirmation as well, and the restart callback must not
        // have run, since the data was not replaced.
        QVERIFY(!gui::showing(s.window, QStringLiteral("restoreConfirmBox")));
        QCOMPARE(restarts, 0);

        // The real backup: what was added after it is gone, and the program starts again.
        m_t->db().execute(QStringLiteral("INSERT INTO categories (name) VALUES ('after the backup')"));
        dialogs::answerNextFileDialog(copy);
        QVERIFY(gui::click(s.window, QStringLiteral("chooseRestoreButton")));
        // Cancelling uses up the queued answer without restoring. That is why the same path is
        // queued a second time below, once the choose button shows again.
        QVERIFY(gui::click(s.window, QStringLiteral("cancelRestoreButton"))); // changed my mind
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("chooseRestoreButton")));
        dialogs::answerNextFileDialog(copy);
        QVERIFY(gui::click(s.window, QStringLiteral("chooseRestoreButton")));
        QVERIFY(gui::click(s.window, QStringLiteral("confirmRestoreButton")));
        QTRY_VERIFY(s.toasted(QStringLiteral("Database restored. Please restart the app to apply changes.")));
        // Exactly one restart is expected over the whole test: the refused file and the cancelled
        // choice add none.
        QTRY_COMPARE(restarts, 1);
        // The two counts belong together. 0 for the later row shows the old data was replaced, and
        // 1 for the earlier row shows it was replaced by the backup and not by an empty database.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name = 'after the backup'")).toInt(),
                 0);
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name = 'in the backup'")).toInt(),
                 1);
        const QStringList kept =
            QDir(m_t->path(QStringLiteral("backups/safety"))).entryList({QStringLiteral("pre-restore-*.db")});
        // One copy, although a restore was confirmed twice and chosen three times: only the
        // restore that really replaced the data leaves a safety copy. The size check also guards
        // the first() in the next statement.
        QCOMPARE(kept.size(), 1);
        QVERIFY(s.toasted(QStringLiteral("The replaced database was kept as ") + kept.first() + u'.'));

        // The safety copy is listed beside the backups, to be restored in turn.
        QSignalSpy loaded(screen, &BackupScreen::loaded);
        // The spy is attached before the reload is asked for, so the signal is counted even if it
        // comes at once. The history is read only after it, when the new safety copy can be in the
        // list.
        screen->reload();
        QTRY_VERIFY(loaded.count() > 0);
        const auto safety = std::find_if(screen->history().cbegin(), screen->history().cend(),
                                         [](const BackupFile& f) { return f.safety; });
        // This has to come before the label is read, because the end iterator must not be
        // dereferenced.
        QVERIFY(safety != screen->history().cend());
        QVERIFY(safety->label.startsWith(QStringLiteral("Before restore, ")));
        for (const QSize size : {QSize(1366, 768), QSize(1280, 720)}) {
            s.window.resize(size);
            // The picture's name carries only the width, so sizes added to this list need
            // different widths or they would share a name.
            fixtures::snapshot(&s.window, QStringLiteral("backup-safety-copy-%1").arg(size.width()));
        }
    }

    // Signing out while the restore runs: the data is restored and the program still starts again.
    void signingOutDuringARestore()
    {
        SignedIn s(*m_t, QStringLiteral("owner"));
        int restarts = 0;
        s.window.setRestart([&restarts] { ++restarts; });
        QTemporaryDir usb;
        m_t->db().execute(QStringLiteral("INSERT INTO categories (name) VALUES ('in the backup')"));
        // The backup is made through the service directly, since the screen's own way is covered
        // above. The call returns the path of the finished copy, which is then handed to the file
        // dialog.
        const QString copy = backups().backupTo(m_owner, usb.path());
        m_t->db().execute(QStringLiteral("INSERT INTO categories (name) VALUES ('after the backup')"));
        QVERIFY(open(s));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("chooseRestoreButton")));
        dialogs::answerNextFileDialog(copy);
        QVERIFY(gui::click(s.window, QStringLiteral("chooseRestoreButton")));
        QVERIFY(gui::click(s.window, QStringLiteral("confirmRestoreButton")));
        // There is no wait between confirming and signing out, so the sign-out falls as early as
        // possible in the restore. The restart callback is set on the window, not on the backup
        // screen, and has to run although the user has left.
        QVERIFY(gui::click(s.window, QStringLiteral("logoutButton")));
        // Waiting for the restart first keeps the query below from reading the database while it
        // is still being replaced.
        QTRY_COMPARE(restarts, 1);
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name = 'after the backup'")).toInt(),
                 0);
    }

    // The service itself refuses a user without settings:manage, whatever screen asks.
    void backupsNeedTheRight()
    {
        const BackupService backups = m_t->app().backups();
        QTemporaryDir usb;
        m_t->db();
        try {
            backups.backupTo(m_cashier, usb.path());
            // QFAIL records the failure and leaves the test, so a call that returns normally
            // cannot slip through to the checks below.
            QFAIL("a cashier copied the database");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("You don't have permission to manage backups"));
        }
        // No name filter here, unlike the "*.db" used for finished copies: a leftover ".partial"
        // file would count too. The refusal has to come before anything is written.
        QCOMPARE(QDir(usb.path()).entryList(QDir::Files).size(), 0);
    }

    // Right after setup: the wizard's business name, tax off, threshold 10, no printer, sandbox.
    void settingsAfterSetup()
    {
        fixtures::setSetting(*m_t, QStringLiteral("business_name"), QStringLiteral("Duka la Mama"));
        SignedIn s(*m_t, QStringLiteral("owner"));
        SettingsScreen* screen = openSettings(s);
        QVERIFY(screen);
        // This wait is the only one in the test. The checks after it read the form directly and
        // rely on the values having been loaded by then.
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("setting_business_name")), QStringLiteral("Duka la Mama"));
        QVERIFY(!gui::visible<QCheckBox>(s.window, QStringLiteral("taxEnabled"))->isChecked());
        // With tax off the rate field is hidden, not just disabled. The next test covers the
        // change from shown to hidden.
        QVERIFY(!gui::showing(s.window, QStringLiteral("setting_tax_rate")));
        QCOMPARE(gui::text(s.window, QStringLiteral("setting_low_stock_threshold")), QStringLiteral("10"));
        QCOMPARE(gui::text(s.window, QStringLiteral("setting_receipt_header")),
                 QStringLiteral("Thank you for your purchase!"));
        QVERIFY(active(s, QStringLiteral("printerType_none")));
        QVERIFY(gui::showing(s.window, QStringLiteral("noneNote")));
        QVERIFY(active(s, QStringLiteral("mpesaEnv_sandbox")));
        // The passkey is masked on the screen even for the owner, who may change it.
        QCOMPARE(gui::visible<QLineEdit>(s.window, QStringLiteral("setting_mpesa_passkey"))->echoMode(),
                 QLineEdit::Password);
        QCOMPARE(gui::text(s.window, QStringLiteral("settingsVersion")), QStringLiteral("Kovira POS v1.0.3"));
    }

    // Unchecking VAT hides its name and rate and stores "0"; the save is audited by key, never
    // by value, and the rest of the program sees it at once.
    void uncheckingTaxIsSaved()
    {
        // Setup leaves tax off, so it is switched on first; otherwise there would be nothing to
        // uncheck and no stored "1" to compare with before the save.
        fixtures::setSetting(*m_t, QStringLiteral("tax_enabled"), QStringLiteral("1"));
        SignedIn s(*m_t, QStringLiteral("owner"));
        SettingsScreen* screen = openSettings(s);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("setting_tax_rate")));
        QSignalSpy refreshed(&s.window.shell()->context(), &ScreenContext::refreshChanged);
        gui::visible<QCheckBox>(s.window, QStringLiteral("taxEnabled"))->click();
        QVERIFY(!gui::showing(s.window, QStringLiteral("setting_tax_rate")));
        QCOMPARE(settings().getSetting(QStringLiteral("tax_enabled")), std::optional(QStringLiteral("1"))); // not yet
        // A second changed key, and a secret one, gives the audit checks something to find: its
        // name has to appear in the log and its value must not.
        gui::type(s.window, QStringLiteral("setting_mpesa_passkey"), QStringLiteral("bfb279f9aa9bdbcf"));
        QVERIFY(gui::click(s.window, QStringLiteral("saveSettingsButton")));
        QVERIFY(s.toasted(QStringLiteral("Settings saved")));
        // Two keys changed, but the context announces one refresh for the whole save.
        QCOMPARE(refreshed.size(), 1);
        QCOMPARE(settings().getSetting(QStringLiteral("tax_enabled")), std::optional(QStringLiteral("0")));
        QCOMPARE(settings().getSetting(QStringLiteral("mpesa_passkey")),
                 std::optional(QStringLiteral("bfb279f9aa9bdbcf")));
        // Audit entries may still be on their way when the save returns. Without this wait the
        // query below could run before the row exists.
        m_t->app().auditService().waitForPendingWrites();
        const QString audit =
            m_t->scalar(QStringLiteral("SELECT description FROM activity_logs WHERE action = 'settings:updated'"))
                .toString();
        // The keys are listed alphabetically, not in the order of editing: the tax box was changed
        // first, yet mpesa_passkey comes before tax_enabled.
        QCOMPARE(audit, QStringLiteral("Settings updated: mpesa_passkey, tax_enabled"));
        // Searches all log rows, not only the settings entry, for a fragment of the typed passkey.
        // The old and new value columns are included, so a value stored beside the description is
        // found as well.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM activity_logs WHERE description LIKE '%bfb279%' OR "
                                            "old_value LIKE '%bfb279%' OR new_value LIKE '%bfb279%'"))
                     .toInt(),
                 0);
        QVERIFY(screen->values().value(QStringLiteral("tax_enabled")) == QLatin1String("0"));
    }

    // A stored printer name that the scan does not find stays selectable as "{name} (manual)";
    // the drawer test needs a name.
    void manualPrinterNameStays()
    {
        fixtures::setSetting(*m_t, QStringLiteral("printer_type"), QStringLiteral("thermal"));
        SignedIn s(*m_t, QStringLiteral("owner"));
        openSettings(s);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("thermalPrinterList")));
        // No printer name is stored yet, so the button starts disabled; typing a name is enough to
        // enable it, without saving.
        QVERIFY(!gui::visible<QPushButton>(s.window, QStringLiteral("testDrawerButton"))->isEnabled());
        gui::type(s.window, QStringLiteral("printerNameField"), QStringLiteral("EPSON TM-T20"));
        QVERIFY(gui::visible<QPushButton>(s.window, QStringLiteral("testDrawerButton"))->isEnabled());
        QVERIFY(gui::click(s.window, QStringLiteral("thermalPrinterListScan")));
        auto* list = gui::visible<QComboBox>(s.window, QStringLiteral("thermalPrinterList"));
        // The button's caption serves as the sign that the scan is over. The list is read only
        // then, since the scan refills it.
        QTRY_VERIFY(gui::text(s.window, QStringLiteral("thermalPrinterListScan")) == QLatin1String("Scan"));
        QCOMPARE(list->currentText(), QStringLiteral("EPSON TM-T20 (manual)"));
        // The placeholder keeps the first place, so the typed name is an added entry that is
        // selected and does not replace it.
        QCOMPARE(list->itemText(0), QStringLiteral("— select a printer —"));
    }

    // settings:view without settings:manage: every value read-only, no Save, no drawer test, and
    // the service refuses the save whoever asks.
    void viewOnlyCannotSave()
    {
        const qint64 manager =
            addUser(*m_t, {QStringLiteral("manager"), QStringLiteral("Mary Manager"), QStringLiteral("manager")});
        // Type and name are both stored, so the drawer test would have all it needs. When the
        // button is still not showing, only the missing right can be the reason.
        fixtures::setSetting(*m_t, QStringLiteral("printer_type"), QStringLiteral("thermal"));
        fixtures::setSetting(*m_t, QStringLiteral("printer_name"), QStringLiteral("EPSON TM-T20"));
        SignedIn s(*m_t, QStringLiteral("manager"));
        SettingsScreen* screen = openSettings(s);
        QVERIFY(screen);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("thermalPrinterList")));
        QVERIFY(!gui::showing(s.window, QStringLiteral("saveSettingsButton")));
        QVERIFY(!gui::showing(s.window, QStringLiteral("testDrawerButton")));
        QVERIFY(gui::visible<QLineEdit>(s.window, QStringLiteral("setting_business_name"))->isReadOnly());
        QVERIFY(!gui::visible<QPushButton>(s.window, QStringLiteral("printerType_pdf"))->isEnabled());
        // The screen offers this user no way to save, so the service is called directly to prove
        // that it checks the right itself.
        try {
            settings().saveSettings(manager, {{QStringLiteral("business_name"), QStringLiteral("Mine now")}});
            QFAIL("a view-only user saved settings");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("You don't have permission to change settings"));
        }
        // The test never sets a business name, so it only checks that the refused one was not
        // stored.
        QVERIFY(settings().getSetting(QStringLiteral("business_name")) != std::optional(QStringLiteral("Mine now")));
    }

    // Numbers are read the way people type them: "1,000" is stored as 1000, a slip is refused.
    void numbersAsTyped()
    {
        SignedIn s(*m_t, QStringLiteral("owner"));
        openSettings(s);
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("setting_low_stock_threshold")), QStringLiteral("10"));
        // The second character is a capital letter O, not a zero, so the text looks like 10 but is
        // not a number.
        gui::type(s.window, QStringLiteral("setting_low_stock_threshold"), QStringLiteral("1O"));
        QVERIFY(gui::click(s.window, QStringLiteral("saveSettingsButton")));
        const QStringList shown = s.window.toasts().messages();
        // Only the start of the message is compared: the setting's label must be named, while the
        // wording of the reason after it is left open.
        QVERIFY(std::any_of(shown.cbegin(), shown.cend(), [](const QString& m) {
            return m.startsWith(QLatin1String("Could not save settings: Low Stock Threshold: "));
        }));
        QCOMPARE(settings().getSetting(QStringLiteral("low_stock_threshold")), std::optional(QStringLiteral("10")));
        gui::type(s.window, QStringLiteral("setting_low_stock_threshold"), QStringLiteral("1,000"));
        QVERIFY(gui::click(s.window, QStringLiteral("saveSettingsButton")));
        QVERIFY(s.toasted(QStringLiteral("Settings saved")));
        QCOMPARE(settings().getSetting(QStringLiteral("low_stock_threshold")), std::optional(QStringLiteral("1000")));
        // After the save the field shows the stored form, so the typed comma is gone from the
        // screen too.
        QCOMPARE(gui::text(s.window, QStringLiteral("setting_low_stock_threshold")), QStringLiteral("1000"));
    }

    // A save that fails part way changes nothing and says why.
    void failedSaveChangesNothing()
    {
        SignedIn s(*m_t, QStringLiteral("owner"));
        openSettings(s);
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("setting_low_stock_threshold")), QStringLiteral("10"));
        // The second of the two changed keys fails: the first is not kept either.
        m_t->db().execute(QStringLiteral("CREATE TRIGGER boom BEFORE UPDATE ON settings WHEN NEW.key = "
                                         "'low_stock_threshold' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
        // The trigger fires only for low_stock_threshold, so the update of currency_symbol can
        // succeed. It then has to be rolled back when the second update aborts, which a save
        // without a shared transaction would not do.
        gui::type(s.window, QStringLiteral("setting_currency_symbol"), QStringLiteral("TSh"));
        gui::type(s.window, QStringLiteral("setting_low_stock_threshold"), QStringLiteral("3"));
        QVERIFY(gui::click(s.window, QStringLiteral("saveSettingsButton")));
        // The text given to RAISE comes through to the user unchanged behind the fixed prefix.
        QVERIFY(s.toasted(QStringLiteral("Could not save settings: disk I/O error")));
        QVERIFY(!s.toasted(QStringLiteral("Settings saved")));
        QCOMPARE(settings().getSetting(QStringLiteral("currency_symbol")), std::optional(QStringLiteral("KES")));
        QCOMPARE(settings().getSetting(QStringLiteral("low_stock_threshold")), std::optional(QStringLiteral("10")));
    }

private:
    BackupService backups() { return m_t->app().backups(); }
    SettingsService& settings() { return m_t->app().settingsService(); }
    // Returns null if the screen is not visible after navigating. The fields may still be empty at
    // this point, so callers wait for a value or widget before reading the form.
    SettingsScreen* openSettings(SignedIn& s)
    {
        s.window.shell()->navigate(QStringLiteral("/settings"));
        return gui::visible<SettingsScreen>(s.window, QStringLiteral("screen_settings"));
    }
    // Reads the button's dynamic "active" property, which marks the chosen option in a group. A
    // button that is not there gives false, so the check fails instead of crashing.
    static bool active(SignedIn& s, const QString& name)
    {
        auto* b = gui::visible<QPushButton>(s.window, name);
        return b && b->property("active").toBool();
    }
    BackupScreen* open(SignedIn& s)
    {
        s.window.shell()->navigate(QStringLiteral("/backup"));
        return gui::visible<BackupScreen>(s.window, QStringLiteral("screen_backup"));
    }

    std::unique_ptr<TempHost> m_t;
    // Both ids belong to the database of the current host and are set again by init() for each
    // test.
    qint64 m_owner = 0;
    qint64 m_cashier = 0;
};

// The screens are widgets, so the test needs the full QApplication this macro creates. The moc
// file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSettingsGui)
#include "tst_settings_gui.moc"
