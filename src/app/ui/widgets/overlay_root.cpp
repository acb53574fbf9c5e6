/*
 * Holds the window's content in a layout and stacks overlays above it as plain child widgets,
 * outside that layout. Overlays are kept as guarded pointers, so one deleted elsewhere turns null
 * and is dropped at the next restack.
 */
#include "app/ui/widgets/overlay_root.h"

#include <QVBoxLayout>

namespace kovira {

OverlayRoot::OverlayRoot(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("overlayRoot"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void OverlayRoot::setContent(QWidget* content)
{
    layout()->addWidget(content);
}

void OverlayRoot::addLayer(QWidget* overlay, Layer layer)
{
    overlay->setParent(this);
    // Toasts and the lock screen stand above any dialog: focus and keys may go there.
    if (layer != Layer::Dialog)
        overlay->setProperty("aboveDialogs", true);
    m_layers.append({overlay, layer});
    if (layer != Layer::Toast)
        overlay->setGeometry(rect());
    restack();
}

void OverlayRoot::restack()
{
    // Dead entries go first, as the loop below calls raise() without a null check. Each raise()
    // puts a widget on top, so the layer raised last wins.
    m_layers.removeIf([](const Entry& e) { return e.widget.isNull(); });
    for (Layer layer : {Layer::Dialog, Layer::Toast, Layer::Lock})
        for (const Entry& e : m_layers)
            if (e.layer == layer)
                e.widget->raise();
}

void OverlayRoot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (const Entry& e : m_layers) {
        if (e.widget && e.layer != Layer::Toast)
            e.widget->setGeometry(rect());
    }
    // Toasts without a reposition() slot are skipped, sparing a failed invoke.
    for (const Entry& e : m_layers) {
        if (e.widget && e.layer == Layer::Toast && e.widget->metaObject()->indexOfSlot("reposition()") >= 0)
            QMetaObject::invokeMethod(e.widget, "reposition");
    }
}

} // namespace kovira
