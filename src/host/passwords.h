#pragma once

#include <QString>

namespace kovira::passwords {

// bcrypt $2b$, cost 12, 16-byte salt from the operating system. Takes about a quarter of a
// second: never call it on the UI thread. Throws Error("Failed to hash password: ...").
QString hash(const QString& password);

// Accepts $2a$, $2b$, $2x$ and $2y$ hashes with the cost they carry. A wrong password answers
// false; a hash that is not a bcrypt text throws Error("Failed to verify password: ...").
bool verify(const QString& password, const QString& hash);

} // namespace kovira::passwords
