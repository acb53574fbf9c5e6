#pragma once

#include <QWidget>

class QLabel;
class QTableWidget;

namespace kovira {

class ScreenContext;

// Customers with their totals; new customers get the next CUST- code.
class CustomersScreen : public QWidget
{
    Q_OBJECT
public:
    explicit CustomersScreen(ScreenContext& context, QWidget* parent = nullptr);
    void reload();

private:
    void openAddDialog();

    ScreenContext& m_context;
    QLabel* m_title;
    QTableWidget* m_table;
    QWidget* m_addDialog = nullptr;
};

} // namespace kovira
