#include "base/world/finance_totals.h"
#include "base/world/world_tables.h"
#include <QHash>
#include <algorithm>
#include <cmath>

namespace {

qint64 num(const QVariant &v) { return v.toLongLong(); }

}  // namespace

MonthlyMoney monthly_money(const QList<MonthTotal> &months)
{
    MonthlyMoney m;
    m.now = months.value(months.size() - 1);
    m.before = months.value(months.size() - 2);
    m.net = m.now.income - m.now.expense;
    m.any = std::any_of(months.begin(), months.end(), [](const MonthTotal &t) { return t.income || t.expense; });
    return m;
}

QString change_hint(qint64 now, qint64 before)
{
    if (before == 0) return QStringLiteral("지난달 기록 없음");
    const double d = (double(now) - double(before)) * 100.0 / double(before);
    return QStringLiteral("지난달 대비 ") + (d >= 0 ? QStringLiteral("▲") : QStringLiteral("▼")) + QLatin1Char(' ')
           + QString::number(std::nearbyint(std::fabs(d)), 'f', 0) + QLatin1Char('%');
}

QList<ProjectTotals> project_totals(const Rows &quests, const QMap<QString, QMap<QString, qint64>> &money)
{
    struct Project {
        QString name;
        Rows quests;  // in id order
        int active = 0;
    };
    QList<Project> projects;
    QHash<QString, int> index;
    auto project = [&](const QString &name) -> Project & {
        auto it = index.find(name);
        if (it == index.end()) {
            it = index.insert(name, int(projects.size()));
            projects.append(Project{name, {}, 0});
        }
        return projects[*it];
    };
    for (const QVariantMap &q : quests) {
        const QString group = row_text(q, "group_name");
        Project &p = project(group.isEmpty() ? OTHER_PROJECT : group);
        p.quests << q;
        if (row_text(q, "status") == QUEST_ACTIVE) ++p.active;
    }
    for (auto it = money.begin(); it != money.end(); ++it) project(it.key());
    std::stable_sort(projects.begin(), projects.end(), [](const Project &a, const Project &b) {
        const bool ao = a.name == OTHER_PROJECT, bo = b.name == OTHER_PROJECT;
        if (ao != bo) return bo;
        if (a.active != b.active) return a.active > b.active;
        return a.name.toUcs4() < b.name.toUcs4();
    });

    QList<ProjectTotals> out;
    for (const Project &p : projects) {
        ProjectTotals t;
        t.name = p.name;
        Rows inProgress;
        for (const QVariantMap &q : p.quests) {
            const QString status = row_text(q, "status");
            if (status == QUEST_DONE) ++t.done;
            else if (status == QUEST_ACTIVE) {
                ++t.active;
                inProgress << q;
            } else ++t.waiting;
            for (const QVariant &ov : q.value(QStringLiteral("objectives")).toList()) {
                const QVariantMap o = ov.toMap();
                ++t.objectives;
                if (num(o.value(QStringLiteral("cur"))) >= num(o.value(QStringLiteral("goal")))) ++t.reached;
            }
        }
        const int total = int(p.quests.size());
        t.percent = total ? t.done * 100 / total : 0;
        const auto booked = money.value(p.name);
        t.spent = booked.value(TX_EXPENSE);
        t.earned = booked.value(TX_INCOME);
        for (int i = 0; i < std::min<int>(3, inProgress.size()); ++i) {
            const QVariantMap &q = inProgress[i];
            QuestProgress progress{row_text(q, "name")};
            for (const QVariant &ov : q.value(QStringLiteral("objectives")).toList()) {
                const QVariantMap o = ov.toMap();
                const qint64 g = num(o.value(QStringLiteral("goal")));
                progress.goal += g;
                progress.got += std::min(num(o.value(QStringLiteral("cur"))), g);
            }
            t.in_progress << progress;
        }
        out << t;
    }
    return out;
}
