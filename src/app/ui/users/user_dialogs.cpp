/*
 * Builds two modal dialogs for the user list: a form that creates or edits a user, and one that
 * sets or clears a PIN. Both are free functions, so their state lives in the widgets and in what
 * the connected lambdas capture. Saving follows one path in both: validate, disable the buttons,
 * run the service calls and the audit entry through runAsync, then restore the buttons and report
 * to the UsersScreen. The screen is held in a QPointer and tested before use, since it may be gone
 * by the time an outcome arrives.
 */
#include "app/ui/users/user_dialogs.h"

#include "app/services/app_services.h"
#include "app/shell/async.h"
#include "app/shell/validation.h"
#include "app/ui/widgets/modal_dialog.h"
#include "app/ui/widgets/password_field.h"
#include "app/ui/shell/screen_context.h"
#include "app/ui/shell/setup_wizard.h"
#include "app/ui/widgets/strength_meter.h"
#include "app/ui/users/users_screen.h"
#include "app/ui/widgets/widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>

namespace kovira {

namespace {

// Roles other than manager and owner fall through to the cashier text, including a value this
// function does not know.
QString roleDescription(const QString& role)
{
    if (role == QLatin1String("manager"))
        return QStringLiteral("Full access except user management and system settings.");
    if (role == QLatin1String("owner"))
        return QStringLiteral("Full system access including users and settings.");
    return QStringLiteral("Can operate POS and view their own sales only.");
}

// Starts hidden, so the label takes no room in the form until setError gives it a text.
QLabel* fieldError(const QString& name, QWidget* parent)
{
    auto* l = ui::label(QString(), name, parent);
    l->setProperty("fieldError", true);
    l->hide();
    return l;
}

// An empty text hides the label, so one call either shows a new problem or removes an old one.
void setError(QLabel* l, const QString& text)
{
    l->setText(text);
    l->setVisible(!text.isEmpty());
}

QLineEdit* lineEdit(const QString& placeholder, const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setPlaceholderText(placeholder);
    e->setObjectName(name);
    return e;
}

} // namespace

// A missing row means create and a present row means edit. The mode decides the captions, whether
// the username can be typed, which fields are required and which service call runs on save.
void openUserForm(ScreenContext& context, UsersScreen* screen, const std::optional<SqlRow>& user)
{
    const bool editing = user.has_value();
    auto* dialog =
        new ModalDialog(&context.overlays(), editing ? QStringLiteral("Edit User") : QStringLiteral("Create New User"));
    dialog->setObjectName(QStringLiteral("userFormDialog"));
    QWidget* body = dialog->body();
    QVBoxLayout* layout = dialog->bodyLayout();

    // The chosen colour sits on the heap because the lambdas below capture by value: they copy the
    // pointer and so all see the same string. It starts from the stored colour, or from the first
    // palette entry for a new user or an empty column.
    auto* colour = new QString(editing && !user->text(u"avatar_color").isEmpty() ? user->text(u"avatar_color")
                                                                                 : SetupWizard::palette().first());
    // Ties the string's lifetime to the dialog, whose destruction also ends the connections that
    // use it as context.
    QObject::connect(dialog, &QObject::destroyed, [colour] { delete colour; });

    auto* avatarRow = new QHBoxLayout;
    auto* avatar = ui::avatar(QStringLiteral("U"), *colour, 48, body);
    avatarRow->addWidget(avatar);
    auto* swatchCol = new QVBoxLayout;
    swatchCol->addWidget(ui::label(QStringLiteral("Avatar Colour"), QStringLiteral("fieldLabel"), body));
    auto* swatches = new QHBoxLayout;
    QList<QPushButton*> swatchButtons;
    for (const QString& c : SetupWizard::palette()) {
        auto* s = new QPushButton(body);
        // The object name carries the colour without its '#', so "#112233" becomes
        // "swatch_112233". The click handler and refreshAvatar read it back from there, so the
        // three places have to change together.
        s->setObjectName(QStringLiteral("swatch_") + c.mid(1));
        s->setCheckable(true);
        s->setFixedSize(24, 24);
        s->setStyleSheet(
            QStringLiteral(
                "QPushButton{background:%1;border-radius:12px;border:2px solid white;padding:0;min-height:0;}"
                "QPushButton:checked{border:3px solid #111827;}")
                .arg(c));
        swatches->addWidget(s);
        swatchButtons << s;
    }
    swatches->addStretch();
    swatchCol->addLayout(swatches);
    avatarRow->addLayout(swatchCol, 1);
    layout->addLayout(avatarRow);

    auto* grid = new QGridLayout;
    // Stacks a caption, an input and an optional error label in one grid cell. It captures by
    // reference, which holds because it is called only while this function is building the form.
    auto add = [&](int row, int col, const QString& caption, QWidget* input, QLabel* error, int span = 1) {
        auto* box = new QVBoxLayout;
        box->addWidget(ui::label(caption, QStringLiteral("fieldLabel"), body));
        box->addWidget(input);
        if (error)
            box->addWidget(error);
        // The stretch keeps the input at the top of its cell when an error label makes the
        // neighbouring cell taller.
        box->addStretch();
        grid->addLayout(box, row, col, 1, span);
    };
    auto* fullName = lineEdit(QStringLiteral("e.g. Grace Akinyi"), QStringLiteral("fullNameField"), body);
    auto* username = lineEdit(QStringLiteral("e.g. grace"), QStringLiteral("usernameField"), body);
    auto* email = lineEdit(QStringLiteral("e.g. grace@mystore.co.ke"), QStringLiteral("emailField"), body);
    auto* phone = lineEdit(QStringLiteral("+254 7XX XXX XXX"), QStringLiteral("phoneField"), body);
    auto* role = new QComboBox(body);
    role->setObjectName(QStringLiteral("roleField"));
    role->addItem(QStringLiteral("Cashier"), QStringLiteral("cashier"));
    // A user who is not an owner is offered Cashier alone, so such a user cannot pick a higher
    // role in this form.
    if (context.user().role == QLatin1String("owner")) {
        role->addItem(QStringLiteral("Manager"), QStringLiteral("manager"));
        role->addItem(QStringLiteral("Owner"), QStringLiteral("owner"));
    }
    auto* roleText = ui::label(QString(), QStringLiteral("roleDescription"), body);
    auto* password = new PasswordField(
        editing ? QStringLiteral("Leave blank to keep current") : QStringLiteral("Choose a strong password"), body);
    password->setObjectName(QStringLiteral("passwordField"));
    auto* confirm = new PasswordField(QStringLiteral("Repeat password"), body);
    confirm->setObjectName(QStringLiteral("confirmField"));
    auto* meter = new StrengthMeter(body);
    auto* fullNameError = fieldError(QStringLiteral("fullNameError"), body);
    auto* usernameError = fieldError(QStringLiteral("usernameError"), body);
    auto* passwordError = fieldError(QStringLiteral("passwordError"), body);
    auto* confirmError = fieldError(QStringLiteral("confirmError"), body);

    // add takes a single input widget, so the role box with its description, and below it the
    // password with its meter, are each wrapped in a container.
    auto* roleBox = new QWidget(body);
    auto* rb = new QVBoxLayout(roleBox);
    rb->setContentsMargins(0, 0, 0, 0);
    rb->addWidget(role);
    rb->addWidget(roleText);
    auto* passwordBox = new QWidget(body);
    auto* pb = new QVBoxLayout(passwordBox);
    pb->setContentsMargins(0, 0, 0, 0);
    pb->addWidget(password);
    pb->addWidget(meter);

    add(0, 0, QStringLiteral("Full Name *"), fullName, fullNameError);
    add(0, 1, editing ? QStringLiteral("Username") : QStringLiteral("Username *"), username, usernameError);
    add(1, 0, QStringLiteral("Email"), email, nullptr);
    add(1, 1, QStringLiteral("Phone"), phone, nullptr);
    add(2, 0, QStringLiteral("Role"), roleBox, nullptr, 2);
    add(3, 0, editing ? QStringLiteral("New Password") : QStringLiteral("Password *"), passwordBox, passwordError);
    add(3, 1, editing ? QStringLiteral("Confirm Password") : QStringLiteral("Confirm Password *"), confirm,
        confirmError);
    layout->addLayout(grid);

    auto* cancel = ui::button(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), dialog);
    cancel->setProperty("secondary", true);
    auto* save = ui::button(editing ? QStringLiteral("Save Changes") : QStringLiteral("Create User"),
                            QStringLiteral("saveUserButton"), dialog);
    save->setProperty("primary", true);
    dialog->footer()->addWidget(cancel);
    dialog->footer()->addWidget(save);

