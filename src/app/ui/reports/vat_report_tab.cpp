/*
 * Shows VAT per tax class for a chosen period and exports it. Changing either date runs load(),
 * which fetches the figures and then keeps them together with the dates they were asked for, while
 * the table and the tile are filled from the same result. exportCsv() writes those kept figures
 * without another query, so the file agrees with the table. exportSaleLines() instead reads the
 * date fields as they stand and runs its own query through an export dialog.
 */
#include "app/ui/reports/vat_report_tab.h"

#include "app/common/day_range.h"
#include "app/common/vat.h"
#include "app/printing/print_service.h"
#include "app/reports/report_text.h"
#include "app/services/data_facade.h"
#include "app/ui/widgets/dialogs.h"
#include "app/ui/widgets/export_dialog.h"
#include "app/ui/widgets/report_widgets.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/user_files.h"

#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kovira {

namespace w = reports::widgets;

// The context is held by reference and used by load() and both exports, so it must outlive the
// tab.
VatReportTab::VatReportTab(ScreenContext& context, QWidget* parent)
    : ReportTab(parent), m_context(context), m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("tab_vat"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* dates = new QHBoxLayout;
    // The shop's own days, this month so far unless chosen.
    const QDate today = days::today();
    dates->addWidget(ui::label(QStringLiteral("From"), QStringLiteral("fieldLabel"), this));
    // Opened on 14 March, the fields read 1 March to 14 March; on the first of a month both show
    // the same day.
    m_from = w::dateField(this, QStringLiteral("vatFrom"), QDate(today.year(), today.month(), 1));
    dates->addWidget(m_from);
    dates->addWidget(ui::label(QStringLiteral("To"), QStringLiteral("fieldLabel"), this));
    m_to = w::dateField(this, QStringLiteral("vatTo"), today);
    dates->addWidget(m_to);
    dates->addStretch();
    auto* exportButton = ui::button(QStringLiteral("Export CSV"), QStringLiteral("vatExport"), this);
    exportButton->setProperty("secondary", true);
    connect(exportButton, &QPushButton::clicked, this, &VatReportTab::exportCsv);
    dates->addWidget(exportButton);
    auto* linesButton = ui::button(QStringLiteral("Export Sales Lines"), QStringLiteral("salesExport"), this);
    linesButton->setProperty("secondary", true);
    linesButton->setToolTip(QStringLiteral("Every line sold in these days, one row each, as CSV"));
    connect(linesButton, &QPushButton::clicked, this, &VatReportTab::exportSaleLines);
    dates->addWidget(linesButton);
    outer->addLayout(dates);
    // Connected after both fields have their starting dates, so building the tab does not run
    // load() by itself.
    connect(m_from, &QDateEdit::dateChanged, this, &VatReportTab::load);
    connect(m_to, &QDateEdit::dateChanged, this, &VatReportTab::load);

    outer->addWidget(ui::label(QStringLiteral("Sales and returns include VAT; net is without it. Voided sales are "
                                              "left out; a return counts on the day it was made."),
                               QStringLiteral("reportHint"), this));
    auto* tiles = new QHBoxLayout;
    m_due = w::tile(this, tiles, QStringLiteral("VAT Due"), QStringLiteral("vatDue"));
    outer->addLayout(tiles);
    m_table = w::table(this, QStringLiteral("vatTable"),
                       {QStringLiteral("Class"), QStringLiteral("Sales (incl. VAT)"), QStringLiteral("VAT"),
                        QStringLiteral("Net"), QStringLiteral("Returns (incl. VAT)"), QStringLiteral("VAT Returned"),
                        QStringLiteral("VAT Due")},
                       0);
    outer->addWidget(m_table, 1);
}

