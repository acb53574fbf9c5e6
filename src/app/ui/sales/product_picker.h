#pragma once

#include "app/catalog/catalog_types.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QTimer;

namespace kovira {

class ProductGridModel;

// The left side of the till: the search box, the category pills and the product grid. The grid
// reads the listing a page at a time off the UI thread; typing starts a search only after a
// short pause, a newer search cancels the older one's query, and only the newest answer shows.
class ProductPicker : public QWidget
{
    Q_OBJECT
public:
    // One page of the listing after `after` (at most `limit` rows); stops early when `cancel` turns true.
    using PageLoader = std::function<QList<Product>(
        const ProductFilter&, const std::optional<PageKey>& after, int limit, const std::atomic<bool>* cancel)>;
    // Fresh listing records of these products.
    using Refresher = std::function<QList<Product>(const QList<qint64>& ids)>;

    static constexpr int kPageSize = 120;
    static constexpr int kTypingPauseMs = 150;

    ProductPicker(PageLoader loader,
                  Refresher refresher,
                  const QList<Category>& categories,
                  std::function<QString(const QVariant&)> money,
                  bool allowNegativeStock,
                  QWidget* parent = nullptr);
    ~ProductPicker() override;

    QLineEdit* search() const { return m_search; }
    // Widgets that stand beside the search box (customer, parked, help).
    QHBoxLayout* topRow() const { return m_top; }
    // The rows read so far, in listing order.
    const QList<Product>& listing() const;
    std::optional<qint64> category() const { return m_category; }
    bool isLoading() const { return m_loading; }
    void setCartQuantities(const QHash<qint64, qint64>& quantities);
    // Reads the listing again from its first page, now.
    void reload();
    // Runs `then` once the listing shown is the one for the present search text and category
    // (searching now if typing had not paused yet).
    void whenCurrent(std::function<void()> then);
    // Reads these products again and updates their cards (after a sale), nothing else.
    void refreshProducts(const QList<qint64>& ids);

signals:
    void productClicked(const kovira::Product& product);
    void categoryChosen();
    void listingLoaded();
    void loadFailed(const QString& error);

private:
    void choose(std::optional<qint64> category);
    void searchChanged();
    void fetchPage(bool first);
    ProductFilter currentFilter() const;

    PageLoader m_loader;
    Refresher m_refresher;
    std::optional<qint64> m_category;
    quint64 m_generation = 0;
    bool m_loading = false;
    std::optional<ProductFilter> m_shown; // the filter of the listing on display
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::vector<std::function<void()>> m_waiting;
    QTimer* m_typingPause;
    QHBoxLayout* m_top;
    QLineEdit* m_search;
    QHBoxLayout* m_pills;
    QListView* m_grid;
    ProductGridModel* m_model;
    QLabel* m_empty;
};

} // namespace kovira
