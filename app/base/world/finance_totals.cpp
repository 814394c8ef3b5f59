/*
 * Turns quest rows and booked sums into the figures of each project and month. Rows are first
 * folded into one group per name by quest_groups_of; project_totals then adds the projects known
 * only from money, sorts the lot and derives the figures. Goal and progress sums go through add,
 * which throws when a sum does not fit. Nothing is kept between calls.
 */
#include "base/world/finance_totals.h"
#include "base/world/world_tables.h"
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

QuestGroupTotals named(const QString &name)
{
    QuestGroupTotals g;
    g.name = name;
    return g;
}

qint64 num(const QVariant &v) { return v.toLongLong(); }

qint64 add(qint64 a, qint64 b)
{
    return store::checked_add(a, b, QStringLiteral("목표 합계가 너무 커서 계산할 수 없습니다."));
}

}  // namespace

MonthlyMoney monthly_money(const QList<MonthTotal> &months)
{
    MonthlyMoney m;
    // QList::value gives a default MonthTotal for an index out of range, so an empty list or a
    // single month needs no branch.
    m.now = months.value(months.size() - 1);
    m.before = months.value(months.size() - 2);
    m.net_over = __builtin_sub_overflow(m.now.income, m.now.expense, &m.net);
    // On overflow the builtin leaves a wrapped number in net. It is cleared, so a zero is a real
    // balance only while net_over is false.
    if (m.net_over) m.net = 0;
    m.any = std::any_of(months.begin(), months.end(), [](const MonthTotal &t) { return t.income || t.expense; });
    return m;
}

QString change_hint(qint64 now, qint64 before)
{
    if (before == 0) return QStringLiteral("지난달 기록 없음");
    // Both values become double before the subtraction, so the difference cannot overflow. 112
    // after 100 gives 12 and "▲ 12%"; equal months give "▲ 0%".
    const double d = (double(now) - double(before)) * 100.0 / double(before);
    return QStringLiteral("지난달 대비 ") + (d >= 0 ? QStringLiteral("▲") : QStringLiteral("▼")) + QLatin1Char(' ')
           + QString::number(std::nearbyint(std::fabs(d)), 'f', 0) + QLatin1Char('%');
}

QList<QuestGroupTotals> quest_groups_of(const Rows &quests)
{
    QList<QuestGroupTotals> out;
    // Holds positions in out rather than pointers, because an append may move the elements.
    QHash<QString, int> index;
    for (const QVariantMap &q : quests) {
        const QString group = row_text(q, "group_name");
        const QString name = group.isEmpty() ? OTHER_PROJECT : group;
        auto it = index.find(name);
        if (it == index.end()) {
            it = index.insert(name, int(out.size()));
            out.append(named(name));
        }
        // Taken after the append above; the reference would not survive a later one.
        QuestGroupTotals &g = out[*it];
        ++g.total;
        const QString status = row_text(q, "status");
        const QVariantList objectives = q.value(QStringLiteral("objectives")).toList();
        if (status == QUEST_DONE) ++g.done;
        else if (status == QUEST_ACTIVE) {
            ++g.active;
            if (g.in_progress.size() < 3) g.in_progress.append({row_text(q, "name"), objectives});
        }
        for (const QVariant &ov : objectives) {
            const QVariantMap o = ov.toMap();
            ++g.objectives;
            // Missing numbers read as 0, so an objective with goal 0 and no count is reached.
            if (num(o.value(QStringLiteral("cur"))) >= num(o.value(QStringLiteral("goal")))) ++g.reached;
        }
    }
    return out;
}

QList<ProjectTotals> project_totals(const Rows &quests, const QMap<QString, QMap<QString, qint64>> &money)
{
    return project_totals(quest_groups_of(quests), money);
}

QList<ProjectTotals> project_totals(const QList<QuestGroupTotals> &groups,
                                    const QMap<QString, QMap<QString, qint64>> &money)
{
    QList<QuestGroupTotals> projects = groups;
    QSet<QString> known;
    for (const QuestGroupTotals &g : groups) known.insert(g.name);
    for (auto it = money.begin(); it != money.end(); ++it)
        if (!known.contains(it.key())) projects.append(named(it.key()));
    std::stable_sort(projects.begin(), projects.end(), [](const QuestGroupTotals &a, const QuestGroupTotals &b) {
        const bool ao = a.name == OTHER_PROJECT, bo = b.name == OTHER_PROJECT;
        if (ao != bo) return bo;
        if (a.active != b.active) return a.active > b.active;
        // Compared by code point: plain QString order goes by UTF-16 units and would put
        // characters beyond U+FFFF before some below it.
        return a.name.toUcs4() < b.name.toUcs4();
    });

    QList<ProjectTotals> out;
    for (const QuestGroupTotals &p : projects) {
        ProjectTotals t;
        t.name = p.name;
        t.done = p.done;
        t.active = p.active;
        t.waiting = p.total - p.done - p.active;
        t.objectives = p.objectives;
        t.reached = p.reached;
        // A project known only from money has no quests, hence the zero check. 2 done of 3 gives
        // 66.
        t.percent = p.total ? int(qint64(p.done) * 100 / p.total) : 0;
        const auto booked = money.value(p.name);
        t.spent = booked.value(TX_EXPENSE);
        t.earned = booked.value(TX_INCOME);
        for (const auto &[name, objectives] : p.in_progress) {
            QuestProgress progress{name};
            for (const QVariant &ov : objectives) {
                const QVariantMap o = ov.toMap();
                const qint64 g = num(o.value(QStringLiteral("goal")));
                progress.goal = add(progress.goal, g);
                // Capping each objective keeps a surplus from hiding a shortfall: counts 8 and 2
                // against goals 5 and 10 give 7 of 15, not 10.
                progress.got = add(progress.got, std::min(num(o.value(QStringLiteral("cur"))), g));
            }
            t.in_progress << progress;
        }
        out << t;
    }
    return out;
}
