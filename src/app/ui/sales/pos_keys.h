#pragma once

#include <QObject>

class QKeyEvent;

namespace kovira {

class PosScreen;

// The till's keyboard: F1–F4, Escape, arrows, + − Delete and "/". Listens to the whole
// application while the till shows, and handles each key once, where it is first delivered in
// the till's window.
class PosKeys : public QObject
{
    Q_OBJECT
public:
    explicit PosKeys(PosScreen& screen);
    ~PosKeys() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handle(QKeyEvent* key);

    PosScreen& m_screen;
};

} // namespace kovira
