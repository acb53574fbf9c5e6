#pragma once

#include "app/catalog/catalog_types.h"
#include "app/ui/widgets/modal_dialog.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace kovira {

class AmountInput;

class ScreenContext;

// Add or edit one product. Validation problems are toasts; a save the database refuses (a SKU
// already used) keeps the editor open with everything typed.
class ProductEditor : public ModalDialog
{
    Q_OBJECT
public:
    ProductEditor(ScreenContext& context, const QList<Category>& categories, const std::optional<Product>& product);

    // A scan while the editor is open fills the Barcode field.
    void takeScannedBarcode(const QString& code);

signals:
    void saved();

private:
    void save();

    ScreenContext& m_context;
    std::optional<Product> m_product;
    QLineEdit* m_name;
    QLineEdit* m_sku;
    QLineEdit* m_price;
    QLineEdit* m_cost;
    QComboBox* m_category;
    QComboBox* m_unit;
    QComboBox* m_taxClass;
    QLineEdit* m_openingStock = nullptr;
    QList<AmountInput*> m_numbers;
    QLineEdit* m_barcode;
    QCheckBox* m_favorite;
    QCheckBox* m_track;
    QPushButton* m_save;
};

} // namespace kovira
