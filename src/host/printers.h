#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace kovira::printers {

// The operating system's printers and its spooler. Every call blocks until the spooler
// answered: never call it on the UI thread. Failures throw Error with the documented texts.
QStringList list();
// Raw bytes to the named queue, unchanged (a receipt, a drawer pulse), streamed as one job;
// jobs to one printer go one at a time, from any thread.
void printRaw(const QString& printerName, const QByteArray& bytes);
// ESC p 0 25 250: a 50 ms pulse on the drawer connector's first pin.
void openCashDrawer(const QString& printerName);
// Writes the page to the temporary folder and opens it with the desktop's default program.
void printHtml(const QString& html);

// How a file is handed to the desktop's default program; replaceable for tests.
using DocumentOpener = std::function<bool(const QString& path, QString* error)>;
void setDocumentOpener(DocumentOpener opener);

inline const QByteArray kDrawerPulse = QByteArray("\x1b\x70\x00\x19\xfa", 5);

} // namespace kovira::printers
