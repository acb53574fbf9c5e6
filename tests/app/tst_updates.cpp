// Updates: the version order, what a feed offers, and the download → verify → run path against
// a feed and packages served on 127.0.0.1 and signed in the test. The faults guarded against:
// anything an attacker can serve (a changed byte, another key, an old signed package under a
// new version, an older version) must never run, and must not stay on disk to run later.
#include "support/test_clock.h"
#include "support/update_site.h"

#include "app/updates/update_service.h"
#include "host/semver.h"

#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kovira;

namespace {

// What one installation reported, in the order it arrived. The error has three states: unset while
// running, an empty string on success, and a text on failure.
struct InstallRun
{
    QList<UpdateProgress> events;
    std::optional<QString> error; // set when done
};

// Turns the asynchronous installation into a blocking call by running the event loop until the
// done callback sets the error. The callbacks capture run by reference, which holds because run
// and listener both live until the wait is over.
InstallRun install(UpdateService& service, const UpdateOffer& offer)
{
    InstallRun run;
    QObject listener;
    service.installUpdate(
        offer, &listener, [&run](const UpdateProgress& p) { run.events << p; },
        [&run](const QString& error) { run.error = error; });
    // The QTRY macros leave with a bare return on failure, which a function returning a value does
    // not allow, hence the void lambda. A timeout is recorded as a failure, but this function
    // still returns.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(run.error.has_value(), 10000); }();
    return run;
}

// Runs one check and waits for its answer. Without an update, or if the wait runs out, it gives a
// default offer, which callers can recognise by its empty version.
UpdateOffer offerFrom(UpdateService& service)
{
    std::optional<UpdateState> state;
    service.check([&state](const UpdateState& s) { state = s; });
    [&] { QTRY_VERIFY(state.has_value()); }();
    if (!state || !state->update)
        return {};
    return *state->update;
}

} // namespace

