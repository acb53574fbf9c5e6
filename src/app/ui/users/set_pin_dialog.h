#pragma once

#include "app/access/user_service.h"
#include "app/ui/widgets/modal_dialog.h"
#include "host/sql_value.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kovira {

class ScreenContext;

// "Set PIN — {name}": a 4–6 digit PIN with its confirmation, or blank to clear it.
class SetPinDialog : public ModalDialog
{
    Q_OBJECT
public:
    SetPinDialog(ScreenContext& context, const UserRecord& user);

signals:
    void notice(const QString& text, bool error);
    void saved();

private:
    void submit();

    ScreenContext& m_context;
    const qint64 m_userId;
    const QString m_username;
    QLabel* m_error;
    QLineEdit* m_pin;
    QLabel* m_confirmLabel;
    QLineEdit* m_confirm;
    QPushButton* m_cancel;
    QPushButton* m_save;
};

} // namespace kovira
