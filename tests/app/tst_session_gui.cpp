// Drives the real window the way a shop owner and a cashier would: the first-run wizard, the
// sign-in screen in both modes, the lock over a half-filled form, what each role's menu shows,
// the guard on typed routes, and toasts. Asserts on what a user reads and what the database holds.
#include "support/fixtures.h"
#include "support/gui.h"
#include "support/test_clock.h"

#include "app/ui/shell/app_shell.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/widgets/pin_pad.h"
#include "app/ui/widgets/toast_host.h"
#include "host/disk_space.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

#include <atomic>

using namespace kovira;
using namespace fixtures;

namespace {

// Clicks the pad's own buttons one character at a time, because the pad takes no typed digits.
// Besides digits, '<' stands for delete and 'k' for the confirm key, so "12k" clicks pinKey_1,
// pinKey_2 and pinKey_ok. A button that cannot be clicked fails with its name, but the return
// leaves only this helper, and the calling test runs on.
void pressPin(QWidget& root, const QString& keys)
{
    for (const QChar k : keys) {
        const QString name = k == u'<'   ? QStringLiteral("pinKey_del")
                             : k == u'k' ? QStringLiteral("pinKey_ok")
                                         : QStringLiteral("pinKey_") + k;
        QVERIFY2(gui::click(root, name), qPrintable(name));
    }
}

// Returns the menu as the user reads it, in the order in which the buttons are found, so a
// comparison also covers the order. Entries hidden from the role are skipped.
QStringList navLabels(QWidget& root)
{
    QStringList labels;
    for (QAbstractButton* b : root.findChildren<QAbstractButton*>()) {
        if (b->property("navItem").toBool() && b->isVisible())
            labels << b->text().trimmed().replace(QStringLiteral("&&"), QStringLiteral("&"));
    }
    return labels;
}

// Reads the visible group titles. A group in which the role has no entry should lose its title as
// well, as System does for a cashier.
QStringList sectionHeadings(QWidget& root)
{
    QStringList out;
    for (QLabel* l : root.findChildren<QLabel*>(QStringLiteral("navSection")))
        if (l->isVisible())
            out << l->text();
    return out;
}

// A shown main window on a host made by the test. It keeps using that host, so the TempHost must
// be declared first and so be destroyed last.
struct Window
{
    explicit Window(TempHost& t) : window(t.host())
    {
        // A fixed size keeps the layout and the snapshots the same from run to run. The window has
        // to be shown because the helpers look for visible widgets.
        window.resize(1280, 800);
        window.show();
    }
    // Signs the pre-filled (only) user in with the fixtures' password.
    void signIn()
    {
        // Relies on the host having exactly one account: with two, the username stays empty and
        // this sign-in would fail.
        QTRY_VERIFY(gui::showing(window, QStringLiteral("signInPage")));
        gui::type(window, QStringLiteral("passwordField"), QStringLiteral("secret1"));
        gui::click(window, QStringLiteral("signInButton"));
        // The shell exists only while someone is signed in, so its presence is the sign of success
        // throughout these tests.
        QTRY_VERIFY(window.shell() != nullptr);
    }
    MainWindow window;
};

} // namespace

