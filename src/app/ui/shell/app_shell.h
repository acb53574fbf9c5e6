#pragma once

#include "app/shell/session.h"

#include <QWidget>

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

    ShiftContext& shifts() const { return *m_shifts; }

signals:
    void lockRequested();
    void logoutRequested();

private:
    QWidget* buildSidebar();
    QWidget* buildTopBar();
    void showToday();
    QWidget* createScreen(const QString& segment);
    void refreshTopBar();

    ScreenContext& m_context;
    ShiftContext* m_shifts;
    QString m_segment;
    QWidget* m_screen = nullptr;
    QVBoxLayout* m_pageLayout;
    QList<QPushButton*> m_navButtons;
    QLabel* m_pageLabel;
    QLabel* m_date = nullptr;
    QPushButton* m_shiftPill = nullptr;
};

} // namespace kovira
