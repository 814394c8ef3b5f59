#pragma once
// The one JSON type of the program (insertion order kept) and its exact text styles.
#include <nlohmann/json.hpp>
#include <QString>
#include <QVariant>
#include <QByteArray>

using ojson = nlohmann::ordered_json;

namespace json {

// Settings file: two-blank indent, platform line ends, no final newline.
QByteArray dump_settings(const ojson &j);
// Stored columns and payloads: one line, ", " and ": ", UTF-8 as is.
QByteArray dump_line(const ojson &j);
QString dump_line_text(const ojson &j);
// Self-test report: nested levels indented by one blank, UTF-8 as is.
QByteArray dump_report(const ojson &j);

// The deepest nesting of arrays and objects the program reads or keeps: copying,
// comparing and writing a value recurses once per level, so a value nested
// thousands deep (a hostile file or answer) would overflow the stack.
inline constexpr int MAX_DEPTH = 128;
// True when arrays and objects nest deeper than `max` levels (text inside strings
// does not count). The text form needs no parse.
bool nests_deeper(const QByteArray &text, int max = MAX_DEPTH);
bool nests_deeper(const ojson &j, int max = MAX_DEPTH);

// Parses; throws nlohmann::json::parse_error on bad text and on text nested
// deeper than MAX_DEPTH.
ojson parse(const QByteArray &text);
ojson parse(const QString &text);
// Parses; gives `fallback` on bad (or too deeply nested) text instead of throwing.
ojson parse_or(const QByteArray &text, const ojson &fallback);

QString str(const ojson &j, const char *key, const QString &fallback = {});
QString to_qstring(const ojson &j);  // a string as is, anything else dumped on one line

QVariant to_variant(const ojson &j);
ojson from_variant(const QVariant &v);

}  // namespace json
