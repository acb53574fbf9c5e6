#pragma once

#include <QStackedLayout>
#include <QWidget>

namespace kovira::ui {

// Pages shown one at a time, like QStackedWidget, except that its height for a width is the
// shown page's alone: QStackedLayout asks every page, laying out each word-wrapped label of
// every hidden page again on each layout pass (the Reports screen stalled for hundreds of
// milliseconds on it).
class PageStack : public QWidget
{
    Q_OBJECT
public:
    explicit PageStack(QWidget* parent = nullptr);

    int addWidget(QWidget* page) { return m_layout->addWidget(page); }
    void removeWidget(QWidget* page) { m_layout->removeWidget(page); }
    void setCurrentWidget(QWidget* page) { m_layout->setCurrentWidget(page); }
    void setCurrentIndex(int index) { m_layout->setCurrentIndex(index); }
    QWidget* currentWidget() const { return m_layout->currentWidget(); }
    int currentIndex() const { return m_layout->currentIndex(); }
    int indexOf(const QWidget* page) const { return m_layout->indexOf(page); }
    QWidget* widget(int index) const { return m_layout->widget(index); }
    int count() const { return m_layout->count(); }

signals:
    void currentChanged(int index);

private:
    QStackedLayout* m_layout;
};

} // namespace kovira::ui
