/*
 * Builds one modal form for both creating and editing a user; m_original decides the mode, empty
 * for create and a record for edit. The constructor picks the avatar colour, then build lays out
 * the fields, wires their signals and, for an edit, fills them from the record. Save checks the
 * input, locks both buttons and hands copies of the values to a background task that hashes the
 * password and writes the user. Its callback unlocks the buttons and reports the outcome; success
 * also emits saved, closes the dialog and calls the context's refresh hook.
 */
#include "app/ui/users/user_form_dialog.h"

#include "app/access/validation.h"
#include "app/common/async.h"
#include "app/services/app_services.h"
#include "app/ui/widgets/form_helpers.h"
#include "app/ui/widgets/password_field.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/strength_meter.h"
#include "app/ui/widgets/tones.h"
#include "app/ui/widgets/widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>

namespace kovira {

namespace {

// Any role other than manager or owner falls through to the cashier wording, so a further role
// needs its own branch here.
QString roleDescription(const QString& role)
{
    if (role == QLatin1String("manager"))
        return QStringLiteral("Full access except user management and system settings.");
    if (role == QLatin1String("owner"))
        return QStringLiteral("Full system access including users and settings.");
    return QStringLiteral("Can operate POS and view their own sales only.");
}

} // namespace

// The owner count is taken by the caller when the dialog opens and stays fixed while the form is
// up.
UserFormDialog::UserFormDialog(ScreenContext& context, const std::optional<UserRecord>& user, int activeOwners)
    : ModalDialog(&context.overlays(), user ? QStringLiteral("Edit User") : QStringLiteral("Create New User")),
      m_context(context), m_original(user), m_activeOwners(activeOwners)
{
    setObjectName(QStringLiteral("userFormDialog"));
    // Must be set before build, which draws the avatar and marks a swatch from m_colour. A new
    // user, or a record with no stored colour, starts with the first palette entry, so the palette
    // must not be empty.
    m_colour = user && !user->avatar_color.isEmpty() ? user->avatar_color : ui::avatarPalette().first();
    build();
}

void UserFormDialog::build()
{
    const bool editing = m_original.has_value();
    QWidget* b = body();
    auto* avatarRow = new QHBoxLayout;
    m_avatar = ui::avatar(QStringLiteral("U"), m_colour, 48, b);
    avatarRow->addWidget(m_avatar);
    auto* swatchCol = new QVBoxLayout;
    swatchCol->addWidget(ui::label(QStringLiteral("Avatar Colour"), QStringLiteral("fieldLabel"), b));
    auto* swatches = new QHBoxLayout;
    for (const QString& c : ui::avatarPalette()) {
        // The object name is the colour without its first character: #9ca3af would give
        // swatch_9ca3af. refreshAvatar builds the same name to find the chosen swatch, so the two
        // must stay in step.
        auto* s = ui::colourSwatch(c, QStringLiteral("swatch_") + c.mid(1), 24, b);
        swatches->addWidget(s);
        m_swatches << s;
        // The colour is captured by copy because the loop reference is gone by the time a click
        // arrives.
        connect(s, &QPushButton::clicked, this, [this, c] {
            m_colour = c;
            refreshAvatar();
        });
    }
    swatches->addStretch();
    swatchCol->addLayout(swatches);
    avatarRow->addLayout(swatchCol, 1);
    bodyLayout()->addLayout(avatarRow);

    auto* grid = new QGridLayout;
    // Puts caption, input and optional error label into one grid cell. The trailing stretch takes
    // up spare height, so neighbouring cells stay aligned at the top when one is taller. Fields
    // that save does not validate pass nullptr for the error.
    auto add = [&](int row, int col, const QString& caption, QWidget* input, QLabel* error, int span = 1) {
        auto* box = new QVBoxLayout;
        box->addWidget(ui::label(caption, QStringLiteral("fieldLabel"), b));
        box->addWidget(input);
        if (error)
            box->addWidget(error);
        box->addStretch();
        grid->addLayout(box, row, col, 1, span);
    };
    m_fullName = ui::lineEdit(QStringLiteral("e.g. Grace Akinyi"), QStringLiteral("fullNameField"), b);
    m_username = ui::lineEdit(QStringLiteral("e.g. grace"), QStringLiteral("usernameField"), b);
    m_email = ui::lineEdit(QStringLiteral("e.g. grace@mystore.co.ke"), QStringLiteral("emailField"), b);
    m_phone = ui::lineEdit(QStringLiteral("+254 7XX XXX XXX"), QStringLiteral("phoneField"), b);
    m_role = new QComboBox(b);
    m_role->setObjectName(QStringLiteral("roleField"));
    m_role->addItem(QStringLiteral("Cashier"), QStringLiteral("cashier"));
    // Without the owner role the list offers Cashier alone, plus the record's own role if that has
    // to be added further down. Save reads the item data, not the caption.
    if (m_context.user().role == QLatin1String("owner")) {
        m_role->addItem(QStringLiteral("Manager"), QStringLiteral("manager"));
        m_role->addItem(QStringLiteral("Owner"), QStringLiteral("owner"));
    }
    m_roleText = ui::label(QString(), QStringLiteral("roleDescription"), b);
    m_password = new PasswordField(
        editing ? QStringLiteral("Leave blank to keep current") : QStringLiteral("Choose a strong password"), b);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_confirm = new PasswordField(QStringLiteral("Repeat password"), b);
    m_confirm->setObjectName(QStringLiteral("confirmField"));
    m_meter = new StrengthMeter(b);
    m_fullNameError = ui::fieldError(QStringLiteral("fullNameError"), b);
    m_usernameError = ui::fieldError(QStringLiteral("usernameError"), b);
    m_passwordError = ui::fieldError(QStringLiteral("passwordError"), b);
    m_confirmError = ui::fieldError(QStringLiteral("confirmError"), b);

    auto* roleBox = new QWidget(b);
    auto* rb = new QVBoxLayout(roleBox);
    rb->setContentsMargins(0, 0, 0, 0);
    rb->addWidget(m_role);
    rb->addWidget(m_roleText);
    auto* passwordBox = new QWidget(b);
    auto* pb = new QVBoxLayout(passwordBox);
    pb->setContentsMargins(0, 0, 0, 0);
    pb->addWidget(m_password);
    pb->addWidget(m_meter);

    add(0, 0, QStringLiteral("Full Name *"), m_fullName, m_fullNameError);
    add(0, 1, editing ? QStringLiteral("Username") : QStringLiteral("Username *"), m_username, m_usernameError);
    add(1, 0, QStringLiteral("Email"), m_email, nullptr);
    add(1, 1, QStringLiteral("Phone"), m_phone, nullptr);
    add(2, 0, QStringLiteral("Role"), roleBox, nullptr, 2);
    add(3, 0, editing ? QStringLiteral("New Password") : QStringLiteral("Password *"), passwordBox, m_passwordError);
    add(3, 1, editing ? QStringLiteral("Confirm Password") : QStringLiteral("Confirm Password *"), m_confirm,
        m_confirmError);
    bodyLayout()->addLayout(grid);

    m_cancel = ui::button(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), this);
    m_cancel->setProperty("secondary", true);
    m_save = ui::button(editing ? QStringLiteral("Save Changes") : QStringLiteral("Create User"),
                        QStringLiteral("saveUserButton"), this);
    m_save->setProperty("primary", true);
    footer()->addWidget(m_cancel);
    footer()->addWidget(m_save);

