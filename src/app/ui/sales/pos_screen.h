#pragma once

#include "app/sales/cart.h"
#include "app/sales/sale_service.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kovira {

class ModalDialog;
class PaymentDialog;
class ProductGridModel;
class ScannerDetector;
class ScreenContext;
class ShiftContext;

// The till: product grid with search, pills and scanner on the left; the cart, totals and
// Charge on the right; every shortcut of the keyboard-first cashier. Needs an open shift.
class PosScreen : public QWidget
{
    Q_OBJECT
public:
    PosScreen(ScreenContext& context, ShiftContext& shifts, QWidget* parent = nullptr);
    ~PosScreen() override;

    const Cart& cart() const { return m_cart; }
    const QList<Product>& listing() const;
    bool isLoading() const { return m_loading; }
    ScannerDetector& scanner() const { return *m_scanner; }
    PaymentDialog* paymentDialog() const { return m_payment; }
    int selectedLine() const { return m_selected; }
    Totals totals() const;

    void addToCart(const Product& product);
    void handleScan(const QString& code);
    void openPayment();
    void park();
    void toggleParked();
    void toggleHelp();
    void clearCart();

    // Where printing after a sale plugs in; a failure is reported as "Print failed: {error}".
    std::function<void(const SaleRecord&, const Settings&)> printAfterSale;

signals:
    void listingLoaded();
    void saleCompleted(const kovira::SaleRecord& sale);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildTill();
    void showTillOrNotice();
    void reloadListing();
    void reloadParked();
    void rebuildCart();
    void refreshTotals();
    void searchEnter();
    void completeSale(const QList<PaymentEntry>& payments);
    void focusSearch(int delayMs = 0);
    void select(int line);
    bool handleKey(QKeyEvent* key);

    ScreenContext& m_context;
    ShiftContext& m_shifts;
    std::function<QString(const QVariant&)> m_money;
    Settings m_settings;
    QList<Category> m_categories;
    SqlRows m_customers;
    SqlRows m_parked;
    Cart m_cart;
    std::optional<qint64> m_category;
    int m_selected = -1;
    quint64 m_generation = 0;
    bool m_loading = false;
    bool m_swallowEnter = false;

    QStackedWidget* m_pages;
    QWidget* m_notice;
    QWidget* m_till = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_customer = nullptr;
    QPushButton* m_parkedButton = nullptr;
    QHBoxLayout* m_pills = nullptr;
    QListView* m_grid = nullptr;
    ProductGridModel* m_model = nullptr;
    QLabel* m_gridEmpty = nullptr;
    QLabel* m_cartTitle = nullptr;
    QPushButton* m_parkButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QWidget* m_cartEmpty = nullptr;
    QVBoxLayout* m_lines = nullptr;
    QWidget* m_linesScroll = nullptr;
    QLabel* m_subtotal = nullptr;
    QLineEdit* m_discount = nullptr;
    QLabel* m_discountError = nullptr;
    QWidget* m_taxRow = nullptr;
    QLabel* m_taxLabel = nullptr;
    QLabel* m_tax = nullptr;
    QLabel* m_total = nullptr;
    QPushButton* m_charge = nullptr;
    PaymentDialog* m_payment = nullptr;
    QPointer<ModalDialog> m_parkedDialog;
    QPointer<ModalDialog> m_helpDialog;
    QPointer<ModalDialog> m_completedDialog;
    ScannerDetector* m_scanner;
};

} // namespace kovira
