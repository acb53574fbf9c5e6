#pragma once

#include "app/ledger/ledger.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>

namespace kovira::reports {

// A variance as the reports write it: "+" before a figure that is not negative.
QString signedMoney(double value, const std::function<QString(double)>& money);
// Its colour: "success" when it is under 1 either way, else `otherwise` ("warning" on the live
// X report, "danger" once a shift is closed).
QString varianceTone(double value, const QString& otherwise);
// "1 transaction", "2 transactions".
QString transactions(qint64 count);
// The VAT report as a CSV file for the accountant: one row per class and a total, amounts with
// two decimals and no currency, the period in the first two columns.
QByteArray vatCsv(const ledger::VatFigures& figures, const QDate& first, const QDate& last);
// One text field of a CSV row: quoted, quotes doubled.
QByteArray csvText(const QString& text);

} // namespace kovira::reports
