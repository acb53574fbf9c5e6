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
    static constexpr int kIdleMs = 200;
    static constexpr int kMinLength = 3;

    explicit ScannerDetector(QObject* parent = nullptr);

    // One key press: `text` is what the key types (empty for Shift, arrows, ...).
    // Answers true when this key (an Enter) completed a scan.
    bool feed(int key, const QString& text);

signals:
    void scanned(const QString& code);

private:
    QString m_buffer;
    qint64 m_lastKey = -1;
    quint64 m_idleGeneration = 0; // a newer key cancels the older idle clear
};

} // namespace kovira
