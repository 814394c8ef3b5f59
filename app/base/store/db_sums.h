#pragma once
// Reads of the store that pages make to show only what they show: the quests of each
// project summed in SQL, the quest panel's rows (objectives counted, not decoded), one
// records-list row, and a count that moves with every change.
// The money totals of `Database` (tx_monthly, tx_by_category, tx_by_project) throw
// TotalOutOfRange for a sum that does not fit 64 bits: told, never wrapped.
#include "base/core/errors.h"
#include "base/store/db.h"
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>
#include <optional>

QUENLAY_ERROR(TotalOutOfRange, DatabaseError)

// One project of quests for the dashboard's cards: quests grouped by their group name
// (none: "기타").
struct QuestGroupTotals {
    QString name;
    int total = 0, done = 0, active = 0;
    int objectives = 0, reached = 0;  // objectives whose count reached their goal
    // The first three quests in progress, in id order: name and objectives.
    QList<QPair<QString, QVariantList>> in_progress;
};

// What the quest panel lists of one quest, read straight into a struct: its objectives
// as stored, counted by `store::quest_progress` only once the row is shown.
struct QuestListRow {
    qint64 id = 0;
    QString name, group, purpose;
    QByteArray objectives;  // the stored JSON text
};

// A quest's objectives and how many of them reached their goal (a missing goal is 1).
struct QuestCount {
    int objectives = 0, reached = 0;
};

namespace store {

// a + b, or TotalOutOfRange with `told` where the sum does not fit 64 bits.
qint64 checked_add(qint64 a, qint64 b, const QString &told);

// The quests' projects in the id order of their first quest.
QList<QuestGroupTotals> quest_groups(const Database &db);

// The quests of `status` in id order.
QList<QuestListRow> quest_list_rows(const Database &db, const QString &status);

// The counts of stored objectives (`QuestListRow::objectives`), made in SQL and never
// decoded into maps: text that is no JSON list counts as none, an entry that is no
// object never reached its goal.
QuestCount quest_progress(const Database &db, const QByteArray &objectives);

// Whether any quest is in `group`; no group and "기타" are one group.
bool quest_group_used(const Database &db, const QString &group);

// The quests not finished ("완료" not their status), counted in SQL.
qint64 open_quest_count(const Database &db);

// The one row of `rid` as record_list would list it under the same filters; nothing
// when the filters leave it out or it is gone.
std::optional<RecordListRow> record_list_row(const Database &db, qint64 rid, qint64 template_id = 0,
                                             const QString &status = {}, const QString &search = {});

// Moves on with every row this store writes and with a restore (which also moves the
// events' version): a page that shows what it read may skip reading again while it stays.
quint64 change_count(const Database &db);

}  // namespace store