    // Redraws the avatar and makes the swatches exclusive by setting the checked state of each
    // one. Clicking the swatch that is already chosen toggles it off, and this puts the mark back.
    // A stored colour outside the palette leaves none marked.
    auto refreshAvatar = [=] {
        ui::setAvatar(avatar, initialsOf(fullName->text(), QStringLiteral("U")), *colour);
        for (QPushButton* s : swatchButtons)
            s->setChecked(s->objectName() == QStringLiteral("swatch_") + colour->mid(1));
    };
    for (QPushButton* s : swatchButtons) {
        QObject::connect(s, &QPushButton::clicked, dialog, [=] {
            *colour = QLatin1Char('#') + s->objectName().mid(7);
            refreshAvatar();
        });
    }
    QObject::connect(fullName, &QLineEdit::textChanged, dialog, refreshAvatar);
    // setText would move the cursor to the end, so its position is kept for edits in the middle of
    // the name. It does not emit textEdited, so the handler is not entered again.
    QObject::connect(username, &QLineEdit::textEdited, dialog, [username](const QString& text) {
        const QString n = validation::normaliseUsernameInput(text);
        if (n != text) {
            const int pos = username->cursorPosition();
            username->setText(n);
            username->setCursorPosition(pos);
        }
    });
    // The description follows the selection from here on. The items were added before this
    // connection, so the first text is set by hand further down.
    QObject::connect(role, &QComboBox::currentIndexChanged, dialog,
                     [=] { roleText->setText(roleDescription(role->currentData().toString())); });
    QObject::connect(password, &QLineEdit::textChanged, meter, &StrengthMeter::setPassword);
    // One eye for both fields.
    QObject::connect(password, &PasswordField::revealToggled, confirm, &PasswordField::setRevealed);
    QObject::connect(confirm, &PasswordField::revealToggled, password, &PasswordField::setRevealed);

