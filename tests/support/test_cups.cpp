/*
 * Gives printing tests a CUPS scheduler in one of two ways. Under Windows, start() only parses the
 * socket and queue files lent through the environment, and addQueue() looks a name up. Elsewhere
 * start() writes a configuration and a small backend into the temporary folder, launches cupsd and
 * waits for its socket, after which addQueue() can register queues with lpadmin. In both, start()
 * must succeed before addQueue() is called, and the path that returns is where the test reads the
 * printed bytes.
 */
#include "support/test_cups.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

// Administrative folders are often missing from an ordinary user's PATH, so cupsd and lpadmin are
// looked for here instead.
const QStringList kSbin = {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"), QStringLiteral("/sbin")};

bool writeFile(const QString& path, const QByteArray& text, QFile::Permissions permissions = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    // Empty permissions mean the file keeps those it was created with.
    return permissions == QFile::Permissions() || f.setPermissions(permissions);
}

} // namespace

#ifdef Q_OS_WIN

// "socket;name=file;name=file", the Unix paths of the scheduler kovira-test-cups started.
TestCups::~TestCups() = default;

bool TestCups::start(QString* why)
{
    const QStringList parts = qEnvironmentVariable("KOVIRA_TEST_CUPS").split(u';', Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        *why = QStringLiteral("no private CUPS scheduler was lent to this Windows test (KOVIRA_TEST_CUPS)");
        return false;
    }
    // From "/tmp/x/cups.sock;till=/tmp/x/till.out" the socket is the first part, and queue "till"
    // maps to "Z:/tmp/x/till.out", Z: being the drive on which Wine by default shows the Unix
    // root. Only the first "=" separates, so a path may contain others.
    m_socket = parts.first();
    for (const QString& queue : parts.mid(1))
        m_queues.insert(queue.section(u'=', 0, 0), QStringLiteral("Z:") + queue.section(u'=', 1));
    return true;
}

QString TestCups::addQueue(const QString& name)
{
    // Queues cannot be added from here: a test may only ask for names given on the
    // kovira-test-cups command line, and any other name aborts it.
    if (!m_queues.contains(name))
        qFatal("kovira-test-cups made no queue %s", qPrintable(name));
    return m_queues.value(name);
}

QString TestCups::log() const
{
    return {};
}

#else

TestCups::~TestCups()
{
    // Runs before the members are destroyed, so the scheduler is stopped while its folder still
    // exists. It gets 5 s to end by itself before it is killed.
    if (m_cupsd.state() != QProcess::NotRunning) {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(5000))
            m_cupsd.kill();
        m_cupsd.waitForFinished(2000);
    }
}

bool TestCups::start(QString* why)
{
    const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), kSbin);
    QString exec;
    // The place differs between systems; if both exist, the later one is used.
    for (const char* candidate : {"/usr/lib/cups/daemon/cups-exec", "/usr/libexec/cups/daemon/cups-exec"})
        if (QFileInfo::exists(QLatin1String(candidate)))
            exec = QLatin1String(candidate);
    if (cupsd.isEmpty() || exec.isEmpty()) {
        *why = QStringLiteral("no CUPS scheduler (cupsd) is installed");
        return false;
    }
    const QString root = m_dir.path();
    for (const char* sub : {"bin/backend", "bin/daemon", "spool/tmp", "cache", "state", "ppd"})
        QDir().mkpath(QDir(root).filePath(QLatin1String(sub)));
    // The scheduler starts backends through cups-exec from its own ServerBin.
    QFile::copy(exec, QDir(root).filePath(QStringLiteral("bin/daemon/cups-exec")));
    const QByteArray r = root.toUtf8();
    // Each later write is skipped once one has failed, so a single check of ok covers all three
    // files.
    bool ok =
        writeFile(QDir(root).filePath(QStringLiteral("cupsd.conf")),
                  "Listen " + r +
                      "/cups.sock\nLogLevel info\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                      "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n");
    ok = ok && writeFile(QDir(root).filePath(QStringLiteral("cups-files.conf")),
                         "ServerRoot " + r + "\nServerBin " + r + "/bin\nDataDir /usr/share/cups\nRequestRoot " + r +
                             "/spool\nTempDir " + r + "/spool/tmp\nCacheDir " + r + "/cache\nStateDir " + r +
                             "/state\nErrorLog " + r + "/error_log\nAccessLog " + r + "/access_log\nPageLog " + r +
                             "/page_log\nSystemGroup root\n");
    // CUPS's file: device does not deliver raw jobs, so a backend of our own writes the bytes.
    ok = ok && writeFile(QDir(root).filePath(QStringLiteral("bin/backend/kovira")),
                         "#!/bin/sh\n"
                         "if [ $# -eq 0 ]; then echo 'direct kovira \"Unknown\" \"Kovira test device\"'; exit 0; fi\n"
                         "out=\"${DEVICE_URI#kovira:}\"\n"
                         "if [ -n \"$6\" ]; then cat \"$6\" >> \"$out\"; else cat >> \"$out\"; fi\n",
                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!ok) {
        *why = QStringLiteral("could not write the scheduler's configuration");
        return false;
    }
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    // With -f the scheduler stays in the foreground, so m_cupsd follows the real process and the
    // destructor can end it. -c and -s replace the machine's own two configuration files.
    m_cupsd.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), QDir(root).filePath(QStringLiteral("cupsd.conf")),
                          QStringLiteral("-s"), QDir(root).filePath(QStringLiteral("cups-files.conf"))});
    if (!m_cupsd.waitForStarted(5000)) {
        *why = QStringLiteral("cupsd did not start: ") + m_cupsd.errorString();
        return false;
    }
    // A started process is not yet a listening one, so the socket is probed until it accepts. Each
    // failed try waits up to 100 ms to connect and then sleeps 100 ms, which bounds the wait at
    // about 20 s.
    for (int i = 0; i < 100; ++i) {
        QLocalSocket probe;
        probe.connectToServer(socketPath());
        if (probe.waitForConnected(100))
            return true;
        if (m_cupsd.state() == QProcess::NotRunning)
            break;
        QThread::msleep(100);
    }
    *why = QStringLiteral("cupsd did not open its socket: ") + QString::fromUtf8(m_cupsd.readAll()) + log();
    return false;
}

QString TestCups::addQueue(const QString& name)
{
    // The backend strips "kovira:" from the device URI and appends to the path left over, so each
    // queue name has its own file, "till" giving till.out.
    const QString out = m_dir.filePath(name + QStringLiteral(".out"));
    QProcess lpadmin;
    // -h sends the request to the private socket rather than the machine's scheduler. -E has to
    // follow -p: there it enables the queue and accepts jobs, while before it the option would ask
    // for encryption.
    lpadmin.start(QStandardPaths::findExecutable(QStringLiteral("lpadmin"), kSbin),
                  {QStringLiteral("-h"), socketPath(), QStringLiteral("-p"), name, QStringLiteral("-E"),
                   QStringLiteral("-v"), QStringLiteral("kovira:") + out});
    lpadmin.waitForFinished(10000);
    return out;
}

QString TestCups::log() const
{
    QFile f(m_dir.filePath(QStringLiteral("error_log")));
    // Only the last 2000 bytes, enough for a failure message; empty when the log cannot be opened.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(2000)) : QString();
}

#endif
