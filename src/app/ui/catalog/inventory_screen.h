#pragma once

#include "app/catalog/catalog_rules.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>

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

    void setRows(QList<Product> rows, int threshold);
    const Product& product(int row) const { return m_rows.at(row); }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<Product> m_rows;
    int m_threshold = 5;
    bool m_withActions;
    std::function<QString(const QVariant&)> m_money;
};

// Stock levels with their banners, figures and the Adjust dialog. The table is model/view:
// a catalogue of 100,000 products costs only the rows on screen.
class InventoryScreen : public QWidget
{
    Q_OBJECT
public:
    explicit InventoryScreen(ScreenContext& context, QWidget* parent = nullptr);

    void reload();
    const catalog::InventorySummary& summary() const { return m_summary; }
    int threshold() const { return m_threshold; }
    void openAdjust(const Product& product);

signals:
    void loaded();

private:
    void applySearch();

    ScreenContext& m_context;
    std::function<QString(const QVariant&)> m_money;
    QList<Product> m_all;
    catalog::InventorySummary m_summary;
    int m_threshold = 5;
    quint64 m_generation = 0;

    QLabel* m_outBanner;
    QLabel* m_lowBanner;
    QLabel* m_totalValue;
    QLabel* m_outCount;
    QLabel* m_lowCount;
    QLabel* m_lowCaption;
    QLineEdit* m_search;
    QTableView* m_table;
    InventoryModel* m_model;
};

} // namespace kovira
