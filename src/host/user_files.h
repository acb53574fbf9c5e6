#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace kovira::userfiles {

// Reads a file the user picked, refusing one larger than maxBytes. Throws Error with a
// sentence a user can act on.
QByteArray read(const QString& path, qint64 maxBytes);
// Writes a file at the path the user chose (atomically: all or nothing).
void write(const QString& path, const QByteArray& bytes);
// The same, written as `produce` hands it the parts; nothing is left at the path when it
// throws.
void writeStreamed(const QString& path,
                   const std::function<void(const std::function<void(const QByteArray&)>&)>& produce);
// The user's Downloads folder (home when there is none).
QString downloadsDir();
// Where the till saves the documents it makes (PDF receipts and reports): "Kovira POS" in the
// user's Documents folder (home when there is none), created when missing. Throws Error.
QString documentsDir();
// `dir`/`stem`.`suffix`, or "`stem` (2).`suffix`" and so on: a name no file has yet.
QString freshName(const QString& dir, const QString& stem, const QString& suffix);

} // namespace kovira::userfiles
