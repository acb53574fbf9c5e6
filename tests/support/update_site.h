#pragma once

#include "support/test_http_server.h"
#include "support/test_signer.h"

#include "host/updater.h"

#include <QJsonObject>
#include <QTemporaryDir>

// An update site on 127.0.0.1: a feed at /latest.json and packages under /pkg/, signed with a
// key made for the test. The package is a shell script (a batch file on Windows) that leaves a
// marker file when it runs.
class UpdateSite
{
public:
    UpdateSite();

    // The feed offers `version` with a package for this platform, signed for `comment`
    // (default "timestamp:… file:{name}"). The package's bytes can be changed after signing.
    void offer(const QString& version,
               const QString& notes = QStringLiteral("## Fixes\nmore"),
               const QByteArray& comment = {},
               const QByteArray& algorithm = "ED");
    void setFeed(TestHttpServer::Answer answer) { m_feed = std::move(answer); }
    QByteArray& package() { return m_package; }
    void setUnknownLength(bool on) { m_unknownLength = on; }
    void setHangPackage(bool on) { m_hangPackage = on; }
    TestSigner& signer() { return m_signer; }

    kovira::UpdaterConfig config() const;
    QString marker() const { return m_dir.filePath(QStringLiteral("installed")); }
    bool installerRan() const;
    QString downloadDir() const { return m_dir.filePath(QStringLiteral("data/updates")); }
    // Package files left in the download folder.
    int packagesLeft() const;
    QString packageName(const QString& version) const;
    int feedRequests() const { return m_server.count(QStringLiteral("/latest.json")); }
    QString url() const { return m_server.url(); }

private:
    QTemporaryDir m_dir;
    TestSigner m_signer;
    TestHttpServer m_server;
    TestHttpServer::Answer m_feed;
    QByteArray m_package;
    bool m_unknownLength = false;
    bool m_hangPackage = false;
};