// The network tests build the same chain: an UpdateSite serving the feed and package, an Updater
// with the site's configuration, and an UpdateService on top. Declared in that order, they are
// destroyed in reverse, so the service goes before what it uses. The running version in these
// tests is 1.0.3, so 1.0.4 counts as newer and 1.0.2 as older. Version order, notes, download
// texts and comment matching are plain functions, tested from tables without a site.
class TestUpdates : public QObject
{
    Q_OBJECT

private slots:
    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order"); // -1, 0, 1; 9: not comparable
        // Compared as text, "1.0.10" would come first, because '1' sorts before '9'. As numbers,
        // 10 is above 9.
        QTest::newRow("patch as a number") << "1.0.10"
                                           << "1.0.9" << 1;
        // The first part that differs decides: 10 against 9 settles it, and the patch of 99 is not
        // looked at.
        QTest::newRow("minor as a number") << "1.10.0"
                                           << "1.9.99" << 1;
        QTest::newRow("equal") << "1.0.3"
                               << "1.0.3" << 0;
        QTest::newRow("leading v") << "v1.0.4"
                                   << "1.0.3" << 1;
        QTest::newRow("build metadata ignored") << "1.0.3+win.7"
                                                << "1.0.3" << 0;
        QTest::newRow("pre-release below its release") << "1.0.4-rc.1"
                                                       << "1.0.4" << -1;
        QTest::newRow("pre-release above the previous release") << "1.0.4-rc.1"
                                                                << "1.0.3" << 1;
        // Both start with "beta", so the second identifier decides: 11 is above 2, though as text
        // it would sort below it.
        QTest::newRow("numeric identifiers as numbers") << "1.0.0-beta.11"
                                                        << "1.0.0-beta.2" << 1;
        QTest::newRow("numeric below alphanumeric") << "1.0.0-1"
                                                    << "1.0.0-alpha" << -1;
        QTest::newRow("longer pre-release above its prefix") << "1.0.0-alpha.1"
                                                             << "1.0.0-alpha" << 1;
        // The first identifier decides, "beta" after "alpha". The longer list on the other side
        // counts only when all earlier identifiers are equal, as in the row above.
        QTest::newRow("alphanumeric in ASCII order") << "1.0.0-beta"
                                                     << "1.0.0-alpha.beta" << 1;
        // Malformed versions are not padded or repaired: "1.0" is not read as "1.0.0" but makes
        // the comparison impossible.
        QTest::newRow("two parts") << "1.0"
                                   << "1.0.0" << 9;
        QTest::newRow("leading zero") << "1.01.0"
                                      << "1.0.0" << 9;
        QTest::newRow("empty pre-release") << "1.0.0-"
                                           << "1.0.0" << 9;
        QTest::newRow("words") << "latest"
                               << "1.0.0" << 9;
    }
    void versionOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const auto got = semver::compare(a, b);
        // The result is an optional, and one unreadable side is enough to leave it empty. Callers
        // must test it before using the order.
        if (order == 9) {
            QVERIFY(!got);
            return;
        }
        QVERIFY(got);
        QCOMPARE(*got, order);
        // Swapping the arguments must give the opposite sign, so each comparable row checks both
        // directions.
        QCOMPARE(*semver::compare(b, a), -order);
    }

    // What a check hands on: an offer only for a usable, newer feed entry; a broken feed is an
    // error for the log, an old one is simply nothing.
    void check_data()
    {
        // None of these rows yields an offer, and they differ in whether that is an error. The
        // first three are ordinary answers with nothing to install, the rest are faults. The
        // successful case is in offerCarriesTheFeed.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("error"); // a part of it; empty: none
        const QJsonObject https{{QStringLiteral("url"), QStringLiteral("https://example.com/k.run")},
                                {QStringLiteral("signature"), QStringLiteral("SIG")}};
        // Differs from the entry above in its scheme alone, so the row using it can fail only for
        // that reason.
        const QJsonObject plainHttp{{QStringLiteral("url"), QStringLiteral("http://example.com/k.run")},
                                    {QStringLiteral("signature"), QStringLiteral("SIG")}};
        const QJsonObject linux{{QStringLiteral("linux-x86_64"), https}};
        auto feed = [](const QVariantMap& fields) {
            return QJsonDocument(QJsonObject::fromVariantMap(fields)).toJson(QJsonDocument::Compact);
        };
        // A feed with all the fields in place, so that a row can spoil one thing at a time through
        // the version or the platforms.
        auto full = [&](const QString& version, const QJsonObject& platforms) {
            return feed({{QStringLiteral("version"), version},
                         {QStringLiteral("notes"), QString()},
                         {QStringLiteral("pub_date"), QStringLiteral("2026-12-01T00:00:00Z")},
                         {QStringLiteral("platforms"), platforms}});
        };
        QTest::newRow("no content") << 204 << QByteArray() << false << "";
        // These two rows carry the same "SIG" signature that is an error for 1.0.4 further down,
        // yet they expect none. The version is therefore judged before the signature is read.
        QTest::newRow("the running version") << 200 << full(QStringLiteral("1.0.3"), linux) << false << "";
        QTest::newRow("an older version") << 200 << full(QStringLiteral("1.0.2"), linux) << false << "";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false << "not a JSON object";
        // The version is newer and the package entry is the usual one, so the missing date is what
        // gets reported.
        QTest::newRow("no pub_date") << 200
                                     << feed({{QStringLiteral("version"), QStringLiteral("1.0.4")},
                                              {QStringLiteral("notes"), QString()},
                                              {QStringLiteral("platforms"), linux}})
                                     << false << "no pub_date";
        QTest::newRow("no version") << 200
                                    << feed({{QStringLiteral("notes"), QString()},
                                             {QStringLiteral("pub_date"), QStringLiteral("x")}})
                                    << false << "no version";
        QTest::newRow("not a version") << 200 << full(QStringLiteral("1.0"), linux) << false << "not a version";
        // The entry itself is well formed but listed for another platform. It must not be used as
        // a substitute for the one that is missing.
        QTest::newRow("no package for this platform")
            << 200 << full(QStringLiteral("1.0.4"), {{QStringLiteral("windows-x86_64"), https}}) << false
            << "no package for linux-x86_64";
        QTest::newRow("package over plain http")
            << 200 << full(QStringLiteral("1.0.4"), {{QStringLiteral("linux-x86_64"), plainHttp}}) << false
            << "must use https://";
        // The signature's form is examined during the check, so a feed with an unusable one never
        // becomes an offer that fails after a long download.
        QTest::newRow("unreadable signature") << 200 << full(QStringLiteral("1.0.4"), linux) << false << "signature";
        QTest::newRow("server error") << 500 << QByteArray("{}") << false << "HTTP 500";
    }
    void check()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, available);
        QFETCH(QString, error);
        UpdateSite site;
        site.setFeed({status, body});
        Updater updater(site.config());
        UpdateService service(updater);
        QList<UpdateState> heard;
        // The callback runs once inside subscribe() with the current state, then once for each
        // finished check. That is why the list holds one entry here and two after the check.
        auto unsubscribe = service.subscribe([&heard](const UpdateState& s) { heard << s; });
        QCOMPARE(heard.size(), 1); // the current state at once: never checked
        QVERIFY(!heard[0].checkedAt);
        service.check();
        QTRY_COMPARE(heard.size(), 2);
        QCOMPARE(heard[1].available, available);
        QVERIFY(heard[1].checkedAt);
        // Compares only whether there is an error, so a row that expects none fails on any text.
        // The fragment is looked for afterwards.
        QCOMPARE(heard[1].error.value_or(QString()).isEmpty(), error.isEmpty());
        if (!error.isEmpty())
            QVERIFY2(heard[1].error->contains(error), qPrintable(*heard[1].error));
        unsubscribe();
        service.check();
        // The second check must still reach the site, which proves the service went on working.
        // The short wait then gives a state sent by mistake time to arrive before the count is
        // compared.
        QTRY_COMPARE(site.feedRequests(), 2);
        QTest::qWait(50);
        QCOMPARE(heard.size(), 2); // no longer listening
    }

    void offerCarriesTheFeed()
    {
        UpdateSite site;
        site.offer(QStringLiteral("1.0.4"), QStringLiteral("## Fixes\nmore"));
        Updater updater(site.config());
        UpdateService service(updater);
        const UpdateOffer offer = offerFrom(service);
        QCOMPARE(offer.version, QStringLiteral("1.0.4"));
        QCOMPARE(offer.currentVersion, QStringLiteral("1.0.3"));
        QCOMPARE(offer.body, QStringLiteral("## Fixes\nmore"));
        QCOMPARE(offer.date, QStringLiteral("2026-12-15T09:00:00Z"));
        // The feed's own JSON travels with the offer next to the parsed fields.
        QCOMPARE(offer.rawJson.value(u"version").toString(), QStringLiteral("1.0.4"));
        // The result stays in the service after the callback, so code that asks later sees the
        // same answer.
        QVERIFY(service.state().available);
    }

    void checkingOffAndUnreachable()
    {
        UpdateSite site;
        UpdaterConfig off = site.config();
        // Without a feed address, checking is switched off: the callback still comes, with neither
        // an offer nor an error, and no request is sent.
        off.feedUrl.clear();
        Updater updater(off);
        UpdateService service(updater);
        std::optional<UpdateState> state;
        service.check([&state](const UpdateState& s) { state = s; });
        QTRY_VERIFY(state);
        QVERIFY(!state->available);
        QVERIFY(!state->error);
        QCOMPARE(site.feedRequests(), 0);

        UpdaterConfig gone = site.config();
        // Port 1 on the local machine stands for a server that cannot be reached. The wait is
        // longer than the default because a failing connection may take a while to report.
        gone.feedUrl = QStringLiteral("http://127.0.0.1:1/latest.json");
        updater.setConfig(gone);
        // Cleared before each check, since the answer left from the previous one would satisfy the
        // wait at once.
        state.reset();
        service.check([&state](const UpdateState& s) { state = s; });
        QTRY_VERIFY_WITH_TIMEOUT(state, 10000);
        QVERIFY(!state->available);
        QVERIFY(state->error && !state->error->isEmpty());

        UpdaterConfig plain = site.config();
        // Here the address itself is refused, and the error names the scheme that is required. The
        // same service picks up each changed configuration without being rebuilt.
        plain.feedUrl = QStringLiteral("http://updates.example.com/latest.json");
        updater.setConfig(plain);
        state.reset();
        service.check([&state](const UpdateState& s) { state = s; });
        QTRY_VERIFY(state);
        QVERIFY(state->error && state->error->contains(QLatin1String("https://")));
    }

    void notesAndProgressTexts_data()
    {
        // The line is the first one of the notes, without its leading '#' marks, the space after
        // them or a trailing carriage return.
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("line");
        QTest::newRow("heading") << "## Fixes\nmore"
                                 << "Fixes";
        QTest::newRow("hash without space") << "#Faster search"
                                            << "Faster search";
        QTest::newRow("plain") << "Receipts print faster"
                               << "Receipts print faster";
        QTest::newRow("windows line end") << "# Title\r\nmore"
                                          << "Title";
        QTest::newRow("empty") << ""
                               << "";
        // The limit of 100 characters applies after the heading mark is removed: "# " and 150
        // letters give 100 letters, not 98.
        QTest::newRow("long") << QStringLiteral("# ") + QString(150, u'a') << QString(100, u'a');
    }
    void notesAndProgressTexts()
    {
        QFETCH(QString, notes);
        QFETCH(QString, line);
        QCOMPARE(updates::notesLine(notes), line);
    }

    void downloadTexts_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("text");
        // A total of 0 means the server did not announce a length, so neither a percentage nor
        // sizes can be shown, however much has arrived.
        QTest::newRow("length unknown") << qint64(5'000'000) << qint64(0) << 0 << "Downloading update… ";
        // At 0 percent the number is left out but the spaces around it stay, hence the two spaces
        // before the bracket.
        QTest::newRow("started") << qint64(0) << qint64(3'145'728) << 0 << "Downloading update…  (0.0 / 3.0 MB)";
        // A megabyte is 1024 × 1024 bytes here: 1,572,864 / 1,048,576 = 1.5 and 3,145,728 /
        // 1,048,576 = 3.0.
        QTest::newRow("halfway") << qint64(1'572'864) << qint64(3'145'728) << 50
                                 << "Downloading update… 50% (1.5 / 3.0 MB)";
    }
    void downloadTexts()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QFETCH(QString, text);
        QCOMPARE(updates::downloadText({DownloadEvent::Progress, received, total, percent}), text);
    }

    // A trusted comment must name the offered version, so an old signed package cannot be served
    // under a newer version's entry.
    void trustedCommentNamesTheVersion_data()
    {
        // The comment is a list of items separated by tabs. A version item must equal the offered
        // 1.0.5, while a file item must match the package's file name, and that name must contain
        // the version as a whole.
        QTest::addColumn<QByteArray>("comment");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("names");
        QTest::newRow("version item") << QByteArray("timestamp:1\tversion:1.0.5") << "k.msi" << true;
        QTest::newRow("file holding the version") << QByteArray("timestamp:1\tfile:kovira-pos_1.0.5_x64-setup.exe")
                                                  << "kovira-pos_1.0.5_x64-setup.exe" << true;
        QTest::newRow("version before the extension")
            << QByteArray("file:kovira-1.0.5.msi") << "kovira-1.0.5.msi" << true;
        QTest::newRow("version then -setup")
            << QByteArray("file:kovira-1.0.5-setup.exe") << "kovira-1.0.5-setup.exe" << true;
        // The comment names 1.0.5, but the package being fetched has a different file name, so the
        // comment does not speak for it.
        QTest::newRow("another file") << QByteArray("file:kovira-1.0.5.msi") << "kovira-1.0.6.msi" << false;
        QTest::newRow("file without the version") << QByteArray("file:kovira.msi") << "kovira.msi" << false;
        // "1.0.5" is a prefix of "1.0.50", so a plain text search would accept it. What follows
        // the version has to end it, as ".msi" does above and a further digit does not.
        QTest::newRow("longer number") << QByteArray("file:kovira-1.0.50.msi") << "kovira-1.0.50.msi" << false;
        QTest::newRow("four parts") << QByteArray("file:kovira-1.0.5.1.msi") << "kovira-1.0.5.1.msi" << false;
        // A hyphen after the version is accepted before "setup" but not before "rc.1", which would
        // make it a different, earlier version.
        QTest::newRow("its pre-release") << QByteArray("file:kovira-1.0.5-rc.1.msi") << "kovira-1.0.5-rc.1.msi"
                                         << false;
        QTest::newRow("older version item") << QByteArray("version:1.0.2") << "k.msi" << false;
        // The item is compared whole: 1.0.55 begins with 1.0.5 but is another version.
        QTest::newRow("version as part of a word") << QByteArray("version:1.0.55") << "k.msi" << false;
    }
    void trustedCommentNamesTheVersion()
    {
        QFETCH(QByteArray, comment);
        QFETCH(QString, file);
        QFETCH(bool, names);
        QCOMPARE(updates::commentNamesVersion(comment, QStringLiteral("1.0.5"), file), names);
    }

    void goodPackageRuns_data()
    {
        QTest::addColumn<bool>("unknownLength");
        QTest::newRow("length announced") << false;
        QTest::newRow("length unknown") << true;
    }
    void goodPackageRuns()
    {
        QFETCH(bool, unknownLength);
        UpdateSite site;
        site.offer(QStringLiteral("1.0.4"));
        site.setUnknownLength(unknownLength);
        Updater updater(site.config());
        UpdateService service(updater);
        const InstallRun run = install(service, offerFrom(service));
        // An empty error is how success is reported.
        QCOMPARE(*run.error, QString());
        // The installer is a separate process that leaves its trace a little after the done
        // callback, so this has to wait.
        QTRY_VERIFY(site.installerRan());

        const qint64 size = site.package().size();
        QVERIFY(run.events.size() >= 4); // started, several pieces, finished
        QCOMPARE(run.events.first().event, DownloadEvent::Started);
        // An unannounced length is reported as 0, the same value downloadText takes as unknown.
        QCOMPARE(run.events.first().contentLength, unknownLength ? 0 : size);
        QCOMPARE(run.events.last().event, DownloadEvent::Finished);
        QCOMPARE(run.events.last().bytesDownloaded, size);
        // The finished event says 100 percent even if the length was not known, so a progress
        // display can end full in both cases.
        QCOMPARE(run.events.last().percent, 100);
        // The last progress event comes just before the finished one and already counts every
        // byte. Its percentage stays 0 without a length, as there was nothing to divide by.
        const UpdateProgress& middle = run.events.at(run.events.size() - 2);
        QCOMPARE(middle.event, DownloadEvent::Progress);
        QCOMPARE(middle.bytesDownloaded, size);
        QCOMPARE(middle.percent, unknownLength ? 0 : 100);
        if (!unknownLength)
            QVERIFY(run.events.at(1).percent < 100);
    }

    void refusedPackagesNeverRun_data()
    {
        // The fault picks a branch in the test below, which spoils one thing in an otherwise valid
        // offer. The expected fragments differ, so each row shows that its own check refused the
        // package and not some other one.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("a flipped byte") << "flip"
                                        << "does not match the package";
        QTest::newRow("another key") << "other key"
                                     << "signed by another key";
        QTest::newRow("another version's comment") << "old comment"
                                                   << "another version";
        QTest::newRow("comment changed after signing") << "forged comment"
                                                       << "trusted comment's signature";
        QTest::newRow("legacy algorithm") << "legacy"
                                          << "legacy";
        QTest::newRow("older version offered") << "older"
                                               << "not newer";
        QTest::newRow("server error") << "404"
                                      << "download failed";
    }
    void refusedPackagesNeverRun()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        UpdateSite site;
        site.offer(QStringLiteral("1.0.4"));
        Updater updater(site.config());
        UpdateService service(updater);
        UpdateOffer offer = offerFrom(service);
        // Guards the rows: with an empty offer the installation would fail for a reason unrelated
        // to the fault.
        QVERIFY(!offer.version.isEmpty());
        if (fault == QLatin1String("flip")) {
            // Changed after the site signed the package, so the signature in the offer belongs to
            // the earlier bytes. Since the file could still run, a missing installer trace means
            // that it was refused and not that it was broken.
            site.package()[site.package().size() - 10] ^= 0x01; // in the comment: it would still run
        } else if (fault == QLatin1String("other key")) {
            // A new TestSigner has its own key. The comment names the correct file, which leaves
            // the key as the only thing wrong.
            offer.signature =
                TestSigner().sign(site.package(), "file:" + site.packageName(QStringLiteral("1.0.4")).toUtf8());
        } else if (fault == QLatin1String("old comment")) {
            // A genuine signature of this very file, but made for 1.0.2.
            offer.signature = site.signer().sign(site.package(), "timestamp:1\tfile:kovira-pos_1.0.2_amd64.run");
        } else if (fault == QLatin1String("forged comment")) {
            // The signature is text wrapped in base64, so it is unwrapped, changed and wrapped
            // again. One digit of the timestamp differs: the signature of the package still holds,
            // and the separate one covering the comment does not.
            QByteArray text = QByteArray::fromBase64(offer.signature);
            text.replace("timestamp:1765843200", "timestamp:1765843201");
            offer.signature = text.toBase64();
        } else if (fault == QLatin1String("legacy")) {
            // The key and the version in the comment are both right, so the algorithm mark "Ed" is
            // the sole reason for refusal.
            offer.signature = site.signer().sign(site.package(), "version:1.0.4", "Ed");
        } else if (fault == QLatin1String("older")) {
            // Signed by the right key, for what it is: an older version.
            offer.version = QStringLiteral("1.0.2");
            // The offer is altered after the check, which would have dropped an older version
            // itself. Installing must therefore compare 1.0.2 with the running 1.0.3 again and not
            // rely on where the offer came from.
            offer.signature = site.signer().sign(site.package(), "version:1.0.2");
        } else if (fault == QLatin1String("404")) {
            offer.url = site.url() + QStringLiteral("/elsewhere.run");
        }
        const InstallRun run = install(service, offer);
        QVERIFY2(run.error->contains(error), qPrintable(*run.error));
        QTest::qWait(200); // a started installer would have written its marker by now
        QVERIFY(!site.installerRan());
        // Refusing is not enough: the downloaded file must be gone as well. This holds for every
        // row, including the one whose download fails.
        QCOMPARE(site.packagesLeft(), 0);
    }

    // The format as minisign itself writes it (key file, prehashed signature, trusted comment),
    // so packages signed by the release tool install; its legacy signatures are refused.
    void packagesSignedByMinisign_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("error");
        QTest::newRow("prehashed") << QStringList() << "";
        QTest::newRow("legacy") << QStringList{QStringLiteral("-l")} << "legacy";
    }
    void packagesSignedByMinisign()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, error);
        const QString minisign = QStandardPaths::findExecutable(QStringLiteral("minisign"));
        if (minisign.isEmpty())
            QSKIP("minisign is not installed (scripts/install-deps.sh installs it)");
        UpdateSite site;
        site.offer(QStringLiteral("1.0.4"));
        QTemporaryDir keys;
        // Runs the tool inside the key folder, so the relative file names below resolve there. It
        // succeeds only if the tool ends within 20 seconds with exit code 0.
        auto run = [&](const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(keys.path());
            p.start(minisign, args);
            return p.waitForFinished(20000) && p.exitCode() == 0;
        };
        QFile package(keys.filePath(QStringLiteral("package")));
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.write(site.package());
        package.close();
        // -W creates the key without a password. Otherwise the tool would stop to ask for one,
        // which nobody can answer here.
        QVERIFY(run({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), QStringLiteral("k.pub"),
                     QStringLiteral("-s"), QStringLiteral("k.key")}));
        // The trusted comment has to carry the offered version, or the package would be refused
        // for its comment before the format is really tried.
        QVERIFY(
            run(QStringList{QStringLiteral("-S"), QStringLiteral("-s"), QStringLiteral("k.key"), QStringLiteral("-m"),
                            QStringLiteral("package"), QStringLiteral("-t"), QStringLiteral("version:1.0.4")} +
                options));
        QFile pub(keys.filePath(QStringLiteral("k.pub")));
        QFile sig(keys.filePath(QStringLiteral("package.minisig")));
        QVERIFY(pub.open(QIODevice::ReadOnly) && sig.open(QIODevice::ReadOnly));
        UpdaterConfig config = site.config();
        // The configured key is the whole key file in base64, including its comment line, and not
        // just the key on its second line.
        config.publicKey = pub.readAll().toBase64();
        Updater updater(config);
        UpdateService service(updater);
        UpdateOffer offer = offerFrom(service);
        // The feed's signature came from the site's own key, so it is swapped for the tool's. The
        // offer could still be fetched with the new public key configured, because a check reads
        // the signature without verifying it against a package.
        offer.signature = sig.readAll().toBase64();
        const InstallRun result = install(service, offer);
        // For the prehashed row the expected text is empty, which any error contains, so there the
        // installer's trace below is what proves success.
        QVERIFY2(result.error->contains(error), qPrintable(*result.error));
        if (error.isEmpty())
            QTRY_VERIFY(site.installerRan());
    }

    // A listener that goes away mid-download is not called; the download still ends cleanly.
    void listenerGoneDuringDownload()
    {
        UpdateSite site;
        site.offer(QStringLiteral("1.0.4"));
        Updater updater(site.config());
        UpdateService service(updater);
        bool restarted = false;
        // Stands in for restarting the program, so the test can see the request without the test
        // process being replaced.
        service.setRestart([&restarted] { restarted = true; });
        const UpdateOffer offer = offerFrom(service);
        int events = 0;
        bool done = false;
        {
            // The listener is destroyed before the event loop runs again, so the installation
            // starts with a listener and goes on without one. The count of 0 events also shows
            // that even the started event is not delivered from inside installUpdate().
            QObject listener;
            service.installUpdate(
                offer, &listener, [&events](const UpdateProgress&) { ++events; },
                [&done](const QString&) { done = true; });
        }
        QTRY_VERIFY(site.installerRan());
        QCOMPARE(events, 0);
        QVERIFY(!done);
        // Nobody is left to restart the program after its installer started: the service does.
        QTRY_VERIFY(restarted);
    }

    void schedule()
    {
        // Replaces waiting for the schedule's timers. The requests still travel over a real local
        // connection, which is why the counts are polled and the checks for "no request" use a
        // short real wait.
        TestClock clock;
        UpdateSite site;
        Updater updater(site.config());
        UpdateService service(updater);
        service.startSchedule();
        clock.advance(UpdateService::kFirstCheckMs - 1);
        QTest::qWait(50);
        QCOMPARE(site.feedRequests(), 0);
        clock.advance(1);
        QTRY_COMPARE(site.feedRequests(), 1);
        // The clock already stands at kFirstCheckMs, so this lands exactly on kRepeatMs after the
        // start. The repeat is counted from startSchedule(), not from the first check.
        clock.advance(UpdateService::kRepeatMs - UpdateService::kFirstCheckMs);
        QTRY_COMPARE(site.feedRequests(), 2);
        // Appearing again: one more check soon, and the repeat starts over (not two repeats).
        service.startSchedule();
        clock.advance(UpdateService::kFirstCheckMs);
        QTRY_COMPARE(site.feedRequests(), 3);
        // This reaches kRepeatMs after the second start, which is also twice kRepeatMs after the
        // first. A repeat left over from the first start would fire at the same moment and make
        // five requests, so the count is compared again after a pause.
        clock.advance(UpdateService::kRepeatMs - UpdateService::kFirstCheckMs);
        QTRY_COMPARE(site.feedRequests(), 4);
        QTest::qWait(50);
        QCOMPARE(site.feedRequests(), 4);
    }
};

// Nothing here shows a widget, so a QCoreApplication is enough: it supplies the event loop for the
// network and timers without needing a display.
QTEST_GUILESS_MAIN(TestUpdates)
#include "tst_updates.moc"
