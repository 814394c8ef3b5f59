#pragma once
// One-line fields filled with a stored text show where that text begins. A line field
// puts its cursor after the last character whenever its text is set, and a text longer
// than the field then shows only its end ("프 미팅 진행하고…" for "킥오프 미팅 진행하고…");
// reached by Tab it selects all, which moves the cursor to the end as well.
#include <QString>

class QComboBox;
class QLineEdit;
class QWidget;

namespace line_fill {

// Sets the text outright (the field's undo history is emptied, as by setText) and shows
// it from its beginning, also when Tab later selects it.
void set(QLineEdit *edit, const QString &text);

// A new field holding `text`, shown from its beginning.
QLineEdit *make(const QString &text, QWidget *parent);

// The text of an editable combo box, shown from its beginning.
void set(QComboBox *box, const QString &text);

// From now on a Tab into the field selects its text with the cursor in front, so that the
// beginning stays in view (typing still replaces the whole text).
void keep_start(QLineEdit *edit);

}  // namespace line_fill
