#pragma once

#include <QMainWindow>

#include <memory>

class QStackedWidget;

namespace kovira {

class AppServices;
class Host;
class StartupView;

// The only window. Owns the application layer's shared objects for its lifetime.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(Host& host, QWidget* parent = nullptr);
    ~MainWindow() override;

    AppServices& services() { return *m_services; }

signals:
    // The first screen after start-up (setup or sign-in) is on display.
    void startupFinished();

private:
    void showPlaceholder(const QString& objectName, const QString& title);

    std::unique_ptr<AppServices> m_services;
    QStackedWidget* m_stack;
    StartupView* m_startup;
};

} // namespace kovira
