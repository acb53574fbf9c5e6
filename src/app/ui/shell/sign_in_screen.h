#pragma once

#include "app/access/session.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace kovira {

class AppServices;
class PasswordField;
class PinPad;

// Sign-in by username and password, or by PIN alone (the PIN identifies the user).
// Every check runs on a worker; the screen stays responsive and shows its busy state.
class SignInScreen : public QWidget
{
    Q_OBJECT
public:
    SignInScreen(AppServices& app, const QString& businessLine, QWidget* parent = nullptr);

signals:
    void signedIn(const kovira::SessionRecord& session);

private:
    void submitPassword();
    void submitPin(const QString& pin);
    void showPinMode(bool pin);

    AppServices& m_app;
    QStackedWidget* m_modes;
    QLabel* m_error;
    QLineEdit* m_username;
    PasswordField* m_password;
    QPushButton* m_signIn;
    PinPad* m_pinPad;
    QLabel* m_pinPrompt;
};

} // namespace kovira
