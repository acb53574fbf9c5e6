#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private CUPS scheduler for printing tests: its own configuration, socket and spool in a
// temporary folder, and raw queues whose device appends each job's bytes to a file. Nothing
// of the machine's own printing set-up is touched.
class TestCups
{
public:
    TestCups() = default;
    ~TestCups();

    // False (with the reason) when no CUPS scheduler is installed or it would not start.
    bool start(QString* why);
    // Adds a raw queue; answers the file its jobs are written to.
    QString addQueue(const QString& name);
    QString socketPath() const { return m_dir.filePath(QStringLiteral("cups.sock")); }
    QString log() const;

private:
    QTemporaryDir m_dir;
    QProcess m_cupsd;
};
