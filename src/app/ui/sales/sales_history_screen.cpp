#include "app/ui/sales/sales_history_screen.h"

#include "app/common/async.h"
#include "app/common/formatters.h"
#include "app/printing/print_service.h"
#include "app/services/app_services.h"
#include "app/ui/sales/refund_dialog.h"
#include "app/ui/sales/sale_detail_dialog.h"
#include "app/ui/sales/void_dialog.h"
#include "app/ui/widgets/badge_delegate.h"
#include "app/ui/widgets/form_helpers.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/tones.h"
#include "app/ui/widgets/widgets.h"

#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QSet>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kovira {

namespace {
constexpr int kPaymentColumn = 5;
constexpr int kStatusColumn = 6;
constexpr int kReprintColumn = 7;
} // namespace

SalesHistoryScreen::SalesHistoryScreen(ScreenContext& context, ShiftContext& shifts, QWidget* parent)
    : QWidget(parent), m_context(context), m_shifts(shifts), m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("screen_sales"));
    auto* outer = new QVBoxLayout(this);
    QVBoxLayout* layout = nullptr;
    QFrame* card = ui::card(this, &layout);
    outer->addWidget(card);

    auto* header = new QHBoxLayout;
    header->addWidget(ui::label(QStringLiteral("Sales History"), QStringLiteral("cardTitle"), card));
    header->addStretch();
    for (const QString& status :
         {QStringLiteral("all"), QStringLiteral("completed"), QStringLiteral("refunded"), QStringLiteral("voided")}) {
        auto* b = ui::button(ui::capitalised(status), QStringLiteral("filter_") + status, card);
        b->setProperty("pill", true);
        connect(b, &QPushButton::clicked, this, [this, status] { setStatusFilter(status); });
        header->addWidget(b);
        m_filters << b;
    }
    m_search = ui::lineEdit(QStringLiteral("Invoice or customer…"), QStringLiteral("salesSearch"), card);
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(220);
    // The loaded sales are filtered as typed; every sale is searched once typing pauses.
    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(250);
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        if (m_ready)
            rebuildTable();
        m_pause->start();
    });
    connect(m_pause, &QTimer::timeout, this, &SalesHistoryScreen::searchEverySale);
    header->addWidget(m_search);
    layout->addLayout(header);

    m_notice = ui::label(QStringLiteral("Loading…"), QStringLiteral("salesNotice"), card);
    m_notice->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_notice);

    m_table = new QTableWidget(0, 8, card);
    m_table->setObjectName(QStringLiteral("salesTable"));
    m_table->setHorizontalHeaderLabels({"Invoice", "Date/Time", "Customer", "Items", "Total", "Payment", "Status", ""});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setItemDelegate(new BadgeDelegate(m_table));
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_table->setCursor(Qt::PointingHandCursor);
    m_table->setMinimumHeight(400);
    layout->addWidget(m_table, 1);
    // A click opens the sale; so does Enter on the selected row.
    connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (row >= 0 && row < m_rows.size())
            openSale(m_rows.at(row));
    });
    connect(m_table, &QTableWidget::cellActivated, this, [this](int row, int) {
        if (row >= 0 && row < m_rows.size())
            openSale(m_rows.at(row));
    });
    setStatusFilter(m_status);
    reload();
}

bool SalesHistoryScreen::matches(const SaleRecord& sale, const QString& search, const QString& status)
{
    // "Refunded" finds every sale something came back of, in part or in full.
    const QString state = sale.state();
    const QString shownAs = state == QLatin1String("part_refunded") ? QStringLiteral("refunded") : state;
    if (status != QLatin1String("all") && shownAs != status)
        return false;
    return search.isEmpty() || sale.number().contains(search, Qt::CaseInsensitive) ||
           sale.customer_name.contains(search, Qt::CaseInsensitive);
}

QList<SaleRecord> SalesHistoryScreen::shown() const
{
    QList<SaleRecord> out;
    QSet<qint64> listed;
    for (const SaleRecord& s : m_sales)
        if (matches(s, m_search->text(), m_status)) {
            out.append(s);
            listed.insert(s.id());
        }
    if (m_foundFor == m_search->text().trimmed())
        for (const SaleRecord& s : m_found)
            if (!listed.contains(s.id()) && matches(s, m_search->text().trimmed(), m_status))
                out.append(s);
    return out;
}

void SalesHistoryScreen::searchEverySale()
{
    const QString text = m_search->text().trimmed();
    if (text.isEmpty() || text == m_foundFor) {
        if (text.isEmpty())
            m_found.clear();
        return;
    }
    SaleService* sales = &m_context.saleService();
    runAsync(
        this, [sales, text] { return sales->findSales(text); },
        [this, text](const Outcome<QList<SaleRecord>>& outcome) {
            if (text != m_search->text().trimmed())
                return; // typed on meanwhile
            if (!outcome.ok()) {
                m_context.toast(QStringLiteral("Could not search the sales: ") + outcome.error,
                                QStringLiteral("error"));
                return;
            }
            m_found = *outcome.value;
            m_foundFor = text;
            if (m_ready)
                rebuildTable();
        });
}

void SalesHistoryScreen::reload()
{
    const int load = ++m_loads;
    if (m_sales.isEmpty()) {
        m_notice->setText(QStringLiteral("Loading…"));
        m_notice->show();
        m_table->hide();
    }
    SaleService* sales = &m_context.saleService();
    runAsync(
        this, [sales] { return sales->getSales(200); },
        [this, load](const Outcome<QList<SaleRecord>>& outcome) {
            if (load != m_loads)
                return; // a newer load is under way
            if (!outcome.ok()) {
                m_context.toast(QStringLiteral("Could not load sales: ") + outcome.error, QStringLiteral("error"));
                if (m_sales.isEmpty())
                    m_notice->setText(QStringLiteral("Could not load sales: ") + outcome.error);
                return;
            }
            m_sales = *outcome.value;
            m_ready = true;
            rebuildTable();
            m_foundFor.clear(); // a refund or a void may have changed what was found
            searchEverySale();
            emit listShown();
        });
}