// A test makes a TempHost, adds users and marks the setup as done if it wants the sign-in page,
// and then opens a Window on it; without completeSetup the window starts with the wizard. Steps go
// through real clicks and typing, and their effect is read from the labels, the shell's current
// page, the stored session and the database. Tests about time create a TestClock before the window
// and move it by hand, so limits can be checked to the millisecond without waiting. There is no
// shared fixture: the locals of a test are its whole state, and their order of declaration decides
// what outlives what.
class TestSessionGui : public QObject
{
    Q_OBJECT

private slots:
    // Each row breaks one step of the wizard and names the error labels that must appear, as the
    // label's object name and its text joined by '='.
    void wizardValidation_data()
    {
        QTest::addColumn<QString>("businessName");
        QTest::addColumn<int>("currencyIndex");
        QTest::addColumn<QStringList>("admin");  // full name, username, password, confirm
        QTest::addColumn<QStringList>("errors"); // objectName=text
        const QStringList good = {QStringLiteral("Jane Wanjiku"), QStringLiteral("jane"), QStringLiteral("secret1"),
                                  QStringLiteral("secret1")};
        // Two spaces, not an empty text: blanks alone do not count as a name.
        QTest::newRow("no business name") << QStringLiteral("  ") << 1 << good
                                          << QStringList{QStringLiteral("businessNameError=Business name is required")};
        // Index 0 of the currency list is the "nothing chosen" entry, so the rows about the second
        // step use index 1.
        QTest::newRow("no currency") << QStringLiteral("Duka") << 0 << good
                                     << QStringList{QStringLiteral("currencyError=Please select a currency")};
        // The three errors must show together, so the user can mend the form in one go and not
        // field by field.
        QTest::newRow("everything missing")
            << QStringLiteral("Duka") << 1
            << QStringList{QStringLiteral(" "), QStringLiteral(""), QStringLiteral(""), QStringLiteral("")}
            << QStringList{QStringLiteral("fullNameError=Full name is required"),
                           QStringLiteral("usernameError=Username is required"),
                           QStringLiteral("passwordError=Password is required")};
        // Two characters, one below the lower limit of three; the characters themselves are
        // allowed, so the length alone is refused.
        QTest::newRow("short username")
            << QStringLiteral("Duka") << 1
            << QStringList{QStringLiteral("Jane"), QStringLiteral("ab"), QStringLiteral("secret1"),
                           QStringLiteral("secret1")}
            << QStringList{QStringLiteral("usernameError=3–20 chars, lowercase letters, numbers, underscores only")};
        // Five characters, one short of the six required. Both fields agree, so the mismatch rule
        // plays no part.
        QTest::newRow("short password") << QStringLiteral("Duka") << 1
                                        << QStringList{QStringLiteral("Jane"), QStringLiteral("jane"),
                                                       QStringLiteral("abc12"), QStringLiteral("abc12")}
                                        << QStringList{QStringLiteral("passwordError=Minimum 6 characters")};
        QTest::newRow("mismatch") << QStringLiteral("Duka") << 1
                                  << QStringList{QStringLiteral("Jane"), QStringLiteral("jane"),
                                                 QStringLiteral("secret1"), QStringLiteral("secret2")}
                                  << QStringList{QStringLiteral("confirmError=Passwords do not match")};
    }
    void wizardValidation()
    {
        QFETCH(QString, businessName);
        QFETCH(int, currencyIndex);
        QFETCH(QStringList, admin);
        QFETCH(QStringList, errors);
        // completeSetup is not called here, which is why the window opens on the wizard.
        TempHost t;
        Window w(t);
        QWidget& root = w.window;
        QTRY_VERIFY(gui::showing(root, QStringLiteral("setupPage")));
        QVERIFY(gui::type(root, QStringLiteral("businessNameField"), businessName));
        gui::visible<QComboBox>(root, QStringLiteral("currencyField"))->setCurrentIndex(currencyIndex);
        QVERIFY(gui::click(root, QStringLiteral("businessNext")));
        // The rows with a bad business name or currency never reach the second step, so its fields
        // are not there to fill. For the other rows this fills in the administrator and tries to
        // go on.
        if (gui::showing(root, QStringLiteral("fullNameField"))) {
            QVERIFY(gui::type(root, QStringLiteral("fullNameField"), admin.at(0)));
            QVERIFY(gui::type(root, QStringLiteral("usernameField"), admin.at(1)));
            QVERIFY(gui::type(root, QStringLiteral("passwordField"), admin.at(2)));
            QVERIFY(gui::type(root, QStringLiteral("confirmField"), admin.at(3)));
            QVERIFY(gui::click(root, QStringLiteral("adminNext")));
        }
        for (const QString& e : errors) {
            // Splits at the first '=' only: the label name comes before it and everything after it
            // is the message, even if that held another '='.
            const QString name = e.section(u'=', 0, 0);
            QCOMPARE(gui::text(root, name), e.section(u'=', 1));
        }
        // The PIN switch belongs to the third step, so its absence shows that the wizard stayed
        // where the error is.
        QVERIFY(!gui::showing(root, QStringLiteral("pinSwitch"))); // did not move on
    }

    void wizardEndToEnd()
    {
        TempHost t;
        Window w(t);
        QWidget& root = w.window;
        QTRY_VERIFY(gui::showing(root, QStringLiteral("setupPage")));
        // Focus is given through the event loop after the page appears, so it is awaited before
        // its owner is asked for.
        QTRY_VERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("businessNameField")); // type at once
        snapshot(&w.window, QStringLiteral("wizard-1"));
        QVERIFY(gui::type(root, QStringLiteral("businessNameField"), QStringLiteral("Duka la Mama")));
        gui::visible<QComboBox>(root, QStringLiteral("currencyField"))->setCurrentIndex(2); // US Dollar
        QVERIFY(gui::click(root, QStringLiteral("businessNext")));

        QVERIFY(gui::type(root, QStringLiteral("fullNameField"), QStringLiteral("Jane Wanjiku")));
        // The field rewrites what is typed: capitals become small letters and the space an
        // underscore. The stored username further down is therefore john_doe.
        QVERIFY(gui::type(root, QStringLiteral("usernameField"), QStringLiteral("John Doe")));
        QCOMPARE(gui::text(root, QStringLiteral("usernameField")), QStringLiteral("john_doe"));
        // Six characters are just enough for the length rule. The strength label is advice and
        // does not stop the step.
        QVERIFY(gui::type(root, QStringLiteral("passwordField"), QStringLiteral("abcdef")));
        QCOMPARE(gui::text(root, QStringLiteral("strengthLabel")), QStringLiteral("Weak")); // still accepted
        QVERIFY(gui::type(root, QStringLiteral("confirmField"), QStringLiteral("abcdef")));
        // The picked colour comes back below as avatar_color in the stored session.
        QVERIFY(gui::click(root, QStringLiteral("swatch_6366f1")));
        snapshot(&w.window, QStringLiteral("wizard-2"));
        QVERIFY(gui::click(root, QStringLiteral("adminNext")));

