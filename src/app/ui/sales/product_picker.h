#pragma once

#include "app/catalog/catalog_types.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;

namespace kovira {

class ProductGridModel;

// The left side of the till: the search box, the category pills and the product grid. Listings
// load on a worker; only the newest answer is shown.
class ProductPicker : public QWidget
{
    Q_OBJECT
public:
    using Loader = std::function<QList<Product>(const ProductFilter&)>;

    ProductPicker(Loader loader,
                  const QList<Category>& categories,
                  std::function<QString(const QVariant&)> money,
                  bool allowNegativeStock,
                  QWidget* parent = nullptr);

    QLineEdit* search() const { return m_search; }
    // Widgets that stand beside the search box (customer, parked, help).
    QHBoxLayout* topRow() const { return m_top; }
    const QList<Product>& listing() const;
    bool isLoading() const { return m_loading; }
    void setCartQuantities(const QHash<qint64, qint64>& quantities);
    void reload();

signals:
    void productClicked(const kovira::Product& product);
    void categoryChosen();
    void listingLoaded();
    void loadFailed(const QString& error);

private:
    void choose(std::optional<qint64> category);

    Loader m_loader;
    std::optional<qint64> m_category;
    quint64 m_generation = 0;
    bool m_loading = false;
    QHBoxLayout* m_top;
    QLineEdit* m_search;
    QHBoxLayout* m_pills;
    QListView* m_grid;
    ProductGridModel* m_model;
    QLabel* m_empty;
};

} // namespace kovira
