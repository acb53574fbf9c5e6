#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QTableWidget;
class QVBoxLayout;

namespace kovira {

class CashMovementDialog;
class CloseShiftDialog;
class OpenShiftDialog;
class ScreenContext;
class ShiftContext;

// Open, close and cash in/out of the one shift, and the history of the last 30.
class ShiftsScreen : public QWidget
{
    Q_OBJECT
public:
    ShiftsScreen(ScreenContext& context, ShiftContext& shifts, QWidget* parent = nullptr);

    // "{m}m" under an hour, "{h}h {m}m" from an hour on.
    static QString duration(qint64 minutes);

    void openOpenDialog();
    void openCloseDialog();
    void openCashDialog(bool in);

private:
    void rebuildPanel();
    void reloadHistory();
    void openReport(qint64 shiftId);
    void afterOpenOrClose();

    ScreenContext& m_context;
    ShiftContext& m_shifts;
    std::function<QString(const QVariant&)> m_money;
    QWidget* m_panel = nullptr;
    QVBoxLayout* m_layout;
    QTableWidget* m_history;
    QLabel* m_historyEmpty;
    QPointer<OpenShiftDialog> m_openDialog;
    QPointer<CloseShiftDialog> m_closeDialog;
    QPointer<CashMovementDialog> m_cashDialog;
};

} // namespace kovira
