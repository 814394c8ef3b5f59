#pragma once
// A search field's clear button, made with the field's first text. The button shows only
// while the field holds text, and making the first one in a process looks its icon up in
// the desktop's icon theme, which reads the theme's folders (about 12 ms under X): a field
// on the first screen would make the window wait for a button nobody sees yet.
class QLineEdit;

namespace clear_button {

// The field gets its clear button now if it holds text, else with its first text.
void on_text(QLineEdit *field);

}  // namespace clear_button
