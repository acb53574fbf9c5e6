/*
 * Each edit of the field runs check(), which reads the text again and updates the message line,
 * the field's invalid mark and the changed signal together. No result is stored, so reading() and
 * acceptable() answer for the text as it stands when they are called.
 */
#include "app/ui/widgets/amount_input.h"

#include "app/ui/widgets/widgets.h"

#include <QLabel>
#include <QLineEdit>

namespace kovira {

AmountInput::AmountInput(QLineEdit* field, QLabel* message, amounts::Rule rule)
    : QObject(field), m_field(field), m_message(message), m_rule(rule)
{
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The line keeps its place when empty, so nothing moves under the pointer as it appears.
    QSizePolicy keep = m_message->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_message->setSizePolicy(keep);
    connect(m_field, &QLineEdit::textChanged, this, &AmountInput::check);
    // Text already in the field is judged at once, without waiting for an edit.
    check();
}

amounts::Reading AmountInput::reading() const
{
    return amounts::read(m_field->text(), m_rule);
}

bool AmountInput::isEmpty() const
{
    return m_field->text().trimmed().isEmpty();
}

bool AmountInput::acceptable() const
{
    return isEmpty() || reading().ok();
}

void AmountInput::check()
{
    const QString problem = isEmpty() ? QString() : reading().error;
    m_message->setText(problem);
    m_message->setVisible(!problem.isEmpty());
    m_field->setProperty("invalid", !problem.isEmpty());
    // A style rule on a dynamic property is not applied again by itself when the property changes.
    ui::repolish(m_field);
    emit changed();
}

} // namespace kovira
