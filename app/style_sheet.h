#pragma once
// The application style sheet: build_qss is declared in theme.h; these two
// let tests see which tokens the sheet reads.
#include <QString>
#include <QStringList>

namespace theme {
QString qss_template();   // the text with @token and @font placeholders
QStringList qss_tokens(); // every token the sheet reads, first occurrence order
} // namespace theme
