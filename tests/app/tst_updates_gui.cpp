// The update banner and badge in the signed-in layout, fed by a real check of a feed on
// 127.0.0.1: who sees what, dismissing for this run, the phases of an installation through to
// the restart, "Update failed" for a package that does not verify, and signing out mid-download.
#include "support/fixtures.h"
#include "support/signed_in.h"
#include "support/update_site.h"

#include "app/services/app_services.h"
#include "app/ui/shell/update_banner.h"

#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

using namespace kovira;
using namespace fixtures;

// Drives the real main window against a local update feed and reads the results back from its
// widgets by object name. Each test sets up the feed first, then signs a user in, then calls
// checkNow(), because the banner and badge depend on the outcome of a finished check. Tests that
// install replace the window's restart action with a flag before clicking, so the end of an
// installation can be seen from inside the process. The feed object also tells whether the
// installer ran and how many packages are left over, which the failure tests use to show that
// nothing lingers.
class TestUpdatesGui : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_t = std::make_unique<TempHost>();
        addUser(*m_t, {QStringLiteral("owner"), QStringLiteral("Olive Owner"), QStringLiteral("owner")});
        // The role is left out here; cashierSeesOnlyTheBadge() relies on the default being one
        // that may not install updates.
        addUser(*m_t, {QStringLiteral("cash"), QStringLiteral("Cash Ier")});
        completeSetup(*m_t);
        m_site = std::make_unique<UpdateSite>();
        // The updater must point at the local feed before a test builds its window and checks.
        m_t->host().updater().setConfig(m_site->config());
    }
    void cleanup()
    {
        // The window is a local of each test and is gone by now. The site goes next, and the host
        // that was configured from it goes last.
        m_site.reset();
        m_t.reset();
    }

    void nothingToOffer_data()
    {
        QTest::addColumn<QString>("feed");
        QTest::newRow("no content") << "204";
        QTest::newRow("the running version") << "1.0.3";
        QTest::newRow("server error") << "500";
    }
    void nothingToOffer()
    {
        QFETCH(QString, feed);
        // The version row needs a well-formed offer whose version equals the running one. The
        // other rows are HTTP status codes sent with an empty body, so "204" becomes status 204.
        if (feed == QLatin1String("1.0.3"))
            m_site->offer(feed);
        else
            m_site->setFeed({feed.toInt(), {}});
        SignedIn s(*m_t, QStringLiteral("owner"));
        checkNow(s);
        QVERIFY(!s.window.services().updates().state().available);
        // Only the 500 row leaves an error in the state. Even then the window shows neither banner
        // nor badge, so a failed check stays silent for the user.
        QCOMPARE(s.window.services().updates().state().error.has_value(), feed == QLatin1String("500"));
        QVERIFY(!gui::showing(s.window, QStringLiteral("updateBanner")));
        QVERIFY(!gui::showing(s.window, QStringLiteral("updateBadge")));
    }

    void ownerSeesTheOfferAndDismissesItForThisRun()
    {
        m_site->offer(QStringLiteral("1.0.4"), QStringLiteral("## Fixes\nmore"));
        SignedIn s(*m_t, QStringLiteral("owner"));
        checkNow(s);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("updateBanner")));
        QCOMPARE(gui::text(s.window, QStringLiteral("updateTitle")), QStringLiteral("Kovira POS v1.0.4 is available"));
        QCOMPARE(gui::text(s.window, QStringLiteral("updateCurrent")), QStringLiteral("You're on v1.0.3"));
        // The notes "## Fixes\nmore" become "— Fixes": the heading marks are dropped, a dash is
        // put in front and the second line is left out.
        QVERIFY(gui::visible<QLabel>(s.window, QStringLiteral("updateNotes"))->toolTip() == QStringLiteral("— Fixes"));
        QVERIFY(gui::showing(s.window, QStringLiteral("updateInstall")));
        QVERIFY(!gui::showing(s.window, QStringLiteral("updateBadge")));
        QCOMPARE(gui::visible<QWidget>(s.window, QStringLiteral("updateDismiss"))->toolTip(),
                 QStringLiteral("Dismiss (will reappear on next launch)"));

        QVERIFY(gui::click(s.window, QStringLiteral("updateDismiss")));
        QVERIFY(!gui::showing(s.window, QStringLiteral("updateBanner")));
        // The store keeps the dismissed version, not a yes or no. That is why 1.0.4 stays hidden
        // below while 1.0.5 is shown.
        QCOMPARE(s.window.sessionStore().item(QStringLiteral("kovira_update_dismissed")), QStringLiteral("1.0.4"));
        checkNow(s);
        QVERIFY(!gui::showing(s.window, QStringLiteral("updateBanner")));

        // Signing in again in the same run: still dismissed.
        s.window.logout();
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("signInPage")));
        signIn(s.window, QStringLiteral("owner"));
        // A QTRY_VERIFY on something absent would pass at once, so the event loop gets 50 ms in
        // which a banner could wrongly appear.
        QTest::qWait(50);
        QVERIFY(!gui::showing(s.window, QStringLiteral("updateBanner")));

        // 1.0.5 differs from the stored 1.0.4, so the earlier dismissal no longer applies.
        m_site->offer(QStringLiteral("1.0.5"));
        checkNow(s);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("updateBanner")));
        QCOMPARE(gui::text(s.window, QStringLiteral("updateTitle")), QStringLiteral("Kovira POS v1.0.5 is available"));
    }

    void cashierSeesOnlyTheBadge()
    {
        m_site->offer(QStringLiteral("1.0.4"));
        SignedIn s(*m_t, QStringLiteral("cash"));
        checkNow(s);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("updateBadge")));
        QCOMPARE(gui::visible<QWidget>(s.window, QStringLiteral("updateBadge"))->toolTip(),
                 QStringLiteral("Update available: v1.0.4 — ask a manager to install"));
        QCOMPARE(gui::text(s.window, QStringLiteral("updateBadgeText")), QStringLiteral("Update available"));
        // findChild also finds hidden widgets, so this proves that the banner and its install
        // button do not exist for a cashier, rather than merely being out of sight.
        QVERIFY(!s.window.findChild<QWidget*>(QStringLiteral("updateBanner")));
        QVERIFY(!s.window.findChild<QWidget*>(QStringLiteral("updateInstall")));
    }

    void installRunsThePackageAndRestarts_data()
    {
        QTest::addColumn<bool>("unknownLength");
        QTest::newRow("length announced") << false;
        QTest::newRow("length unknown") << true;
    }
    void installRunsThePackageAndRestarts()
    {
        QFETCH(bool, unknownLength);
        m_site->offer(QStringLiteral("1.0.4"));
        // With no announced length there is no total to measure progress against, so the bar is
        // expected to stay hidden in that row.
        m_site->setUnknownLength(unknownLength);
        SignedIn s(*m_t, QStringLiteral("owner"));
        bool restarted = false;
        s.window.setRestart([&restarted] { restarted = true; });
        checkNow(s);
        auto* banner = gui::visible<UpdateBanner>(s.window, QStringLiteral("updateBanner"));
        QVERIFY(banner);
        QStringList seen; // the phase text at each change, and whether the bar showed
        bool barShown = false;
        // Connected before the click so that the first phase is not missed. The label is read
        // inside the signal, so the banner has to set its text before it emits.
        connect(banner, &UpdateBanner::phaseChanged, this, [&](UpdateBanner::Phase) {
            seen << gui::text(s.window, QStringLiteral("updatePhase"));
            barShown = barShown || gui::showing(s.window, QStringLiteral("updateProgress"));
        });
        auto* bar = banner->findChild<QProgressBar*>(QStringLiteral("updateProgress"));
        // The bar may come into view between two phase changes, when progress arrives, so its
        // value is watched as well. Once true, barShown stays true even after the bar is hidden
        // again.
        connect(bar, &QProgressBar::valueChanged, this,
                [&] { barShown = barShown || gui::showing(s.window, QStringLiteral("updateProgress")); });
        QVERIFY(gui::click(s.window, QStringLiteral("updateInstall")));
        // Checked without waiting: the click itself must take the button away, which leaves no
        // moment for a second click.
        QVERIFY(!gui::showing(s.window, QStringLiteral("updateInstall")));
        QVERIFY(banner->findChild<QWidget*>(QStringLiteral("updateIcon"))->property("spinning").toBool());
        QTRY_VERIFY(restarted);
        QVERIFY(m_site->installerRan());
        // The restart is the last step, so the list is complete by now. It is compared exactly: a
        // repeated, skipped or reordered phase fails, and the blank that ends the first text
        // counts.
        QCOMPARE(seen, QStringList({QStringLiteral("Downloading update… "), QStringLiteral("Installing update…"),
                                    QStringLiteral("Restarting Kovira POS…")}));
        QCOMPARE(barShown, !unknownLength);
    }

    void packageThatDoesNotVerifyFails()
    {
        m_site->offer(QStringLiteral("1.0.4"));
        // Flips the lowest bit of the tenth byte from the end, so the package keeps its length and
        // only its content is wrong. In a package of 100 bytes that is index 90.
        m_site->package()[m_site->package().size() - 10] ^= 0x01;
        SignedIn s(*m_t, QStringLiteral("owner"));
        bool restarted = false;
        s.window.setRestart([&restarted] { restarted = true; });
        checkNow(s);
        QVERIFY(gui::click(s.window, QStringLiteral("updateInstall")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("updateError")));
        QCOMPARE(gui::text(s.window, QStringLiteral("updateError")), QStringLiteral("Update failed"));
        QVERIFY(gui::showing(s.window, QStringLiteral("updateInstall"))); // back to idle: try again
        QVERIFY(gui::showing(s.window, QStringLiteral("updateTitle")));
        // Leaves a second for a late installer or restart to show itself before the checks that
        // neither happened.
        QTest::qWait(1000);
        QVERIFY(!restarted);
        QVERIFY(!m_site->installerRan());
        // The rejected package must also be removed from disk, not just left unused.
        QCOMPARE(m_site->packagesLeft(), 0);
    }

    void signingOutOrLockingMidDownload()
    {
        m_site->offer(QStringLiteral("1.0.4"));
        // The package request stalls, which keeps the download under way while the test locks,
        // signs out and signs in again.
        m_site->setHangPackage(true);
        SignedIn s(*m_t, QStringLiteral("owner"));
        bool restarted = false;
        s.window.setRestart([&restarted] { restarted = true; });
        checkNow(s);
        QVERIFY(gui::click(s.window, QStringLiteral("updateInstall")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("updatePhase")));
        s.window.lock();
        QVERIFY(s.window.isLocked());
        s.window.logout();
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("signInPage")));
        // Signed in again, the banner follows the download still under way (no second one)...
        signIn(s.window, QStringLiteral("owner"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("updatePhase")));
        QVERIFY(!gui::showing(s.window, QStringLiteral("updateInstall")));
        QVERIFY(s.window.services().updates().installing());
        // ...until the stalled download ends at its time limit.
        QTRY_VERIFY_WITH_TIMEOUT(gui::showing(s.window, QStringLiteral("updateError")),
                                 m_site->config().downloadIdleTimeoutMs + 5000);
        // The wait above is the configured idle limit plus 5 seconds, so a limit of 2000 ms would
        // allow 7000 ms. A stalled download ends like any other failure, with the install button
        // back.
        QCOMPARE(gui::text(s.window, QStringLiteral("updateError")), QStringLiteral("Update failed"));
        QVERIFY(gui::showing(s.window, QStringLiteral("updateInstall")));
        QVERIFY(!restarted);
        QVERIFY(!m_site->installerRan());
        QCOMPARE(m_site->packagesLeft(), 0);
    }

private:
    // Starts a check and runs the event loop until its callback has come, so the caller can look
    // at the window without racing the network.
    static void checkNow(SignedIn& s)
    {
        bool done = false;
        s.window.services().updates().check([&done](const UpdateState&) { done = true; });
        QTRY_VERIFY(done);
    }
    static void signIn(MainWindow& window, const QString& username)
    {
        gui::type(window, QStringLiteral("usernameField"), username);
        gui::type(window, QStringLiteral("passwordField"), QStringLiteral("secret1"));
        gui::click(window, QStringLiteral("signInButton"));
        // The shell exists only once sign-in has gone through, so waiting for it keeps later steps
        // off the sign-in page.
        QTRY_VERIFY(window.shell() != nullptr);
    }

    std::unique_ptr<TempHost> m_t;
    std::unique_ptr<UpdateSite> m_site;
};

// QTEST_MAIN supplies the application object that widgets need. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestUpdatesGui)
#include "tst_updates_gui.moc"
