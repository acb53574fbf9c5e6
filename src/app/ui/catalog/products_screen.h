#pragma once

#include "app/catalog/catalog_types.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace kovira {

class ProductEditor;
class ProductTableModel;
class ScannerDetector;
class ScreenContext;

// The catalogue: search, category pills, a page of 25 products, the editor, removal,
// scan-to-find and CSV import/export. Only the page shown is read (with the count), on a
// reader connection off the UI thread; typing searches after a pause, and only the newest
// answer is shown.
class ProductsScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 25;

    explicit ProductsScreen(ScreenContext& context, QWidget* parent = nullptr);

    void reload();
    // The page shown.
    const QList<Product>& products() const { return m_products; }
    qint64 total() const { return m_total; }
    int page() const { return m_page; }
    void setPage(int page);
    ScannerDetector& scanner() const { return *m_scanner; }
    bool isLoading() const { return m_loading; }

    void handleScan(const QString& code);
    void exportCsv();
    void importCsv();

signals:
    void loaded();

private:
    void loadPage(bool withCount);
    void showPage();
    ProductFilter filter() const;
    void rebuildPills();
    void openEditor(const std::optional<Product>& product);
    void removeProduct(const Product& product);

    ScreenContext& m_context;
    std::function<QString(const QVariant&)> m_money;
    QList<Product> m_products;
    qint64 m_total = 0;
    int m_partsDue = 0; // answers of the current load still to come
    std::shared_ptr<std::atomic<bool>> m_cancel;
    QList<Category> m_categories; // active, by name
    std::optional<qint64> m_category;
    int m_page = 1;
    quint64 m_generation = 0;
    bool m_loading = false;

    QLabel* m_title;
    QLabel* m_scanHint;
    QLineEdit* m_search;
    QHBoxLayout* m_pills;
    QTableView* m_table;
    ProductTableModel* m_model;
    QLabel* m_empty;
    QWidget* m_pager;
    QLabel* m_pagerText;
    QHBoxLayout* m_pageButtons;
    QPointer<ProductEditor> m_editor;
    ScannerDetector* m_scanner;
};

} // namespace kovira
