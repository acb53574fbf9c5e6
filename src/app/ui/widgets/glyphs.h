#pragma once

#include <QLabel>
#include <QPixmap>
#include <QString>

// Colour emoji drawn once per process into images and reused: the first drawing of an emoji
// loads the emoji font and decodes its bitmaps, which stalls the window for a moment if it
// happens while a screen opens. The common ones are drawn on a worker at start-up.
namespace kovira::ui {

// `glyph` drawn `pixelSize` pixels high (from the cache when already drawn).
QPixmap glyphPixmap(const QString& glyph, int pixelSize);
// A label showing `glyph` as such a picture (its text stays the glyph, for tests and readers).
QLabel* glyphLabel(const QString& glyph, int pixelSize, const QString& objectName, QWidget* parent);
// Draws the program's emoji on a worker thread; call once the window is up.
void prepareGlyphs();

} // namespace kovira::ui
