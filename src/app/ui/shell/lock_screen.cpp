/*
 * Builds a card with two stacked pages, one for the PIN and one for the password, and checks what
 * is entered against the signed-in user's id. Both submit paths mark their controls busy, hand the
 * check to runAsync and sort the outcome in the same order: too many attempts, any other failure,
 * a match, a mismatch. A match only emits unlocked(); the main window then removes this widget and
 * enables the pages underneath. The logout buttons likewise just pass on a signal.
 */
#include "app/ui/shell/lock_screen.h"

#include "host/diag.h"

#include "app/common/async.h"
#include "app/services/app_services.h"
#include "app/ui/widgets/password_field.h"
#include "app/ui/widgets/pin_pad.h"
#include "app/ui/widgets/widgets.h"
#include "host/error.h"

#include <QFrame>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kovira {

LockScreen::LockScreen(AppServices& app, const SessionRecord& user, QWidget* parent)
    : QWidget(parent), m_app(app), m_user(user)
{
    setObjectName(QStringLiteral("lockScreen"));
    setAttribute(Qt::WA_StyledBackground);
    QVBoxLayout* layout = ui::centredCard(this, 380);
    QWidget* card = layout->parentWidget();
    layout->addWidget(ui::avatar(initialsOf(user.full_name, QStringLiteral("U")), user.avatar_color, 64, card), 0,
                      Qt::AlignHCenter);
    auto* name = ui::label(user.full_name, QStringLiteral("lockName"), card);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    auto* role = ui::label(user.role, QStringLiteral("lockRole"), card);
    role->setAlignment(Qt::AlignCenter);
    layout->addWidget(role);
    auto* title = ui::label(QStringLiteral("Screen Locked"), QStringLiteral("authTitle"), card);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* line = ui::label(QStringLiteral("Enter your PIN or password to resume."), QStringLiteral("authLine"), card);
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(line);

    // The order of the addWidget calls below is fixed: the PIN page goes in first and gets index
    // 0, the password page gets index 1, and showPasswordMode switches by those numbers.
    m_modes = new QStackedWidget(card);
    layout->addWidget(m_modes);

    auto* pinPage = new QWidget;
    auto* pl = new QVBoxLayout(pinPage);
    pl->setContentsMargins(0, 0, 0, 0);
    m_pinPad = new PinPad(pinPage);
    pl->addWidget(m_pinPad);
    auto* usePassword = ui::button(QStringLiteral("Use password"), QStringLiteral("usePasswordButton"), pinPage);
    usePassword->setProperty("secondary", true);
    pl->addWidget(usePassword);
    pl->addWidget(ui::orDivider(pinPage));
    auto* logout1 = ui::button(QStringLiteral(" Log out completely"), QStringLiteral("logoutCompletely"), pinPage);
    logout1->setProperty("danger", true);
    pl->addWidget(logout1);
    m_modes->addWidget(pinPage);

    auto* passwordPage = new QWidget;
    auto* wl = new QVBoxLayout(passwordPage);
    wl->setContentsMargins(0, 0, 0, 0);
    m_error = ui::label(QString(), QStringLiteral("lockError"), passwordPage);
    m_error->hide();
    wl->addWidget(m_error);
    wl->addWidget(ui::label(QStringLiteral("Password"), QStringLiteral("fieldLabel"), passwordPage));
    m_password = new PasswordField(QStringLiteral("••••••••"), passwordPage);
    m_password->setObjectName(QStringLiteral("lockPasswordField"));
    wl->addWidget(m_password);
    m_unlock = ui::button(QStringLiteral("Unlock"), QStringLiteral("unlockButton"), passwordPage);
    m_unlock->setProperty("primary", true);
    wl->addWidget(m_unlock);
    auto* usePin = ui::button(QStringLiteral("Use PIN"), QStringLiteral("usePinButton"), passwordPage);
    usePin->setProperty("secondary", true);
    wl->addWidget(usePin);
    wl->addWidget(ui::orDivider(passwordPage));
    // A widget can sit under only one parent, so each page has its own logout button; both lead to
    // the same signal.
    auto* logout2 = ui::button(QStringLiteral(" Log out completely"), QStringLiteral("logoutCompletely"), passwordPage);
    logout2->setProperty("danger", true);
    wl->addWidget(logout2);
    m_modes->addWidget(passwordPage);

    // Caught here because MainWindow::lock has already disabled the pages underneath when it
    // constructs this screen: an Error leaving the constructor would leave them disabled with no
    // lock screen to enable them again.
    try {
        m_pinPad->setMaxLength(m_app.auth().pinMaxLength());
    } catch (const Error& e) {
        // The pad keeps its 4 digits; a longer PIN is then entered with the confirm key.
        diag::err(QStringLiteral("[Lock] could not read the PIN length: ") + e.message());
    }

    connect(m_pinPad, &PinPad::submitted, this, &LockScreen::submitPin);
    connect(usePassword, &QPushButton::clicked, this, [this] { showPasswordMode(true); });
    connect(usePin, &QPushButton::clicked, this, [this] { showPasswordMode(false); });
    connect(m_unlock, &QPushButton::clicked, this, &LockScreen::submitPassword);
    connect(m_password, &QLineEdit::returnPressed, this, &LockScreen::submitPassword);
    connect(logout1, &QPushButton::clicked, this, &LockScreen::logoutRequested);
    connect(logout2, &QPushButton::clicked, this, &LockScreen::logoutRequested);
}

void LockScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(15, 23, 42)); // opaque: a locked till shows nothing of the sale under it
}

// Switching either way drops the digits entered so far and hides the old password error, so
// neither is waiting when the user comes back to that page.
void LockScreen::showPasswordMode(bool password)
{
    m_pinPad->clear();
    m_error->hide();
    m_modes->setCurrentIndex(password ? 1 : 0);
    if (password)
        m_password->setFocus();
}

void LockScreen::submitPin(const QString& pin)
{
    m_pinPad->setBusy(true);
    m_pinPad->setMessage(QStringLiteral("Checking…"), true);
    // The job captures the service pointer and copies of the id and PIN rather than this, so the
    // check itself reads none of the widget's members.
    AuthService* auth = &m_app.auth();
    const qint64 userId = m_user.userId;
    runAsync(
        this, [auth, userId, pin] { return auth->checkPin(userId, pin); },
        [this](const Outcome<bool>& outcome) {
            // Undone before the outcome is looked at, so each early return below leaves the pad
            // ready for another try.
            m_pinPad->setBusy(false);
            m_pinPad->setMessage(QString());
            // Tested ahead of the general failure so that its message appears as it is, without
            // the prefix the next branch adds.
            if (outcome.kind == ErrorKind::TooManyAttempts) {
                m_pinPad->clear(); // the wait stays on display
                m_pinPad->setMessage(outcome.error);
                return;
            }
            // A check that failed says nothing about the PIN, so it is not reported as incorrect;
            // the value is read only once ok() holds.
            if (!outcome.ok()) {
                m_pinPad->setMessage(QStringLiteral("Could not check the PIN: ") + outcome.error);
                return;
            }
            if (*outcome.value) {
                // MainWindow::unlock disposes of this widget with deleteLater, so it still exists
                // when the emit returns.
                emit unlocked();
                return;
            }
            m_pinPad->reject(QStringLiteral("Incorrect PIN"));
        });
}

void LockScreen::submitPassword()
{
    // Return in the password field arrives here without going through the button, so the button's
    // enabled state doubles as the mark of a check in progress: pressing Return twice quickly
    // starts one check, not two.
    if (!m_unlock->isEnabled())
        return;
    const QString password = m_password->text();
    // An empty field is answered on the spot and never reaches checkPassword.
    if (password.isEmpty()) {
        m_error->setText(QStringLiteral("Enter your password"));
        m_error->show();
        return;
    }
    m_unlock->setEnabled(false);
    m_unlock->setText(QStringLiteral("Checking…"));
    m_error->hide();
    AuthService* auth = &m_app.auth();
    const qint64 userId = m_user.userId;
    runAsync(
        this, [auth, userId, password] { return auth->checkPassword(userId, password); },
        [this](const Outcome<bool>& outcome) {
            // Enabling the button comes first for every outcome; left disabled, it would make the
            // guard at the top turn away all later tries.
            m_unlock->setEnabled(true);
            m_unlock->setText(QStringLiteral("Unlock"));
            if (outcome.kind == ErrorKind::TooManyAttempts) {
                m_error->setText(outcome.error);
                m_error->show();
                return;
            }
            if (!outcome.ok()) {
                m_error->setText(QStringLiteral("Could not unlock: ") + outcome.error);
                m_error->show();
                return;
            }
            if (*outcome.value) {
                emit unlocked();
                return;
            }
            // The label was hidden when the check began, so each branch that reports something has
            // to show it again after setting the text.
            m_error->setText(QStringLiteral("Incorrect password"));
            m_error->show();
        });
}

} // namespace kovira
