// Guards who may get in: the exact username and its password, a PIN that picks the newest
// active account holding it, unlock checks tied to one user, and a first-run setup that writes
// the owner and the business settings together or not at all.
#include "support/fixtures.h"
#include "support/test_clock.h"

#include "app/services/setup_service.h"
#include "host/error.h"

#include <QJsonObject>
#include <QTest>

using namespace kovira;
using namespace fixtures;

// Each test function, and each row of a data-driven one, starts on an empty host: usernames can be
// used again and counts of missed attempts start at zero.
class TestAuth : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_t = std::make_unique<TempHost>(); }
    void cleanup() { m_t.reset(); }

    // Apart from the wrong password, each refused row gives a password that would be right, so it
    // is the name or the account's state that turns it away.
    void passwordSignIn_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("right") << "amina"
                               << "secret1" << true;
        QTest::newRow("wrong password") << "amina"
                                        << "secret2" << false;
        // The name is compared as typed: neither blanks nor case are evened out.
        QTest::newRow("trailing blank") << "amina "
                                        << "secret1" << false;
        QTest::newRow("other case") << "Amina"
                                    << "secret1" << false;
        QTest::newRow("deactivated") << "gone"
                                     << "secret1" << false;
        QTest::newRow("unknown") << "nobody"
                                 << "secret1" << false;
    }
    void passwordSignIn()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, admitted);
        addUser(*m_t, {QStringLiteral("amina"), QStringLiteral("Amina Mwangi"), QStringLiteral("owner")});
        // The last value makes the account inactive. It is otherwise an ordinary one with the same
        // password.
        addUser(*m_t, {QStringLiteral("gone"), QStringLiteral("Gone User"), QStringLiteral("cashier"), {}, {}, false});
        const auto session = m_t->app().auth().signInWithPassword(username, password);
        // A refusal is an empty result and not an exception.
        QCOMPARE(session.has_value(), admitted);
        if (session) {
            QCOMPARE(session->username, QStringLiteral("amina"));
            QCOMPARE(session->role, QStringLiteral("owner"));
            // The trailing Z marks the sign-in time as UTC.
            QVERIFY(session->loginAt.endsWith(u'Z'));
            QCOMPARE(session->toJson().value(u"full_name").toString(), QStringLiteral("Amina Mwangi"));
        }
    }

    // A PIN identifies one person. One active holder signs in (an inactive one is no holder);
    // when a file already holds the same PIN for two active people, nobody is guessed: the
    // username is asked for.
    void pinSignsInItsOneHolder()
    {
        AuthService& auth = m_t->app().auth();
        addUser(*m_t, {QStringLiteral("older"), QStringLiteral("Older"), QStringLiteral("cashier"), kPin1234,
                       QStringLiteral("2026-01-01 08:00:00")});
        // Newer than the active holder but inactive. If it counted as a holder, the PIN would be
        // shared and the sign-in below refused.
        addUser(*m_t, {QStringLiteral("gone"), QStringLiteral("Gone"), QStringLiteral("cashier"), kPin1234,
                       QStringLiteral("2026-09-01 08:00:00"), false});
        QCOMPARE(auth.signInWithPin(QStringLiteral("1234"))->username, QStringLiteral("older"));
        QVERIFY(!auth.signInWithPin(QStringLiteral("9999")));

        // Found once the slow way, the holder now has the PIN's digest: one step from here on.
        QVERIFY(!m_t->scalar(QStringLiteral("SELECT pin_lookup FROM users WHERE username = 'older'")).isNull());
        // The same PIN once more, now that the digest is stored: the quick path must find the same
        // person as the slow one.
        QCOMPARE(auth.signInWithPin(QStringLiteral("1234"))->username, QStringLiteral("older"));

        // Two active accounts with one PIN, written straight through the fixture.
        addUser(*m_t, {QStringLiteral("twin1"), QStringLiteral("Twin One"), QStringLiteral("cashier"), kPin5678});
        addUser(*m_t, {QStringLiteral("twin2"), QStringLiteral("Twin Two"), QStringLiteral("cashier"), kPin5678});
        // A plain try block, because the kind of error and its text are checked as well as the
        // fact that it is thrown.
        try {
            auth.signInWithPin(QStringLiteral("5678"));
            QFAIL("a shared PIN signed someone in");
        } catch (const Error& e) {
            QCOMPARE(e.kind(), ErrorKind::Conflict);
            QCOMPARE(e.message(),
                     QStringLiteral("This PIN belongs to more than one person: sign in with your username"));
        }
    }

    // At the lock screen the person is already known, so a PIN or password counts only for the
    // given id, even when it is right for someone else.
    void unlockChecksBelongToOneUser()
    {
        AuthService& auth = m_t->app().auth();
        const qint64 withPin =
            addUser(*m_t, {QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("cashier"), kPin5678});
        const qint64 noPin = addUser(*m_t, {QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("cashier"), {}});
        QVERIFY(auth.checkPin(withPin, QStringLiteral("5678")));
        QVERIFY(!auth.checkPin(withPin, QStringLiteral("1234")));
        // An account without a PIN can't be unlocked by any of the PINs in use, here the other
        // user's.
        QVERIFY(!auth.checkPin(noPin, QStringLiteral("5678")));
        QVERIFY(auth.checkPassword(noPin, QStringLiteral("secret1")));
        // The start of the right password is not enough.
        QVERIFY(!auth.checkPassword(noPin, QStringLiteral("secret")));

        // Deactivated while the till was locked: neither the PIN nor the password unlocks it.
        m_t->db().execute(QStringLiteral("UPDATE users SET is_active = 0 WHERE id = $1"), {withPin});
        QVERIFY(!auth.checkPin(withPin, QStringLiteral("5678")));
        QVERIFY(!auth.checkPassword(withPin, QStringLiteral("secret1")));
    }

    // Guessing slows down after five misses in a row, per form, and a restart does not reset it.
    void guessingWaits_data()
    {
        // Two forms times four scenarios give eight rows, each on a fresh host. Both forms have to
        // follow the same rules.
        QTest::addColumn<bool>("atLockScreen");
        QTest::addColumn<QString>("scenario");
        for (const bool lock : {false, true}) {
            const char* form = lock ? "lock screen" : "sign-in";
            for (const char* scenario :
                 {"four misses then success", "five misses wait", "next miss doubles", "restart keeps the wait"})
                QTest::addRow("%s: %s", form, scenario) << lock << QString::fromLatin1(scenario);
        }
    }
    void guessingWaits()
    {
        QFETCH(bool, atLockScreen);
        QFETCH(QString, scenario);
        // The waits are measured on this clock, so minutes pass at once and the seconds in the
        // messages are exact.
        TestClock clock;
        const qint64 id =
            addUser(*m_t, {QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("cashier"), kPin5678});
        // Turns the three outcomes into text: "in", "wrong", or the message of a refusal that asks
        // for a wait. The service is a parameter so that the restart case can pass a second one.
        const auto attempt = [&](AuthService& auth, const QString& pin) -> QString {
            try {
                const bool ok = atLockScreen ? auth.checkPin(id, pin) : auth.signInWithPin(pin).has_value();
                return ok ? QStringLiteral("in") : QStringLiteral("wrong");
            } catch (const TooManyAttempts& e) {
                return e.message();
            }
        };
        AuthService& auth = m_t->app().auth();
        const QString wait30 = QStringLiteral("Too many attempts. Try again in 30 s.");
        for (int i = 0; i < 4; ++i)
            QCOMPARE(attempt(auth, QStringLiteral("0000")), QStringLiteral("wrong"));
        // Without the reset on success, the first of the four new misses would be the fifth in all
        // and would start a wait.
        if (scenario == u"four misses then success") {
            QCOMPARE(attempt(auth, QStringLiteral("5678")), QStringLiteral("in"));
            for (int i = 0; i < 4; ++i) // the count started again
                QCOMPARE(attempt(auth, QStringLiteral("0000")), QStringLiteral("wrong"));
            return;
        }
        // The fifth miss is itself answered with the wait, not with "wrong".
        QCOMPARE(attempt(auth, QStringLiteral("0000")), wait30);
        if (scenario == u"five misses wait") {
            // Ten of the thirty seconds are over, so twenty are left. Even the right PIN is
            // refused while the wait runs.
            clock.advance(10'000);
            QCOMPARE(attempt(auth, QStringLiteral("5678")), QStringLiteral("Too many attempts. Try again in 20 s."));
            // Exactly thirty seconds after the miss the wait is over, and the right PIN gets in.
            clock.advance(20'000);
            QCOMPARE(attempt(auth, QStringLiteral("5678")), QStringLiteral("in"));
            QCOMPARE(attempt(auth, QStringLiteral("0000")), QStringLiteral("wrong"));
        } else if (scenario == u"next miss doubles") {
            // The wait has passed but the count has not been reset, so this sixth miss doubles 30
            // s to 60 s.
            clock.advance(30'000);
            QCOMPARE(attempt(auth, QStringLiteral("0000")), QStringLiteral("Too many attempts. Try again in 60 s."));
            // Six more misses, each made 900 s after the one before, so the earlier wait is over
            // each time. Doubling gives 120, 240 and 480 s, and would then give 960 s.
            for (int i = 0; i < 6; ++i) {
                clock.advance(15 * 60'000);
                attempt(auth, QStringLiteral("0000"));
            }
            // The wait stops growing at 900 s. The clock has not moved since the last miss, so all
            // of it is still left.
            QCOMPARE(attempt(auth, QStringLiteral("5678")), QStringLiteral("Too many attempts. Try again in 900 s."));
        } else {
            // A second host on the same folder stands for the restarted program. It knows of the
            // misses only from what was stored, and the full 30 s remain because the clock stood
            // still.
            Host again{AppPaths(m_t->dir())};
            AppServices restarted(again);
            QCOMPARE(attempt(restarted.auth(), QStringLiteral("5678")), wait30);
        }
    }

    // The length starts at 4. After 6 is noted, the shorter 5 must not lower it.
    void longestPinLengthOnlyGrows()
    {
        AuthService& auth = m_t->app().auth();
        QCOMPARE(auth.pinMaxLength(), 4);
        auth.notePinLength(6);
        auth.notePinLength(5);
        QCOMPARE(auth.pinMaxLength(), 6);
    }

    // Follows one setup through to its results: the session handed back, the owner's account and
    // the settings.
    void setupWritesOwnerAndSettings()
    {
        SetupRecord r;
        r.business_name = QStringLiteral("Duka la Mama");
        r.currency = QStringLiteral("USD");
        r.currency_symbol = QStringLiteral("$");
        r.full_name = QStringLiteral("Jane Wanjiku");
        r.username = QStringLiteral("jane");
        r.password = QStringLiteral("secret1");
        r.pin_code = QStringLiteral("2468");
        const SessionRecord s = finishSetup(m_t->app(), r);
        // The record holds no role: setup makes the account an owner by itself.
        QCOMPARE(s.role, QStringLiteral("owner"));
        QCOMPARE(s.avatar_color, QStringLiteral("#0d9488"));

        const qint64 owner = m_t->app().users().getUserByUsername(QStringLiteral("jane"))->user.id;
        // Both tests are joined in SQL, so the result is 1 only if both columns are NULL: the
        // missing email is not stored as empty text, and setup does not count as a sign-in.
        QCOMPARE(
            m_t->scalar(QStringLiteral("SELECT email IS NULL AND last_login IS NULL FROM users WHERE id = $1"), {owner})
                .toInt(),
            1);
        QVERIFY(m_t->app().auth().checkPin(owner, QStringLiteral("2468")));
        QVERIFY(m_t->app().auth().checkPassword(owner, QStringLiteral("secret1")));
        const Settings settings = m_t->app().db().getSettings();
        QCOMPARE(settings.value(QStringLiteral("business_name")), QStringLiteral("Duka la Mama"));
        QCOMPARE(settings.value(QStringLiteral("currency_symbol")), QStringLiteral("$"));
        // Not filled in by the record. A null QString equals an empty one, so this holds whether
        // the setting is missing or blank.
        QCOMPARE(settings.value(QStringLiteral("business_tax_id")), QString());
        QCOMPARE(settings.value(QStringLiteral("setup_completed")), QStringLiteral("true"));
    }

    // Setup is made to fail on one particular setting. Whatever it had written by then, owner and
    // business name included, must be gone afterwards.
    void failedSetupLeavesNothing()
    {
        m_t->db().execute(
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'setup_completed' "
                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        SetupRecord r;
        r.business_name = QStringLiteral("Duka");
        r.currency = QStringLiteral("KES");
        r.currency_symbol = QStringLiteral("KES");
        r.full_name = QStringLiteral("Jane");
        r.username = QStringLiteral("jane");
        r.password = QStringLiteral("secret1");
        // The error has to reach the caller, or the failed setup would look finished.
        QVERIFY_THROWS_EXCEPTION(Error, finishSetup(m_t->app(), r));
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM users")).toLongLong(), 0);
        // Still the name from the fresh database, not "Duka".
        QCOMPARE(m_t->app().db().getSettings().value(QStringLiteral("business_name")), QStringLiteral("My Store"));

        // A retry after the cause is gone works (no half-created owner in the way).
        m_t->db().execute(QStringLiteral("DROP TRIGGER refuse"));
        // The same record with the same username: an owner left behind by the first try would
        // clash with it or bring the count to two.
        finishSetup(m_t->app(), r);
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM users")).toLongLong(), 1);
    }

private:
    std::unique_ptr<TempHost> m_t;
};

// Signing in is tested through the services alone, so no display is needed.
QTEST_GUILESS_MAIN(TestAuth)
#include "tst_auth.moc"
