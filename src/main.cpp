// Kovira POS: start-up and wiring only.
#include "app/ui/shell/application.h"
#include "app/ui/shell/main_window.h"
#include "app_identity.h"
#include "host/command_line.h"
#include "host/error.h"
#include "host/host.h"
#include "host/instance_lock.h"
#include "host/platform/platform.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QIcon>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

QCommandLineOption dataDirOption()
{
    return {QStringLiteral("data-dir"),
            QStringLiteral("Keep the database and backups in <dir> (also KOVIRA_DATA_DIR)."), QStringLiteral("dir")};
}

QString dataDirFrom(const QCommandLineParser& parser)
{
    return parser.isSet(QStringLiteral("data-dir")) ? parser.value(QStringLiteral("data-dir"))
                                                    : qEnvironmentVariable("KOVIRA_DATA_DIR");
}

bool wantsFileWork(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"--backup-to", "--restore"})
            if (std::strncmp(argv[i], option, std::strlen(option)) == 0)
                return true;
    return false;
}

// Backup and restore from the command line: no window, so no display is needed (a scheduler
// at night, a till that will not start).
int runFileWork(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromUtf8(kovira::identity::kProductName));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption(dataDirOption());
    const QCommandLineOption backupTo(QStringLiteral("backup-to"), QStringLiteral("Back up to <dir>, then exit."),
                                      QStringLiteral("dir"));
    const QCommandLineOption restore(QStringLiteral("restore"), QStringLiteral("Restore <file>, then exit."),
                                     QStringLiteral("file"));
    parser.addOption(backupTo);
    parser.addOption(restore);
    parser.process(app);
    const kovira::AppPaths paths(dataDirFrom(parser));
    if (parser.isSet(backupTo))
        return kovira::cli::backupTo(paths, parser.value(backupTo));
    return kovira::cli::restore(paths, parser.value(restore));
}

} // namespace

int main(int argc, char* argv[])
{
    if (wantsFileWork(argc, argv))
        return runFileWork(argc, argv);

    QElapsedTimer sinceLaunch;
    sinceLaunch.start();

    kovira::Application app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kovira::identity::kProductName));
    QApplication::setApplicationVersion(QString::fromUtf8(kovira::identity::kVersion));
    QApplication::setDesktopFileName(QString::fromUtf8(kovira::identity::kIdentifier));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kovira/icons/kovira.png")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kovira::identity::kDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dataDir = dataDirOption();
    parser.addOption({QStringLiteral("backup-to"),
                      QStringLiteral("Save a backup of the database in <dir> and exit (works while the till is open)."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("restore"),
                      QStringLiteral("Put the backup <file> in place of the database and exit (the till must be "
                                     "closed)."),
                      QStringLiteral("file")});
    QCommandLineOption afterRestore(QStringLiteral("after-restore"),
                                    QStringLiteral("Started by a restore: wait for the previous run to end."));
    afterRestore.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(afterRestore);
    QCommandLineOption probe(QStringLiteral("startup-probe"),
                             QStringLiteral("Print the time to the first painted page, then exit."));
    probe.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(dataDir);
    parser.addOption(probe);
    parser.process(app);

    const QString overrideDir = dataDirFrom(parser);

    // Migration list, host services and the command table, in that order.
    std::unique_ptr<kovira::Host> host;
    try {
        host = std::make_unique<kovira::Host>(kovira::AppPaths(overrideDir));
    } catch (const kovira::Error& e) {
        qFatal("Kovira POS could not start: %s", e.what());
    }
    // One till per data folder: a second window would write to the same database at once. A lock
    // that cannot be made at all (a full disk, read-only storage) is not "already open": the
    // start-up page says why and retries it after its own checks of the folder.
    kovira::InstanceLock lock(host->paths());
    if (lock.acquire(parser.isSet(afterRestore) ? 15000 : 0) == kovira::InstanceLock::Outcome::Busy) {
        const QString message = QString::fromUtf8(kovira::InstanceLock::kBusyMessage);
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        if (!parser.isSet(probe))
            QMessageBox::critical(nullptr, QString::fromUtf8(kovira::identity::kProductName), message);
        return 3;
    }
    if (!lock.held())
        std::fprintf(stderr, "%s\n", lock.failure().toUtf8().constData());
    // The day's automatic backup starts once the start-up check has passed (StartupView).

    kovira::MainWindow window(*host);
    window.setInstanceLock(&lock);
    // After a restore the program starts again on the restored database: start-up check,
    // migrations and a fresh sign-in. The new run waits for this one to let the folder go.
    auto restart = [&app] {
        QStringList args = QCoreApplication::arguments().mid(1);
        args.removeAll(QStringLiteral("--after-restore"));
        args << QStringLiteral("--after-restore");
        QProcess::startDetached(QCoreApplication::applicationFilePath(), args);
        app.quit();
    };
    window.setRestart(restart);
    // After an update's installer started. On Windows the setup program replaces this executable
    // and starts the new version when it is done, so this run only ends: starting it again now
    // would keep the old files in use.
    window.setUpdateRestart([&app, restart] {
        if (kovira::platform::installerStartsProgram())
            app.quit();
        else
            restart();
    });
    window.showMaximized();

    if (parser.isSet(probe)) {
        QObject::connect(&window, &kovira::MainWindow::startupFinished, &window, [&] {
            window.grab(); // forces the page to be painted
            std::printf("first-paint-ms %lld\n", static_cast<long long>(sinceLaunch.elapsed()));
            std::fflush(stdout);
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        });
    }
    return app.exec();
}
