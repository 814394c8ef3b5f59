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

// Parses; throws nlohmann::json::parse_error on bad text.
ojson parse(const QByteArray &text);
ojson parse(const QString &text);
// Parses; gives `fallback` on bad text instead of throwing.
ojson parse_or(const QByteArray &text, const ojson &fallback);

QString str(const ojson &j, const char *key, const QString &fallback = {});
QString to_qstring(const ojson &j);  // a string as is, anything else dumped on one line

QVariant to_variant(const ojson &j);
ojson from_variant(const QVariant &v);

}  // namespace json
