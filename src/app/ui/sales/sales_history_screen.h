#pragma once

#include "app/sales/refund_service.h"
#include "app/sales/sale_service.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace kovira {

class RefundDialog;
class SaleDetailDialog;
class ScreenContext;
class ShiftContext;
class VoidDialog;

// The rows of the Sales History table, each cell worked out when painted.
class SalesTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    SalesTableModel(std::function<QString(const QVariant&)> money, QObject* parent = nullptr);
    void setRows(QList<SaleRecord> rows);
    const SaleRecord* at(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::function<QString(const QVariant&)> m_money;
    QList<SaleRecord> m_rows;
};

// The latest 200 sales: filter by status, search by invoice or customer (among them as typed,
// and over every sale once typing pauses), open one, reprint its receipt, refund part of it or
// void it.
class SalesHistoryScreen : public QWidget
{
    Q_OBJECT
public:
    SalesHistoryScreen(ScreenContext& context, ShiftContext& shifts, QWidget* parent = nullptr);

    // The sales as loaded and those the filters show, newest first.
    const QList<SaleRecord>& sales() const { return m_sales; }
    QList<SaleRecord> shown() const;

    void reload();
    void openSale(qint64 saleId);
    void reprint(const SaleRecord& sale);
    void printRefundSlip(const RefundResult& refund);

    // Whether the text is found, in any case, in the sale's number or its customer's name, and
    // the sale has the status ("all" for any).
    static bool matches(const SaleRecord& sale, const QString& search, const QString& status);

signals:
    // After a (re)loaded list is shown.
    void listShown();

private:
    void setStatusFilter(const QString& status);
    void rebuildTable();
    void searchEverySale();
    void openRefund(const SaleRecord& sale);
    void openVoid(const SaleRecord& sale);
    const SaleRecord* find(qint64 saleId) const;

    ScreenContext& m_context;
    ShiftContext& m_shifts;
    std::function<QString(const QVariant&)> m_money;
    QList<SaleRecord> m_sales;
    QList<SaleRecord> m_found; // older sales the search found beyond the latest ones
    QString m_foundFor;        // the text they were found for
    QTimer* m_pause;
    QString m_status = QStringLiteral("all");
    QList<QPushButton*> m_filters;
    QLineEdit* m_search;
    QLabel* m_notice;
    SalesTableModel* m_model;
    QTableView* m_table;
    int m_loads = 0; // only the newest load is shown
    bool m_ready = false;
    QPointer<SaleDetailDialog> m_detail;
    QPointer<RefundDialog> m_refund;
    QPointer<VoidDialog> m_void;
};

} // namespace kovira
