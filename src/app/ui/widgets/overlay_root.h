#pragma once

#include <QPointer>
#include <QWidget>

namespace kovira {

// The window's central widget: the screens fill it, and overlays stand above them in fixed
// layers — dialogs, then toasts, then the lock screen over everything.
class OverlayRoot : public QWidget
{
    Q_OBJECT
public:
    enum class Layer
    {
        Dialog,
        Toast,
        Lock
    };

    explicit OverlayRoot(QWidget* parent = nullptr);

    void setContent(QWidget* content);
    // Full-size overlays follow the root's size; the toast layer is placed by itself.
    void addLayer(QWidget* overlay, Layer layer);
    // Re-raises the layers in their order (after one of them was shown).
    void restack();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry
    {
        QPointer<QWidget> widget;
        Layer layer;
    };
    QList<Entry> m_layers;
};

} // namespace kovira
