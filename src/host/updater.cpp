/*
 * Checks a feed for a newer release, and downloads, verifies and starts the package it offers.
 * Updater::check fetches the feed and readFeed turns it into an offer, an error or neither;
 * downloadAndInstall hands an offer to a Download, which lives until its own finish. Results
 * arrive as callbacks from the event loop, and a caller is told nothing once its context object is
 * gone. The package reaches launchInstaller only after verifyPackage has accepted its hash and the
 * version named in its signature.
 */
#include "host/updater.h"

#include "app_identity.h"
#include "host/app_paths.h"
#include "host/error.h"
#include "host/minisign.h"
#include "host/net_rules.h"
#include "host/platform/platform.h"
#include "host/private_files.h"
#include "host/semver.h"
#include "update_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

namespace kovira {

namespace {

// 1 << 20 is 1,048,576 bytes; a feed of exactly that size still passes, as the test is for more.
constexpr qint64 kMaxFeedBytes = 1 << 20;
constexpr qint64 kMaxPackageBytes = qint64(1) << 30;
const QString kPackagePrefix = QStringLiteral("kovira-update-");
const std::optional<UpdateOffer> kNoOffer;

QString insecureText(const QString& what, const QUrl& url)
{
    return QStringLiteral("the %1 must use https:// (plain http only on this computer): %2")
        .arg(what, url.toDisplayString());
}

QNetworkRequest requestFor(const QUrl& url, int idleTimeoutMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(idleTimeoutMs);
    // Every hop of a redirect is checked against the same rule as the address itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("%1/%2").arg(QString::fromUtf8(identity::kProductName).remove(u' '),
                                                  QString::fromUtf8(identity::kVersion)));
    return request;
}

void allowSafeRedirects(QNetworkReply* reply, const QString& what)
{
    // Under the policy set in requestFor the reply waits at each redirect until redirectAllowed is
    // emitted. The reply is also the context object, so the connection ends with it.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, what](const QUrl& to) {
        if (net::secureOrLoopback(to)) {
            emit reply->redirectAllowed();
        } else {
            reply->setProperty("refusal", insecureText(what + QStringLiteral(" (redirected)"), to));
            reply->abort();
        }
    });
}

QString failureOf(QNetworkReply* reply)
{
    const QString refusal = reply->property("refusal").toString();
    return refusal.isEmpty() ? reply->errorString() : refusal;
}

