/*
 * Keeps two lists of sales, the latest ones and those a text search found, and shows their
 * filtered union in a table. Sale queries and printing run through runAsync, whose outcome either
 * updates the lists or becomes a toast. Typing filters what is loaded at once and restarts a timer
 * that leads to the wider search. A click opens a detail dialog whose signals lead on to reprint,
 * refund or void, and a finished refund or void calls reload. Late list results are recognised by
 * a load counter or by the search text and dropped.
 */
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
#include "app/ui/widgets/glyphs.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/tones.h"
#include "app/ui/widgets/widgets.h"

#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QSet>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace kovira {

namespace {
// The model and the click handler share these positions. They must agree with the order of the
// header titles and with the 8 columns reported by columnCount.
constexpr int kPaymentColumn = 5;
constexpr int kStatusColumn = 6;
constexpr int kReprintColumn = 7;
} // namespace

SalesTableModel::SalesTableModel(std::function<QString(const QVariant&)> money, QObject* parent)
    : QAbstractTableModel(parent), m_money(std::move(money))
{
}

// The rows may change only between the begin and end calls, which make the view discard its
// indexes and selection. Pointers obtained earlier from at() are no longer valid afterwards.
void SalesTableModel::setRows(QList<SaleRecord> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// The pointer leads into m_rows and lasts only until the next setRows. A row out of range, such as
// the -1 of an invalid index, gives null, so callers test the result.
const SaleRecord* SalesTableModel::at(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

// A valid parent is a cell, and in a flat table nothing lies beneath a cell, hence 0.
int SalesTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SalesTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 8;
}

QVariant SalesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList titles = {
        QStringLiteral("Invoice"), QStringLiteral("Date/Time"), QStringLiteral("Customer"), QStringLiteral("Items"),
        QStringLiteral("Total"),   QStringLiteral("Payment"),   QStringLiteral("Status"),   QStringLiteral("")};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles.size())
        return titles.at(section);
    return {};
}

QVariant SalesTableModel::data(const QModelIndex& index, int role) const
{
    const SaleRecord* s = at(index.row());
    if (!s)
        return {};
    const int column = index.column();
    // Cells are worked out as they are painted: a new search or filter costs one reset.
    // Each method in words; a sale paid several ways shows each part.
    const auto types = [this, s] {
        // A single payment gives just its word; two payments of 60 and 40 give two entries, each
        // with its amount.
        QStringList out;
        for (const PaymentEntry& p : s->payments)
            out.append(s->payments.size() > 1 ? paymentMethodWord(p.type) + u' ' + m_money(p.amount)
                                              : paymentMethodWord(p.type));
        return out;
    };
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case 0:
            return s->number();
        case 1:
            return format::dateTime(s->sale.created_at);
        case 2:
            // The missing id decides, not the name: a sale with a customer id but a blank name
            // shows an empty cell.
            return !s->sale.customer_id ? QStringLiteral("Walk-in") : s->customer_name;
        case 3:
            // This counts lines, not units: one line of 5 units shows 1.
            return QString::number(s->items.size());
        case 4:
            return m_money(s->total());
        case kPaymentColumn:
            return types().join(QStringLiteral("  "));
        case kStatusColumn:
            return ui::saleStatusLabel(s->state());
        }
        return {};
    case Qt::DecorationRole:
        // A picture, not text: shaping an emoji decodes the emoji font's image every time.
        if (column == kReprintColumn) {
            // The static icon is made at the first paint, when the application already exists, and
            // then shared by every row.
            static const QIcon printer(ui::glyphPixmap(QStringLiteral("🖨"), 16));
            return printer;
        }
        return {};
    case Qt::ToolTipRole:
        return column == kReprintColumn ? QVariant(QStringLiteral("Reprint")) : QVariant();
    case Qt::TextAlignmentRole:
        return column == kReprintColumn ? QVariant(Qt::AlignCenter) : QVariant();
    case BadgeDelegate::kToneRole:
        if (column == kPaymentColumn && !s->payments.isEmpty())
            return QStringLiteral("blue");
        if (column == kStatusColumn)
            return ui::saleStatusTone(s->state());
        return {};
    case BadgeDelegate::kBadgesRole:
        // The badges come from the same list as the display text, so the two cannot disagree. A
        // sale without payments gets neither badges nor a tone.
        return column == kPaymentColumn && !s->payments.isEmpty() ? QVariant(types()) : QVariant();
    }
    return {};
}