void SalesHistoryScreen::setStatusFilter(const QString& status)
{
    m_status = status;
    for (QPushButton* b : m_filters) {
        b->setProperty("active", b->objectName() == QStringLiteral("filter_") + status);
        ui::repolish(b);
    }
    if (m_ready)
        rebuildTable();
}

void SalesHistoryScreen::rebuildTable()
{
    const QList<SaleRecord> rows = shown();
    m_rows.clear();
    m_table->clearContents();
    m_table->setRowCount(int(rows.size()));
    const bool filtered = !m_search->text().isEmpty() || m_status != QLatin1String("all");
    m_notice->setText(filtered ? QStringLiteral("No matching sales.") : QStringLiteral("No sales recorded yet."));
    m_notice->setVisible(rows.isEmpty());
    m_table->setVisible(!rows.isEmpty());
    for (int r = 0; r < rows.size(); ++r) {
        const SaleRecord& s = rows.at(r);
        m_rows.append(s.id());
        const QString status = s.state();
        QStringList types;
        for (const PaymentEntry& p : s.payments)
            types.append(p.type);
        const QStringList cells = {s.number(),
                                   format::dateTime(s.sale.text(u"created_at")),
                                   s.sale.isNull(u"customer_id") ? QStringLiteral("Walk-in") : s.customer_name,
                                   QString::number(s.items.size()),
                                   m_money(s.total()),
                                   types.join(QStringLiteral("  ")),
                                   ui::saleStatusLabel(status)};
        for (int c = 0; c < cells.size(); ++c)
            m_table->setItem(r, c, new QTableWidgetItem(cells.at(c)));
        if (!types.isEmpty()) {
            m_table->item(r, kPaymentColumn)->setData(BadgeDelegate::kToneRole, QStringLiteral("blue"));
            m_table->item(r, kPaymentColumn)->setData(BadgeDelegate::kBadgesRole, types);
        }
        m_table->item(r, kStatusColumn)->setData(BadgeDelegate::kToneRole, ui::saleStatusTone(status));
        auto* reprintButton = ui::button(QStringLiteral("🖨"), QStringLiteral("reprint_%1").arg(s.id()));
        reprintButton->setToolTip(QStringLiteral("Reprint"));
        reprintButton->setProperty("iconButton", true);
        const qint64 id = s.id();
        connect(reprintButton, &QPushButton::clicked, this, [this, id] {
            if (const SaleRecord* sale = find(id))
                reprint(*sale);
        });
        m_table->setCellWidget(r, kReprintColumn, reprintButton);
    }
}

const SaleRecord* SalesHistoryScreen::find(qint64 saleId) const
{
    for (const QList<SaleRecord>* list : {&m_sales, &m_found})
        for (const SaleRecord& s : *list)
            if (s.id() == saleId)
                return &s;
    return nullptr;
}

void SalesHistoryScreen::openSale(qint64 saleId)
{
    const SaleRecord* sale = find(saleId);
    if (!sale)
        return;
    if (m_detail)
        m_detail->deleteLater();
    const bool canUndo = m_context.can(QStringLiteral("sales:refund"));
    m_detail = new SaleDetailDialog(&m_context.overlays(), *sale, m_money, canUndo);
    m_detail->setOwner(this);
    const SaleRecord copy = *sale;
    connect(m_detail, &SaleDetailDialog::reprintRequested, this, [this, copy] { reprint(copy); });
    connect(m_detail, &SaleDetailDialog::refundRequested, this, [this, copy] { openRefund(copy); });
    connect(m_detail, &SaleDetailDialog::voidRequested, this, [this, copy] { openVoid(copy); });
    m_detail->open();
}

void SalesHistoryScreen::reprint(const SaleRecord& sale)
{
    const std::optional<Settings> settings =
        m_context.attempt(QStringLiteral("Reprint failed: "), [&] { return m_context.db().getSettings(); });
    if (!settings)
        return;
    PrintService* printing = &m_context.printing();
    const Settings s = *settings;
    // The spooler can take its time: the window never waits for it.
    runAsync(
        this, [printing, sale, s] { return printing->printReceipt(sale, s, PrintService::forReprint(s)); },
        [this](const Outcome<QString>& outcome) {
            if (!outcome.ok())
                m_context.toast(QStringLiteral("Reprint failed: ") + outcome.error, QStringLiteral("warning"));
            else if (!outcome.value->isEmpty())
                m_context.toast(QStringLiteral("Receipt saved to ") + QDir::toNativeSeparators(*outcome.value),
                                QStringLiteral("success"));
        });
}

void SalesHistoryScreen::openRefund(const SaleRecord& sale)
{
    if (m_refund)
        m_refund->deleteLater();
    m_refund = new RefundDialog(m_context, m_shifts, sale);
    m_refund->setOwner(this);
    connect(m_refund, &RefundDialog::refunded, this, &SalesHistoryScreen::reload);
    m_refund->open();
}

void SalesHistoryScreen::openVoid(const SaleRecord& sale)
{
    if (m_void)
        m_void->deleteLater();
    m_void = new VoidDialog(m_context, m_shifts, sale);
    m_void->setOwner(this);
    connect(m_void, &VoidDialog::voided, this, &SalesHistoryScreen::reload);
    m_void->open();
}

} // namespace kovira
