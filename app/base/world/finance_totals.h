#pragma once
// The totals the dashboard shows: this month's money beside last month's, and
// each project's quests and money.
#include "base/store/db.h"
#include "base/store/db_sums.h"
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

// The latest of some months (oldest first) beside the one before it.
struct MonthlyMoney {
    MonthTotal now, before;
    qint64 net = 0;         // income less expense of the latest month
    bool net_over = false;  // that difference does not fit
    bool any = false;       // some month has income or expense
};
MonthlyMoney monthly_money(const QList<MonthTotal> &months);

// "지난달 대비 ▲ 12%" (rounded, an exact half to the even neighbour), or
// "지난달 기록 없음" when last month had nothing.
QString change_hint(qint64 now, qint64 before);

// The name of the project of quests without a group; it comes last.
inline const QString OTHER_PROJECT = QStringLiteral("기타");

struct QuestProgress {
    QString name;
    qint64 got = 0, goal = 0;  // objectives summed, each one's count capped at its goal
};

struct ProjectTotals {
    QString name;
    int done = 0, active = 0, waiting = 0;
    int objectives = 0, reached = 0;
    int percent = 0;  // done of all its quests, cut to a whole
    qint64 spent = 0, earned = 0;
    QList<QuestProgress> in_progress;  // the first three quests in progress, in the quests' order
};

// Quests grouped by their group name (none: OTHER_PROJECT), and the money booked
// to each project (project → {"수입", "지출"}); a project known only from its money
// has no quest. Ordered with OTHER_PROJECT last, more quests in progress first,
// then by name.
// A sum that does not fit throws TotalOutOfRange.
QList<ProjectTotals> project_totals(const QList<QuestGroupTotals> &groups,
                                    const QMap<QString, QMap<QString, qint64>> &money);
// The same from the quests' rows, in id order, grouped here as the store groups them.
QList<ProjectTotals> project_totals(const Rows &quests, const QMap<QString, QMap<QString, qint64>> &money);
QList<QuestGroupTotals> quest_groups_of(const Rows &quests);