    // The fields are filled after the connections are made. The username goes in through setText,
    // which skips the normalising handler, so a stored name is shown as it is.
    if (editing) {
        fullName->setText(user->text(u"full_name"));
        username->setText(user->text(u"username"));
        username->setReadOnly(true);
        email->setText(user->text(u"email"));
        phone->setText(user->text(u"phone"));
        // The stored role may be absent from the list, as when a manager edits an owner: the list
        // holds Cashier alone and findData gives -1. The role is then appended at index 1 and
        // selected, as otherwise saving would turn that user into a cashier.
        const int index = role->findData(user->text(u"role"));
        if (index >= 0)
            role->setCurrentIndex(index);
        else
            role->addItem(user->text(u"role"), user->text(u"role")), role->setCurrentIndex(role->count() - 1);
    }
    roleText->setText(roleDescription(role->currentData().toString()));
    refreshAvatar();

    // A disabled save button stands for a running request, during which the dialog refuses to
    // close.
    QObject::connect(dialog, &ModalDialog::closeRequested, dialog, [dialog, save] {
        if (save->isEnabled())
            dialog->close();
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QWidget::close);

    QPointer<UsersScreen> screenGuard(screen);
    // The row is copied because user is a reference that may not outlive this call, while the
    // handlers run later.
    const std::optional<SqlRow> original = user;
    // Widget pointers and the row are captured by value, but context by reference, so the context
    // must outlive the dialog.
    QObject::connect(save, &QPushButton::clicked, dialog, [=, &context] {
        const QString name = fullName->text().trimmed();
        const QString login = username->text().trimmed();
        const QString pw = password->text();
        QString e1, e2, e3, e4;
        if (name.isEmpty())
            e1 = QStringLiteral("Full name is required");
        // When editing, the username is read-only and a blank password keeps the current one, so
        // neither is required.
        if (!editing) {
            if (login.isEmpty())
                e2 = QStringLiteral("Username is required");
            else if (!validation::isValidUsername(login))
                e2 = QStringLiteral("3–20 chars, lowercase, numbers, underscores");
            if (pw.isEmpty())
                e3 = QStringLiteral("Password is required");
        }
        // Applies in both modes once something is typed: "abc" is refused when creating and when
        // editing.
        if (!pw.isEmpty() && pw.size() < 6)
            e3 = QStringLiteral("Minimum 6 characters");
        // An edit with a blank password skips the comparison, so whatever stands in the
        // confirmation field is ignored.
        if ((!editing || !pw.isEmpty()) && pw != confirm->text())
            e4 = QStringLiteral("Passwords do not match");
        // All four labels are updated before returning, so the user sees every problem at once and
        // corrected ones disappear.
        setError(fullNameError, e1);
        setError(usernameError, e2);
        setError(passwordError, e3);
        setError(confirmError, e4);
        if (!QString(e1 + e2 + e3 + e4).isEmpty())
            return;

        const QString newRole = role->currentData().toString();
        // Guards the case where an active owner would be given another role. It counts in the list
        // held by the screen, so it is skipped when the screen is gone.
        if (editing && original->text(u"role") == QLatin1String("owner") && newRole != QLatin1String("owner") &&
            original->integer(u"is_active") == 1 && screenGuard) {
            qsizetype owners = 0;
            // The comparison adds 1 for an active owner and 0 otherwise. The edited user is part
            // of the count, so a total of 1 means nobody else is left and a total of 2 lets the
            // change through.
            for (const SqlRow& u : screenGuard->users())
                owners += u.text(u"role") == QLatin1String("owner") && u.integer(u"is_active") == 1;
            if (owners <= 1) {
                screenGuard->notify(QStringLiteral("Can't change the role of the last owner"), true);
                return;
            }
        }

        save->setEnabled(false);
        cancel->setEnabled(false);
        save->setText(QStringLiteral("Saving…"));
        // Services and field texts are gathered before runAsync, so that the task reads no widget
        // and does not touch the context.
        AuthService* auth = &context.auth();
        UserService* users = &context.users();
        AuditService* audit = &context.auditService();
        const qint64 actor = context.user().userId;
        const QString mail = email->text().trimmed();
        const QString tel = phone->text().trimmed();
        const QString chosen = *colour;
        runAsync(
            dialog,
            [=] {
                if (!editing) {
                    const QString hash = auth->hashSecret(pw);
                    const qint64 id = users->createUser(NewUser{login, hash, name, newRole, mail, tel, chosen});
                    // The audit entry follows the insert because it needs the id that createUser
                    // returns.
                    audit->log(
                        AuditEntry{actor, QStringLiteral("user:created"), QStringLiteral("user"), id,
                                   QStringLiteral("Created user %1 (%2)").arg(login, newRole)});
                    return true;
                }
                const qint64 id = original->integer(u"id");
                // Hash first (slow), then the profile and the password change together or not at all.
                const QString hash = pw.isEmpty() ? QString() : auth->hashSecret(pw);
                // A password left blank travels as an empty hash.
                users->updateUser(id, UserChanges{name, mail, tel, newRole, chosen}, hash);
                audit->log(
                    AuditEntry{actor, QStringLiteral("user:updated"), QStringLiteral("user"), id,
                               QStringLiteral("Updated user %1").arg(original->text(u"username"))});
                return true;
            },
            [=, &context](const Outcome<bool>& outcome) {
                // Released for both outcomes, so a failed save leaves the form filled in and ready
                // for another try.
                save->setEnabled(true);
                cancel->setEnabled(true);
                save->setText(editing ? QStringLiteral("Save Changes") : QStringLiteral("Create User"));
                if (!outcome.ok()) {
                    if (screenGuard)
                        screenGuard->notify(QStringLiteral("Operation failed"), true);
                    return;
                }
                if (screenGuard) {
                    screenGuard->notify(
                        editing ? QStringLiteral("User updated") : QStringLiteral("User created successfully"), false);
                    screenGuard->reload();
                }
                // The dialog is not touched after this call; what follows goes through the
                // context.
                dialog->close();
                context.onRefresh();
            });
    });

    dialog->open();
    fullName->setFocus();
}

// Opens the PIN dialog for one user. The name, id and username are copied out of the row here, so
// later handlers do not refer back to it.
void openSetPinDialog(ScreenContext& context, UsersScreen* screen, const SqlRow& user)
{
    const QString name = user.text(u"full_name");
    auto* dialog = new ModalDialog(&context.overlays(), QStringLiteral("Set PIN — ") + name, ModalDialog::Size::Small);
    dialog->setObjectName(QStringLiteral("setPinDialog"));
    QWidget* body = dialog->body();
    QVBoxLayout* layout = dialog->bodyLayout();
    layout->addWidget(
        ui::label(QStringLiteral("Set a 4–6 digit PIN for %1. They can use this to unlock the screen quickly "
                                 "instead of typing their full password. Leave blank to clear the PIN.")
                      .arg(name),
                  QStringLiteral("pinIntro"), body));
    // Holds validation problems, while a failed save is reported through the screen instead.
    auto* error = ui::label(QString(), QStringLiteral("pinError"), body);
    error->hide();
    layout->addWidget(error);
    layout->addWidget(ui::label(QStringLiteral("New PIN (4–6 digits)"), QStringLiteral("fieldLabel"), body));
    auto* pin = new QLineEdit(body);
    pin->setObjectName(QStringLiteral("pinField"));
    pin->setEchoMode(QLineEdit::Password);
    pin->setInputMethodHints(Qt::ImhDigitsOnly);
    pin->setMaxLength(6);
    pin->setPlaceholderText(QStringLiteral("e.g. 1234"));
    layout->addWidget(pin);
    auto* confirmLabel = ui::label(QStringLiteral("Confirm PIN"), QStringLiteral("fieldLabel"), body);
    auto* confirm = new QLineEdit(body);
    confirm->setObjectName(QStringLiteral("pinConfirmField"));
    confirm->setEchoMode(QLineEdit::Password);
    confirm->setInputMethodHints(Qt::ImhDigitsOnly);
    confirm->setMaxLength(6);
    confirm->setPlaceholderText(QStringLiteral("Re-enter PIN"));
    layout->addWidget(confirmLabel);
    layout->addWidget(confirm);
    confirmLabel->hide();
    confirm->hide();

    auto* cancel = ui::button(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), dialog);
    cancel->setProperty("secondary", true);
    // The field starts empty, which means clear, so this is the right caption until something is
    // typed.
    auto* save = ui::button(QStringLiteral("Clear PIN"), QStringLiteral("savePinButton"), dialog);
    save->setProperty("primary", true);
    dialog->footer()->addWidget(cancel);
    dialog->footer()->addWidget(save);

