#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace kovira {

class ScannerDetector;

// Feeds a scanner detector every key press of `owner`'s window while `owner` is visible,
// except presses in multi-line text fields. It only listens: keys still reach their control.
class ScanListener : public QObject
{
    Q_OBJECT
public:
    ScanListener(QWidget* owner, ScannerDetector* detector);
    ~ScanListener() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_owner;
    ScannerDetector* m_detector;
};

} // namespace kovira