int statusOf(QNetworkReply* reply)
{
    // Gives 0 when there was no HTTP answer, such as a failed connection; the callers' status >=
    // 300 tests then stay false and the network error is reported.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Keeps letters and digits of the package's extension (".msi", ".exe", ".AppImage"): Windows
// needs it to run the file; nothing else of the address reaches the file name.
QString packageSuffix(const QUrl& url)
{
    // The path leaves out the query, and suffix() takes what follows the last dot:
    // /get/app.tar.gz?x=1 gives .gz. A path without a suffix gives an empty string, with no lone
    // dot.
    QString suffix = QFileInfo(url.path()).suffix();
    suffix.removeIf([](QChar c) { return !(c.isLetterOrNumber() && c.unicode() < 128); });
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.left(12);
}

// Packages of earlier attempts (a run that ended while installing, a failed download).
void removeOldPackages(const QString& dir)
{
    // Matches by prefix alone, so it must run before the new file is created, whose name starts
    // the same way.
    for (const QFileInfo& f : QDir(dir).entryInfoList({kPackagePrefix + QLatin1Char('*')}, QDir::Files))
        QFile::remove(f.absoluteFilePath());
}

// One download: written to a private file and hashed as it arrives, then checked and run.
class Download : public QObject
{
public:
    Download(const UpdaterConfig& config,
             UpdateOffer offer,
             QObject* context,
             Updater::EventSink onEvent,
             Updater::InstallDone done,
             QObject* parent)
        : QObject(parent), m_config(config), m_offer(std::move(offer)), m_context(context),
          m_onEvent(std::move(onEvent)), m_done(std::move(done))
    {
    }

    void start(QNetworkAccessManager& network)
    {
        // The network is touched only once prepare has passed. Its error is reported from a timer,
        // so done is not called while downloadAndInstall is still on the stack.
        try {
            prepare();
        } catch (const Error& e) {
            QTimer::singleShot(0, this, [this, message = e.message()] { finish(message); });
            return;
        }
        m_reply = network.get(requestFor(QUrl(m_offer.url), m_config.downloadIdleTimeoutMs));
        m_reply->setParent(this);
        m_reply->setReadBufferSize(256 * 1024); // taken and written piece by piece, never held whole
        allowSafeRedirects(m_reply, QStringLiteral("update package"));
        connect(m_reply, &QNetworkReply::readyRead, this, &Download::receive);
        connect(m_reply, &QNetworkReply::finished, this, &Download::complete);
    }

private:
    void prepare()
    {
        // readFeed made these checks too, but downloadAndInstall takes any offer, so they are
        // repeated before anything is written. An empty comparison result counts as not newer.
        const auto newer = semver::compare(m_offer.version, m_config.currentVersion);
        if (!newer || *newer <= 0)
            throw Error(QStringLiteral("v%1 is not newer than the running v%2; an older version is never installed")
                            .arg(m_offer.version, m_config.currentVersion));
        const QUrl url(m_offer.url);
        if (!net::secureOrLoopback(url))
            throw Error(insecureText(QStringLiteral("update package"), url));
        minisign::parseSignature(m_offer.signature); // a signature that cannot be read needs no download
        if (!privatefiles::makeDir(m_config.downloadDir))
            throw Error(QStringLiteral("cannot create the folder %1").arg(m_config.downloadDir));
        removeOldPackages(m_config.downloadDir);
        // Gives for example kovira-update-1.4.0-00c0ffee.msi: the version cut down to characters
        // fit for a file name, then a random number as eight hex digits padded with zeros.
        const QString name =
            QStringLiteral("%1%2-%3%4")
                .arg(kPackagePrefix,
                     QString(m_offer.version).remove(QRegularExpression(QStringLiteral("[^0-9A-Za-z.+-]"))))
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                .arg(packageSuffix(url));
        m_file.setFileName(QDir(m_config.downloadDir).filePath(name));
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw Error(QStringLiteral("cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
        privatefiles::restrict(m_file.fileName());
    }

    void receive()
    {
        const int status = statusOf(m_reply);
        if (status >= 400) // an error page is not read: with the bounded buffer it would stall
            return refuse(QStringLiteral("download failed: the server answered HTTP %1").arg(status));
        if (status < 200 || status >= 300)
            return; // judged when the answer ends
        if (!m_started) {
            m_started = true;
            // A missing length header reads as 0 and a negative one is raised to 0, so the
            // listener sees 0 for an unknown size.
            const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            event({DownloadEvent::Started, std::max<qint64>(length, 0), 0});
        }
        const QByteArray piece = m_reply->readAll();
        m_received += piece.size();
        if (m_received > kMaxPackageBytes)
            return refuse(QStringLiteral("the update package is larger than 1 GB"));
        m_hash.add(piece);
        if (m_file.write(piece) != piece.size())
            return refuse(QStringLiteral("cannot write the update package: %1").arg(m_file.errorString()));
        // Carries the size of this piece, not a running total: pieces of 200 and 300 bytes report
        // 200 and 300.
        event({DownloadEvent::Progress, 0, piece.size()});
    }

    void refuse(const QString& reason)
    {
        // The first reason is kept. It is stored before the abort because that brings on complete,
        // which looks at it first.
        if (m_refusal.isEmpty())
            m_refusal = reason;
        m_reply->abort();
    }

    void complete()
    {
        if (!m_refusal.isEmpty())
            return finish(m_refusal);
        if (const int status = statusOf(m_reply); status >= 300)
            return finish(QStringLiteral("download failed: the server answered HTTP %1").arg(status));
        if (m_reply->error() != QNetworkReply::NoError)
            return finish(QStringLiteral("download failed: %1").arg(failureOf(m_reply)));
        receive(); // anything still buffered, and Started for an empty answer
        // That last receive can refuse too, and the reply has already finished, so no second
        // complete would report it.
        if (!m_refusal.isEmpty())
            return finish(m_refusal);
        if (!m_file.flush()) // the disk may be full
            return finish(QStringLiteral("cannot write the update package: %1").arg(m_file.errorString()));
        // Closed before launching, because Windows does not run a file that is still open for
        // writing.
        m_file.close();
        // Says that all bytes have arrived, not that the package was accepted; the outcome comes
        // through done.
        event({DownloadEvent::Finished, 0, 0});
        try {
            updates::verifyPackage(m_config.publicKey, m_offer, m_hash.finish());
            updates::launchInstaller(m_file.fileName());
        } catch (const Error& e) {
            return finish(e.message());
        }
        // Set only after both steps succeed, so finish keeps the file handed to the installer; the
        // next download's removeOldPackages clears it.
        m_launched = true;
        finish({});
    }

    void event(const DownloadEvent& e)
    {
        if (m_context && m_onEvent)
            m_onEvent(e);
    }

    // The single exit: an empty error means the installer was started. m_finished keeps done from
    // being called twice.
    void finish(const QString& error)
    {
        if (m_finished)
            return;
        m_finished = true;
        if (!m_launched) {
            // Nothing unverified or half-written stays behind to be run later.
            m_file.close();
            if (!m_file.fileName().isEmpty())
                QFile::remove(m_file.fileName());
        }
        if (m_context && m_done)
            m_done(error);
        deleteLater();
    }

    UpdaterConfig m_config;
    UpdateOffer m_offer;
    // Becomes null when the caller's object is destroyed: both callbacks then stop, but the
    // download carries on.
    QPointer<QObject> m_context;
    Updater::EventSink m_onEvent;
    Updater::InstallDone m_done;
    QNetworkReply* m_reply = nullptr;
    QFile m_file;
    minisign::FileHash m_hash;
    qint64 m_received = 0;
    bool m_started = false;
    bool m_launched = false;
    bool m_finished = false;
    QString m_refusal;
};

} // namespace

UpdaterConfig UpdaterConfig::builtIn(const AppPaths& paths)
{
    UpdaterConfig c;
    c.feedUrl = QString::fromUtf8(updateconfig::kFeedUrl);
    c.publicKey = QByteArray(updateconfig::kPublicKey);
    c.platform = QString::fromUtf8(updateconfig::kPlatform);
    c.currentVersion = QString::fromUtf8(identity::kVersion);
    try {
        // Stays empty if dataDir throws. Checks do not use it, so they work without a data folder.
        c.downloadDir = QDir(paths.dataDir()).filePath(QStringLiteral("updates"));
    } catch (const Error&) {
        // No data folder: a download then fails with its own message.
    }
    return c;
}

namespace updates {

// Three outcomes: an offer, an error text, or neither when the running version is the same as the
// feed's or newer.
FeedReading readFeed(const QByteArray& body, const UpdaterConfig& config)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return {std::nullopt, QStringLiteral("the update feed is not a JSON object")};
    const QJsonObject feed = doc.object();
    for (const char* field : {"version", "notes", "pub_date"})
        if (!feed.value(QLatin1String(field)).isString())
            return {std::nullopt, QStringLiteral("the update feed has no %1 text").arg(QLatin1String(field))};
    const QString version = feed.value(u"version").toString();
    const auto order = semver::compare(version, config.currentVersion);
    if (!order)
        return {std::nullopt, QStringLiteral("the update feed's version is not a version: %1").arg(version)};
    // Decided before the platform entry is read: with 1.4.0 running and 1.4.0 in the feed, a
    // missing package is no error.
    if (*order <= 0)
        return {};
    const QJsonObject entry = feed.value(u"platforms").toObject().value(config.platform).toObject();
    const QString url = entry.value(u"url").toString();
    const QString signature = entry.value(u"signature").toString();
    if (url.isEmpty() || signature.isEmpty())
        return {std::nullopt, QStringLiteral("the update feed has no package for %1").arg(config.platform)};
    if (!net::secureOrLoopback(QUrl(url)))
        return {std::nullopt, insecureText(QStringLiteral("update package"), QUrl(url))};
    try {
        minisign::parseSignature(signature.toLatin1());
    } catch (const Error& e) {
        return {std::nullopt,
                QStringLiteral("the update feed's signature for %1: %2").arg(config.platform, e.message())};
    }
    UpdateOffer offer;
    offer.currentVersion = config.currentVersion;
    offer.version = version;
    offer.date = feed.value(u"pub_date").toString();
    offer.body = feed.value(u"notes").toString();
    offer.rawJson = feed;
    offer.url = url;
    offer.signature = signature.toLatin1();
    return {offer, {}};
}

void launchInstaller(const QString& path)
{
    std::string error;
    if (!platform::launchInstaller(QDir::toNativeSeparators(path).toStdString(), error))
        throw Error(QStringLiteral("cannot start the update package: %1").arg(QString::fromStdString(error)));
}

bool commentNamesVersion(const QByteArray& trustedComment, const QString& version, const QString& fileName)
{
    const QString comment = QString::fromUtf8(trustedComment);
    static const QRegularExpression separators(QStringLiteral("[\\t ]+"));
    // One item is enough: version: with the exact version, or file: with the package's own name if
    // that name contains the version.
    for (const QString& item : comment.split(separators, Qt::SkipEmptyParts)) {
        if (item == QLatin1String("version:") + version)
            return true;
        // Without the empty test, a bare file: item would match an address that has no file name.
        if (item != QLatin1String("file:") + fileName || fileName.isEmpty())
            continue;
        // The version on its own inside the name: not part of a longer number, and not followed by
        // a pre-release of it ("1.0.5-rc.1" does not name 1.0.5).
        static const QRegularExpression after(
            QStringLiteral("^($|_|\\.[A-Za-z]|-(?:setup|installer|portable|x64|x86_64|amd64|linux|win|windows)\\b)"),
            QRegularExpression::CaseInsensitiveOption);
        // Tries each place the version occurs. For 1.0.5, kovira_1.0.5_x64.msi passes;
        // kovira-11.0.5.msi fails on the digit before it and kovira-1.0.5.2.msi on the .2 after
        // it.
        for (qsizetype at = fileName.indexOf(version); at >= 0; at = fileName.indexOf(version, at + 1)) {
            const QChar before = at > 0 ? fileName.at(at - 1) : QChar(u' ');
            if (before.isDigit() || before == u'.')
                continue;
            if (after.match(fileName.mid(at + version.size())).hasMatch())
                return true;
        }
    }
    return false;
}

void verifyPackage(const QByteArray& publicKey, const UpdateOffer& offer, const std::array<std::uint8_t, 64>& fileHash)
{
    if (publicKey.isEmpty())
        throw Error(QStringLiteral("this build has no update key"));
    const minisign::PublicKey key = minisign::parsePublicKey(publicKey);
    const minisign::Signature signature = minisign::parseSignature(offer.signature);
    try {
        minisign::verify(key, signature, fileHash);
    } catch (const Error& e) {
        throw Error(QStringLiteral("the update package's signature does not verify: %1").arg(e.message()));
    }
    // The name from the address is compared, not the local one with its random part. A valid
    // signature is not enough: if its comment says only version:1.9.0 and the offer is 2.0.0, this
    // throws.
    const QString fileName = QFileInfo(QUrl(offer.url).path()).fileName();
    if (!commentNamesVersion(signature.trustedComment, offer.version, fileName))
        throw Error(QStringLiteral("the update package's signature is for another version or file than v%1 (%2)")
                        .arg(offer.version, QString::fromUtf8(signature.trustedComment)));
}

} // namespace updates

Updater::Updater(UpdaterConfig config, QObject* parent) : QObject(parent), m_config(std::move(config)) {}

Updater::~Updater() = default;

QNetworkAccessManager& Updater::network()
{
    // Made at first use and shared by checks and downloads. Qt allows its use only in the thread
    // it lives in, so calls belong in the Updater's thread.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return *m_network;
}

void Updater::check(QObject* context, CheckDone done)
{
    QPointer<QObject> guard(context);
    // Every answer from check goes through this, so done is skipped once the context is destroyed,
    // or if it was null.
    auto answer = [guard, done](const std::optional<UpdateOffer>& offer, const QString& error) {
        if (guard)
            done(offer, error);
    };
    const QUrl url(m_config.feedUrl);
    // No feed address gives neither offer nor error, the same answer as being up to date; an
    // address that fails the https rule gives an error.
    if (m_config.feedUrl.isEmpty() || !net::secureOrLoopback(url)) {
        // Answered on the next turn, as a request would be.
        const QString error = m_config.feedUrl.isEmpty() ? QString() : insecureText(QStringLiteral("update feed"), url);
        QTimer::singleShot(0, this, [answer, error] { answer(kNoOffer, error); });
        return;
    }
    try {
        // A build whose key cannot be read could never install anything: say so at every check.
        minisign::parsePublicKey(m_config.publicKey);
    } catch (const Error& e) {
        const QString error = QStringLiteral("the update key built into this program cannot be used: ") + e.message();
        QTimer::singleShot(0, this, [answer, error] { answer(kNoOffer, error); });
        return;
    }
    QNetworkRequest request = requestFor(url, m_config.checkTimeoutMs);
    request.setRawHeader("Accept", "application/json");
    QNetworkReply* reply = network().get(request);
    allowSafeRedirects(reply, QStringLiteral("update feed"));
    // A whole-check limit besides the idle one: a feed that trickles must not hold a check open.
    QTimer::singleShot(m_config.checkTimeoutMs, reply, [reply] {
        reply->setProperty("refusal", QStringLiteral("the update feed did not answer in time"));
        reply->abort();
    });
    // The body collects in the reply until finished, so the limit has to act while it arrives.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxFeedBytes) {
            reply->setProperty("refusal", QStringLiteral("the update feed is larger than 1 MB"));
            reply->abort();
        }
    });
    const UpdaterConfig config = m_config;
    connect(reply, &QNetworkReply::finished, this, [reply, answer, config] {
        // Takes effect after this handler returns, so the body can still be read below; the
        // pending time limit goes with the reply.
        reply->deleteLater();
        const int status = statusOf(reply);
        if (status >= 300)
            return answer(kNoOffer, QStringLiteral("the update feed answered HTTP %1").arg(status));
        if (reply->error() != QNetworkReply::NoError)
            return answer(kNoOffer, failureOf(reply));
        // 204 has no body and means no update; readFeed would report the empty body as an error.
        if (status == 204)
            return answer(kNoOffer, {});
        if (status < 200)
            return answer(kNoOffer, QStringLiteral("the update feed answered HTTP %1").arg(status));
        const updates::FeedReading reading = updates::readFeed(reply->readAll(), config);
        answer(reading.offer, reading.error);
    });
}

void Updater::downloadAndInstall(const UpdateOffer& offer, QObject* context, EventSink onEvent, InstallDone done)
{
    // The Updater is its parent, and finish deletes it. If the Updater goes first, done is not
    // called.
    auto* download = new Download(m_config, offer, context, std::move(onEvent), std::move(done), this);
    download->start(network());
}

} // namespace kovira
