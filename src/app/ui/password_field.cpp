/*
 * A line edit that starts masked and has a trailing action to switch between hidden and plain
 * text. A click goes through setRevealed() and then announces the result with revealToggled().
 */
#include "app/ui/password_field.h"

#include <QAction>

namespace kovira {

PasswordField::PasswordField(const QString& placeholder, QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(placeholder);
    setEchoMode(QLineEdit::Password);
    m_eye = addAction(QIcon(), QLineEdit::TrailingPosition);
    m_eye->setObjectName(QStringLiteral("eyeToggle"));
    m_eye->setText(QStringLiteral("👁"));
    m_eye->setToolTip(QStringLiteral("Show password"));
    connect(m_eye, &QAction::triggered, this, [this] {
        setRevealed(!isRevealed());
        emit revealToggled(isRevealed());
    });
}

// Called directly, this changes the state without emitting revealToggled().
void PasswordField::setRevealed(bool revealed)
{
    setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    m_eye->setToolTip(revealed ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
}

} // namespace kovira
