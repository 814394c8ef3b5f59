/*
 * Turns a due date string into a short label with an urgency state, and lists the unfinished
 * to-dos in display order. open_todos pairs one sort_key per open entry with its index and sorts
 * those pairs, so the maps are copied only once, into the result.
 */
#include "base/schedule/todo_rules.h"
#include "base/core/clock.h"
#include "base/schedule/event_model.h"
#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace schedule {

DueLabel due_label(const QString &due, const QDate &today)
{
    const QDate d = pk(due);
    if (!d.isValid()) return {};
    const QDate base = today.isValid() ? today : clock_::today();
    const qint64 diff = base.daysTo(d);
    if (diff < 0) return {QStringLiteral("%1일 지남").arg(-diff), QStringLiteral("over")};
    if (diff == 0) return {QStringLiteral("오늘"), QStringLiteral("today")};
    if (diff == 1) return {QStringLiteral("내일"), QStringLiteral("soon")};
    // Only 2 to 6 days ahead reach this line; at 7 the weekday would be today's own, so the date
    // is shown instead.
    if (diff < 7) return {TODO_DOW.at(d.dayOfWeek() - 1) + QStringLiteral("요일"), QStringLiteral("soon")};
    return {QStringLiteral("%1/%2").arg(d.month()).arg(d.day()), QStringLiteral("later")};
}

TodoKey sort_key(const QVariantMap &td)
{
    const QString due = td.value(u"due"_s).toString();
    // false sorts before true, hence the inverted star. Due dates compare as text, and
    // "9999-99-99" puts undated entries after ordinary yyyy-MM-dd ones.
    return {td.value(u"star"_s).toBool() ? false : true, due.isEmpty() ? QStringLiteral("9999-99-99") : due,
            td.value(u"order"_s).toLongLong(), td.value(u"id"_s).toLongLong()};
}

QList<QVariantMap> open_todos(const QList<QVariantMap> &todos)
{
    // Each key made once, not at every comparison: a long list is sorted at each refresh.
    std::vector<std::pair<TodoKey, qsizetype>> keyed;
    for (qsizetype i = 0; i < todos.size(); ++i)
        if (!todos[i].value(u"done"_s).toBool()) keyed.emplace_back(sort_key(todos[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QVariantMap> out;
    out.reserve(qsizetype(keyed.size()));
    for (const auto &k : keyed) out << todos[k.second];
    return out;
}

}  // namespace schedule
