#pragma once

#include <QWidget>

namespace kovira {

// One tab of the Reports screen: it loads its data each time it is shown.
class ReportTab : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void load() = 0;

signals:
    // The data arrived and is on screen (tests wait on it).
    void shown();
};

} // namespace kovira
