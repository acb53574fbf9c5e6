#pragma once

#include "app/access/session.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace kovira {

class AppServices;
class PasswordField;
class PinPad;

// Drawn over the whole window while the till is locked. Only the signed-in user's PIN or
// password unlocks it; whatever is underneath stays exactly as it was.
class LockScreen : public QWidget
{
    Q_OBJECT
public:
    LockScreen(AppServices& app, const SessionRecord& user, QWidget* parent = nullptr);

signals:
    void unlocked();
    void logoutRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void submitPin(const QString& pin);
    void submitPassword();
    void showPasswordMode(bool password);

    AppServices& m_app;
    SessionRecord m_user;
    QStackedWidget* m_modes;
    PinPad* m_pinPad;
    QLabel* m_error;
    PasswordField* m_password;
    QPushButton* m_unlock;
};

} // namespace kovira
