#pragma once

#include <QObject>
#include <QString>

namespace kovira {

// The open cash shift of the signed-in session, shown in the top bar's pill. Lives while a
// user is signed in; the shift service fills it in.
class ShiftContext : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QString activeShiftNumber() const { return m_shiftNumber; }
    void setActiveShiftNumber(const QString& number)
    {
        if (number == m_shiftNumber)
            return;
        m_shiftNumber = number;
        emit changed();
    }

signals:
    void changed();

private:
    QString m_shiftNumber;
};

} // namespace kovira