// The context and the shifts are kept as references, so both must outlive the screen.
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
    // The status goes into the button's object name, for example "filter_refunded", and
    // setStatusFilter compares that name to find the active pill. Changing the prefix here means
    // changing it there.
    for (const QString& status :
         {QStringLiteral("all"), QStringLiteral("completed"), QStringLiteral("refunded"), QStringLiteral("voided")}) {
        auto* b = ui::button(ui::capitalised(status), QStringLiteral("filter_") + status, card);
        b->setProperty("pill", true);
        // The status is captured by value because the loop's variable is gone by the time the
        // button is clicked.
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
        // Before the first load succeeds, a rebuild would claim that there are no sales while they
        // are still being fetched.
        if (m_ready)
            rebuildTable();
        // Starting a running timer restarts it: keys at 0, 100 and 200 ms lead to one search at
        // 450 ms.
        m_pause->start();
    });
    connect(m_pause, &QTimer::timeout, this, &SalesHistoryScreen::searchEverySale);
    header->addWidget(m_search);
    layout->addLayout(header);

    m_notice = ui::label(QStringLiteral("Loading…"), QStringLiteral("salesNotice"), card);
    m_notice->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_notice);

    m_model = new SalesTableModel(m_money, this);
    m_table = new QTableView(card);
    m_table->setObjectName(QStringLiteral("salesTable"));
    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // A view does not take ownership of its delegate, so the table is made its parent to have it
    // freed.
    m_table->setItemDelegate(new BadgeDelegate(m_table));
    ui::fitColumnsToText(m_table->horizontalHeader());
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_table->setCursor(Qt::PointingHandCursor);
    m_table->setMinimumHeight(400);
    layout->addWidget(m_table, 1);
    // A click opens the sale (on the printer, reprints it); so does Enter on the selected row.
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        const SaleRecord* sale = m_model->at(index.row());
        if (!sale)
            return;
        if (index.column() == kReprintColumn)
            reprint(*sale);
        else
            openSale(sale->id());
    });
    connect(m_table, &QTableView::activated, this, [this](const QModelIndex& index) {
        if (const SaleRecord* sale = m_model->at(index.row()))
            openSale(sale->id());
    });
    // Both calls touch the pills, notice, table or model, so they come after all of those are
    // built. With m_ready still false, the first only marks the active pill.
    setStatusFilter(m_status);
    reload();
}

bool SalesHistoryScreen::matches(const SaleRecord& sale, const QString& search, const QString& status)
{
    // "Refunded" finds every sale something came back of, in part or in full.
    const QString state = sale.state();
    const QString shownAs = state == QLatin1String("part_refunded") ? QStringLiteral("refunded") : state;
    // A part refunded sale counts as "refunded" here, so the "completed" filter leaves it out.
    if (status != QLatin1String("all") && shownAs != status)
        return false;
    return search.isEmpty() || sale.number().contains(search, Qt::CaseInsensitive) ||
           sale.customer_name.contains(search, Qt::CaseInsensitive);
}

