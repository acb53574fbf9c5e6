/*
 * Collects a PIN from on-screen keys and hands it over through submitted(). Every key goes through
 * press(), which changes m_pin and calls refresh() to bring the dots and the confirm key in line
 * with it. The pad does not judge the PIN or empty itself after submitting: the receiver answers
 * with clear(), or with reject() for a wrong one.
 */
#include "app/ui/widgets/pin_pad.h"

#include "app/ui/widgets/widgets.h"
#include "host/clock.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

namespace kovira {

PinPad::PinPad(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pinPad"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* dotsRow = new QWidget(this);
    m_dots = new QHBoxLayout(dotsRow);
    m_dots->setSpacing(14);
    m_dots->setAlignment(Qt::AlignCenter);
    layout->addWidget(dotsRow);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("pinMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_message);

    auto* keys = new QWidget(this);
    auto* grid = new QGridLayout(keys);
    grid->setSpacing(10);
    const QStringList labels = {QStringLiteral("1"), QStringLiteral("2"),  QStringLiteral("3"), QStringLiteral("4"),
                                QStringLiteral("5"), QStringLiteral("6"),  QStringLiteral("7"), QStringLiteral("8"),
                                QStringLiteral("9"), QStringLiteral("ok"), QStringLiteral("0"), QStringLiteral("del")};
    for (int i = 0; i < labels.size(); ++i) {
        const QString key = labels.at(i);
        auto* button = new QPushButton(keys);
        button->setFocusPolicy(Qt::NoFocus); // typed keys never reach the keypad
        button->setObjectName(QStringLiteral("pinKey_") + key);
        button->setProperty("pinKey", true);
        button->setFixedSize(72, 52);
        if (key == QLatin1String("del"))
            button->setText(QStringLiteral("⌫"));
        else if (key == QLatin1String("ok"))
            button->setText(QStringLiteral("✓"));
        else
            button->setText(key);
        // Kept because refresh() switches this key on and off; it must be set before the refresh()
        // that ends the constructor.
        if (key == QLatin1String("ok"))
            m_confirm = button;
        connect(button, &QPushButton::clicked, this, [this, key] { press(key); });
        // Three keys to a row, in list order: "ok" has index 9, so it lands in row 3, column 0,
        // left of the zero.
        grid->addWidget(button, i / 3, i % 3);
    }
    layout->addWidget(keys, 0, Qt::AlignHCenter);
    refresh();
}

void PinPad::setMaxLength(int length)
{
    // Out-of-range lengths are pulled in: 3 becomes 4, 8 becomes 6.
    m_maxLength = qBound(4, length, 6);
    refresh();
}

void PinPad::clear()
{
    m_pin.clear();
    m_message->clear();
    refresh();
}

void PinPad::setMessage(const QString& message, bool busy)
{
    m_message->setText(message);
    // The property only affects the look, and a style sheet does not notice the change until the
    // label is repolished. It does not block keys; m_busy does that.
    m_message->setProperty("busy", busy);
    ui::repolish(m_message);
}

QString PinPad::message() const
{
    return m_message->text();
}

void PinPad::reject(const QString& message, int clearAfterMs)
{
    setMessage(message);
    m_busy = true;
    clock().after(clearAfterMs, this, [this] {
        m_busy = false;
        clear();
    });
}

void PinPad::press(const QString& key)
{
    if (m_busy)
        return;
    if (key == QLatin1String("del")) {
        if (!m_pin.isEmpty()) {
            m_pin.chop(1);
            refresh();
        }
        return;
    }
    if (key == QLatin1String("ok")) {
        // With a longest length of 6, this submits 4 or 5 digits. A full PIN is left out because
        // its last digit has already submitted it.
        if (m_maxLength > 4 && m_pin.size() >= 4 && m_pin.size() < m_maxLength)
            emit submitted(m_pin);
        return;
    }
    // Further digits are dropped while a full PIN is still in place, so it is not submitted again
    // by extra taps.
    if (m_pin.size() >= m_maxLength)
        return;
    m_pin.append(key);
    m_message->clear();
    refresh();
    // Listeners hear edited() before submitted() when the last digit goes in.
    emit edited();
    if (m_pin.size() == m_maxLength)
        emit submitted(m_pin);
}

void PinPad::refresh()
{
    // Four dots show even when empty; a fifth digit adds a dot and deleting it takes the dot away
    // again.
    const int shown = qMax(4, int(m_pin.size()));
    while (m_dots->count() < shown) {
        auto* dot = new QLabel;
        dot->setObjectName(QStringLiteral("pinDot"));
        dot->setFixedSize(16, 16);
        m_dots->addWidget(dot);
    }
    while (m_dots->count() > shown) {
        // takeAt() hands over the layout item without deleting it or its label, so both are
        // deleted here.
        QLayoutItem* item = m_dots->takeAt(m_dots->count() - 1);
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < m_dots->count(); ++i) {
        QWidget* dot = m_dots->itemAt(i)->widget();
        dot->setProperty("filled", i < m_pin.size());
        dot->style()->unpolish(dot);
        dot->style()->polish(dot);
    }
    const bool confirmable = m_maxLength > 4;
    m_confirm->setEnabled(confirmable && m_pin.size() >= 4 && m_pin.size() < m_maxLength);
    m_confirm->setText(confirmable ? QStringLiteral("✓") : QString());
    m_confirm->setProperty("inactive", !confirmable);
}

} // namespace kovira
