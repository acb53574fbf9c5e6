#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace kovira {

class AppPaths;

// Where updates come from, fixed when the program is built (the feed address and the key that
// signs packages); tests build their own.
struct UpdaterConfig
{
    QString feedUrl;      // empty: checking is off
    QByteArray publicKey; // Base64 text of a minisign public key file
    QString platform;     // the feed's entry for this build, e.g. "linux-x86_64"
    QString currentVersion;
    QString downloadDir; // packages are written here before they are checked and run
    int checkTimeoutMs = 30000;
    int downloadIdleTimeoutMs = 60000; // no data for this long ends a download

    static UpdaterConfig builtIn(const AppPaths& paths);
};

// A newer version the feed offers; the offer itself is what a download refers to.
struct UpdateOffer
{
    QString currentVersion;
    QString version;
    QString date; // the feed's pub_date
    QString body; // the feed's notes
    QJsonObject rawJson;
    QString url;          // the package
    QByteArray signature; // Base64 text of its minisign signature
};

struct DownloadEvent
{
    enum Kind
    {
        Started,
        Progress,
        Finished
    };
    Kind kind = Started;
    qint64 contentLength = 0; // Started: the announced length, 0 when unknown
    qint64 chunkLength = 0;   // Progress: the bytes of this piece
};

namespace updates {

struct FeedReading
{
    std::optional<UpdateOffer> offer;
    QString error; // a feed that cannot be used; empty for "no newer version"
};
// What a 2xx answer of the feed offers this build.
FeedReading readFeed(const QByteArray& body, const UpdaterConfig& config);
// Whether a signature's trusted comment names this version: a "version:{v}" item, or a
// "file:{name}" item naming the package's file, whose name holds the version on its own
// (kovira-pos_1.0.5_x64-setup.exe names 1.0.5; 1.0.50 or 1.0.5.1 do not).
bool commentNamesVersion(const QByteArray& trustedComment, const QString& version, const QString& fileName);
// Throws Error unless the signature verifies against the key and names the offered version.
void verifyPackage(const QByteArray& publicKey, const UpdateOffer& offer, const std::array<std::uint8_t, 64>& fileHash);
// Starts the verified package on its own. Throws Error.
void launchInstaller(const QString& path);

} // namespace updates

// The host's updater: checks the feed, downloads a package while reporting progress, checks
// its signature against the built-in key, and runs it. Asynchronous: nothing here waits, and
// results are handed to `context` only while it exists.
class Updater : public QObject
{
    Q_OBJECT
public:
    using CheckDone = std::function<void(const std::optional<UpdateOffer>& offer, const QString& error)>;
    using EventSink = std::function<void(const DownloadEvent&)>;
    using InstallDone = std::function<void(QString error)>; // empty: the installer is running

    explicit Updater(UpdaterConfig config, QObject* parent = nullptr);
    ~Updater() override;

    const UpdaterConfig& config() const { return m_config; }
    // Tests point the updater elsewhere; the program never does.
    void setConfig(UpdaterConfig config) { m_config = std::move(config); }

    void check(QObject* context, CheckDone done);
    void downloadAndInstall(const UpdateOffer& offer, QObject* context, EventSink onEvent, InstallDone done);

private:
    QNetworkAccessManager& network();

    UpdaterConfig m_config;
    QNetworkAccessManager* m_network = nullptr;
};

} // namespace kovira
