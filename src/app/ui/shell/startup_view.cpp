#include "app/ui/shell/startup_view.h"

#include "app/services/app_services.h"
#include "host/diag.h"
#include "host/error.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QVBoxLayout>

namespace kovira {

namespace {

QWidget* centredPage(const QString& objectName, const QList<QWidget*>& children)
{
    auto* page = new QWidget;
    page->setObjectName(objectName);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    for (QWidget* w : children)
        layout->addWidget(w, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

QLabel* label(const QString& text, const QString& objectName)
{
    auto* l = new QLabel(text);
    l->setObjectName(objectName);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

StartupView::StartupView(AppServices& services, QWidget* parent) : QStackedWidget(parent), m_services(services)
{
    setObjectName(QStringLiteral("startupView"));

    m_initPage = centredPage(QStringLiteral("initPage"),
                             {label(QStringLiteral("🗄️"), QStringLiteral("startupIcon")),
                              label(QStringLiteral("Initialising database…"), QStringLiteral("startupMessage"))});

    auto* spinner = new QProgressBar;
    spinner->setObjectName(QStringLiteral("startupSpinner"));
    spinner->setRange(0, 0); // busy indicator
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    m_startingPage =
        centredPage(QStringLiteral("startingPage"),
                    {spinner, label(QStringLiteral("Starting Kovira POS…"), QStringLiteral("startupMessage"))});

    m_errorText = label(QString(), QStringLiteral("startupError"));
    m_errorText->setWordWrap(true);
    m_errorText->setMaximumWidth(560);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* retry = new QPushButton(QStringLiteral("Retry"));
    retry->setObjectName(QStringLiteral("retryButton"));
    m_errorPage =
        centredPage(QStringLiteral("errorPage"),
                    {label(QStringLiteral("⚠️"), QStringLiteral("startupIcon")),
                     label(QStringLiteral("The database could not be opened"), QStringLiteral("startupTitle")),
                     m_errorText, retry});

    addWidget(m_initPage);
    addWidget(m_startingPage);
    addWidget(m_errorPage);
    setCurrentWidget(m_initPage);

    connect(retry, &QPushButton::clicked, this, &StartupView::start);
    connect(&m_watcher, &QFutureWatcher<Outcome>::finished, this, [this] { finish(m_watcher.result()); });
}

StartupView::~StartupView()
{
    m_watcher.waitForFinished();
}

void StartupView::start()
{
    if (m_watcher.isRunning())
        return;
    setCurrentWidget(m_startingPage);
    AppServices* services = &m_services;
    m_watcher.setFuture(QtConcurrent::run([services]() -> Outcome {
        try {
            services->connection().get();
            const auto done = services->services().settingsService().getSetting(QStringLiteral("setup_completed"));
            return Outcome{true, done.value_or(QString()) == QLatin1String("true"), {}};
        } catch (const Error& e) {
            return Outcome{false, false, e.message()};
        } catch (const std::exception& e) {
            return Outcome{false, false, QString::fromUtf8(e.what())};
        }
    }));
}

void StartupView::finish(const Outcome& outcome)
{
    if (!outcome.ok) {
        diag::err(QStringLiteral("✗ Database initialization failed: ") + outcome.error);
        m_errorText->setText(outcome.error);
        setCurrentWidget(m_errorPage);
        return;
    }
    if (outcome.setupCompleted)
        emit signInRequired();
    else
        emit setupRequired();
}

} // namespace kovira
