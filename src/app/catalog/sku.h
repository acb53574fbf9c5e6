#pragma once

#include <QString>

namespace kovira::sku {

// "COC-COL" for "Coca Cola 500ml", "CHOCOL" for "Chocolate", "PRD" for "!!!".
QString prefix(const QString& name);
// prefix, "-", and four random characters from 0-9A-Z.
QString generate(const QString& name);

} // namespace kovira::sku
