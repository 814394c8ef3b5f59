#pragma once
// A record as a document: its number and its title, the same on the form, in the list's
// status, in the printed form and in every export.
#include <QString>

namespace record_doc {

// "5W2H-00007": at least five digits.
QString number(qint64 id);

// How a title is spaced: the form sets "5W2H" apart with two spaces, print with one.
enum class Spacing { Form, Print };
// The category's name (empty: none) before "5W2H 기록서", spaced for `spacing`.
QString title(const QString &category = QString(), Spacing spacing = Spacing::Print);

}  // namespace record_doc
