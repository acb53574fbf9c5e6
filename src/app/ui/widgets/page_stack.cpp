/*
 * Answers height-for-width from the visible page alone, and has the parent layout ask again
 * whenever that page changes.
 */
#include "app/ui/widgets/page_stack.h"

namespace kovira::ui {

namespace {

class CurrentPageLayout : public QStackedLayout
{
public:
    using QStackedLayout::QStackedLayout;
    bool hasHeightForWidth() const override
    {
        const QWidget* page = currentWidget();
        return page && page->hasHeightForWidth();
    }
    int heightForWidth(int width) const override
    {
        const QWidget* page = currentWidget();
        // With no page, -1 is Qt's way of saying there is no height preference.
        return page ? page->heightForWidth(width) : -1;
    }
};

} // namespace

PageStack::PageStack(QWidget* parent) : QWidget(parent), m_layout(new CurrentPageLayout(this))
{
    connect(m_layout, &QStackedLayout::currentChanged, this, [this](int index) {
        // The height depends on the page, so the old answer is dropped before listeners hear of
        // the change.
        updateGeometry();
        emit currentChanged(index);
    });
}

} // namespace kovira::ui