// Latest sales come first, then found ones that are not yet listed: loaded 9, 8 and found 8, 3
// give 9, 8, 3. The set of ids covers only sales that passed the filters.
QList<SaleRecord> SalesHistoryScreen::shown() const
{
    QList<SaleRecord> out;
    QSet<qint64> listed;
    for (const SaleRecord& s : m_sales)
        if (matches(s, m_search->text(), m_status)) {
            out.append(s);
            listed.insert(s.id());
        }
    // Found sales count only while the field still holds the text they were found for; after more
    // typing they stay out until the next answer. They go through matches again because the search
    // itself knows nothing of the status filter.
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
    // The work function gets the service pointer and a copy of the text, so it never reads the
    // screen's widgets.
    SaleService* sales = &m_context.selling().sales;
    runAsync(
        this, [sales, text] { return sales->findSales(text); },
        [this, text](const Outcome<QList<SaleRecord>>& outcome) {
            // Answers can arrive out of order: one for "ann" that comes when the field reads
            // "anna" is dropped, leaving the lists untouched.
            if (text != m_search->text().trimmed())
                return; // typed on meanwhile
            if (!outcome.ok()) {
                m_context.toast(QStringLiteral("Could not search the sales: ") + outcome.error,
                                QStringLiteral("error"));
                return;
            }
            // The list and its text are set together, because shown() relies on m_foundFor to tell
            // whether m_found applies.
            m_found = *outcome.value;
            m_foundFor = text;
            if (m_ready)
                rebuildTable();
        });
}

void SalesHistoryScreen::reload()
{
    // Each call takes a new number and its answer must still carry the latest: if loads 1 and 2
    // overlap, the answer to 1 is ignored whenever it arrives.
    const int load = ++m_loads;
    // Only an empty screen switches to the loading notice; a refresh keeps the old rows visible
    // until the new ones arrive.
    if (m_sales.isEmpty()) {
        m_notice->setText(QStringLiteral("Loading…"));
        m_notice->show();
        m_table->hide();
    }
    SaleService* sales = &m_context.selling().sales;
    runAsync(
        this, [sales] { return sales->getSales(200); },
        [this, load](const Outcome<QList<SaleRecord>>& outcome) {
            if (load != m_loads)
                return; // a newer load is under way
            // A failed refresh keeps the sales already held. The notice carries the error only
            // when there are none, as the table is then hidden.
            if (!outcome.ok()) {
                m_context.toast(QStringLiteral("Could not load sales: ") + outcome.error, QStringLiteral("error"));
                if (m_sales.isEmpty())
                    m_notice->setText(QStringLiteral("Could not load sales: ") + outcome.error);
                return;
            }
            // Replacing the list invalidates pointers that find() returned into it.
            m_sales = *outcome.value;
            m_ready = true;
            rebuildTable();
            m_foundFor.clear(); // a refund or a void may have changed what was found
            // With m_foundFor cleared, a search for unchanged text is sent again instead of ending
            // early.
            searchEverySale();
            // This follows the rebuild but does not wait for the search just started, which may
            // still add rows.
            emit listShown();
        });
}

void SalesHistoryScreen::setStatusFilter(const QString& status)
{
    m_status = status;
    for (QPushButton* b : m_filters) {
        b->setProperty("active", b->objectName() == QStringLiteral("filter_") + status);
        // A style sheet rule that depends on a property is not applied again when the property
        // changes, so the button is repolished.
        ui::repolish(b);
    }
    if (m_ready)
        rebuildTable();
}

void SalesHistoryScreen::rebuildTable()
{
    // The rows are worked out once. Their emptiness is tested for the notice and the table before
    // the list is moved into the model.
    QList<SaleRecord> rows = shown();
    const bool filtered = !m_search->text().isEmpty() || m_status != QLatin1String("all");
    m_notice->setText(filtered ? QStringLiteral("No matching sales.") : QStringLiteral("No sales recorded yet."));
    m_notice->setVisible(rows.isEmpty());
    m_table->setVisible(!rows.isEmpty());
    m_model->setRows(std::move(rows));
}

