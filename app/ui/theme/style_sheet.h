#pragma once
// The application style sheet: build_qss is declared in theme.h; these
// let tests see which tokens the sheet reads, and draw the pictures it names.
#include <QString>
#include <QStringList>

namespace theme {
QString qss_template();    // the text with @token and @font placeholders
QStringList qss_tokens();  // every token the sheet reads, first occurrence order
class PaletteMap;
// Draws the drop-down and spin arrows and the check box tick the sheet names for
// this palette (once per colour).
void ensure_arrow_images(const PaletteMap &p);
}  // namespace theme
