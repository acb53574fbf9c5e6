#pragma once

#include <QWidget>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace kovira {

// Dots and a twelve-key keypad (1-9, ✓ or blank, 0, delete), worked by pointer or touch only:
// typed keys never enter digits. A PIN is submitted by itself when it reaches the longest
// length in use; shorter PINs (4 digits or more) are submitted with ✓, which is only there
// while longer PINs exist.
class PinPad : public QWidget
{
    Q_OBJECT
public:
    explicit PinPad(QWidget* parent = nullptr);

    // Longest PIN length in use, 4 to 6 (4: check on the fourth digit, no ✓ key).
    void setMaxLength(int length);
    int maxLength() const { return m_maxLength; }
    QString pin() const { return m_pin; }
    void clear();
    // While busy every key is ignored.
    void setBusy(bool busy) { m_busy = busy; }
    bool isBusy() const { return m_busy; }
    // A problem in the error colour; `busy` text (such as "Checking…") in a quiet grey.
    void setMessage(const QString& message, bool busy = false);
    QString message() const;

    // Shows the message, ignores keys, then empties the pad and the message after `clearAfterMs`.
    void reject(const QString& message, int clearAfterMs = 600);

    // Clicks the key for a digit, "del" or "ok" (tests, and the keys themselves).
    void press(const QString& key);

signals:
    void submitted(const QString& pin);
    void edited();

private:
    void refresh();

    QString m_pin;
    int m_maxLength = 4;
    bool m_busy = false;
    QHBoxLayout* m_dots;
    QLabel* m_message;
    QPushButton* m_confirm;
};

} // namespace kovira
