#pragma once

#include <QString>

namespace kovira::validation {

// As the user types a username: lower-case, each whitespace character becomes "_".
QString normaliseUsernameInput(const QString& text);
// 3 to 20 characters of a-z, 0-9 and "_".
bool isValidUsername(const QString& username);

enum class Strength
{
    None,
    Weak,
    Fair,
    Good,
    Strong
};
// One point each: length >= 8, length >= 12, an upper-case A-Z, a digit, a character that is
// neither an ASCII letter nor a digit. 0-1 Weak, 2 Fair, 3 Good, 4-5 Strong; empty: None.
Strength passwordStrength(const QString& password);
QString strengthLabel(Strength s);
int strengthSegments(Strength s);

} // namespace kovira::validation
