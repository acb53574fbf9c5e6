// Drives the owner's two admin screens: the role-permission editor (templates touch only the
// editor, owner-only grants can never be switched on, a save writes every grant and is
// audited) and user management (its guards, its dialogs and what they write).
#include "support/fixtures.h"
#include "support/signed_in.h"
#include "support/test_clock.h"

#include "app/ui/shell/app_shell.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/users/permissions_screen.h"
#include "app/ui/users/users_screen.h"
#include "app/ui/widgets/toast_host.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

using namespace kovira;
using namespace fixtures;

namespace {

// The condition is pasted into the SQL as it stands, so callers pass fixed text and no input. "1"
// is true for each row and so counts the whole table.
qint64 grantRows(TempHost& t, const char* where)
{
    return t.scalar(QStringLiteral("SELECT COUNT(*) FROM role_permissions WHERE ") + QString::fromLatin1(where))
        .toLongLong();
}

} // namespace

// Each test function runs on its own temporary host. The signed-in window is a local variable of
// the test, so it is destroyed before cleanup() drops the host it works on; a window kept as a
// member would outlive that host.
class TestAdminGui : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, so changes to roles or users in one test can't
    // leak into the next.
    void init()
    {
        m_t = std::make_unique<TempHost>();
        m_owner = addUser(*m_t, {QStringLiteral("owner"), QStringLiteral("Olive Owner"), QStringLiteral("owner")});
        completeSetup(*m_t);
    }
    // Runs after a failed check as well, because a failing QVERIFY only returns from the test
    // function.
    void cleanup() { m_t.reset(); }

    // A template moves the switches and marks the screen changed, while the table is read directly
    // to show that nothing is stored until a save.
    void templatesOnlyChangeTheEditor()
    {
        SignedIn s(*m_t, QStringLiteral("owner"));
        s.window.shell()->navigate(QStringLiteral("/permissions"));
        auto* screen = gui::visible<PermissionsScreen>(s.window, QStringLiteral("screen_permissions"));
        QVERIFY(screen);
        // With no change made yet there is nothing to save, so the button starts disabled.
        QVERIFY(!gui::visible<QAbstractButton>(s.window, QStringLiteral("savePermissions"))->isEnabled());
        snapshot(&s.window, QStringLiteral("permissions"));

        QVERIFY(screen->switchFor(QStringLiteral("cashier"), QStringLiteral("discounts:apply"))->isChecked());
        QVERIFY(gui::click(s.window, QStringLiteral("applyTemplate_Strict_Cashier")));
        // The template takes discounts and stock viewing away from the cashier and leaves pos:use
        // on, so it can't be passing by just switching everything off.
        QVERIFY(!screen->switchFor(QStringLiteral("cashier"), QStringLiteral("discounts:apply"))->isChecked());
        QVERIFY(!screen->switchFor(QStringLiteral("cashier"), QStringLiteral("inventory:view"))->isChecked());
        QVERIFY(screen->switchFor(QStringLiteral("cashier"), QStringLiteral("pos:use"))->isChecked()); // untouched
        QVERIFY(screen->isChanged());
        // The switch is off on screen, yet the stored grant is still 1: one matching row means the
        // template went no further than the editor.
        QCOMPARE(grantRows(*m_t, "role = 'cashier' AND permission = 'discounts:apply' AND granted = 1"), 1);

        // Leaving without saving drops the change.
        s.window.shell()->navigate(QStringLiteral("/pos"));
        // The same count after leaving the page shows that navigating away is no hidden save.
        QCOMPARE(grantRows(*m_t, "role = 'cashier' AND permission = 'discounts:apply' AND granted = 1"), 1);
    }

    // Covers both ways an owner-only permission could reach another role: a click on its switch,
    // and a row that already grants it and is carried through a save.
    void ownerOnlyGrantsCannotBeSwitchedOn()
    {
        // Plants a grant that the screen itself refuses to make. It has to be in the table before
        // the window opens, so that the editor is filled from it.
        m_t->db().execute(
            QStringLiteral("UPDATE role_permissions SET granted = 1 WHERE permission = 'settings:manage'"));
        SignedIn s(*m_t, QStringLiteral("owner"));
        s.window.shell()->navigate(QStringLiteral("/permissions"));
        auto* screen = gui::visible<PermissionsScreen>(s.window, QStringLiteral("screen_permissions"));
        QCheckBox* sw = screen->switchFor(QStringLiteral("manager"), QStringLiteral("users:manage"));
        QVERIFY(!sw->isEnabled());
        QCOMPARE(sw->toolTip(), QStringLiteral("Only owners can have this permission"));
        // The click goes to a disabled switch and must leave it off; checking isEnabled() alone
        // would not show that.
        QTest::mouseClick(sw, Qt::LeftButton);
        QVERIFY(!sw->isChecked());
        // Drawn off even when the table (wrongly) grants it, and saved off.
        QVERIFY(!screen->switchFor(QStringLiteral("manager"), QStringLiteral("settings:manage"))->isChecked());

        // An allowed change is needed here, since the save button is disabled while the editor
        // matches what was loaded.
        QTest::mouseClick(screen->switchFor(QStringLiteral("manager"), QStringLiteral("users:view")), Qt::LeftButton);
        QVERIFY(gui::click(s.window, QStringLiteral("savePermissions")));
        // The condition "1" counts granted and refused rows alike: after a save the table holds 48
        // rows, not just the one that was clicked.
        QCOMPARE(grantRows(*m_t, "1"), 48);
        // This includes the row planted above with granted = 1: it was drawn off, so the save
        // wrote it back as 0.
        QCOMPARE(grantRows(*m_t, "permission IN ('settings:manage', 'users:manage') AND granted = 1"), 0);
        QCOMPARE(grantRows(*m_t, "role = 'manager' AND permission = 'users:view' AND granted = 1"), 1);
        // Asks the running permission service and not the table, to show that the new grant holds
        // without a new sign-in or a restart.
        QVERIFY(
            s.window.services().permissions().hasPermission(QStringLiteral("manager"), QStringLiteral("users:view")));
        QVERIFY(s.window.toasts().messages().contains(
            QStringLiteral("Permissions saved — changes take effect immediately")));
        // After a save the stored state is the new baseline, so the editor no longer counts as
        // changed.
        QVERIFY(!screen->isChanged());

        // Audit entries are written in the background. Without this wait the query below could run
        // first and find none.
        s.window.services().auditService().waitForPendingWrites();
        AuditLogFilter permissionsOnly;
        // The action filter matches by prefix, so this picks permission:role_permissions_updated
        // and leaves out other kinds of entry.
        permissionsOnly.action = QStringLiteral("permission:");
        const QList<AuditLogRecord> logs = s.window.services().auditService().getLogs(permissionsOnly);
        // One save gives one entry, however many grant rows it wrote.
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().action, QStringLiteral("permission:role_permissions_updated"));
        QCOMPARE(logs.first().description, QStringLiteral("Owner updated role permissions"));
        QCOMPARE(logs.first().user_id, std::optional<qint64>(m_owner));
    }

    // Walks through the three outcomes for an owner's account: another owner may be switched off
    // while one stays active, one's own account may not, and the last active owner may not.
    void deactivationGuards()
    {
        // The second owner is needed twice: as an account that may be deactivated, and later as
        // the only active owner left.
        const qint64 other =
            addUser(*m_t, {QStringLiteral("second"), QStringLiteral("Second Owner"), QStringLiteral("owner")});
        // Stands in for real time so that the notice can expire without waiting. Declared before
        // the window, it is also destroyed after it.
        TestClock clock;
        SignedIn s(*m_t, QStringLiteral("owner"));
        s.window.shell()->navigate(QStringLiteral("/users"));
        auto* screen = gui::visible<UsersScreen>(s.window, QStringLiteral("screen_users"));
        QVERIFY(screen);
        QCOMPARE(gui::text(s.window, QStringLiteral("userCount")), QStringLiteral("2 accounts"));
        QVERIFY(!gui::showing(s.window, QStringLiteral("toggleUser_%1").arg(m_owner))); // never on one's own row
        QVERIFY(gui::showing(s.window, QStringLiteral("youMark")));
        snapshot(&s.window, QStringLiteral("users"));

        // Allowed, because the signed-in owner is still active and the shop keeps one owner. The
        // second click on the same button reverses it.
        QVERIFY(gui::click(s.window, QStringLiteral("toggleUser_%1").arg(other)));
        QCOMPARE(screen->notice(), QStringLiteral("✓ User deactivated"));
        QCOMPARE(m_t->app().users().getUserById(other)->user.is_active, false);
        QVERIFY(gui::click(s.window, QStringLiteral("toggleUser_%1").arg(other)));
        QCOMPARE(screen->notice(), QStringLiteral("✓ User reactivated"));

        // Own account, and the last active owner (the signed-in owner was deactivated elsewhere).
        screen->toggleActive(*m_t->app().users().getUser(m_owner));
        // The own row has no toggle button, so the test calls toggleActive() directly: the rule
        // has to hold in the method too, not only through the hidden button.
        QCOMPARE(screen->notice(), QStringLiteral("⚠ You can't deactivate your own account"));
        // Now the other owner is the only active one, although the signed-in owner's session goes
        // on.
        m_t->db().execute(QStringLiteral("UPDATE users SET is_active = 0 WHERE id = $1"), {m_owner});
        // The update went straight to the database, so the screen has to read the users again
        // before the click.
        screen->reload();
        QVERIFY(gui::click(s.window, QStringLiteral("toggleUser_%1").arg(other)));
        QCOMPARE(screen->notice(), QStringLiteral("⚠ Can't deactivate the last owner"));
        // The notice alone would not prove the refusal; the stored flag shows that nothing was
        // written.
        QCOMPARE(m_t->app().users().getUserById(other)->user.is_active, true);
        // The clock counts in milliseconds: three seconds later the notice is gone.
        clock.advance(3000);
        QCOMPARE(screen->notice(), QString());
    }

    // One account is followed from an empty form through creation to an edit, so the later checks
    // rely on the record made earlier in the test.
    void createAndEditUsers()
    {
        SignedIn s(*m_t, QStringLiteral("owner"));
        s.window.shell()->navigate(QStringLiteral("/users"));
        auto* screen = gui::visible<UsersScreen>(s.window, QStringLiteral("screen_users"));
        QVERIFY(gui::click(s.window, QStringLiteral("addUserButton")));
        // The dialog may need turns of the event loop to appear, so the check is repeated until it
        // holds or times out.
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("userFormDialog")));
        QCOMPARE(gui::visible<QComboBox>(s.window, QStringLiteral("roleField"))->count(), 3);
        // The form opens on the cashier role. The role is left alone below, which is why the new
        // account is stored as a cashier.
        QCOMPARE(gui::text(s.window, QStringLiteral("roleDescription")),
                 QStringLiteral("Can operate POS and view their own sales only."));
        // Saving the empty form reports all three missing fields at once instead of stopping at
        // the first.
        gui::click(s.window, QStringLiteral("saveUserButton"));
        QCOMPARE(gui::text(s.window, QStringLiteral("fullNameError")), QStringLiteral("Full name is required"));
        QCOMPARE(gui::text(s.window, QStringLiteral("usernameError")), QStringLiteral("Username is required"));
        QCOMPARE(gui::text(s.window, QStringLiteral("passwordError")), QStringLiteral("Password is required"));

        gui::type(s.window, QStringLiteral("fullNameField"), QStringLiteral("Grace Akinyi"));
        gui::type(s.window, QStringLiteral("usernameField"), QStringLiteral("Grace A"));
        // The field rewrites what is typed: "Grace A" becomes "grace_a", in lower case and with
        // the blank as an underscore. The account is looked up by that form below.
        QCOMPARE(gui::text(s.window, QStringLiteral("usernameField")), QStringLiteral("grace_a"));
        gui::type(s.window, QStringLiteral("passwordField"), QStringLiteral("secret1"));
        gui::type(s.window, QStringLiteral("confirmField"), QStringLiteral("secret1"));
        snapshot(&s.window, QStringLiteral("user-form"));
        gui::click(s.window, QStringLiteral("saveUserButton"));
        QTRY_COMPARE(screen->notice(), QStringLiteral("✓ User created successfully"));
        // findChild also finds hidden widgets, so this waits until the dialog is really gone. The
        // edit below opens one with the same name, and a leftover could be found in its place.
        QTRY_VERIFY(!s.window.findChild<QWidget*>(QStringLiteral("userFormDialog")));
        // The owner and the new cashier make two, so the refused empty form created no account.
        QCOMPARE(gui::text(s.window, QStringLiteral("userCount")), QStringLiteral("2 accounts"));
        // A copy taken before the edit; its password hash is compared with the stored one
        // afterwards.
        const UserCredentials grace = *m_t->app().users().getUserByUsername(QStringLiteral("grace_a"));
        QCOMPARE(grace.user.role, QStringLiteral("cashier"));
        QVERIFY(grace.user.email.isEmpty() && grace.pin_hash.isEmpty());
        const qint64 id = grace.user.id;

        // Edit: a short new password is refused; an empty one keeps the old.
        QVERIFY(gui::click(s.window, QStringLiteral("editUser_%1").arg(id)));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("userFormDialog")));
        QVERIFY(gui::visible<QLineEdit>(s.window, QStringLiteral("usernameField"))->isReadOnly());
        // Five characters, one short of the minimum of six.
        gui::type(s.window, QStringLiteral("passwordField"), QStringLiteral("12345"));
        gui::click(s.window, QStringLiteral("saveUserButton"));
        QCOMPARE(gui::text(s.window, QStringLiteral("passwordError")), QStringLiteral("Minimum 6 characters"));
        // Typing an empty string clears the refused password, which the form takes as "no change"
        // when editing.
        gui::type(s.window, QStringLiteral("passwordField"), QString());
        gui::type(s.window, QStringLiteral("fullNameField"), QStringLiteral("Grace Akinyi Otieno"));
        // Index 1 is the manager role, as the stored record shows below.
        gui::visible<QComboBox>(s.window, QStringLiteral("roleField"))->setCurrentIndex(1);
        gui::click(s.window, QStringLiteral("saveUserButton"));
        QTRY_COMPARE(screen->notice(), QStringLiteral("✓ User updated"));
        const UserCredentials edited = *m_t->app().users().getUserById(id);
        QCOMPARE(edited.user.full_name, QStringLiteral("Grace Akinyi Otieno"));
        QCOMPARE(edited.user.role, QStringLiteral("manager"));
        // The same hash as before: the empty password field was not hashed and stored as a new
        // password.
        QCOMPARE(edited.password_hash, grace.password_hash);
        // The signed-in owner's own record is untouched, so the update was aimed at the edited id.
        QCOMPARE(m_t->app().users().getUserById(m_owner)->user.full_name, QStringLiteral("Olive Owner"));
        QVERIFY(s.window.shell()->currentSegment() == QLatin1String("users"));
    }

    // The same dialog sets and clears a PIN, depending on whether its field is empty. Both
    // refusals are tried first, then a PIN is set and removed again.
    void setAndClearPins()
    {
        const qint64 id =
            addUser(*m_t, {QStringLiteral("cash"), QStringLiteral("Cash Ier"), QStringLiteral("cashier")});
        SignedIn s(*m_t, QStringLiteral("owner"));
        s.window.shell()->navigate(QStringLiteral("/users"));
        auto* screen = gui::visible<UsersScreen>(s.window, QStringLiteral("screen_users"));

        QVERIFY(gui::click(s.window, QStringLiteral("pinUser_%1").arg(id)));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("setPinDialog")));
        // An empty field means "clear", so the button says so and there is nothing to confirm.
        QCOMPARE(gui::text(s.window, QStringLiteral("savePinButton")), QStringLiteral("Clear PIN"));
        QVERIFY(!gui::showing(s.window, QStringLiteral("pinConfirmField")));
        gui::type(s.window, QStringLiteral("pinField"), QStringLiteral("12a3"));
        // The letter is dropped: "12a3" leaves "123". One digit is enough to turn the button into
        // "Set PIN"; the length is checked only on saving.
        QCOMPARE(gui::text(s.window, QStringLiteral("pinField")), QStringLiteral("123"));
        QCOMPARE(gui::text(s.window, QStringLiteral("savePinButton")), QStringLiteral("Set PIN"));
        gui::click(s.window, QStringLiteral("savePinButton"));
        QCOMPARE(gui::text(s.window, QStringLiteral("pinError")), QStringLiteral("PIN must be 4–6 digits"));
        gui::type(s.window, QStringLiteral("pinField"), QStringLiteral("12345"));
        // Long enough but different in the last digit, so the length check passes and the
        // comparison is what refuses it.
        gui::type(s.window, QStringLiteral("pinConfirmField"), QStringLiteral("12346"));
        gui::click(s.window, QStringLiteral("savePinButton"));
        QCOMPARE(gui::text(s.window, QStringLiteral("pinError")), QStringLiteral("PINs do not match"));
        gui::type(s.window, QStringLiteral("pinConfirmField"), QStringLiteral("12345"));
        // Return in the confirmation field must save just as the button does.
        QTest::keyClick(gui::visible<QLineEdit>(s.window, QStringLiteral("pinConfirmField")), Qt::Key_Return);
        QTRY_COMPARE(screen->notice(), QStringLiteral("✓ PIN set successfully"));
        QVERIFY(m_t->app().auth().checkPin(id, QStringLiteral("12345")));
        // Setting a five-digit PIN also raises the longest known PIN length, which is 4 on a fresh
        // host.
        QCOMPARE(m_t->app().auth().pinMaxLength(), 5);

        QVERIFY(gui::click(s.window, QStringLiteral("pinUser_%1").arg(id)));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("setPinDialog")));
        // The dialog opens with an empty field even though a PIN is set, so saving at once clears
        // it.
        gui::click(s.window, QStringLiteral("savePinButton"));
        QTRY_COMPARE(screen->notice(), QStringLiteral("✓ PIN cleared"));
        QVERIFY(m_t->app().users().getUserById(id)->pin_hash.isEmpty());
    }

    // Viewing and managing users are separate permissions: with users:view alone the list opens,
    // but its buttons for adding and editing stay away.
    void managerCannotManageUsers()
    {
        addUser(*m_t, {QStringLiteral("boss"), QStringLiteral("Manager Mike"), QStringLiteral("manager")});
        m_t->db().execute(QStringLiteral(
            "INSERT INTO role_permissions (role, permission, granted) VALUES ('manager', 'users:view', 1)"));
        SignedIn s(*m_t, QStringLiteral("boss"));
        s.window.shell()->navigate(QStringLiteral("/users"));
        // Has to be checked first: if the page had not opened, the two absent buttons below would
        // prove nothing.
        QVERIFY(gui::showing(s.window, QStringLiteral("screen_users")));
        QVERIFY(!gui::showing(s.window, QStringLiteral("addUserButton")));
        QVERIFY(!gui::showing(s.window, QStringLiteral("editUser_%1").arg(m_owner)));
    }

private:
    std::unique_ptr<TempHost> m_t;
    // The owner's id in the current host, set anew by init(); used to name the row's buttons and
    // to check who an audit entry belongs to.
    qint64 m_owner = 0;
};

// Starts the tests under a QApplication, which the widgets need.
QTEST_MAIN(TestAdminGui)
#include "tst_admin_gui.moc"
