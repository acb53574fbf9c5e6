#include "app/catalog/scanner_detector.h"
#include "host/clock.h"

namespace kovira {

ScannerDetector::ScannerDetector(QObject* parent) : QObject(parent) {}

bool ScannerDetector::feed(int key, const QString& text)
{
    const qint64 now = clock().elapsedMs();
    if (m_lastKey >= 0 && now - m_lastKey > kMaxGapMs)
        m_buffer.clear();
    m_lastKey = now;

    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const QString code = m_buffer.trimmed();
        m_buffer.clear();
        ++m_idleGeneration;
        if (code.size() >= kMinLength) {
            emit scanned(code);
            return true;
        }
        return false;
    }
    if (text.size() == 1 && text.at(0).isPrint())
        m_buffer.append(text);
    clock().after(kIdleMs, this, [this, generation = ++m_idleGeneration] {
        if (generation == m_idleGeneration)
            m_buffer.clear();
    });
    return false;
}

} // namespace kovira
