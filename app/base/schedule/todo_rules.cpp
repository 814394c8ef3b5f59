#include "base/schedule/todo_rules.h"
#include "base/core/clock.h"
#include "base/schedule/event_model.h"
#include <algorithm>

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
    if (diff < 7) return {TODO_DOW.at(d.dayOfWeek() - 1) + QStringLiteral("요일"), QStringLiteral("soon")};
    return {QStringLiteral("%1/%2").arg(d.month()).arg(d.day()), QStringLiteral("later")};
}

TodoKey sort_key(const QVariantMap &td)
{
    const QString due = td.value("due").toString();
    return {td.value("star").toBool() ? false : true, due.isEmpty() ? QStringLiteral("9999-99-99") : due,
            td.value("order").toLongLong(), td.value("id").toLongLong()};
}

QList<QVariantMap> open_todos(const QList<QVariantMap> &todos)
{
    QList<QVariantMap> out;
    for (const QVariantMap &t : todos) {
        if (!t.value("done").toBool()) out << t;
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const QVariantMap &a, const QVariantMap &b) { return sort_key(a) < sort_key(b); });
    return out;
}

}  // namespace schedule
