#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace kovira {

class CartModel;
class PosController;

// The right side of the till: the cart's lines, the totals with the discount, and Charge.
class CartPanel : public QFrame
{
    Q_OBJECT
public:
    CartPanel(PosController& controller, std::function<QString(const QVariant&)> money, QWidget* parent = nullptr);

    QLineEdit* discountField() const { return m_discount; }
    QPushButton* chargeButton() const { return m_charge; }
    QListView* linesView() const { return m_view; }
    // Back to no discount (after a sale or a cleared cart).
    void resetDiscount();

signals:
    void parkClicked();
    void clearClicked();
    void chargeClicked();
    // A line's button was used: the search box takes the focus back.
    void lineEdited();

private:
    void refresh();

    PosController& m_controller;
    std::function<QString(const QVariant&)> m_money;
    CartModel* m_model;
    QLabel* m_title;
    QPushButton* m_park;
    QPushButton* m_clear;
    QWidget* m_empty;
    QListView* m_view;
    QLabel* m_subtotal;
    QLineEdit* m_discount;
    QLabel* m_discountError;
    QWidget* m_taxRow;
    QLabel* m_taxLabel;
    QLabel* m_tax;
    QLabel* m_total;
    QPushButton* m_charge;
};

} // namespace kovira