// The first lambda gets the facade pointer and copies of the dates and touches no widget; the
// second receives its result and does all the work on the tab. Keep the query out of the second
// and the widgets out of the first.
void VatReportTab::load()
{
    DataFacade* db = &m_context.db();
    const QDate first = m_from->date(), last = m_to->date();
    fetch(
        QStringLiteral("VAT report"), [db, first, last] { return db->getVatReport(first, last); },
        [this, first, last](const ledger::VatFigures& f) {
            // Figures and dates are replaced together. The dates are the ones the query was made
            // with, not what the fields may say by now, so an export is named after the days its
            // figures cover.
            m_figures = f;
            m_first = first;
            m_last = last;
            // A copy, so that the total row added for display does not end up among the classes in
            // m_figures, which exportCsv() hands on.
            QList<ledger::VatClassLine> rows = f.classes;
            rows.append(f.total);
            m_table->setRowCount(int(rows.size()));
            for (int r = 0; r < rows.size(); ++r) {
                const ledger::VatClassLine& l = rows.at(r);
                // The total row is known by its empty tax class, here for its caption and below
                // for its bold font. A class line must therefore carry a non-empty code.
                const QStringList cells = {l.taxClass.isEmpty()
                                               ? QStringLiteral("Total")
                                               : l.taxClass + QStringLiteral(" — ") + vat::className(l.taxClass),
                                           m_money(l.sales),
                                           m_money(l.salesVat),
                                           m_money(l.salesNet()),
                                           m_money(l.returns),
                                           m_money(l.returnsVat),
                                           m_money(l.vatDue())};
                for (int c = 0; c < cells.size(); ++c) {
                    QTableWidgetItem* item = w::item(cells.at(c));
                    // Column 0 holds the caption and keeps its default alignment; the amounts line
                    // up on the right.
                    if (c > 0)
                        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                    if (l.taxClass.isEmpty()) {
                        QFont bold = item->font();
                        bold.setBold(true);
                        item->setFont(bold);
                    }
                    // The table takes ownership of the item and deletes the one it replaces, so
                    // reloading needs no clearing first.
                    m_table->setItem(r, c, item);
                }
            }
            m_due->setText(m_money(f.total.vatDue()));
        });
}

void VatReportTab::exportCsv()
{
    // The dates are null, and so invalid, until a first load has delivered its figures; before
    // that there is nothing to write and the click does nothing.
    if (!m_first.isValid())
        return;
    const QByteArray file = reports::vatCsv(m_figures, m_first, m_last);
    // For March 2024 this gives "vat-2024-03-01-to-2024-03-31"; ISO dates make the files sort by
    // period.
    const QString stem =
        QStringLiteral("vat-%1-to-%2").arg(m_first.toString(Qt::ISODate), m_last.toString(Qt::ISODate));
    // The lambda uses the local stem and file by reference, so it has to run before this method
    // returns. The toast comes after the write, so it names the path once writing is over.
    m_context.guard(QStringLiteral("Could not save the VAT report: "), [&] {
        const QString path = userfiles::freshName(m_context.printing().pdfDir(), stem, QStringLiteral("csv"));
        userfiles::write(path, file);
        m_context.toastFile(QStringLiteral("VAT report saved to "), path);
    });
}

void VatReportTab::exportSaleLines()
{
    // Taken from the fields and not from m_first and m_last, so this works without a loaded
    // report.
    const QDate first = m_from->date(), last = m_to->date();
    // Equal dates pass and mean a single day; from 10 March to 9 March is turned away with a
    // warning before a file is asked for.
    if (last < first) {
        m_context.toast(QStringLiteral("Choose a period whose last day is not before its first"),
                        QStringLiteral("warning"));
        return;
    }
    const QString suggested =
        QDir(userfiles::downloadsDir())
            .filePath(
                QStringLiteral("sales-%1-to-%2.csv").arg(first.toString(Qt::ISODate), last.toString(Qt::ISODate)));
    // The dates are captured by value: the period just checked is the one exported, whatever the
    // fields say once a path has been picked.
    dialogs::saveFile(this, QStringLiteral("Export sales lines"), suggested, QStringLiteral("CSV files (*.csv)"),
                      [this, first, last](const QString& path) {
                          DataFacade* reports = &m_context.db();
                          const qint64 actor = m_context.user().userId;
                          // The export job captures the facade pointer, the user's id and the
                          // dates, but not the tab. The dialog supplies put, progress and cancel,
                          // which go straight through to the facade.
                          auto* dialog = new ExportDialog(
                              m_context, path, QStringLiteral("sale lines"), 0,
                              [reports, actor, first, last](const ExportDialog::Put& put,
                                                            const ExportDialog::Progress& progress,
                                                            const std::atomic<bool>* cancel) {
                                  return reports->exportSaleLines(actor, first, last, put, progress, cancel);
                              });
                          dialog->setOwner(this);
                      });
}

} // namespace kovira
