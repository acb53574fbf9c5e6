#pragma once

#include "app/common/amounts.h"

#include <QObject>

class QLabel;
class QLineEdit;

namespace kovira {

// Watches one typed amount: while the text is not an acceptable number the parser's message
// stands under the field and the field is marked; an empty field is left to its dialog.
class AmountInput : public QObject
{
    Q_OBJECT
public:
    AmountInput(QLineEdit* field, QLabel* message, amounts::Rule rule);

    amounts::Reading reading() const;
    // Acceptable as typed (an empty field counts as acceptable here).
    bool acceptable() const;
    bool isEmpty() const;

signals:
    void changed();

private:
    void check();

    QLineEdit* m_field;
    QLabel* m_message;
    amounts::Rule m_rule;
};

} // namespace kovira
