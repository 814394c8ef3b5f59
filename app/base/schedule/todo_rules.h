#pragma once
// The to-do list's rules: the due label of a date and the order of the open to-dos.
#include <QDate>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <tuple>

namespace schedule {

// Weekday letters, Monday first (QDate::dayOfWeek() - 1).
inline const QString TODO_DOW = QStringLiteral("월화수목금토일");

struct DueLabel {
    QString label;  // empty for no (or an unreadable) due date
    QString state;  // "over", "today", "soon", "later" or empty
};
// The due label of "yyyy-MM-dd" seen from `today` (an invalid date: the clock's today).
DueLabel due_label(const QString &due, const QDate &today = {});

// The order of open to-dos: starred first, then the earlier due date (none last),
// then the order of adding, then the id.
using TodoKey = std::tuple<bool, QString, qint64, qint64>;
TodoKey sort_key(const QVariantMap &td);
// The open to-dos of `todos` in that order.
QList<QVariantMap> open_todos(const QList<QVariantMap> &todos);

}  // namespace schedule
