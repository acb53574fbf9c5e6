/*
 * Lets staff see the current shift, act on it and look back over earlier ones. The upper panel is
 * thrown away and rebuilt whenever ShiftContext signals a change, while the history table is read
 * at construction and again after a shift is opened or closed. The opening, closing and cash
 * dialogs are made on first use and then kept, whereas each report gets a new dialog. After a
 * shift is opened or closed, afterOpenOrClose brings the shared context, the table and the rest of
 * the program up to date.
 */
#include "app/ui/shifts/shifts_screen.h"

#include "app/common/formatters.h"
#include "app/common/setting_keys.h"
#include "app/services/app_services.h"
#include "app/ui/shifts/cash_movement_dialog.h"
#include "app/ui/shifts/close_shift_dialog.h"
#include "app/ui/shifts/open_shift_dialog.h"
#include "app/ui/shifts/shift_report_dialog.h"
#include "app/ui/shifts/shift_text.h"
#include "app/ui/widgets/badge_delegate.h"
#include "app/ui/widgets/report_widgets.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/shift_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/error.h"

#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QTableWidget>

namespace kovira {

using namespace shifttext;

// Inside this class the member name hides shifttext::duration, so the unqualified calls below come
// here. The qualified name in the body keeps the method from calling itself.
QString ShiftsScreen::duration(qint64 minutes)
{
    return shifttext::duration(minutes);
}

ShiftsScreen::ShiftsScreen(ScreenContext& context, ShiftContext& shifts, QWidget* parent)
    : QWidget(parent), m_context(context), m_shifts(shifts), m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("screen_shifts"));
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(14);

    auto* historyCard = new QFrame(this);
    historyCard->setObjectName(QStringLiteral("card"));
    auto* hl = new QVBoxLayout(historyCard);
    // The amounts go without their currency, named once in the title, so a busy shop's
    // figures and "Report" fit at 1280 wide.
    const QString currency = m_money(0.0).section(u' ', 0, -2);
    // The currency is whatever stands before the last space of a formatted zero: "KES 0.00" gives
    // "KES". A format without a space gives an empty text, and the title then goes without
    // brackets.
    hl->addWidget(ui::label(currency.isEmpty() ? QStringLiteral("Shift History")
                                               : QStringLiteral("Shift History (%1)").arg(currency),
                            QStringLiteral("cardTitle"), historyCard));
    // Ten columns, the last without a heading: it holds the "Report" button of each row.
    m_history = new QTableWidget(0, 10, historyCard);
    m_history->setObjectName(QStringLiteral("shiftHistory"));
    m_history->setHorizontalHeaderLabels({QStringLiteral("Shift"), QStringLiteral("Cashier"), QStringLiteral("Date"),
                                          QStringLiteral("Duration"), QStringLiteral("Opening"),
                                          QStringLiteral("Total Sales"), QStringLiteral("Closing"),
                                          QStringLiteral("Variance"), QStringLiteral("Status"), QStringLiteral("")});
    m_history->verticalHeader()->hide();
    m_history->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_history->setSelectionMode(QAbstractItemView::NoSelection);
    // Columns as wide as their text (shift numbers, dates and amounts are never cut); the
    // cashier's name gives way when amounts grow, so "Report" stays in sight at 1280 wide.
    QHeaderView* header = m_history->horizontalHeader();
    // Applied to the whole header first, because the calls below then set columns 1 and 9
    // differently.
    ui::fitColumnsToText(header);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    // Column 9 holds a button and no item text, so it gets a width of its own instead of one
    // measured from text.
    header->setSectionResizeMode(9, QHeaderView::Fixed);
    header->resizeSection(9, 84);
    // A stretched last section would ignore the fixed width just set and take space from the
    // cashier column.
    header->setStretchLastSection(false);
    m_history->setTextElideMode(Qt::ElideRight);
    // The table does not take ownership of a delegate, so the delegate is made its child in order
    // to be deleted with it.
    m_history->setItemDelegate(new BadgeDelegate(m_history));
    m_history->setMinimumHeight(280);
    hl->addWidget(m_history);
    m_historyEmpty = ui::label(QStringLiteral("No previous shifts found"), QStringLiteral("historyEmpty"), historyCard);
    hl->addWidget(m_historyEmpty);
    m_layout->addWidget(historyCard);
    m_layout->addStretch();

    connect(&m_shifts, &ShiftContext::changed, this, &ShiftsScreen::rebuildPanel);
    // The signal only covers later changes, so the first panel is built by hand. It needs
    // m_layout, and reloadHistory needs the table and the empty label, so both calls come at the
    // end.
    rebuildPanel();
    reloadHistory();
}