        // Security: a mismatch starts over, then a matching pair sets the PIN.
        QCOMPARE(gui::text(root, QStringLiteral("securityNext")), QStringLiteral("Set PIN to continue"));
        // With the PIN switched on, the step cannot be left until a PIN has been entered twice.
        QVERIFY(!gui::visible<QAbstractButton>(root, QStringLiteral("securityNext"))->isEnabled());
        // The fourth digit completes the first entry without a confirm key, and the pad moves on
        // to ask for it again.
        pressPin(root, QStringLiteral("1234"));
        QTRY_COMPARE(gui::text(root, QStringLiteral("pinPrompt")), QStringLiteral("Confirm your PIN"));
        // The last two digits are swapped, so the entries differ. The first one is dropped as
        // well, which is why the prompt goes back to the start and 1234 has to be entered twice
        // more.
        pressPin(root, QStringLiteral("1243"));
        QCOMPARE(gui::text(root, QStringLiteral("pinMessage")), QStringLiteral("PINs do not match. Try again."));
        QCOMPARE(gui::text(root, QStringLiteral("pinPrompt")), QStringLiteral("Enter your 4-digit PIN"));
        pressPin(root, QStringLiteral("1234"));
        QTRY_COMPARE(gui::text(root, QStringLiteral("pinPrompt")), QStringLiteral("Confirm your PIN"));
        pressPin(root, QStringLiteral("1234"));
        QVERIFY(gui::showing(root, QStringLiteral("pinDoneBanner")));
        QCOMPARE(gui::text(root, QStringLiteral("securityNext")), QStringLiteral("Finish Setup →"));
        snapshot(&w.window, QStringLiteral("wizard-3"));
        QVERIFY(gui::click(root, QStringLiteral("securityNext")));

        QCOMPARE(gui::text(root, QStringLiteral("summaryPin")), QStringLiteral("Enabled ✓"));
        // Index 2, chosen in the first step, has come through as US dollars.
        QCOMPARE(gui::text(root, QStringLiteral("summaryCurrency")), QStringLiteral("USD ($)"));
        QVERIFY(gui::text(root, QStringLiteral("summaryAdmin")).endsWith(QStringLiteral("Jane Wanjiku (@john_doe)")));
        snapshot(&w.window, QStringLiteral("wizard-4"));
        QVERIFY(gui::click(root, QStringLiteral("launchButton")));
        // The label must change before the click returns, so the user sees that the work has
        // begun; the account itself is made afterwards.
        QCOMPARE(gui::text(root, QStringLiteral("launchButton")), QStringLiteral("Setting up…"));

