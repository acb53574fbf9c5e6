/*
 * Asks for a new PIN, or a blank to clear it, and stores it through AuthService. The constructor
 * builds the fields and wires them so that the confirmation row and the button caption follow what
 * is typed. submit checks the entry, locks the buttons, hands the work to runAsync and reports
 * through the notice and saved signals. The enabled state of m_save doubles as the busy flag that
 * submit and the close handler read.
 */
#include "app/ui/users/set_pin_dialog.h"

#include "app/common/async.h"
#include "app/services/app_services.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"

#include <QLineEdit>
#include <QRegularExpression>

namespace kovira {

namespace {

// Shared setup for both PIN fields. The digits hint merely steers on-screen keyboards, so the
// constructor adds a filter that strips other characters.
QLineEdit* pinField(const QString& objectName, const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    field->setMaxLength(6);
    field->setPlaceholderText(placeholder);
    return field;
}

} // namespace

SetPinDialog::SetPinDialog(ScreenContext& context, const UserRecord& user)
    : ModalDialog(&context.overlays(), QStringLiteral("Set PIN — ") + user.full_name, Size::Small), m_context(context),
      m_userId(user.id), m_username(user.username)
{
    setObjectName(QStringLiteral("setPinDialog"));
    QWidget* b = body();
    QVBoxLayout* layout = bodyLayout();
    layout->addWidget(
        ui::label(QStringLiteral("Set a 4–6 digit PIN for %1. They can use this to unlock the screen quickly "
                                 "instead of typing their full password. Leave blank to clear the PIN.")
                      .arg(user.full_name),
                  QStringLiteral("pinIntro"), b));
    m_error = ui::label(QString(), QStringLiteral("pinError"), b);
    m_error->hide();
    layout->addWidget(m_error);
    layout->addWidget(ui::label(QStringLiteral("New PIN (4–6 digits)"), QStringLiteral("fieldLabel"), b));
    m_pin = pinField(QStringLiteral("pinField"), QStringLiteral("e.g. 1234"), b);
    layout->addWidget(m_pin);
    m_confirmLabel = ui::label(QStringLiteral("Confirm PIN"), QStringLiteral("fieldLabel"), b);
    m_confirm = pinField(QStringLiteral("pinConfirmField"), QStringLiteral("Re-enter PIN"), b);
    layout->addWidget(m_confirmLabel);
    layout->addWidget(m_confirm);
    m_confirmLabel->hide();
    m_confirm->hide();

    m_cancel = ui::button(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), this);
    m_cancel->setProperty("secondary", true);
    // The dialog opens with an empty field, which means clearing, so the caption starts as "Clear
    // PIN" and the confirmation stays hidden.
    m_save = ui::button(QStringLiteral("Clear PIN"), QStringLiteral("savePinButton"), this);
    m_save->setProperty("primary", true);
    footer()->addWidget(m_cancel);
    footer()->addWidget(m_save);

    static const QRegularExpression nonDigit(QStringLiteral("[^0-9]"));
    for (QLineEdit* field : {m_pin, m_confirm}) {
        // Typing "12a4" leaves "124". The filter listens to textEdited, which setText does not
        // emit, so replacing the text does not call it again.
        connect(field, &QLineEdit::textEdited, this, [field](const QString& text) {
            QString digits = text;
            digits.remove(nonDigit);
            if (digits != text)
                field->setText(digits);
        });
    }
    connect(m_pin, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_confirmLabel->setVisible(!text.isEmpty());
        m_confirm->setVisible(!text.isEmpty());
        m_save->setText(text.isEmpty() ? QStringLiteral("Clear PIN") : QStringLiteral("Set PIN"));
    });
    // A disabled save button means a request is running, and closing is refused until its outcome
    // has arrived.
    connect(this, &ModalDialog::closeRequested, this, [this] {
        if (m_save->isEnabled())
            close();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(m_save, &QPushButton::clicked, this, &SetPinDialog::submit);
    connect(m_confirm, &QLineEdit::returnPressed, this, &SetPinDialog::submit);
    // Giving focus to the dialog puts the cursor in the PIN field.
    setFocusProxy(m_pin);
}

void SetPinDialog::submit()
{
    // Return in the confirmation field reaches this method without the button, so a second submit
    // during a running save has to be stopped here.
    if (!m_save->isEnabled())
        return;
    const QString value = m_pin->text();
    QString problem;
    // An empty value passes both checks because it means clear. "123" fails on length, and "1234"
    // against "1243" fails on the match.
    if (!value.isEmpty() && (value.size() < 4 || value.size() > 6))
        problem = QStringLiteral("PIN must be 4–6 digits");
    else if (!value.isEmpty() && value != m_confirm->text())
        problem = QStringLiteral("PINs do not match");
    m_error->setText(problem);
    m_error->setVisible(!problem.isEmpty());
    if (!problem.isEmpty())
        return;
    m_save->setEnabled(false);
    m_cancel->setEnabled(false);
    m_save->setText(QStringLiteral("Saving…"));
    // The task works on these copies and the service pointer, and touches no widget or member of
    // the dialog.
    AuthService* auth = &m_context.admin().auth;
    const qint64 actor = m_context.user().userId;
    const qint64 id = m_userId;
    runAsync(
        this,
        [=] {
            auth->setPin(actor, id, value);
            return true;
        },
        [this, value](const Outcome<bool>& outcome) {
            // The buttons are released before the outcome is examined, so that after an error the
            // user can correct the entry or cancel.
            m_save->setEnabled(true);
            m_cancel->setEnabled(true);
            m_save->setText(value.isEmpty() ? QStringLiteral("Clear PIN") : QStringLiteral("Set PIN"));
            if (outcome.kind == ErrorKind::Conflict) { // another person's PIN: choose another, here
                m_error->setText(outcome.error);
                m_error->setVisible(true);
                return;
            }
            // Other failures go out through the notice signal, and the dialog stays open with the
            // entry intact.
            if (!outcome.ok()) {
                emit notice(QStringLiteral("Failed to set PIN: ") + outcome.error, true);
                return;
            }
            emit notice(value.isEmpty() ? QStringLiteral("PIN cleared") : QStringLiteral("PIN set successfully"),
                        false);
            emit saved();
            close();
        });
}

} // namespace kovira