    // Being static, the pattern is built once and can be used in the lambda without a capture.
    static const QRegularExpression nonDigit(QStringLiteral("[^0-9]"));
    for (QLineEdit* field : {pin, confirm}) {
        // Pasting "12-34" leaves "1234". The replacement does not emit textEdited, so the filter
        // runs once per edit.
        QObject::connect(field, &QLineEdit::textEdited, dialog, [field](const QString& text) {
            QString digits = text;
            digits.remove(nonDigit);
            if (digits != text)
                field->setText(digits);
        });
    }
    // A PIN needs confirming but a clear does not, so the second field shows only while the first
    // holds text.
    QObject::connect(pin, &QLineEdit::textChanged, dialog, [=](const QString& text) {
        confirmLabel->setVisible(!text.isEmpty());
        confirm->setVisible(!text.isEmpty());
        save->setText(text.isEmpty() ? QStringLiteral("Clear PIN") : QStringLiteral("Set PIN"));
    });
    QObject::connect(dialog, &ModalDialog::closeRequested, dialog, [dialog, save] {
        if (save->isEnabled())
            dialog->close();
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QWidget::close);

    QPointer<UsersScreen> screenGuard(screen);
    const qint64 id = user.integer(u"id");
    const QString username = user.text(u"username");
    // One handler serves both the button and Return in the confirmation field. It is copied into
    // two connections, and both copies hold the same widget pointers.
    auto submit = [=, &context] {
        // Return still works while the button is disabled, so this check stops a second request
        // from starting.
        if (!save->isEnabled())
            return;
        const QString value = pin->text();
        QString problem;
        // An empty value skips both checks. "12345" confirmed as "1234" passes the length test and
        // fails the match.
        if (!value.isEmpty() && (value.size() < 4 || value.size() > 6))
            problem = QStringLiteral("PIN must be 4–6 digits");
        else if (!value.isEmpty() && value != confirm->text())
            problem = QStringLiteral("PINs do not match");
        error->setText(problem);
        error->setVisible(!problem.isEmpty());
        if (!problem.isEmpty())
            return;
        save->setEnabled(false);
        cancel->setEnabled(false);
        save->setText(QStringLiteral("Saving…"));
        AuthService* auth = &context.auth();
        UserService* users = &context.users();
        AuditService* audit = &context.auditService();
        const qint64 actor = context.user().userId;
        runAsync(
            dialog,
            [=] {
                // No hash at all, rather than a hash of an empty string, is what clears the PIN.
                const std::optional<QString> hash =
                    value.isEmpty() ? std::nullopt : std::optional(auth->hashSecret(value));
                users->setPinHash(id, hash);
                // The length is noted after the hash is stored, so an exception from setPinHash
                // leaves it unrecorded. Clearing a PIN reports no length.
                if (!value.isEmpty())
                    auth->notePinLength(int(value.size()));
                audit->log(AuditEntry{
                    actor, QStringLiteral("user:pin_set"), QStringLiteral("user"), id,
                    (value.isEmpty() ? QStringLiteral("Cleared PIN for %1") : QStringLiteral("Set PIN for %1"))
                        .arg(username)});
                return true;
            },
            [=](const Outcome<bool>& outcome) {
                save->setEnabled(true);
                cancel->setEnabled(true);
                // The caption is rebuilt from the submitted value, replacing the "Saving…" text.
                save->setText(value.isEmpty() ? QStringLiteral("Clear PIN") : QStringLiteral("Set PIN"));
                if (!outcome.ok()) {
                    if (screenGuard)
                        screenGuard->notify(QStringLiteral("Failed to set PIN"), true);
                    // The dialog stays open with the entry in place, so the user can submit again
                    // or cancel.
                    return;
                }
                if (screenGuard) {
                    screenGuard->notify(value.isEmpty() ? QStringLiteral("PIN cleared")
                                                        : QStringLiteral("PIN set successfully"),
                                        false);
                    screenGuard->reload();
                }
                dialog->close();
            });
    };
    QObject::connect(save, &QPushButton::clicked, dialog, submit);
    QObject::connect(confirm, &QLineEdit::returnPressed, dialog, submit);

    dialog->open();
    pin->setFocus();
}

} // namespace kovira
