#pragma once

#include <QString>

// The shop's data is for the account that runs the till: folders only it can enter, files only it
// can read (on Windows the per-user application folder already is).
namespace kovira::privatefiles {

// Creates the folder (and its parents) if needed and keeps it to its owner; false if it could not
// be created.
bool makeDir(const QString& path);
// Keeps an existing file to its owner; a missing file is left alone.
void restrict(const QString& path);

} // namespace kovira::privatefiles
