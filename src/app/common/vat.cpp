/*
 * Answers questions about tax classes and tax PINs: which codes exist, what they are called, what
 * rate each one carries and whether a PIN has the right shape. Rates come from the settings handed
 * in on each call, so a changed setting applies at the next call. Typed text should go through
 * normalised or pinText first, because the checks compare exactly.
 */
#include "app/common/vat.h"

#include "app/common/setting_keys.h"

#include <QRegularExpression>

namespace kovira::vat {

const QStringList& classes()
{
    static const QStringList all = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                                    QStringLiteral("E")};
    return all;
}

bool isClass(const QString& code)
{
    return classes().contains(code);
}

QString className(const QString& code)
{
    if (code == QLatin1String("A"))
        return QStringLiteral("Exempt");
    if (code == QLatin1String("B"))
        return QStringLiteral("Standard");
    if (code == QLatin1String("C"))
        return QStringLiteral("Zero-rated");
    if (code == QLatin1String("D"))
        return QStringLiteral("Non-VAT");
    if (code == QLatin1String("E"))
        return QStringLiteral("Reduced");
    return code;
}

double rate(const QString& code, const Settings& settings)
{
    bool ok = false;
    double r = 0;
    if (code == QLatin1String("B"))
        r = settings::taxRate.text(settings).trimmed().toDouble(&ok);
    else if (code == QLatin1String("E"))
        r = settings::taxRateE.text(settings).trimmed().toDouble(&ok);
    // Classes other than B and E leave ok false and get 0, as does a rate that is unreadable, zero
    // or negative.
    return ok && r > 0 ? r : 0.0;
}

QString normalised(const QString& typed)
{
    return typed.trimmed().toUpper();
}

QString pinText(const QString& typed)
{
    QString out;
    for (const QChar c : typed)
        if (!c.isSpace())
            out += c.toUpper();
    return out;
}

bool isPin(const QString& pin)
{
    // Lower case and spaces fail here: "p051 234567x" passes only after pinText has made it
    // "P051234567X".
    static const QRegularExpression shape(QStringLiteral("^[A-Z][0-9]{9}[A-Z]$"));
    return shape.match(pin).hasMatch();
}

} // namespace kovira::vat
