/*
 * Serves an update feed and one package from a local HTTP server, and builds the signed package
 * that the feed points to. offer() fills the package bytes and the feed; the server's handler
 * reads both members at request time, so a change between requests shows in the next answer.
 * config() points an updater at that feed with the matching public key. Running the package writes
 * the marker, which installerRan() looks for.
 */
#include "support/update_site.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

UpdateSite::UpdateSite()
    : m_server([this](const TestHttpServer::Request& r, int) {
          if (r.path == QLatin1String("/latest.json"))
              return m_feed;
          if (r.path.startsWith(QLatin1String("/pkg/"))) {
              // Every path under /pkg/ gets the current package bytes; the name in the URL is not
              // compared with the offered one.
              TestHttpServer::Answer a = TestHttpServer::bytes(m_package, m_unknownLength);
              a.hang = m_hangPackage;
              return a;
          }
          return TestHttpServer::Answer{404, {}};
      })
{
    // Until offer() or setFeed() replaces it, the feed answers 204.
    m_feed = {204, {}};
}

QString UpdateSite::packageName(const QString& version) const
{
#ifdef Q_OS_WIN
    // Windows starts a batch file named as a program, as it starts the setup program.
    return QStringLiteral("kovira-pos_%1_x64-setup.cmd").arg(version);
#else
    return QStringLiteral("kovira-pos_%1_amd64.run").arg(version);
#endif
}

void UpdateSite::offer(const QString& version,
                       const QString& notes,
                       const QByteArray& comment,
                       const QByteArray& algorithm)
{
    const QString name = packageName(version);
    // Padding makes the download arrive in several pieces.
#ifdef Q_OS_WIN
    m_package = "@echo ran> \"" + QDir::toNativeSeparators(marker()).toUtf8() + "\"\r\n@exit /b 0\r\n" +
                QByteArray(1024 * 1024, 'x') + "\r\n";
#else
    // The # turns the 1 MiB of padding into a shell comment, so only the echo runs.
    m_package = "#!/bin/sh\necho ran > '" + marker().toUtf8() + "'\n# " + QByteArray(1024 * 1024, 'x') + "\n";
#endif
    const QByteArray trusted = comment.isEmpty() ? "timestamp:1765843200\tfile:" + name.toUtf8() : comment;
    // The signature covers the bytes as they are now. A later edit through package() leaves this
    // signature in the feed, which no longer matches.
    const QJsonObject platform{
        {QStringLiteral("url"), QString(m_server.url() + QStringLiteral("/pkg/") + name)},
        {QStringLiteral("signature"), QString::fromLatin1(m_signer.sign(m_package, trusted, algorithm))}};
    const QJsonObject feed{{QStringLiteral("version"), version},
                           {QStringLiteral("notes"), notes},
                           {QStringLiteral("pub_date"), QStringLiteral("2026-12-15T09:00:00Z")},
                           {QStringLiteral("platforms"), QJsonObject{{QStringLiteral("linux-x86_64"), platform},
                                                                     {QStringLiteral("windows-x86_64"), platform}}}};
    m_feed = TestHttpServer::json(feed);
}

kovira::UpdaterConfig UpdateSite::config() const
{
    kovira::UpdaterConfig c;
    c.feedUrl = m_server.url() + QStringLiteral("/latest.json");
    c.publicKey = m_signer.publicKeyText();
    // The feed lists the same package under both platform keys, so this fixed key finds it on
    // Windows too.
    c.platform = QStringLiteral("linux-x86_64");
    c.currentVersion = QStringLiteral("1.0.3");
    c.downloadDir = downloadDir();
    c.checkTimeoutMs = 5000;
    c.downloadIdleTimeoutMs = 5000;
    return c;
}

bool UpdateSite::installerRan() const
{
    return QFile::exists(marker());
}

int UpdateSite::packagesLeft() const
{
    // Counts plain files only; a folder that was never created gives 0.
    return int(QDir(downloadDir()).entryList(QDir::Files).size());
}