    connect(m_fullName, &QLineEdit::textChanged, this, &UserFormDialog::refreshAvatar);
    // textEdited fires for typing but not for setText, so writing the normalised text back does
    // not call this handler again. setText also moves the cursor to the end; without restoring the
    // position, a correction in the middle of the name would make the cursor jump.
    connect(m_username, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString n = validation::normaliseUsernameInput(text);
        if (n != text) {
            const int pos = m_username->cursorPosition();
            m_username->setText(n);
            m_username->setCursorPosition(pos);
        }
    });
    connect(m_role, &QComboBox::currentIndexChanged, this,
            [this] { m_roleText->setText(roleDescription(m_role->currentData().toString())); });
    connect(m_password, &QLineEdit::textChanged, m_meter, &StrengthMeter::setPassword);
    // One eye for both fields.
    connect(m_password, &PasswordField::revealToggled, m_confirm, &PasswordField::setRevealed);
    connect(m_confirm, &PasswordField::revealToggled, m_password, &PasswordField::setRevealed);

    if (editing) {
        m_fullName->setText(m_original->full_name);
        m_username->setText(m_original->username);
        // Save passes no username to updateUser, so an edit made here would be lost.
        m_username->setReadOnly(true);
        m_email->setText(m_original->email);
        m_phone->setText(m_original->phone);
        // The stored role may not be among those offered. When a manager opens an owner, the list
        // holds just Cashier and findData returns -1, so "owner" is appended at index 1 and
        // selected. Without this the box would stay on Cashier and saving would change the role.
        const int index = m_role->findData(m_original->role);
        if (index < 0) {
            m_role->addItem(m_original->role, m_original->role);
            m_role->setCurrentIndex(m_role->count() - 1);
        } else {
            m_role->setCurrentIndex(index);
        }
    }
    // Set directly because currentIndexChanged may not have fired: the first addItem selected
    // Cashier before the connection existed, and selecting index 0 again for a cashier is no
    // change.
    m_roleText->setText(roleDescription(m_role->currentData().toString()));
    refreshAvatar();

    // Not while saving: the result still has to land here.
    connect(this, &ModalDialog::closeRequested, this, [this] {
        // The Save button doubles as the busy flag: save disables it and the callback enables it
        // again.
        if (m_save->isEnabled())
            close();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(m_save, &QPushButton::clicked, this, &UserFormDialog::save);
    setFocusProxy(m_fullName); // opening the dialog puts the cursor in the first field
}

// Safe to call from the swatch handlers, since setChecked does not emit clicked. A stored colour
// outside the palette still shows on the avatar but leaves the swatches unchecked.
void UserFormDialog::refreshAvatar()
{
    ui::setAvatar(m_avatar, initialsOf(m_fullName->text(), QStringLiteral("U")), m_colour);
    for (QPushButton* s : m_swatches)
        s->setChecked(s->objectName() == QStringLiteral("swatch_") + m_colour.mid(1));
}

// Collects the field errors in one pass so they show together, then applies the last-owner rule,
// and starts the background task once both have passed.
void UserFormDialog::save()
{
    const bool editing = m_original.has_value();
    const QString name = m_fullName->text().trimmed();
    const QString login = m_username->text().trimmed();
    // Not trimmed, unlike the text fields: spaces belong to the password and count towards its
    // length.
    const QString pw = m_password->text();
    QString e1, e2, e3, e4;
    if (name.isEmpty())
        e1 = QStringLiteral("Full name is required");
    if (!editing) {
        if (login.isEmpty())
            e2 = QStringLiteral("Username is required");
        else if (!validation::isValidUsername(login))
            e2 = QStringLiteral("3–20 chars, lowercase, numbers, underscores");
        if (pw.isEmpty())
            e3 = QStringLiteral("Password is required");
    }
    // Applies to create and edit alike: five characters fail, six pass. The empty case is left out
    // so that a create keeps its "Password is required" message.
    if (!pw.isEmpty() && pw.size() < 6)
        e3 = QStringLiteral("Minimum 6 characters");
    if ((!editing || !pw.isEmpty()) && pw != m_confirm->text())
        e4 = QStringLiteral("Passwords do not match");
    // Empty strings are passed on too, so a field corrected since the last attempt does not keep
    // its old message.
    ui::setFieldError(m_fullNameError, e1);
    ui::setFieldError(m_usernameError, e2);
    ui::setFieldError(m_passwordError, e3);
    ui::setFieldError(m_confirmError, e4);
    if (!QString(e1 + e2 + e3 + e4).isEmpty())
        return;

    const QString newRole = m_role->currentData().toString();
    // Demoting an active owner needs a second active one: with m_activeOwners at 1 the change is
    // refused, with 2 it goes through. An inactive owner is not part of that count, so demoting
    // one is allowed.
    if (editing && m_original->role == QLatin1String("owner") && newRole != QLatin1String("owner") &&
        m_original->is_active && m_activeOwners <= 1) {
        emit notice(QStringLiteral("Can't change the role of the last owner"), true);
        return;
    }

    // Locked before the task starts, so a second click cannot submit the same form twice.
    m_save->setEnabled(false);
    m_cancel->setEnabled(false);
    m_save->setText(QStringLiteral("Saving…"));
    // The task's inputs are gathered into locals here because widgets must not be touched from a
    // worker thread. The service pointers are not copies of the services, which must outlive the
    // task.
    AuthService* auth = &m_context.admin().auth;
    UserService* users = &m_context.admin().users;
    const qint64 actor = m_context.user().userId;
    const QString mail = m_email->text().trimmed();
    const QString tel = m_phone->text().trimmed();
    const QString colour = m_colour;
    const std::optional<UserRecord> original = m_original;
    runAsync(
        this,
        [=] {
            if (!original) {
                users->createUser(actor, NewUser{login, auth->hashSecret(pw), name, newRole, mail, tel, colour});
                return true;
            }
            // Hash first (slow), then the profile and the password change together or not at all.
            const QString hash = pw.isEmpty() ? QString() : auth->hashSecret(pw);
            // A blank password field gives an empty hash, matching the placeholder's promise to
            // keep the current password. The role comes after the contact details here but before
            // them in NewUser; the values are strings, so the compiler would not catch a swap.
            users->updateUser(actor, original->id, UserChanges{name, mail, tel, newRole, colour}, hash);
            return true;
        },
        [this, editing](const Outcome<bool>& outcome) {
            // Unlocked on failure as well, so the dialog stays open with its input and the user
            // can try again.
            m_save->setEnabled(true);
            m_cancel->setEnabled(true);
            m_save->setText(editing ? QStringLiteral("Save Changes") : QStringLiteral("Create User"));
            if (!outcome.ok()) {
                emit notice((editing ? QStringLiteral("Could not save the user: ")
                                     : QStringLiteral("Could not create the user: ")) +
                                outcome.error,
                            true);
                return;
            }
            emit notice(editing ? QStringLiteral("User updated") : QStringLiteral("User created successfully"), false);
            emit saved();
            close();
            m_context.onRefresh();
        });
}

} // namespace kovira
