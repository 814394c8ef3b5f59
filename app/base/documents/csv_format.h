#pragma once
// Delimited text: reading with double-quote quoting, guessing the delimiter, and
// writing back with minimal quoting.
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace csv {

using Rows = QList<QStringList>;

// The delimiters the guess chooses among, in order of preference.
inline constexpr char16_t DELIMS[] = {u',', u'\t', u';', u'|'};
// How much of a file's text the delimiter guess looks at.
inline constexpr qsizetype SNIFF_SAMPLE = 20000;
// "쉼표", "탭", "세미콜론", "세로줄".
QString delim_name(QChar d);

// Rows of fields; a blank line is a row without fields. Outside quotes CR LF, LF
// and a lone CR each end a line; inside them a CR LF is kept as LF.
// Quoted fields may hold the delimiter, line breaks and doubled quotes; an
// unterminated quote runs to the end of the text. `progress`, when given, hears
// the share of the text parsed so far (0 to 1) now and then. `ends`, when
// given, receives for each row the offset just past its line end.
Rows parse(const QString &text, QChar delim, const std::function<void(double)> &progress = {},
           QList<qsizetype> *ends = nullptr);
// The line end a file's text is written back with: CR LF when it holds one,
// else LF when it holds one, else CR when it holds one, else LF. Line breaks
// inside quoted fields count only when no row ends outside them.
QString newline_of(const QString &text);
// Whether every field of the text's rows stands in quotes, as some programs
// write every field; false for a text without fields.
bool quoted_throughout(const QString &text, QChar delim);
// A first line "sep=X" (as spreadsheet programs write it) names the delimiter X;
// `length` receives the line's length with its line end.
std::optional<QChar> sep_line(const QString &text, qsizetype *length = nullptr);
// The delimiter whose field counts agree across the sample's rows; none when no
// candidate splits the rows consistently. Among those that do, one under which
// every quote stands where quoting puts it comes first.
std::optional<QChar> sniff(const QString &sample);
// The delimiter a reader takes for a file's text: the guess on its beginning,
// else a comma.
QChar guess(const QString &text);
// One row's fields as `write` puts them, without a line end; with `quote_all`,
// every field in quotes.
QString write_row(const QStringList &row, QChar delim, bool quote_candidates = false, bool quote_first = false,
                  bool quote_all = false);
// Every row ended by `newline`; a field is quoted only when it holds the
// delimiter, a quote or a line break (with `quote_candidates`, also any of the
// candidate delimiters; with `quote_first`, the very first field whatever it
// holds), and a lone empty field is written as "". A CR LF inside a field is
// written as CR CR LF, which `parse` reads back as the CR LF it was.
QString write(const Rows &rows, QChar delim, const QString &newline, bool quote_candidates = false,
              bool quote_first = false);
// As `write`, but text that `guess` and `parse` read back as the same rows:
// where the guess on the plain text would split it otherwise, every field that
// holds a candidate delimiter is quoted.
QString write_reopenable(const Rows &rows, QChar delim, const QString &newline, bool quote_first = false);
// Whether `write_reopenable` quotes candidate delimiters for these rows.
bool needs_candidate_quotes(const Rows &rows, QChar delim, bool quote_first = false);

}  // namespace csv
