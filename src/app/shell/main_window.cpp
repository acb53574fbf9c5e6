#include "app/shell/main_window.h"

#include "app/data/app_services.h"
#include "app/shell/startup_view.h"
#include "app_identity.h"

#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kovira {

MainWindow::MainWindow(Host& host, QWidget* parent)
    : QMainWindow(parent), m_services(std::make_unique<AppServices>(host))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QString::fromUtf8(identity::kWindowTitle));
    resize(1280, 630); // the size when restored from maximized

    QFile theme(QStringLiteral(":/kovira/theme.qss"));
    if (theme.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(theme.readAll()));

    m_stack = new QStackedWidget(this);
    m_startup = new StartupView(*m_services, m_stack);
    m_stack->addWidget(m_startup);
    setCentralWidget(m_stack);

    connect(m_startup, &StartupView::setupRequired, this,
            [this] { showPlaceholder(QStringLiteral("setupPage"), QStringLiteral("Setup")); });
    connect(m_startup, &StartupView::signInRequired, this,
            [this] { showPlaceholder(QStringLiteral("signInPage"), QStringLiteral("Sign In")); });

    // The facade exists once the window does; opening the database starts on the first turn
    // of the event loop so the first page paints before any work.
    QTimer::singleShot(0, m_startup, &StartupView::start);
}

MainWindow::~MainWindow()
{
    // Screens go before the services they use.
    delete m_stack;
}

void MainWindow::showPlaceholder(const QString& objectName, const QString& title)
{
    auto* page = new QWidget;
    page->setObjectName(objectName);
    auto* layout = new QVBoxLayout(page);
    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("pageTitle"));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    emit startupFinished();
}

} // namespace kovira
