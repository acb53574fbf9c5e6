#pragma once

#include <QString>

namespace kovira::diag {

// Diagnostics for whoever runs the program from a terminal; never shown to the user.
void out(const QString& line);
void err(const QString& line);

} // namespace kovira::diag
