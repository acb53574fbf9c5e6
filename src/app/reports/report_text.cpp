#include "app/reports/report_text.h"

#include <cmath>

namespace kovira::reports {

QString signedMoney(double value, const std::function<QString(double)>& money)
{
    // A figure that shows as zero is not negative: -0.001 reads "+… 0.00".
    const bool negative = value < 0 && std::round(-value * 100) > 0;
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

} // namespace kovira::reports
