#pragma once

#include "app/access/session.h"

#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kovira {

class ScreenContext;
class ShiftContext;

// The signed-in layout: the sidebar with the navigation the role may use, the top bar, and
// the page area where the current route's screen lives. Each route change builds its screen
// afresh (a screen's transient state goes with it).
class AppShell : public QWidget
{
    Q_OBJECT
public:
    AppShell(ScreenContext& context, QWidget* parent = nullptr);

    // Routes by the path's first segment behind the permission guard.
    void navigate(const QString& path);
    QString currentSegment() const { return m_segment; }
    QWidget* currentScreen() const { return m_screen; }
    ScreenContext& context() const { return m_context; }

    ShiftContext& shifts() const { return *m_shifts; }
    // Below this width the sidebar shows icons only.
    static constexpr int kCompactBelow = 1200;
    bool isCompact() const { return m_compact; }

signals:
    void lockRequested();
    void logoutRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildSidebar();
    void setCompact(bool compact);
    QWidget* buildTopBar();
    void showToday();
    void checkDiskSpace();
    QWidget* createScreen(const QString& segment, QWidget* parent);
    void refreshTopBar();

    ScreenContext& m_context;
    ShiftContext* m_shifts;
    QString m_segment;
    QWidget* m_screen = nullptr;
    QVBoxLayout* m_pageLayout;
    QList<QPushButton*> m_navButtons;
    QLabel* m_pageLabel;
    QLabel* m_date = nullptr;
    QLabel* m_diskWarning = nullptr;
    QPushButton* m_shiftPill = nullptr;
    bool m_compact = false;
    QWidget* m_sidebar = nullptr;
    QList<QWidget*> m_wideOnly; // words that go when the sidebar folds to icons
    QList<QPushButton*> m_footerButtons;
    QBoxLayout* m_footerActions = nullptr;
};

} // namespace kovira