        // Creating the account and opening the shell may take longer than the default wait, hence
        // ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(w.window.shell() != nullptr, 10000);
        // The wizard signs the new owner in by itself and lands on the POS, without passing the
        // sign-in page.
        QCOMPARE(w.window.shell()->currentSegment(), QStringLiteral("pos"));
        QCOMPARE(w.window.user()->username, QStringLiteral("john_doe"));
        // The session is kept as JSON text under one key, and the role and colour in it must match
        // what the wizard was given.
        const QJsonObject stored = QJsonDocument::fromJson(w.window.sessionStore().item(kSessionKey).toUtf8()).object();
        QCOMPARE(stored.value(u"role").toString(), QStringLiteral("owner"));
        QCOMPARE(stored.value(u"avatar_color").toString(), QStringLiteral("#6366f1"));
        const UserCredentials owner = *t.app().users().getUserByUsername(QStringLiteral("john_doe"));
        QVERIFY(!owner.pin_hash.isEmpty());
        // Entering through the wizard is not recorded as a login; passwordSignIn shows the field
        // being filled by a real one.
        QVERIFY(owner.user.last_login.isEmpty());
        // Settings hold the symbol separately, so the choice of US Dollar must have set it too.
        QCOMPARE(t.app().db().getSettings().value(QStringLiteral("currency_symbol")), QStringLiteral("$"));
        // Comparing with a filled optional also fails if the setting was never written, not just
        // if it has another value.
        QCOMPARE(t.app().settingsService().getSetting(QStringLiteral("setup_completed")),
                 std::optional<QString>(QStringLiteral("true")));
        snapshot(&w.window, QStringLiteral("shell-owner"));
    }

    void wizardWithoutPin()
    {
        TempHost t;
        Window w(t);
        QWidget& root = w.window;
        QTRY_VERIFY(gui::showing(root, QStringLiteral("setupPage")));
        gui::type(root, QStringLiteral("businessNameField"), QStringLiteral("Duka"));
        gui::click(root, QStringLiteral("businessNext"));
        gui::type(root, QStringLiteral("fullNameField"), QStringLiteral("Jane"));
        gui::type(root, QStringLiteral("usernameField"), QStringLiteral("jane"));
        gui::type(root, QStringLiteral("passwordField"), QStringLiteral("secret1"));
        gui::type(root, QStringLiteral("confirmField"), QStringLiteral("secret1"));
        gui::click(root, QStringLiteral("adminNext"));
        // Switching the PIN off frees the button at once, and the separate way to skip the PIN
        // disappears because it has no more use.
        gui::visible<QAbstractButton>(root, QStringLiteral("pinSwitch"))->click();
        QCOMPARE(gui::text(root, QStringLiteral("securityNext")), QStringLiteral("Finish Setup →"));
        QVERIFY(!gui::showing(root, QStringLiteral("skipPin")));
        gui::click(root, QStringLiteral("securityNext"));
        QCOMPARE(gui::text(root, QStringLiteral("summaryPin")), QStringLiteral("Disabled (use password)"));
        gui::click(root, QStringLiteral("launchButton"));
        QTRY_VERIFY_WITH_TIMEOUT(w.window.shell() != nullptr, 10000);
        // An empty hash is how an account without a PIN is stored.
        QVERIFY(t.app().users().getUserByUsername(QStringLiteral("jane"))->pin_hash.isEmpty());
    }

    void passwordSignIn()
    {
        TempHost t;
        const qint64 id =
            addUser(t, {QStringLiteral("amina"), QStringLiteral("Amina Mwangi"), QStringLiteral("owner")});
        completeSetup(t);
        Window w(t);
        QWidget& root = w.window;
        QTRY_VERIFY(gui::showing(root, QStringLiteral("signInPage")));
        QCOMPARE(gui::text(root, QStringLiteral("usernameField")), QStringLiteral("amina")); // the only account
        QCOMPARE(gui::text(root, QStringLiteral("businessLine")), QStringLiteral("Point of Sale"));
        snapshot(&w.window, QStringLiteral("sign-in"));

        // The username is pre-filled but the password is still empty. The message is there as soon
        // as the click returns, so this case is settled in the form.
        gui::click(root, QStringLiteral("signInButton"));
        QCOMPARE(gui::text(root, QStringLiteral("signInError")), QStringLiteral("Enter username and password"));

        // The trailing space is kept and not trimmed, so the name matches no account even though
        // the password is right.
        gui::type(root, QStringLiteral("usernameField"), QStringLiteral("amina "));
        gui::type(root, QStringLiteral("passwordField"), QStringLiteral("secret1"));
        gui::click(root, QStringLiteral("signInButton"));
        QTRY_COMPARE(gui::text(root, QStringLiteral("signInError")), QStringLiteral("Invalid username or password"));

        gui::type(root, QStringLiteral("usernameField"), QStringLiteral("amina"));
        // Only the username was typed again, so this also shows that a failed attempt leaves the
        // password in its field. Return in that field does the same as the button.
        QTest::keyClick(gui::visible<QLineEdit>(root, QStringLiteral("passwordField")), Qt::Key_Return);
        QTRY_VERIFY(w.window.shell() != nullptr);
        QVERIFY(w.window.sessionStore().contains(kSessionKey));
        // The login time may be written after the shell has opened, so it is awaited.
        QTRY_VERIFY(!t.app().users().getUserById(id)->user.last_login.isEmpty());

        gui::click(root, QStringLiteral("logoutButton"));
        QTRY_VERIFY(gui::showing(root, QStringLiteral("signInPage")));
        // Logging out must remove both the stored session and the user in memory; with the session
        // left behind, the person would still count as signed in.
        QVERIFY(!w.window.sessionStore().contains(kSessionKey));
        QVERIFY(!w.window.user());
    }

    void deactivatedUserCannotSignIn()
    {
        TempHost t;
        addUser(t, {QStringLiteral("amina"), QStringLiteral("Amina"), QStringLiteral("owner")});
        // The last argument makes the account inactive. It still has a correct password and PIN,
        // so a refusal below can come only from that.
        addUser(t, {QStringLiteral("gone"), QStringLiteral("Gone"), QStringLiteral("cashier"), kPin5678, {}, false});
        completeSetup(t);
        // The clock is replaced before the window is built, so the timer that clears the PIN
        // message runs on it.
        TestClock clock;
        Window w(t);
        QWidget& root = w.window;
        QTRY_VERIFY(gui::showing(root, QStringLiteral("signInPage")));
        QCOMPARE(gui::text(root, QStringLiteral("usernameField")), QString()); // two accounts: no pre-fill
        gui::type(root, QStringLiteral("usernameField"), QStringLiteral("gone"));
        gui::type(root, QStringLiteral("passwordField"), QStringLiteral("secret1"));
        gui::click(root, QStringLiteral("signInButton"));
        // The text is the same as for a wrong name or password, so it does not tell that the
        // account exists.
        QTRY_COMPARE(gui::text(root, QStringLiteral("signInError")), QStringLiteral("Invalid username or password"));

        gui::click(root, QStringLiteral("usePinButton"));
        // The right PIN of the inactive account is answered just like an unknown one.
        pressPin(root, QStringLiteral("5678"));
        QTRY_COMPARE(gui::text(root, QStringLiteral("pinMessage")), QStringLiteral("Incorrect PIN"));
        // One millisecond before the limit the message must still be there; the next step of 1
        // reaches 600 and clears it.
        clock.advance(599);
        QCOMPARE(gui::text(root, QStringLiteral("pinMessage")), QStringLiteral("Incorrect PIN"));
        clock.advance(1);
        QCOMPARE(gui::text(root, QStringLiteral("pinMessage")), QString()); // cleared after 600 ms
        // The digits go together with the message, so the next try starts from an empty pad.
        QCOMPARE(gui::visible<PinPad>(root, QStringLiteral("pinPad"))->pin(), QString());
        QVERIFY(!w.window.shell());
    }

    // Two active people with one PIN (a file from before PINs were kept apart): nobody is guessed;
    // the form asks for the username.
    void aSharedPinAsksForTheUsername()
    {
        TempHost t;
        // The two accounts differ in role and date, so opening either one by some order, such as
        // first or latest, would show up as a shell at the end.
        addUser(t, {QStringLiteral("older"), QStringLiteral("Older One"), QStringLiteral("cashier"), kPin1234,
                    QStringLiteral("2026-01-01 08:00:00")});
        addUser(t, {QStringLiteral("newer"), QStringLiteral("Newer One"), QStringLiteral("manager"), kPin1234,
                    QStringLiteral("2026-02-01 08:00:00")});
        completeSetup(t);
        Window w(t);
        QWidget& root = w.window;
        QTRY_VERIFY(gui::showing(root, QStringLiteral("signInPage")));
        gui::click(root, QStringLiteral("usePinButton"));
        QCOMPARE(gui::text(root, QStringLiteral("pinPrompt")), QStringLiteral("Enter your 4-digit PIN"));
        // With no digit entered there is nothing to confirm.
        QVERIFY(!gui::visible<QAbstractButton>(root, QStringLiteral("pinKey_ok"))->isEnabled());
        snapshot(&w.window, QStringLiteral("sign-in-pin"));
        pressPin(root, QStringLiteral("12"));
        // Keys go to the window while the pad holds two digits. The PIN must stay "12", otherwise
        // the two clicks that follow would not make 1234.
        QTest::keyClicks(&w.window, QStringLiteral("34")); // typed keys are not PIN digits
        QCOMPARE(gui::visible<PinPad>(root, QStringLiteral("pinPad"))->pin(), QStringLiteral("12"));
        pressPin(root, QStringLiteral("34"));
        // The page goes back to the username form by itself, so the user can carry on at once with
        // the message in view.
        QTRY_VERIFY(gui::showing(root, QStringLiteral("usernameField")));
        QCOMPARE(gui::text(root, QStringLiteral("signInError")),
                 QStringLiteral("This PIN belongs to more than one person: sign in with your username"));
        QVERIFY(w.window.shell() == nullptr);
    }

    void longerPins()
    {
        TempHost t;
        addUser(t, {QStringLiteral("six"), QStringLiteral("Six Digits"), QStringLiteral("cashier"), kPin123456});
        addUser(t, {QStringLiteral("four"), QStringLiteral("Four Digits"), QStringLiteral("cashier"), kPin5678});
        // Once a PIN of six digits is known to exist, four digits may be just the beginning of
        // one, so the pad no longer checks by itself at four.
        t.app().auth().notePinLength(6);
        completeSetup(t);
        {
            // The inner block destroys the first window before a second one opens on the same
            // host. The second starts at the sign-in page although nobody logged out, so the first
            // session does not carry over.
            Window w(t);
            QWidget& root = w.window;
            QTRY_VERIFY(gui::showing(root, QStringLiteral("signInPage")));
            gui::click(root, QStringLiteral("usePinButton"));
            pressPin(root, QStringLiteral("5678")); // no check yet: a longer PIN may follow
            // Gives a check that was wrongly started the time to finish and open the shell, so
            // that the next line can notice it.
            QTest::qWait(50);
            QVERIFY(!w.window.shell());
            pressPin(root, QStringLiteral("k")); // ✓ confirms a four-digit PIN
            QTRY_VERIFY(w.window.shell() != nullptr);
            QCOMPARE(w.window.user()->username, QStringLiteral("four"));
        }
        Window w(t);
        QWidget& root = w.window;
        QTRY_VERIFY(gui::showing(root, QStringLiteral("signInPage")));
        gui::click(root, QStringLiteral("usePinButton"));
        // Six is the longest length noted, so no further digit can follow and the confirm key is
        // not needed.
        pressPin(root, QStringLiteral("123456")); // checked by itself at six digits
        QTRY_VERIFY(w.window.shell() != nullptr);
        QCOMPARE(w.window.user()->username, QStringLiteral("six"));
    }

    void lockKeepsTheFormUnderneath()
    {
        TempHost t;
        addUser(t, {QStringLiteral("amina"), QStringLiteral("Amina Mwangi"), QStringLiteral("owner"), kPin1234});
        completeSetup(t);
        // Needed for the wrong PIN further down, whose message goes away after 600 ms of this
        // clock.
        TestClock clock;
        Window w(t);
        QWidget& root = w.window;
        w.signIn();

        w.window.shell()->navigate(QStringLiteral("/users"));
        QVERIFY(gui::click(root, QStringLiteral("addUserButton")));
        QTRY_VERIFY(gui::showing(root, QStringLiteral("userFormDialog")));
        // The unsaved text serves as the marker for the rest of the test: it must survive two
        // locks and be gone after the full logout.
        gui::type(root, QStringLiteral("fullNameField"), QStringLiteral("Half Typed"));
        // Toasts float above the page, so one is put up to show that the lock goes above them too.
        w.window.toasts().show(QStringLiteral("A toast under the lock"));

        QVERIFY(gui::click(root, QStringLiteral("lockButton")));
        // The window counts as locked as soon as the click returns; only the appearance of the
        // lock screen is awaited.
        QVERIFY(w.window.isLocked());
        QTRY_VERIFY(gui::showing(root, QStringLiteral("lockScreen")));
        snapshot(&w.window, QStringLiteral("lock"));
        // The lock covers the dialog and the toasts, and nothing under it takes keys.
        auto* lockScreen = gui::visible(root, QStringLiteral("lockScreen"));
        // childAt gives the topmost widget at a point, and the centre is where the dialog would
        // be. It must be the lock screen or something inside it, and it must belong to the main
        // window and not to a separate one.
        const QPoint centre = w.window.rect().center();
        QCOMPARE(w.window.childAt(centre)->window(), &w.window);
        QVERIFY(lockScreen->isAncestorOf(w.window.childAt(centre)) || w.window.childAt(centre) == lockScreen);
        // Found with findChild, which also returns widgets that are covered. The keys are then
        // sent straight to the field, so its unchanged text shows that it ignores input and is not
        // merely out of sight.
        auto* field = w.window.findChild<QLineEdit*>(QStringLiteral("fullNameField"));
        QTest::keyClicks(field, QStringLiteral("xyz"));
        QCOMPARE(field->text(), QStringLiteral("Half Typed"));

        pressPin(root, QStringLiteral("9999"));
        QTRY_COMPARE(gui::text(root, QStringLiteral("pinMessage")), QStringLiteral("Incorrect PIN"));
        // The wrong entry is cleared after 600 ms, and then the pad is ready for the right one.
        clock.advance(600);
        QCOMPARE(gui::text(root, QStringLiteral("pinMessage")), QString());
        pressPin(root, QStringLiteral("1234"));
        QTRY_VERIFY(!w.window.isLocked());
        QTRY_VERIFY(!gui::showing(root, QStringLiteral("lockScreen")));
        // Unlocking brings back the very same dialog with its text, not a newly opened one.
        QVERIFY(gui::showing(root, QStringLiteral("userFormDialog")));
        QCOMPARE(gui::text(root, QStringLiteral("fullNameField")), QStringLiteral("Half Typed"));

        // By password this time.
        gui::click(root, QStringLiteral("lockButton"));
        QTRY_VERIFY(gui::showing(root, QStringLiteral("lockScreen")));
        gui::click(root, QStringLiteral("usePasswordButton"));
        // Nothing has been typed yet, so this is answered in the form; the wrong password after it
        // is checked first, which is why that message is awaited.
        gui::click(root, QStringLiteral("unlockButton"));
        QCOMPARE(gui::text(root, QStringLiteral("lockError")), QStringLiteral("Enter your password"));
        gui::type(root, QStringLiteral("lockPasswordField"), QStringLiteral("wrong!"));
        gui::click(root, QStringLiteral("unlockButton"));
        QTRY_COMPARE(gui::text(root, QStringLiteral("lockError")), QStringLiteral("Incorrect password"));
        gui::type(root, QStringLiteral("lockPasswordField"), QStringLiteral("secret1"));
        gui::click(root, QStringLiteral("unlockButton"));
        QTRY_VERIFY(!w.window.isLocked());
        QCOMPARE(gui::text(root, QStringLiteral("fullNameField")), QStringLiteral("Half Typed"));

        // Log out completely from the lock discards the screens and the dialog.
        gui::click(root, QStringLiteral("lockButton"));
        QTRY_VERIFY(gui::showing(root, QStringLiteral("lockScreen")));
        gui::click(root, QStringLiteral("logoutCompletely"));
        QTRY_VERIFY(gui::showing(root, QStringLiteral("signInPage")));
        // Searches for the object itself, hidden or not. The dialog must be destroyed, because the
        // next person to sign in must not find the form of the one before.
        QTRY_VERIFY(!w.window.findChild<QWidget*>(QStringLiteral("userFormDialog")));
    }

    void userWithoutPinUnlocksByPassword()
    {
        TempHost t;
        addUser(t, {QStringLiteral("amina"), QStringLiteral("Amina"), QStringLiteral("cashier")});
        completeSetup(t);
        Window w(t);
        QWidget& root = w.window;
        w.signIn();
        // Calls the window directly, as the way into the lock is not the point here.
        w.window.lock();
        // The account has no PIN, yet the pad can be used. Its empty hash must not match any
        // digits, so the entry is refused like a wrong PIN and the window stays locked.
        pressPin(root, QStringLiteral("0000"));
        QTRY_COMPARE(gui::text(root, QStringLiteral("pinMessage")), QStringLiteral("Incorrect PIN"));
        QVERIFY(w.window.isLocked());
    }

    // The lists are the whole menu for a role with its default permissions, in order. A new page
    // or a changed default has to be entered here for the roles that get it.
    void navigationPerRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("sections");
        // Seven entries and no System group, since nothing in that group is open to a cashier.
        QTest::newRow("cashier") << QStringLiteral("cashier")
                                 << QStringList{QStringLiteral("Point of Sale"), QStringLiteral("Products"),
                                                QStringLiteral("Categories"),    QStringLiteral("Inventory"),
                                                QStringLiteral("Customers"),     QStringLiteral("Expenses"),
                                                QStringLiteral("Shifts")}
                                 << QStringList{QStringLiteral("POS"), QStringLiteral("Catalog"),
                                                QStringLiteral("Reports")};
        QTest::newRow("manager") << "manager"
                                 << QStringList{QStringLiteral("Point of Sale"), QStringLiteral("Dashboard"),
                                                QStringLiteral("Products"),      QStringLiteral("Categories"),
                                                QStringLiteral("Inventory"),     QStringLiteral("Customers"),
                                                QStringLiteral("Sales History"), QStringLiteral("Expenses"),
                                                QStringLiteral("Shifts"),        QStringLiteral("Audit Log"),
                                                QStringLiteral("Reports"),       QStringLiteral("Settings")}
                                 << QStringList{QStringLiteral("POS"), QStringLiteral("Catalog"),
                                                QStringLiteral("Reports"), QStringLiteral("System")};
        // The owner sees the manager's twelve entries and three more: Backup & Restore, User
        // Management and Permissions.
        QTest::newRow("owner") << "owner"
                               << QStringList{QStringLiteral("Point of Sale"),    QStringLiteral("Dashboard"),
                                              QStringLiteral("Products"),         QStringLiteral("Categories"),
                                              QStringLiteral("Inventory"),        QStringLiteral("Customers"),
                                              QStringLiteral("Sales History"),    QStringLiteral("Expenses"),
                                              QStringLiteral("Shifts"),           QStringLiteral("Audit Log"),
                                              QStringLiteral("Backup & Restore"), QStringLiteral("Reports"),
                                              QStringLiteral("User Management"),  QStringLiteral("Permissions"),
                                              QStringLiteral("Settings")}
                               << QStringList{QStringLiteral("POS"), QStringLiteral("Catalog"),
                                              QStringLiteral("Reports"), QStringLiteral("System")};
    }
    void navigationPerRole()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, sections);
        TempHost t;
        // This is the sole account, which signIn needs for the pre-filled username.
        addUser(t, {QStringLiteral("who"), QStringLiteral("Wanjiru Kamau"), role});
        completeSetup(t);
        Window w(t);
        QWidget& root = w.window;
        w.signIn();
        QCOMPARE(navLabels(root), labels);
        QCOMPARE(sectionHeadings(root), sections);
        QCOMPARE(gui::text(root, QStringLiteral("roleBadge")), role);
        QCOMPARE(gui::text(root, QStringLiteral("pageLabel")), QStringLiteral("Point of Sale"));
        // The text starts with a space, and the comparison includes it.
        QCOMPARE(gui::text(root, QStringLiteral("shiftPill")), QStringLiteral(" No Shift"));
        // The date is today's and so cannot be fixed here; one comma is enough to recognise the
        // form "Tue, 15 Dec". The exact text is checked in topBarDateTurnsAtMidnight.
        QCOMPARE(gui::text(root, QStringLiteral("topDate")).count(u','), 1);
        QVERIFY(gui::visible(root, QStringLiteral("nav_pos"))->property("active").toBool());
        snapshot(&w.window, QStringLiteral("shell-") + role);

        // A typed or remembered path the role may not open lands on the POS without a word.
        w.window.shell()->navigate(QStringLiteral("/permissions"));
        // Of the three roles only the owner may open this page; the others end up on the POS.
        QCOMPARE(w.window.shell()->currentSegment(),
                 role == QLatin1String("owner") ? QStringLiteral("permissions") : QStringLiteral("pos"));
        // An unknown path is treated like a forbidden one. For the owner this is a real move, from
        // the permissions page back to the POS.
        w.window.shell()->navigate(QStringLiteral("/no-such-page"));
        QCOMPARE(w.window.shell()->currentSegment(), QStringLiteral("pos"));
        gui::click(root, QStringLiteral("nav_shifts"));
        QCOMPARE(w.window.shell()->currentSegment(), QStringLiteral("shifts"));
        QCOMPARE(gui::text(root, QStringLiteral("pageLabel")), QStringLiteral("Shifts"));
    }

    // Refused paths are sent to the POS, so a role that may not use the POS would be sent there
    // again and again. The shell must stop at a notice page and leave the rest of the menu usable.
    void userWithoutPosGetsANoticeNotALoop()
    {
        TempHost t;
        // Taken away before signing in, so the first page of the session is already the forbidden
        // one.
        t.db().execute(QStringLiteral(
            "UPDATE role_permissions SET granted = 0 WHERE role = 'cashier' AND permission = 'pos:use'"));
        addUser(t, {QStringLiteral("c"), QStringLiteral("Cash Ier"), QStringLiteral("cashier")});
        completeSetup(t);
        Window w(t);
        QWidget& root = w.window;
        w.signIn();
        QVERIFY(gui::showing(root, QStringLiteral("noAccessPage")));
        QVERIFY(gui::showing(root, QStringLiteral("sidebar")));
        // The notice is no page of the menu, so the bar shows the name of the program in place of
        // a page title.
        QCOMPARE(gui::text(root, QStringLiteral("pageLabel")), QStringLiteral("Kovira POS"));
        QVERIFY(!gui::showing(root, QStringLiteral("nav_pos")));
        gui::click(root, QStringLiteral("nav_products"));
        QCOMPARE(w.window.shell()->currentSegment(), QStringLiteral("products"));
    }

    // A till left running overnight shows the new day in its top bar.
    void topBarDateTurnsAtMidnight()
    {
        TempHost t;
        addUser(t, {QStringLiteral("amina"), QStringLiteral("Amina"), QStringLiteral("owner")});
        completeSetup(t);
        // Set before the window is built, so the top bar starts from this time, thirty seconds
        // before midnight.
        TestClock clock(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 30)));
        Window w(t);
        w.signIn();
        QCOMPARE(gui::text(w.window, QStringLiteral("topDate")), QStringLiteral("Tue, 15 Dec"));
        // 29 seconds lead to 23:59:59, still the old day. Two more lead to 00:00:01, so the date
        // has to turn without any click or navigation.
        clock.advance(29 * 1000);
        QCOMPARE(gui::text(w.window, QStringLiteral("topDate")), QStringLiteral("Tue, 15 Dec"));
        clock.advance(2 * 1000);
        QCOMPARE(gui::text(w.window, QStringLiteral("topDate")), QStringLiteral("Wed, 16 Dec"));
    }

    // The top bar warns while the disk is nearly full, before any write fails.
    void topBarWarnsOfLowDiskSpace()
    {
        TempHost t;
        addUser(t, {QStringLiteral("amina"), QStringLiteral("Amina"), QStringLiteral("owner")});
        completeSetup(t);
        TestClock clock;
        // Atomic, so the probe can read it from another thread while the test changes it. The LL
        // suffix makes the products 64-bit; 500 × 1024³ would overflow an int.
        std::atomic<qint64> available{150LL * 1024 * 1024};
        // Replaces the real reading for the whole process, so the result does not depend on the
        // disk of the machine. The probe refers to the local variable above and must be removed
        // before that goes away.
        diskspace::setProbe([&](const QString&) {
            return std::optional(diskspace::Reading{available.load(), 500LL * 1024 * 1024 * 1024});
        });
        // Takes the probe out again however the test ends, also when a failed check returns early.
        // Being declared after the variable and before the window, it runs once the window is gone
        // and while the variable still exists.
        struct Restore
        {
            ~Restore() { diskspace::setProbe({}); }
        } restore;
        Window w(t);
        w.signIn();
        QTRY_VERIFY(gui::showing(w.window, QStringLiteral("diskWarning")));
        QCOMPARE(gui::text(w.window, QStringLiteral("diskWarning")), QStringLiteral("⚠ Low disk space: 150 MB free"));
        available = 5LL * 1024 * 1024 * 1024; // space freed
        // A minute on the clock brings the next reading. Its result may come back later, so the
        // disappearance of the warning is awaited.
        clock.advance(60'000);
        QTRY_VERIFY(!gui::showing(w.window, QStringLiteral("diskWarning")));
    }

    void toastsStackAndExpire()
    {
        // No user and no setup are needed: the window has its toasts from the start, over the
        // wizard as well.
        TempHost t;
        TestClock clock;
        Window w(t);
        ToastHost& toasts = w.window.toasts();
        toasts.show(QStringLiteral("Saved"), QStringLiteral("success"));
        // The second toast starts 400 ms after the first, so their ends can be told apart.
        clock.advance(400);
        toasts.show(QStringLiteral("Printer offline"), QStringLiteral("error"));
        QCOMPARE(toasts.messages(), (QStringList{QStringLiteral("Saved"), QStringLiteral("Printer offline")}));
        QVERIFY(toasts.isVisible());
        // heightForWidth is the height the text needs when wrapped to the label's width. A smaller
        // label would cut off its last lines, and the failure message gives both numbers.
        for (QLabel* toast : toasts.findChildren<QLabel*>(QStringLiteral("toast"))) // each shown whole
            QVERIFY2(
                toast->height() >= toast->heightForWidth(toast->width()),
                qPrintable(
                    QStringLiteral("%1 px for %2").arg(toast->height()).arg(toast->heightForWidth(toast->width()))));
        // The clock now stands at 400 + 2599 = 2999 ms, one short of the end of the first toast.
        clock.advance(2599);
        QCOMPARE(toasts.messages(), (QStringList{QStringLiteral("Saved"), QStringLiteral("Printer offline")}));
        clock.advance(1); // each toast lives 3000 ms from its own start
        QCOMPARE(toasts.messages(), QStringList{QStringLiteral("Printer offline")});
        // Now at 3400 ms, which is 3000 after the second toast began, so it goes as well.
        clock.advance(400);
        QVERIFY(toasts.messages().isEmpty());
        // The empty host hides itself, so it does not lie over the page below.
        QVERIFY(!toasts.isVisible());
    }
};

// Supplies a main function with a QApplication, which the widgets need, and runs the private
// slots, pairing each one with its _data function of the same name where there is one.
QTEST_MAIN(TestSessionGui)
#include "tst_session_gui.moc"
