/*
 * Builds a stock code from a product name: up to six characters taken from its first one or two
 * words, then a random four-character ending.
 */
#include "app/catalog/sku.h"

#include <QRandomGenerator>
#include <QStringList>

namespace kovira::sku {

QString prefix(const QString& name)
{
    QString clean;
    for (const QChar c : name.trimmed().toUpper()) {
        const char16_t u = c.unicode();
        // Other characters vanish without leaving a blank, so "Coca-Cola" is the single word
        // COCACOLA and gives COCACO.
        if ((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u' ')
            clean.append(c);
    }
    const QStringList words = clean.split(u' ', Qt::SkipEmptyParts);
    if (words.size() >= 2)
        return words.at(0).left(3) + u'-' + words.at(1).left(3);
    if (words.size() == 1)
        return words.at(0).left(6);
    return QStringLiteral("PRD");
}

QString generate(const QString& name)
{
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QString suffix;
    for (int i = 0; i < 4; ++i)
        suffix.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(36)]));
    return prefix(name) + u'-' + suffix;
}

} // namespace kovira::sku
