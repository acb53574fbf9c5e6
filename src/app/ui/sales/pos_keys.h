#pragma once

#include <QObject>

class QKeyEvent;

namespace kovira {

class PosScreen;

// The till's keyboard: F1–F4, Escape, arrows, + − Delete and "/". Listens to the whole
// application while the till shows, and handles each key once, where it is first delivered in
// the till's window. "+", "=", "-" and "/" can also be characters of a scanned code, so outside a
// field they are held back until the scanner's gap has passed: a key that follows quickly makes
// them part of the code, otherwise they act as shortcuts. Install it before the scan listener,
// so the listener hears every key first.
class PosKeys : public QObject
{
    Q_OBJECT
public:
    explicit PosKeys(PosScreen& screen);
    ~PosKeys() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handle(QKeyEvent* key, qint64 previousTyped);
    void act(int key);

    PosScreen& m_screen;
    qint64 m_lastTyped = -1; // when the last printable key came
    int m_held = 0;          // a shortcut character waiting to see whether a code goes on
    quint64 m_holdGeneration = 0;
};

} // namespace kovira
