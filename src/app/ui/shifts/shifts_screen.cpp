#include "app/ui/shifts/shifts_screen.h"

#include "app/catalog/csv.h"
#include "app/services/app_services.h"
#include "app/sales/cart.h"
#include "app/shell/formatters.h"
#include "app/ui/catalog/badge_delegate.h"
#include "app/ui/widgets/modal_dialog.h"
#include "app/ui/shell/screen_context.h"
#include "app/ui/shifts/shift_context.h"
#include "app/ui/shifts/shift_report_dialog.h"
#include "app/ui/widgets/widgets.h"
#include "host/error.h"
#include "host/clock.h"

#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTableWidget>

namespace kovira {

namespace {

QString localTime(const QString& stored)
{
    const QDateTime t = format::fromStored(stored);
    return t.isValid()
               ? QLocale(QLocale::English, QLocale::Kenya).toString(t.toLocalTime().time(), QStringLiteral("HH:mm"))
               : QString();
}

QString localDate(const QString& stored)
{
    const QDateTime t = format::fromStored(stored);
    return t.isValid() ? QLocale(QLocale::English, QLocale::Kenya)
                             .toString(t.toLocalTime().date(), QStringLiteral("d MMM yyyy"))
                       : QString();
}

qint64 minutesOpen(const SqlRow& shift)
{
    const QDateTime from = format::fromStored(shift.text(u"opened_at"));
    const QDateTime to =
        shift.isNull(u"closed_at") ? clock().now().toUTC() : format::fromStored(shift.text(u"closed_at"));
    return from.isValid() && to.isValid() ? qMax<qint64>(0, from.secsTo(to) / 60) : 0;
}

// "+0.00" style with the variance word: balanced under 0.01.
QString varianceWord(double v)
{
    if (qAbs(v) < 0.01)
        return QStringLiteral("Balanced ✓");
    return v > 0 ? QStringLiteral("Surplus") : QStringLiteral("Shortage");
}

QLabel* errorLine(QWidget* parent)
{
    auto* e = ui::label(QString(), QStringLiteral("dialogError"), parent);
    e->setProperty("fieldError", true);
    e->hide();
    return e;
}

void showError(QLabel* line, const QString& text)
{
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

// Runs one drawer operation with the dialog's buttons disabled and `busyText` on the action;
// a failure puts the error's message (or `fallback`) in the error line and re-enables them.
bool runGuarded(QPushButton* ok,
                QPushButton* cancel,
                QLabel* error,
                const QString& busyText,
                const QString& fallback,
                const std::function<void()>& operation)
{
    const QString label = ok->text();
    ok->setEnabled(false);
    cancel->setEnabled(false);
    ok->setText(busyText);
    try {
        operation();
        return true;
    } catch (const Error& e) {
        ok->setEnabled(true);
        cancel->setEnabled(true);
        ok->setText(label);
        showError(error, e.message().isEmpty() ? fallback : e.message());
        return false;
    }
}

} // namespace

QString ShiftsScreen::duration(qint64 minutes)
{
    if (minutes < 60)
        return QStringLiteral("%1m").arg(minutes);
    return QStringLiteral("%1h %2m").arg(minutes / 60).arg(minutes % 60);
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
    hl->addWidget(ui::label(QStringLiteral("Shift History"), QStringLiteral("cardTitle"), historyCard));
    m_history = new QTableWidget(0, 10, historyCard);
    m_history->setObjectName(QStringLiteral("shiftHistory"));
    m_history->setHorizontalHeaderLabels(
        {"Shift", "Cashier", "Date", "Duration", "Opening", "Total Sales", "Closing", "Variance", "Status", ""});
    m_history->verticalHeader()->hide();
    m_history->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_history->setSelectionMode(QAbstractItemView::NoSelection);
    m_history->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_history->setItemDelegate(new BadgeDelegate(m_history));
    m_history->setMinimumHeight(280);
    hl->addWidget(m_history);
    m_historyEmpty = ui::label(QStringLiteral("No previous shifts found"), QStringLiteral("historyEmpty"), historyCard);
    hl->addWidget(m_historyEmpty);
    m_layout->addWidget(historyCard);
    m_layout->addStretch();

    connect(&m_shifts, &ShiftContext::changed, this, &ShiftsScreen::rebuildPanel);
    rebuildPanel();
    reloadHistory();
}

void ShiftsScreen::rebuildPanel()
{
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    const bool manage = m_context.can(QStringLiteral("shifts:manage"));
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("card"));
    auto* pl = new QVBoxLayout(panel);
    if (const auto& shift = m_shifts.activeShift()) {
        panel->setProperty("shiftPanel", "active");
        auto* top = new QHBoxLayout;
        auto* titles = new QVBoxLayout;
        titles->addWidget(ui::label(QStringLiteral("Shift Active"), QStringLiteral("shiftActiveLabel"), panel));
        titles->addWidget(ui::label(shift->text(u"shift_number"), QStringLiteral("activeShiftNumber"), panel));
        const QString by =
            shift->text(u"opened_by_name").isEmpty() ? QStringLiteral("Unknown") : shift->text(u"opened_by_name");
        titles->addWidget(ui::label(QStringLiteral("Opened %1 by %2 (%3)")
                                        .arg(localTime(shift->text(u"opened_at")), by, duration(minutesOpen(*shift))),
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
            {QStringLiteral("Opening Float"), m_money(shift->value(u"opening_cash"))},
            {QStringLiteral("Cash in Drawer"), m_money(m_shifts.currentBalance())},
            {QStringLiteral("Total Sales"), m_money(shift->value(u"total_sales"))},
            {QStringLiteral("Cash Sales"), m_money(shift->value(u"cash_sales"))}};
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
            const qint64 id = shift->integer(u"id");
            connect(report, &QPushButton::clicked, this, [this, id] { openReport(id); });
            pl->addLayout(actions);
        }
    } else {
        panel->setProperty("shiftPanel", "none");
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
    m_layout->insertWidget(0, panel);
    panel->show();
    m_panel = panel;
}

void ShiftsScreen::reloadHistory()
{
    SqlRows shifts;
    try {
        shifts = m_context.shiftService().getAllShifts(30);
    } catch (const Error&) {
        return;
    }
    m_history->setRowCount(int(shifts.size()));
    m_history->setVisible(!shifts.isEmpty());
    m_historyEmpty->setVisible(shifts.isEmpty());
    for (int r = 0; r < shifts.size(); ++r) {
        const SqlRow& s = shifts.at(r);
        QString variance = QStringLiteral("—");
        if (!s.isNull(u"closing_cash")) {
            const double expected = s.isNull(u"expected_cash") ? s.number(u"opening_cash") + s.number(u"cash_sales")
                                                               : s.number(u"expected_cash");
            const double v = s.number(u"closing_cash") - expected;
            variance = (v >= 0 ? QStringLiteral("+") : QString()) + m_money(v);
        }
        const bool open = s.text(u"status") == QLatin1String("open");
        const QStringList cells = {s.text(u"shift_number"),
                                   s.text(u"opened_by_name"),
                                   localDate(s.text(u"opened_at")),
                                   duration(minutesOpen(s)),
                                   m_money(s.value(u"opening_cash")),
                                   m_money(s.value(u"total_sales")),
                                   s.isNull(u"closing_cash") ? QStringLiteral("—") : m_money(s.value(u"closing_cash")),
                                   variance,
                                   open ? QStringLiteral("● Open") : QStringLiteral("Closed")};
        for (int c = 0; c < cells.size(); ++c)
            m_history->setItem(r, c, new QTableWidgetItem(cells.at(c)));
        m_history->item(r, 8)->setData(BadgeDelegate::kToneRole,
                                       open ? QStringLiteral("green") : QStringLiteral("grey"));
        auto* report = ui::button(QStringLiteral("Report"), QStringLiteral("shiftReport_%1").arg(s.integer(u"id")));
        report->setProperty("iconButton", true);
        const qint64 id = s.integer(u"id");
        connect(report, &QPushButton::clicked, this, [this, id] { openReport(id); });
        m_history->setCellWidget(r, 9, report);
    }
}

void ShiftsScreen::openReport(qint64 shiftId)
{
    new ShiftReportDialog(m_context, shiftId);
}

void ShiftsScreen::openOpenDialog()
{
    auto* dialog = new ModalDialog(&m_context.overlays(), QStringLiteral("Open New Shift"), ModalDialog::Size::Small);
    dialog->setObjectName(QStringLiteral("openShiftDialog"));
    QWidget* b = dialog->body();
    auto* error = errorLine(b);
    dialog->bodyLayout()->addWidget(error);
    dialog->bodyLayout()->addWidget(
        ui::label(QStringLiteral("Opening Cash (Float) *"), QStringLiteral("fieldLabel"), b));
    auto* amount = new QLineEdit(b);
    amount->setObjectName(QStringLiteral("openingCashField"));
    amount->setPlaceholderText(QStringLiteral("0.00"));
    dialog->bodyLayout()->addWidget(amount);
    dialog->bodyLayout()->addWidget(
        ui::label(QStringLiteral("Amount of cash physically in the drawer when starting this shift."),
                  QStringLiteral("fieldHint"), b));
    dialog->bodyLayout()->addWidget(ui::label(QStringLiteral("Notes (optional)"), QStringLiteral("fieldLabel"), b));
    auto* notes = new QPlainTextEdit(b);
    notes->setObjectName(QStringLiteral("openingNotesField"));
    notes->setPlaceholderText(QStringLiteral("e.g. Morning shift, received float from manager"));
    notes->setFixedHeight(64);
    dialog->bodyLayout()->addWidget(notes);
    auto [cancel, ok] = dialog->addButtons(QStringLiteral("Open Shift"), QStringLiteral("confirmOpenShift"), "primary");
    connect(ok, &QPushButton::clicked, dialog, [this, dialog, error, amount, notes, ok, cancel] {
        showError(error, {});
        const auto value = csv::readDecimal(amount->text());
        if (amount->text().trimmed().isEmpty() || !value || *value < 0) {
            showError(error, QStringLiteral("Enter a valid opening cash amount"));
            return;
        }
        if (!runGuarded(ok, cancel, error, QStringLiteral("Opening…"), QStringLiteral("Failed to open shift"),
                        [&] { m_shifts.openShift(*value, notes->toPlainText()); }))
            return;
        dialog->close();
        m_shifts.refresh();
        reloadHistory();
        m_context.onRefresh();
    });
    dialog->open();
    amount->setFocus();
}

void ShiftsScreen::openCloseDialog()
{
    const auto& shift = m_shifts.activeShift();
    if (!shift)
        return;
    const double expected = m_shifts.currentBalance();
    auto* dialog = new ModalDialog(&m_context.overlays(), QStringLiteral("Close Shift"), ModalDialog::Size::Small);
    dialog->setObjectName(QStringLiteral("closeShiftDialog"));
    QWidget* b = dialog->body();
    auto* error = errorLine(b);
    dialog->bodyLayout()->addWidget(error);
    auto* summary = new QGridLayout;
    const QList<std::pair<QString, QString>> rows = {{QStringLiteral("Shift"), shift->text(u"shift_number")},
                                                     {QStringLiteral("Opened"), localTime(shift->text(u"opened_at"))},
                                                     {QStringLiteral("Duration"), duration(minutesOpen(*shift))},
                                                     {QStringLiteral("Expected cash"), m_money(expected)}};
    for (int i = 0; i < rows.size(); ++i) {
        summary->addWidget(ui::label(rows.at(i).first, QStringLiteral("summaryCaption"), b), i, 0);
        summary->addWidget(ui::label(rows.at(i).second, QStringLiteral("summaryValue"), b), i, 1);
    }
    dialog->bodyLayout()->addLayout(summary);
    dialog->bodyLayout()->addWidget(ui::label(QStringLiteral("Actual Cash Count *"), QStringLiteral("fieldLabel"), b));
    auto* count = new QLineEdit(QString::number(expected, 'f', 2), b);
    count->setObjectName(QStringLiteral("countedCashField"));
    dialog->bodyLayout()->addWidget(count);
    dialog->bodyLayout()->addWidget(ui::label(QStringLiteral("Variance"), QStringLiteral("fieldLabel"), b));
    auto* variance = ui::label(QString(), QStringLiteral("varianceValue"), b);
    auto* word = ui::label(QString(), QStringLiteral("varianceWord"), b);
    dialog->bodyLayout()->addWidget(variance);
    dialog->bodyLayout()->addWidget(word);
    auto update = [this, count, variance, word, expected] {
        const double v = readNumber(count->text()) - expected;
        variance->setText((v >= 0 ? QStringLiteral("+") : QString()) + m_money(v));
        word->setText(varianceWord(v));
    };
    connect(count, &QLineEdit::textChanged, dialog, update);
    update();
    dialog->bodyLayout()->addWidget(
        ui::label(QStringLiteral("Closing Notes (optional)"), QStringLiteral("fieldLabel"), b));
    auto* notes = new QPlainTextEdit(b);
    notes->setObjectName(QStringLiteral("closingNotesField"));
    notes->setPlaceholderText(QStringLiteral("Any discrepancies or handover notes…"));
    notes->setFixedHeight(64);
    dialog->bodyLayout()->addWidget(notes);
    auto [cancel, ok] =
        dialog->addButtons(QStringLiteral("Close Shift"), QStringLiteral("confirmCloseShift"), "danger");
    connect(ok, &QPushButton::clicked, dialog, [this, dialog, error, count, notes, ok, cancel] {
        showError(error, {});
        if (!runGuarded(ok, cancel, error, QStringLiteral("Closing…"), QStringLiteral("Failed to close shift"),
                        [&] { m_shifts.closeShift(readNumber(count->text()), notes->toPlainText()); }))
            return;
        dialog->close();
        m_shifts.refresh();
        reloadHistory();
        m_context.onRefresh();
    });
    dialog->open();
    count->setFocus();
}

void ShiftsScreen::openCashDialog(bool in)
{
    auto* dialog = new ModalDialog(
        &m_context.overlays(), in ? QStringLiteral("Cash In (Add Float)") : QStringLiteral("Cash Out (Remove Cash)"),
        ModalDialog::Size::Small);
    dialog->setObjectName(QStringLiteral("cashDialog"));
    QWidget* b = dialog->body();
    auto* error = errorLine(b);
    dialog->bodyLayout()->addWidget(error);
    dialog->bodyLayout()->addWidget(ui::label(QStringLiteral("Current balance: ") + m_money(m_shifts.currentBalance()),
                                              QStringLiteral("cashBalance"), b));
    dialog->bodyLayout()->addWidget(ui::label(QStringLiteral("Amount *"), QStringLiteral("fieldLabel"), b));
    auto* amount = new QLineEdit(b);
    amount->setObjectName(QStringLiteral("cashAmountField"));
    amount->setPlaceholderText(QStringLiteral("0.00"));
    dialog->bodyLayout()->addWidget(amount);
    dialog->bodyLayout()->addWidget(ui::label(QStringLiteral("Reason / Notes *"), QStringLiteral("fieldLabel"), b));
    auto* notes = new QPlainTextEdit(b);
    notes->setObjectName(QStringLiteral("cashNotesField"));
    notes->setPlaceholderText(in ? QStringLiteral("e.g. Additional float from safe")
                                 : QStringLiteral("e.g. Petty cash for delivery"));
    notes->setFixedHeight(64);
    dialog->bodyLayout()->addWidget(notes);
    auto [cancel, ok] = dialog->addButtons(in ? QStringLiteral("Add Cash") : QStringLiteral("Remove Cash"),
                                           QStringLiteral("confirmCash"), "primary");
    connect(ok, &QPushButton::clicked, dialog, [this, dialog, error, amount, notes, ok, cancel, in] {
        showError(error, {});
        const auto value = csv::readDecimal(amount->text());
        if (!value || *value <= 0) {
            showError(error, QStringLiteral("Enter a valid amount"));
            return;
        }
        if (!in && *value > m_shifts.currentBalance()) {
            showError(error, QStringLiteral("Amount exceeds current cash balance"));
            return;
        }
        if (notes->toPlainText().trimmed().isEmpty()) {
            showError(error, QStringLiteral("Notes are required for cash movements"));
            return;
        }
        if (!runGuarded(ok, cancel, error, QStringLiteral("Processing…"), QStringLiteral("Failed"), [&] {
                if (in)
                    m_shifts.cashIn(*value, notes->toPlainText());
                else
                    m_shifts.cashOut(*value, notes->toPlainText());
            }))
            return;
        dialog->close();
        m_shifts.refresh();
    });
    dialog->open();
    amount->setFocus();
}

} // namespace kovira
