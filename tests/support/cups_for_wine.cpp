// kovira-test-cups <queue,queue,...> <command> [args...]
// Starts a private CUPS scheduler with these raw queues, runs the command with CUPS_SERVER set
// to it (so Wine's spooler prints there) and KOVIRA_TEST_CUPS naming the socket and each queue's
// output file (read by the Windows tests' TestCups), and answers the command's exit code.
#include "support/test_cups.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: kovira-test-cups <queue,queue,...> <command> [args...]\n");
        return 2;
    }
    TestCups cups;
    QString why;
    if (!cups.start(&why)) {
        std::fprintf(stderr, "kovira-test-cups: %s\n", qPrintable(why));
        return 1;
    }
    QString lent = cups.socketPath();
    for (const QString& queue : args.at(1).split(u',', Qt::SkipEmptyParts))
        lent += u';' + queue + u'=' + cups.addQueue(queue);
    QProcess command;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), cups.socketPath());
    env.insert(QStringLiteral("KOVIRA_TEST_CUPS"), lent);
    command.setProcessEnvironment(env);
    command.setProcessChannelMode(QProcess::ForwardedChannels);
    command.setInputChannelMode(QProcess::ForwardedInputChannel);
    command.start(args.at(2), args.mid(3));
    if (!command.waitForStarted()) {
        std::fprintf(stderr, "kovira-test-cups: %s\n", qPrintable(command.errorString()));
        return 1;
    }
    command.waitForFinished(-1);
    return command.exitStatus() == QProcess::NormalExit ? command.exitCode() : 1;
}
