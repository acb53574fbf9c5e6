/*
 * Cleans up typed usernames, tests them against the account rule, and scores passwords into a
 * strength with its label and number of segments.
 */
#include "app/access/validation.h"

#include <QRegularExpression>

namespace kovira::validation {

QString normaliseUsernameInput(const QString& text)
{
    // "Ann Lee" becomes "ann_lee"; other characters such as "-" stay, for isValidUsername to
    // refuse.
    QString out = text.toLower();
    for (QChar& c : out)
        if (c.isSpace())
            c = u'_';
    return out;
}

bool isValidUsername(const QString& username)
{
    static const QRegularExpression rule(QStringLiteral("^[a-z0-9_]{3,20}$"));
    return rule.match(username).hasMatch();
}

Strength passwordStrength(const QString& password)
{
    if (password.isEmpty())
        return Strength::None;
    int points = 0;
    if (password.size() >= 8)
        ++points;
    if (password.size() >= 12)
        ++points;
    bool upper = false, digit = false, other = false;
    // Any character outside ASCII letters and digits counts as other, including spaces and
    // accented letters.
    for (const QChar c : password) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            upper = true;
        else if (u >= u'0' && u <= u'9')
            digit = true;
        else if (!(u >= u'a' && u <= u'z'))
            other = true;
    }
    // Each kind counts once however often it occurs: "Passw0rd!" scores 1 for length plus 3 here,
    // so Strong, while "password" scores 1, so Weak.
    points += int(upper) + int(digit) + int(other);
    if (points <= 1)
        return Strength::Weak;
    if (points == 2)
        return Strength::Fair;
    if (points == 3)
        return Strength::Good;
    return Strength::Strong;
}

QString strengthLabel(Strength s)
{
    switch (s) {
    case Strength::Weak:
        return QStringLiteral("Weak");
    case Strength::Fair:
        return QStringLiteral("Fair");
    case Strength::Good:
        return QStringLiteral("Good");
    case Strength::Strong:
        return QStringLiteral("Strong");
    case Strength::None:
        break;
    }
    return {};
}

int strengthSegments(Strength s)
{
    // Relies on the enum's order, None 0 to Strong 4.
    return static_cast<int>(s);
}

} // namespace kovira::validation
