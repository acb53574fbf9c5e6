#pragma once

#include <QLineEdit>

class QAction;

namespace kovira {

// A password line edit with a show/hide eye at its end.
class PasswordField : public QLineEdit
{
    Q_OBJECT
public:
    explicit PasswordField(const QString& placeholder, QWidget* parent = nullptr);

    void setRevealed(bool revealed);
    bool isRevealed() const { return echoMode() == QLineEdit::Normal; }
    QAction* eye() const { return m_eye; }

signals:
    void revealToggled(bool revealed);

private:
    QAction* m_eye;
};

} // namespace kovira
