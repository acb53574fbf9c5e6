#pragma once

#include "app/ui/sales/mpesa_panel.h"

#include "app/catalog/catalog_types.h"
#include "app/sales/cart.h"
#include "app/sales/parked_sales.h"
#include "app/sales/sale_service.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace kovira {

class CartPanel;
class CompletedSaleDialog;
class ParkedSalesDialog;
class ModalDialog;
class PaymentDialog;
class PosController;
class PosKeys;
class ProductPicker;
class ScannerDetector;
class ScreenContext;
class ShiftContext;
class PendingMpesaDialog;
class ShortcutHelpDialog;

// The till: the product picker on the left, the cart panel on the right, the keyboard and the
// scanner; the sale itself lives in the controller. Needs an open shift.
class PosScreen : public QWidget
{
    Q_OBJECT
public:
    PosScreen(ScreenContext& context, ShiftContext& shifts, QWidget* parent = nullptr);

    PosController& controller() const { return *m_controller; }
    const Cart& cart() const;
    const QList<Product>& listing() const;
    bool isLoading() const;
    ScannerDetector& scanner() const { return *m_scanner; }
    PaymentDialog* paymentDialog() const;
    int selectedLine() const;
    Totals totals() const;
    QLineEdit* searchBox() const { return m_search; }
    bool isTillShowing() const;
    bool isPaying() const;
    // The parked list or the shortcut help is open.
    bool hasDialogOpen() const;
    // The payment, parked-carts and help dialogs: the till's own keys work over them.
    bool ownsDialog(const ModalDialog* dialog) const;

    void addToCart(const Product& product);
    void handleScan(const QString& code);
    void openPayment();
    void park();
    void toggleParked();
    void toggleHelp();
    void clearCart();
    // Escape: closes what is open, else clears the search, else the cart.
    void escape();
    void focusSearch(int delayMs = 0);

    // Where printing after a sale plugs in; a failure is reported as "Print failed: {error}".
    std::function<void(const SaleRecord&, const Settings&)> printAfterSale;

signals:
    void listingLoaded();
    void saleCompleted(const kovira::SaleRecord& sale);

private:
    void chargeMpesa(const MpesaCheckout& checkout);
    std::optional<double> m_cashToCollect; // the cash part of an M-Pesa sale being completed
    MpesaLedger mpesaLedger();
    void refreshPendingMpesa();
    void openPendingMpesa();
    QWidget* buildTill();
    void showTillOrNotice();
    void reloadParked();
    void searchEnter();
    // The scanner's and Enter's lookup: barcode, else SKU, within the chosen category.
    std::optional<Product> findByCode(const QString& code);
    void afterSale(const SaleRecord& sale, const Settings& settings);

    ScreenContext& m_context;
    ShiftContext& m_shifts;
    std::function<QString(const QVariant&)> m_money;
    PosController* m_controller;
    ScannerDetector* m_scanner;
    QList<Customer> m_customers;
    QList<ParkedCart> m_parked;
    bool m_swallowEnter = false;

    QStackedWidget* m_pages;
    QWidget* m_notice;
    QWidget* m_till = nullptr;
    ProductPicker* m_picker = nullptr;
    CartPanel* m_cart = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_customer = nullptr;
    QPushButton* m_parkedButton = nullptr;
    PosKeys* m_keys = nullptr;
    // Dialogs live in the window's overlay and go with this screen (setOwner); these pointers
    // clear themselves whichever goes first.
    QPointer<PaymentDialog> m_payment;
    QPointer<ParkedSalesDialog> m_parkedDialog;
    QPointer<ShortcutHelpDialog> m_helpDialog;
    QPointer<CompletedSaleDialog> m_completedDialog;
    QPointer<PendingMpesaDialog> m_pendingMpesa;
    QPushButton* m_pendingMpesaButton = nullptr;
};

} // namespace kovira
