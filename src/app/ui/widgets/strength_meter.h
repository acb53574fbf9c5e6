#pragma once

#include <QWidget>

class QLabel;

namespace kovira {

// Four bar segments and a label (Weak, Fair, Good, Strong); hidden for an empty password.
class StrengthMeter : public QWidget
{
    Q_OBJECT
public:
    explicit StrengthMeter(QWidget* parent = nullptr);
    void setPassword(const QString& password);
    QString label() const;

private:
    QList<QWidget*> m_segments;
    QLabel* m_label;
};

} // namespace kovira
