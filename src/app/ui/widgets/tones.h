#pragma once

#include <QString>
#include <QStringList>

// Colours and words shared by screens of different areas.
namespace kovira::ui {

// The avatar colours a user may choose from; the first is the default.
const QStringList& avatarPalette();

// A stored status as a badge says it: the first letter in capitals.
QString capitalised(const QString& status);
// The badge tone of a sale's state: green completed, amber (part) refunded, red voided, grey otherwise.
QString saleStatusTone(const QString& status);
// A sale's state as its badge says it: "Completed", "Part refunded", "Refunded", "Voided".
QString saleStatusLabel(const QString& state);

} // namespace kovira::ui
