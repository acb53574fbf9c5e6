#pragma once

#include "app/catalog/catalog_rules.h"
#include "app/catalog/catalog_store.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QTableView;

namespace kovira {

class ScreenContext;

class InventoryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        Sku,
        Name,
        CategoryColumn,
        OnHand,
        MinLevel,
        Status,
        Value,
        Actions,
        ColumnCount
    };
    InventoryModel(std::function<QString(const QVariant&)> money, bool withActions, QObject* parent = nullptr);

    void setRows(QList<Product> rows, int threshold, bool more = false);
    void appendRows(const QList<Product>& rows, bool more);
    const Product& product(int row) const { return m_rows.at(row); }
    const QList<Product>& rows() const { return m_rows; }
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    void moreWanted();

private:
    QList<Product> m_rows;
    bool m_more = false;
    bool m_fetching = false;
    int m_threshold = 5;
    bool m_withActions;
    std::function<QString(const QVariant&)> m_money;
};

// Stock levels with their banners, figures and the Adjust dialog. The figures are counted in
// SQL and the table reads a page at a time as it scrolls, all on a reader off the UI thread:
// a catalogue of a million products costs only the rows on screen.
class InventoryScreen : public QWidget
{
    Q_OBJECT
public:
    explicit InventoryScreen(ScreenContext& context, QWidget* parent = nullptr);

    void reload();
    // The rows read so far, in listing order, and the figures over every row.
    const QList<Product>& rows() const { return m_model->rows(); }
    const CatalogStore::InventoryFigures& figures() const { return m_figures; }
    bool isLoading() const { return m_figuresDue; }
    int threshold() const { return m_threshold; }
    void openAdjust(const Product& product);

signals:
    void loaded();

private:
    void showFigures();
    void fetchMore();

    ScreenContext& m_context;
    std::function<QString(const QVariant&)> m_money;
    CatalogStore::InventoryFigures m_figures;
    QString m_shownSearch;
    bool m_figuresDue = false;
    int m_threshold = 5;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_cancel;

    QLabel* m_outBanner;
    QLabel* m_lowBanner;
    QLabel* m_totalValue;
    QLabel* m_outCount;
    QLabel* m_lowCount;
    QLabel* m_rule = nullptr;
    QLabel* m_lowCaption;
    QLineEdit* m_search;
    QTableView* m_table;
    InventoryModel* m_model;
};

} // namespace kovira
