/*
 * Turns report figures into text: signed variances and their tone, transaction counts, and the VAT
 * report as CSV. The functions share no state and do not call one another; the caller brings the
 * money format and the tone for a large variance.
 */
#include "app/reports/report_text.h"

#include "app/common/vat.h"

#include <cmath>

namespace kovira::reports {

QString signedMoney(double value, const std::function<QString(double)>& money)
{
    // A figure that shows as zero is not negative: -0.001 reads "+… 0.00".
    const bool negative = value < 0 && std::round(-value * 100) > 0;
    // A negative figure goes to `money` with its sign; only the plus is added here. Passing 0.0
    // for anything under half a cent keeps a stray minus from following the plus.
    return negative ? money(value) : QString(u'+' + money(std::fabs(value) < 0.005 ? 0.0 : value));
}

QString varianceTone(double value, const QString& otherwise)
{
    return std::fabs(value) < 1 ? QStringLiteral("success") : otherwise;
}

QString transactions(qint64 count)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("transaction")
                                                             : QStringLiteral("transactions"));
}

QByteArray vatCsv(const ledger::VatFigures& figures, const QDate& first, const QDate& last)
{
    const auto amount = [](double v) { return QByteArray::number(v, 'f', 2); };
    const QByteArray from = first.toString(Qt::ISODate).toLatin1(), to = last.toString(Qt::ISODate).toLatin1();
    QByteArray out = "from,to,tax_class,class_name,sales_incl_vat,sales_vat,sales_net,returns_incl_vat,returns_vat,"
                     "vat_due";
    // Each row brings its own leading line break, so the text ends without one.
    const auto row = [&](const ledger::VatClassLine& l, const QByteArray& code, const QByteArray& name) {
        out += '\n' + from + ',' + to + ',' + code + ',' + name + ',' + amount(l.sales) + ',' + amount(l.salesVat) +
               ',' + amount(l.salesNet()) + ',' + amount(l.returns) + ',' + amount(l.returnsVat) + ',' +
               amount(l.vatDue());
    };
    for (const ledger::VatClassLine& l : figures.classes)
        row(l, l.taxClass.toLatin1(), vat::className(l.taxClass).toLatin1());
    row(figures.total, "", "Total");
    return out;
}

QByteArray csvText(const QString& text)
{
    QByteArray out = text.toUtf8();
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
    // 5" pipe becomes "5"" pipe".
    out.replace('"', "\"\"");
    return '"' + out + '"';
}

} // namespace kovira::reports
