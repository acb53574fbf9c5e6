/*
 * Turns stored values and shop settings into the short texts a receipt is built from. The
 * functions hold no state, and the VAT class line writes its amount through money, so both follow
 * the same currency setting.
 */
#include "app/printing/receipt_format.h"
#include "app/common/setting_keys.h"

#include "app/common/formatters.h"
#include "app/common/vat.h"

namespace kovira::receipt {

QString money(double value, const Settings& settings)
{
    const QString symbol = settings::currencySymbol.text(settings);
    return symbol + u' ' + format::decimal(value, 2, true);
}

QString date(const QString& stored)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime t = format::fromStored(stored).toLocalTime();
    // Text that cannot be read as a timestamp ends here as an empty string; going on would take
    // month 0 and index the table at -1.
    if (!t.isValid())
        return {};
    return QStringLiteral("%1 %2 %3, %4")
        .arg(t.date().day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[t.date().month() - 1]))
        .arg(t.date().year())
        .arg(t.time().toString(QStringLiteral("HH:mm")));
}

int charsPerLine(const QString& thermalPaperWidth)
{
    return thermalPaperWidth == QLatin1String("80") ? 42 : 32;
}

QString taxPinLine(const Settings& settings)
{
    // Trimmed before the empty test, so a PIN made only of spaces counts as none and gives no
    // line.
    const QString pin = settings::businessTaxId.text(settings).trimmed();
    return pin.isEmpty() ? QString() : QStringLiteral("PIN: ") + pin;
}

QString vatLabel(bool included, const Settings& settings)
{
    const QString name = settings::taxName.text(settings);
    return included ? name + QStringLiteral(" included") : name;
}

QString vatClassLabel(const QString& taxClass, double taxable, const Settings& settings)
{
    return QStringLiteral("%1 %2 on %3").arg(taxClass, vat::className(taxClass), money(taxable, settings));
}

} // namespace kovira::receipt
