#pragma once

#include "app/access/user_service.h"
#include "app/ui/widgets/modal_dialog.h"
#include "host/sql_value.h"

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kovira {

class PasswordField;
class ScreenContext;
class StrengthMeter;

// "Create New User" (no row) or "Edit User": profile, role, avatar colour and password. The
// password is hashed on a worker; the profile and a new password are saved together.
class UserFormDialog : public ModalDialog
{
    Q_OBJECT
public:
    // `activeOwners`: how many active owners the list holds, for the last-owner guard.
    UserFormDialog(ScreenContext& context, const std::optional<UserRecord>& user, int activeOwners);

signals:
    // A line for the screen's notice ("✓ "/"⚠ " is added there).
    void notice(const QString& text, bool error);
    void saved();

private:
    void build();
    void refreshAvatar();
    void save();

    ScreenContext& m_context;
    const std::optional<UserRecord> m_original;
    const int m_activeOwners;
    QString m_colour;
    QLabel* m_avatar = nullptr;
    QList<QPushButton*> m_swatches;
    QLineEdit* m_fullName = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_phone = nullptr;
    QComboBox* m_role = nullptr;
    QLabel* m_roleText = nullptr;
    PasswordField* m_password = nullptr;
    PasswordField* m_confirm = nullptr;
    StrengthMeter* m_meter = nullptr;
    QLabel* m_fullNameError = nullptr;
    QLabel* m_usernameError = nullptr;
    QLabel* m_passwordError = nullptr;
    QLabel* m_confirmError = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace kovira