// Builds a new panel from the active shift, or an invitation to open one, and puts it in the place
// of the old one. Replacing it whole means that no label or button of the former state has to be
// updated.
void ShiftsScreen::rebuildPanel()
{
    // The old panel may hold the very button whose click led here: "Close Shift" refreshes the
    // context, which can signal a change. Deleting it at once would destroy the button inside its
    // own signal, so it is hidden now and deleted when control returns to the event loop.
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    // Without this permission the panel still shows the shift and its figures, but no buttons;
    // with no shift open it tells the user whom to ask.
    const bool manage = m_context.can(QStringLiteral("shifts:manage"));
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("card"));
    auto* pl = new QVBoxLayout(panel);
    if (const auto& shift = m_shifts.activeShift()) {
        panel->setProperty("shiftPanel", QStringLiteral("active"));
        auto* top = new QHBoxLayout;
        auto* titles = new QVBoxLayout;
        titles->addWidget(ui::label(QStringLiteral("Shift Active"), QStringLiteral("shiftActiveLabel"), panel));
        titles->addWidget(ui::label(shift->shift_number, QStringLiteral("activeShiftNumber"), panel));
        const QString by = shift->opened_by_name.isEmpty() ? QStringLiteral("Unknown") : shift->opened_by_name;
        // With an opening at 08:05, no stored name and 135 minutes gone, this reads "Opened 08:05
        // by Unknown (2h 15m)". The length is worked out when the panel is built and does not tick
        // on by itself.
        titles->addWidget(ui::label(
            QStringLiteral("Opened %1 by %2 (%3)").arg(localTime(shift->opened_at), by, duration(minutesOpen(*shift))),
            QStringLiteral("activeShiftOpened"), panel));
        top->addLayout(titles, 1);
        if (manage) {
            auto* close = ui::button(QStringLiteral("Close Shift"), QStringLiteral("closeShiftButton"), panel);
            close->setProperty("danger", true);
            connect(close, &QPushButton::clicked, this, &ShiftsScreen::openCloseDialog);
            top->addWidget(close, 0, Qt::AlignTop);
        }
        pl->addLayout(top);
        auto* figures = new QGridLayout;
        const QList<std::pair<QString, QString>> items = {
            {QStringLiteral("Opening Float"), m_money(shift->opening_cash)},
            // Closed blind, the drawer's figure waits for the count.
            {QStringLiteral("Cash in Drawer"), settings::blindClose.in(m_context.db().getSettings())
                                                   ? QStringLiteral("Counted at close")
                                                   : m_money(m_shifts.currentBalance())},
            {QStringLiteral("Total Sales"), m_money(shift->total_sales)},
            {QStringLiteral("Cash Sales"), m_money(shift->cash_sales)}};
        // Each pair takes one column, caption above value. The number in the value's name follows
        // the list order, so reordering the items renames the labels.
        for (int i = 0; i < items.size(); ++i) {
            figures->addWidget(ui::label(items.at(i).first, QStringLiteral("figureCaption"), panel), 0, i);
            auto* v = ui::label(items.at(i).second, QStringLiteral("shiftFigure%1").arg(i), panel);
            v->setProperty("figure", true);
            figures->addWidget(v, 1, i);
        }
        pl->addLayout(figures);
        if (manage) {
            auto* actions = new QHBoxLayout;
            auto* in = ui::button(QStringLiteral("Cash In"), QStringLiteral("cashInButton"), panel);
            auto* out = ui::button(QStringLiteral("Cash Out"), QStringLiteral("cashOutButton"), panel);
            auto* report = ui::button(QStringLiteral("View Report"), QStringLiteral("activeReportButton"), panel);
            for (QPushButton* b : {in, out, report}) {
                b->setProperty("secondary", true);
                actions->addWidget(b);
            }
            actions->addStretch();
            connect(in, &QPushButton::clicked, this, [this] { openCashDialog(true); });
            connect(out, &QPushButton::clicked, this, [this] { openCashDialog(false); });
            // The id is copied because the shift belongs to the context and may have changed or
            // gone by the time the button is clicked.
            const qint64 id = shift->id;
            connect(report, &QPushButton::clicked, this, [this, id] { openReport(id); });
            pl->addLayout(actions);
        }
    } else {
        panel->setProperty("shiftPanel", QStringLiteral("none"));
        pl->addWidget(ui::label(QStringLiteral("No Open Shift"), QStringLiteral("cardTitle"), panel));
        pl->addWidget(ui::label(QStringLiteral("Start a new shift to begin selling and tracking cash movements."),
                                QStringLiteral("pageText"), panel));
        if (manage) {
            auto* open = ui::button(QStringLiteral("Open New Shift"), QStringLiteral("openShiftButton"), panel);
            open->setProperty("primary", true);
            connect(open, &QPushButton::clicked, this, &ShiftsScreen::openOpenDialog);
            pl->addWidget(open, 0, Qt::AlignLeft);
        } else {
            pl->addWidget(ui::label(QStringLiteral("Contact a manager or owner to open a shift."),
                                    QStringLiteral("pageText"), panel));
        }
    }
    // Index 0 keeps the panel above the history card, whatever the order in which they were made.
    m_layout->insertWidget(0, panel);
    // A child widget created after its parent is already on screen stays hidden until it is shown.
    panel->show();
    m_panel = panel;
}

