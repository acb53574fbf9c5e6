/*
 * Signs a cashier in by username and password or by PIN, on two pages of one card. The constructor
 * builds and wires both pages and reads the accounts for a few conveniences. submitPassword and
 * submitPin mark their page as occupied, hand the check to runAsync and sort the outcome into too
 * many attempts, other failures, no match, or a session, which goes out through signedIn.
 * showPinMode switches pages, and submitPin also uses it to send the cashier to the password form.
 */
#include "app/ui/shell/sign_in_screen.h"

#include "app/common/async.h"
#include "app/services/app_services.h"
#include "app/ui/widgets/password_field.h"
#include "app/ui/widgets/pin_pad.h"
#include "app/ui/widgets/widgets.h"
#include "host/diag.h"
#include "host/error.h"

#include <QFrame>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kovira {

SignInScreen::SignInScreen(AppServices& app, const QString& businessLine, QWidget* parent) : QWidget(parent), m_app(app)
{
    setObjectName(QStringLiteral("signInPage"));
    QVBoxLayout* layout = ui::centredCard(this, 400);
    QWidget* card = layout->parentWidget();
    auto* logo = ui::label(QStringLiteral("🛒"), QStringLiteral("authLogo"), card);
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    auto* product = ui::label(QStringLiteral("Kovira POS"), QStringLiteral("authProduct"), card);
    product->setAlignment(Qt::AlignCenter);
    layout->addWidget(product);
    auto* business = ui::label(businessLine, QStringLiteral("businessLine"), card);
    business->setAlignment(Qt::AlignCenter);
    layout->addWidget(business);
    layout->addWidget(ui::label(QStringLiteral("Welcome back"), QStringLiteral("authTitle"), card));
    layout->addWidget(
        ui::label(QStringLiteral("Sign in to open your shift and start selling."), QStringLiteral("authLine"), card));

    // The password page is added first and gets index 0, the PIN page index 1; showPinMode depends
    // on that order.
    m_modes = new QStackedWidget(card);
    layout->addWidget(m_modes);

    // Password mode.
    auto* passwordPage = new QWidget;
    auto* pl = new QVBoxLayout(passwordPage);
    pl->setContentsMargins(0, 0, 0, 0);
    // Belongs to the password page, so a message set here cannot be seen in PIN mode.
    m_error = ui::label(QString(), QStringLiteral("signInError"), passwordPage);
    m_error->hide();
    pl->addWidget(m_error);
    pl->addWidget(ui::label(QStringLiteral("Username"), QStringLiteral("fieldLabel"), passwordPage));
    m_username = new QLineEdit(passwordPage);
    m_username->setObjectName(QStringLiteral("usernameField"));
    m_username->setPlaceholderText(QStringLiteral("your username"));
    pl->addWidget(m_username);
    pl->addWidget(ui::label(QStringLiteral("Password"), QStringLiteral("fieldLabel"), passwordPage));
    m_password = new PasswordField(QStringLiteral("••••••••"), passwordPage);
    m_password->setObjectName(QStringLiteral("passwordField"));
    pl->addWidget(m_password);
    m_signIn = ui::button(QStringLiteral(" Sign In"), QStringLiteral("signInButton"), passwordPage);
    m_signIn->setProperty("primary", true);
    pl->addWidget(m_signIn);
    pl->addWidget(ui::orDivider(passwordPage));
    auto* usePin = ui::button(QStringLiteral("Use PIN instead"), QStringLiteral("usePinButton"), passwordPage);
    usePin->setProperty("secondary", true);
    pl->addWidget(usePin);
    m_modes->addWidget(passwordPage);

    // PIN mode.
    auto* pinPage = new QWidget;
    auto* nl = new QVBoxLayout(pinPage);
    nl->setContentsMargins(0, 0, 0, 0);
    m_pinPrompt = ui::label(QStringLiteral("Enter your 4-digit PIN"), QStringLiteral("pinPrompt"), pinPage);
    m_pinPrompt->setAlignment(Qt::AlignCenter);
    nl->addWidget(m_pinPrompt);
    m_pinPad = new PinPad(pinPage);
    nl->addWidget(m_pinPad);
    nl->addWidget(ui::orDivider(pinPage));
    auto* usePassword =
        ui::button(QStringLiteral("Use password instead"), QStringLiteral("usePasswordButton"), pinPage);
    usePassword->setProperty("secondary", true);
    nl->addWidget(usePassword);
    m_modes->addWidget(pinPage);

    // The button and Enter in either field lead to the same method, which therefore has to guard
    // itself against a repeat.
    connect(m_signIn, &QPushButton::clicked, this, &SignInScreen::submitPassword);
    connect(m_username, &QLineEdit::returnPressed, this, &SignInScreen::submitPassword);
    connect(m_password, &QLineEdit::returnPressed, this, &SignInScreen::submitPassword);
    connect(usePin, &QPushButton::clicked, this, [this] { showPinMode(true); });
    connect(usePassword, &QPushButton::clicked, this, [this] { showPinMode(false); });
    connect(m_pinPad, &PinPad::submitted, this, &SignInScreen::submitPin);

    // Pre-fill the only account, whether active or not.
    try {
        const QList<UserRecord> users = m_app.users().getAllUsers();
        // Filled in only when exactly one account exists; with none or several the name has to be
        // typed.
        if (users.size() == 1)
            m_username->setText(users.first().username);
        // With a maximum of 6 the prompt drops its mention of four digits; with 4 it keeps it.
        const int maxLength = m_app.auth().pinMaxLength();
        m_pinPad->setMaxLength(maxLength);
        if (maxLength > 4)
            m_pinPrompt->setText(QStringLiteral("Enter your PIN"));
    } catch (const Error& e) {
        // The form works without these conveniences: the name is typed, the PIN pad stays at 4.
        diag::err(QStringLiteral("[SignIn] could not read the accounts: ") + e.message());
    }
    // Deferred to the event loop, since the screen cannot be showing yet inside its constructor.
    // setFocus is overloaded, so qOverload<> picks the version without arguments.
    QTimer::singleShot(0, m_username, qOverload<>(&QWidget::setFocus));
}

