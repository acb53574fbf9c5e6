#pragma once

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

} // namespace kovira::reports
