#include "app/catalog/scanner_detector.h"

namespace kovira {

ScannerDetector::ScannerDetector(QObject* parent) : QObject(parent)
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    m_clock = [timer] { return timer->elapsed(); };
    m_idle.setSingleShot(true);
    m_idle.setInterval(kIdleMs);
    connect(&m_idle, &QTimer::timeout, this, [this] { m_buffer.clear(); });
}

bool ScannerDetector::feed(int key, const QString& text)
{
    const qint64 now = m_clock();
    if (m_lastKey >= 0 && now - m_lastKey > kMaxGapMs)
        m_buffer.clear();
    m_lastKey = now;

    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const QString code = m_buffer.trimmed();
        m_buffer.clear();
        m_idle.stop();
        if (code.size() >= kMinLength) {
            emit scanned(code);
            return true;
        }
        return false;
    }
    if (text.size() == 1 && text.at(0).isPrint())
        m_buffer.append(text);
    m_idle.start();
    return false;
}

} // namespace kovira
