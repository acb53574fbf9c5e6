#pragma once

#include <QHash>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private CUPS scheduler for printing tests: its own configuration, socket and spool in a
// temporary folder, and raw queues whose device appends each job's bytes to a file. Nothing
// of the machine's own printing set-up is touched.
//
// Built for Windows (run under Wine), the test cannot start a scheduler itself: it uses the one
// kovira-test-cups started before Wine (KOVIRA_TEST_CUPS names its socket and queues), whose
// queues Wine's spooler hands jobs to.
class TestCups
{
public:
    TestCups() = default;
    ~TestCups();

    // False (with the reason) when no CUPS scheduler is installed or it would not start.
    bool start(QString* why);
    // Adds a raw queue; answers the file its jobs are written to.
    QString addQueue(const QString& name);
#ifdef Q_OS_WIN
    QString socketPath() const
    {
        return m_socket;
    }
#else
    QString socketPath() const
    {
        return m_dir.filePath(QStringLiteral("cups.sock"));
    }
#endif
    QString log() const;

private:
#ifdef Q_OS_WIN
    QString m_socket;
    QHash<QString, QString> m_queues; // name → the file its jobs reach
#endif
    QTemporaryDir m_dir;
    QProcess m_cupsd;
};
