#pragma once
// Delimited text: reading with double-quote quoting, guessing the delimiter, and
// writing back with minimal quoting.
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace csv {

using Rows = QList<QStringList>;

// The delimiters the guess chooses among, in order of preference.
inline constexpr char16_t DELIMS[] = {u',', u'\t', u';', u'|'};
// "쉼표", "탭", "세미콜론", "세로줄".
QString delim_name(QChar d);

// Rows of fields; a blank line is a row without fields. Text has "\n" line ends.
// Quoted fields may hold the delimiter, line breaks and doubled quotes; an
// unterminated quote runs to the end of the text.
Rows parse(const QString &text, QChar delim);
// The delimiter whose field counts agree across the sample's rows; none when no
// candidate splits the rows consistently.
std::optional<QChar> sniff(const QString &sample);
// Every row ended by `newline`; a field is quoted only when it holds the
// delimiter, a quote or a line break, and a lone empty field is written as "".
QString write(const Rows &rows, QChar delim, const QString &newline);

} // namespace csv
