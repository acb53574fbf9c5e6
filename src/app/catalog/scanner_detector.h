#pragma once

#include <QObject>

#include <functional>

namespace kovira {

// Tells a barcode scanner's fast burst of keys, ended by Enter, from a person's typing, and
// delivers each burst of three or more characters as one scan. It only listens: every key
// still reaches the focused control.
class ScannerDetector : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxGapMs = 80;
    static constexpr int kMinLength = 3;

    explicit ScannerDetector(QObject* parent = nullptr);

    // One key press: `text` is what the key types (empty for Shift, arrows, ...); `pressedAt`
    // the time the windowing system stamped on it, in ms (0: unknown, the clock's time of
    // delivery is used). Stamps keep a scan whole when the window was busy while it arrived.
    // Answers true when this key (an Enter) completed a scan.
    bool feed(int key, const QString& text, qint64 pressedAt = 0);

signals:
    void scanned(const QString& code);

private:
    QString m_buffer;
    qint64 m_lastKey = -1;
    bool m_lastStamped = false;
};

} // namespace kovira
