/*
 * A line edit whose trailing eye action switches the echo mode. The echo mode is itself the
 * shown/hidden state: isRevealed() reads it back, so there is no separate flag to keep in step.
 */
#include "app/ui/widgets/password_field.h"

#include <QAction>
#include <QPainter>
#include <QPixmap>

namespace kovira {

namespace {

// The eye drawn from the emoji font, so no image files are needed.
QIcon glyphIcon(const QString& glyph)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // The font is a copy, so the new size takes effect only through setFont() below.
    QFont font = p.font();
    font.setPixelSize(26);
    p.setFont(font);
    p.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}

} // namespace

PasswordField::PasswordField(const QString& placeholder, QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(placeholder);
    setEchoMode(QLineEdit::Password);
    m_eye = addAction(glyphIcon(QStringLiteral("👁")), QLineEdit::TrailingPosition);
    m_eye->setObjectName(QStringLiteral("eyeToggle"));
    m_eye->setText(QStringLiteral("👁"));
    m_eye->setToolTip(QStringLiteral("Show password"));
    // Only a click on the eye emits revealToggled(); calling setRevealed() from code changes the
    // field silently.
    connect(m_eye, &QAction::triggered, this, [this] {
        setRevealed(!isRevealed());
        emit revealToggled(isRevealed());
    });
}

void PasswordField::setRevealed(bool revealed)
{
    setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    m_eye->setToolTip(revealed ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
}

} // namespace kovira
