#include "app/catalog/scanner_detector.h"
#include "host/clock.h"

namespace kovira {

ScannerDetector::ScannerDetector(QObject* parent) : QObject(parent) {}

bool ScannerDetector::feed(int key, const QString& text, qint64 pressedAt)
{
    // Gaps are measured between the keys' own times, never by a timer: keys that waited in the
    // queue behind a busy window still arrive as the burst they were.
    const bool stamped = pressedAt > 0;
    const qint64 now = stamped ? pressedAt : clock().elapsedMs();
    if (m_lastKey >= 0 && (stamped != m_lastStamped || now < m_lastKey || now - m_lastKey > kMaxGapMs))
        m_buffer.clear();
    m_lastKey = now;
    m_lastStamped = stamped;

    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const QString code = m_buffer.trimmed();
        m_buffer.clear();
        if (code.size() >= kMinLength) {
            emit scanned(code);
            return true;
        }
        return false;
    }
    if (text.size() == 1 && text.at(0).isPrint())
        m_buffer.append(text);
    return false;
}

} // namespace kovira