// Refills the history table from the service. The records are first read into a local list, so the
// table is changed only when the reading has succeeded.
void ShiftsScreen::reloadHistory()
{
    QList<ShiftRecord> shifts;
    if (!m_context.guard(QStringLiteral("Could not load the shift history: "),
                         [&] { shifts = m_context.day().shifts.getAllShifts(30); }))
        return; // the list stays as it was
    m_history->setRowCount(int(shifts.size()));
    // Either the table or the empty text is visible, never both.
    m_history->setVisible(!shifts.isEmpty());
    m_historyEmpty->setVisible(shifts.isEmpty());
    // Formats without the currency, which the card's title already names. It also serves as the
    // money formatter for signedVariance, so the variance column matches the other amounts.
    const auto amount = [](const QVariant& v) { return format::decimal(v.toDouble(), 2, true); };
    for (int r = 0; r < shifts.size(); ++r) {
        const ShiftRecord& s = shifts.at(r);
        const std::optional<double> variance = s.variance();
        const bool open = s.isOpen();
        // These nine texts fill columns 0 to 8 in heading order; column 9 gets its button below. A
        // shift without a closing count shows a dash for both closing cash and variance if
        // variance() is empty as well.
        const QStringList cells = {s.shift_number,
                                   s.opened_by_name,
                                   localDate(s.opened_at),
                                   duration(minutesOpen(s)),
                                   amount(s.opening_cash),
                                   amount(s.total_sales),
                                   s.closing_cash ? amount(*s.closing_cash) : QStringLiteral("—"),
                                   signedVariance(variance, amount),
                                   open ? QStringLiteral("● Open") : QStringLiteral("Closed")};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            // Columns 4 to 7 are the amounts, from Opening to Variance, aligned right so that
            // their decimals line up.
            if (c >= 4 && c <= 7)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_history->setItem(r, c, item);
        }
        // Done after the cell loop because the item must exist before it can be coloured. A row
        // without a variance keeps the normal text colour.
        if (variance)
            m_history->item(r, 7)->setForeground(QColor(reports::widgets::colourOf(varianceTone(*variance))));
        m_history->item(r, 8)->setData(BadgeDelegate::kToneRole,
                                       open ? QStringLiteral("green") : QStringLiteral("grey"));
        auto* report = ui::button(QStringLiteral("Report"), QStringLiteral("shiftReport_%1").arg(s.id));
        report->setProperty("iconButton", true);
        // s refers to the local list, which is gone when this method returns, so the button's
        // handler keeps its own copy of the id.
        const qint64 id = s.id;
        connect(report, &QPushButton::clicked, this, [this, id] { openReport(id); });
        m_history->setCellWidget(r, 9, report);
    }
}

// No pointer is kept: the dialog's constructor opens it and starts the loading, so every click
// gives a freshly read report.
void ShiftsScreen::openReport(qint64 shiftId)
{
    (new ShiftReportDialog(m_context, shiftId))->setOwner(this);
}

void ShiftsScreen::openOpenDialog()
{
    // The connection is made together with the dialog and only once. Connecting at every click
    // would run afterOpenOrClose several times for one opened shift.
    if (!m_openDialog) {
        m_openDialog = new OpenShiftDialog(&m_context.overlays(), m_shifts);
        m_openDialog->setOwner(this);
        connect(m_openDialog, &OpenShiftDialog::opened, this, &ShiftsScreen::afterOpenOrClose);
    }
    m_openDialog->open();
}

void ShiftsScreen::openCloseDialog()
{
    if (!m_shifts.activeShift())
        return;
    if (!m_closeDialog) {
        m_closeDialog = new CloseShiftDialog(&m_context.overlays(), m_shifts, m_money);
        m_closeDialog->setOwner(this);
        connect(m_closeDialog, &CloseShiftDialog::closed, this, &ShiftsScreen::afterOpenOrClose);
    }
    // The blind setting is read at every opening, so a change to it applies the next time the kept
    // dialog is shown.
    m_closeDialog->openForActiveShift(settings::blindClose.in(m_context.db().getSettings()));
}

// One dialog serves both directions, and openFor sets the direction each time. A movement
// refreshes only the shift context; the history table is not read again.
void ShiftsScreen::openCashDialog(bool in)
{
    if (!m_cashDialog) {
        m_cashDialog = new CashMovementDialog(&m_context.overlays(), m_shifts, m_money);
        m_cashDialog->setOwner(this);
        connect(m_cashDialog, &CashMovementDialog::moved, &m_shifts, &ShiftContext::refresh);
    }
    m_cashDialog->openFor(in);
}

void ShiftsScreen::afterOpenOrClose()
{
    // The context is refreshed first, so that the history and whatever onRefresh updates are
    // handled after it holds the new state.
    m_shifts.refresh();
    reloadHistory();
    m_context.onRefresh();
}

} // namespace kovira
