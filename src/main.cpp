// Kovira POS: start-up and wiring only.
#include "app/ui/shell/application.h"
#include "app/ui/shell/main_window.h"
#include "app_identity.h"
#include "host/error.h"
#include "host/host.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();

    kovira::Application app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kovira::identity::kProductName));
    QApplication::setApplicationVersion(QString::fromUtf8(kovira::identity::kVersion));
    QApplication::setDesktopFileName(QString::fromUtf8(kovira::identity::kIdentifier));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kovira::identity::kDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("Keep the database and backups in <dir> (also KOVIRA_DATA_DIR)."),
                                     QStringLiteral("dir"));
    QCommandLineOption probe(QStringLiteral("startup-probe"),
                             QStringLiteral("Print the time to the first painted page, then exit."));
    probe.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(dataDir);
    parser.addOption(probe);
    parser.process(app);

    const QString overrideDir = parser.isSet(dataDir) ? parser.value(dataDir) : qEnvironmentVariable("KOVIRA_DATA_DIR");

    // Migration list, host services and the command table, in that order.
    std::unique_ptr<kovira::Host> host;
    try {
        host = std::make_unique<kovira::Host>(kovira::AppPaths(overrideDir));
    } catch (const kovira::Error& e) {
        qFatal("Kovira POS could not start: %s", e.what());
    }
    // The day's automatic backup starts once the start-up check has passed (StartupView).

    kovira::MainWindow window(*host);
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