// Clears the pad in both directions, so digits of an unfinished entry are not still there on
// return.
void SignInScreen::showPinMode(bool pin)
{
    m_pinPad->clear();
    m_modes->setCurrentIndex(pin ? 1 : 0);
    if (!pin)
        m_username->setFocus();
}

void SignInScreen::submitPassword()
{
    // Enter in a field still arrives while the button is disabled, so the button's state doubles
    // as the sign that a check is running.
    if (!m_signIn->isEnabled())
        return;
    const QString username = m_username->text();
    const QString password = m_password->text();
    // Blanks alone do not count as a username, but they do count as a password. Both values are
    // passed on as typed.
    if (username.trimmed().isEmpty() || password.isEmpty()) {
        m_error->setText(QStringLiteral("Enter username and password"));
        m_error->show();
        return;
    }
    m_signIn->setEnabled(false);
    m_signIn->setText(QStringLiteral("Signing in…"));
    m_error->hide();
    // The work function captures the service pointer and copies of the strings, so it reads no
    // widget while it runs.
    AuthService* auth = &m_app.auth();
    runAsync(
        this, [auth, username, password] { return auth->signInWithPassword(username, password); },
        [this](const Outcome<std::optional<SessionRecord>>& outcome) {
            m_signIn->setEnabled(true);
            m_signIn->setText(QStringLiteral(" Sign In"));
            // Tested ahead of ok() so that its text appears without the Could not sign in prefix.
            if (outcome.kind == ErrorKind::TooManyAttempts) {
                m_error->setText(outcome.error);
                m_error->show();
                return;
            }
            if (!outcome.ok()) {
                // Not a wrong password: the cashier has to know the till could not check it.
                m_error->setText(QStringLiteral("Could not sign in: ") + outcome.error);
                m_error->show();
                return;
            }
            // A check that ran without error can still hold an empty optional, meaning the
            // credentials did not match. The first * reaches the optional, the second one below
            // reaches the session.
            if (!*outcome.value) {
                m_error->setText(QStringLiteral("Invalid username or password"));
                m_error->show();
                return;
            }
            emit signedIn(**outcome.value);
        });
}

// Runs when the pad submits a PIN. The pad is marked busy until the result arrives, which takes
// the place of the button guard in submitPassword.
void SignInScreen::submitPin(const QString& pin)
{
    m_pinPad->setBusy(true);
    m_pinPad->setMessage(QStringLiteral("Checking…"), true);
    AuthService* auth = &m_app.auth();
    runAsync(
        this, [auth, pin] { return auth->signInWithPin(pin); },
        [this](const Outcome<std::optional<SessionRecord>>& outcome) {
            m_pinPad->setBusy(false);
            m_pinPad->setMessage(QString());
            if (outcome.kind == ErrorKind::TooManyAttempts) {
                m_pinPad->clear(); // the wait stays on display
                m_pinPad->setMessage(outcome.error);
                return;
            }
            if (outcome.kind == ErrorKind::Conflict) { // a PIN two people hold: ask who it is
                m_pinPad->clear();
                // The error label is on the password page, so the mode has to change for the
                // message to be seen.
                showPinMode(false);
                m_error->setText(outcome.error);
                m_error->show();
                return;
            }
            if (!outcome.ok()) {
                m_pinPad->setMessage(QStringLiteral("Could not check the PIN: ") + outcome.error);
                return; // positions stay filled; delete empties them
            }
            // The check itself succeeded at this point, so an empty optional means no match and
            // falls through to the rejection.
            if (*outcome.value) {
                emit signedIn(**outcome.value);
                return;
            }
            m_pinPad->reject(QStringLiteral("Incorrect PIN"));
        });
}

} // namespace kovira