// The latest list is searched first, so its copy wins when a sale is in both. The pointer lasts
// until the list it leads into is replaced.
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
    // The QPointer is null once the earlier dialog has been destroyed. Otherwise deleteLater puts
    // the deletion off until control is back in the event loop, so a handler of that dialog still
    // running can finish.
    if (m_detail)
        m_detail->deleteLater();
    // The permission only decides whether the undo buttons may appear; viewing and reprinting do
    // not depend on it.
    const bool canUndo = m_context.can(QStringLiteral("sales:refund"));
    m_detail = new SaleDetailDialog(&m_context.overlays(), *sale, m_money, canUndo);
    m_detail->setOwner(this);
    // The handlers hold their own copy because a reload or search can replace the lists while the
    // dialog is open, leaving the pointer dangling.
    const SaleRecord copy = *sale;
    connect(m_detail, &SaleDetailDialog::reprintRequested, this, [this, copy] { reprint(copy); });
    connect(m_detail, &SaleDetailDialog::refundRequested, this, [this, copy] { openRefund(copy); });
    connect(m_detail, &SaleDetailDialog::voidRequested, this, [this, copy] { openVoid(copy); });
    m_detail->open();
}

// The sale may be a reference into the table's rows, so the print job captures it by value and a
// later reset cannot affect it.
void SalesHistoryScreen::reprint(const SaleRecord& sale)
{
    const std::optional<Settings> settings =
        m_context.attempt(QStringLiteral("Reprint failed: "), [&] { return m_context.db().getSettings(); });
    // Without settings there is nothing to print with, so the job is never started.
    if (!settings)
        return;
    PrintService* printing = &m_context.printing();
    const Settings s = *settings;
    // The spooler can take its time: the window never waits for it.
    runAsync(
        this, [printing, sale, s] { return printing->printReceipt(sale, s, PrintService::forReprint(s)); },
        [this](const Outcome<QString>& outcome) {
            // Success with a path tells where the file was saved; success with an empty string
            // shows no message.
            if (!outcome.ok())
                m_context.toast(QStringLiteral("Reprint failed: ") + outcome.error, QStringLiteral("warning"));
            else if (!outcome.value->isEmpty())
                m_context.toastFile(QStringLiteral("Receipt saved to "), *outcome.value);
        });
}

// This runs after the refund has been made, so a failure here only warns and leaves the refund as
// it is. It prints with the options for a sale, where reprint uses those for a reprint.
void SalesHistoryScreen::printRefundSlip(const RefundResult& refund)
{
    const std::optional<Settings> settings =
        m_context.attempt(QStringLiteral("Refund slip not printed: "), [&] { return m_context.db().getSettings(); });
    if (!settings)
        return;
    PrintService* printing = &m_context.printing();
    const Settings s = *settings;
    runAsync(
        this, [printing, refund, s] { return printing->printRefundSlip(refund, s, PrintService::forSale(s)); },
        [this](const Outcome<QString>& outcome) {
            if (!outcome.ok())
                m_context.toast(QStringLiteral("Refund slip not printed: ") + outcome.error, QStringLiteral("warning"));
            else if (!outcome.value->isEmpty())
                m_context.toastFile(QStringLiteral("Refund slip saved to "), *outcome.value);
        });
}

void SalesHistoryScreen::openRefund(const SaleRecord& sale)
{
    if (m_refund)
        m_refund->deleteLater();
    m_refund = new RefundDialog(m_context, m_shifts, sale);
    m_refund->setOwner(this);
    // The two signals are handled apart: one fetches the list again, the other prints the slip,
    // and neither waits for the other. Both are connected before the dialog opens.
    connect(m_refund, &RefundDialog::refunded, this, &SalesHistoryScreen::reload);
    connect(m_refund, &RefundDialog::slipReady, this, &SalesHistoryScreen::printRefundSlip);
    m_refund->open();
}

void SalesHistoryScreen::openVoid(const SaleRecord& sale)
{
    if (m_void)
        m_void->deleteLater();
    m_void = new VoidDialog(m_context, m_shifts, sale);
    m_void->setOwner(this);
    // The row is not edited in place; the new state arrives with the reloaded list. Unlike a
    // refund, no slip is connected here.
    connect(m_void, &VoidDialog::voided, this, &SalesHistoryScreen::reload);
    m_void->open();
}

} // namespace kovira
