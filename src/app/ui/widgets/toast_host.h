#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace kovira {

class OverlayRoot;

// Transient notifications in a column at the bottom-right corner, oldest on top. Each is
// removed 3000 ms after it was shown; there is no cap and no merging.
class ToastHost : public QWidget
{
    Q_OBJECT
public:
    explicit ToastHost(OverlayRoot* root);

    // kind: "success", "error", "warning" or "default"
    void show(const QString& message, const QString& kind = QStringLiteral("default"));
    // A file just saved: the message names it and "Open" opens it; it stays twice as long.
    void showFile(const QString& message, const QString& path);
    QStringList messages() const;
    // Toasts stand bottom-right, but clear of these widgets while they show: left of a tall one
    // (the till's cart and its Charge button), above a low one (a pager, a row of totals).
    void keepClearOf(QWidget* widget);

    static constexpr int kDurationMs = 3000;

public slots:
    void reposition();

private:
    QLabel* add(const QString& message, const QString& kind, int durationMs);

    QVBoxLayout* m_column;
    QList<QPointer<QWidget>> m_keepClear;
};

} // namespace kovira
