#pragma once
// The error log's writer: every error that nothing else handles is appended to
// logs/error.log of the data folder, else (a folder that takes no file) error.log in
// the user's cache folder.
#include <QDateTime>
#include <QString>
#include <exception>
#include <utility>

namespace crash_log {

// The entry appended to the log: an empty line, the header with the local
// time, then the report (kind, message, where it arose).
QString entry(const QString &kind, const QString &message, const QString &where, const QDateTime &at);

// Kind and message of a caught error.
std::pair<QString, QString> describe(std::exception_ptr e);

// Appends the entry of one error, with the call chain that reached here; returns the
// log file written, or empty when none could be. Safe from any thread; never throws.
QString append_entry(const QString &kind, const QString &message, const QString &where);

}  // namespace crash_log
