#pragma once
// The stored words of quest statuses and transaction kinds, named once so that a
// mistyped one fails to compile. The strings are what the database holds: never change them.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

inline const QString QUEST_WAITING = QStringLiteral("대기");
inline const QString QUEST_ACTIVE = QStringLiteral("진행중");
inline const QString QUEST_DONE = QStringLiteral("완료");

inline const QString TX_INCOME = QStringLiteral("수입");
inline const QString TX_EXPENSE = QStringLiteral("지출");

// The tables below are built from the names above; inline variables defined earlier in
// the same header are initialised first in every file that includes it.

// Quest statuses in tab order, with the label the quest panel shows.
inline const QList<QPair<QString, QString>> QUEST_STATUSES = {
    {QUEST_WAITING, QStringLiteral("시작 가능")},
    {QUEST_ACTIVE, QStringLiteral("진행 중")},
    {QUEST_DONE, QStringLiteral("완료")},
};

// Transaction kinds in the order the transaction dialog offers them.
inline const QStringList TX_KINDS = {TX_EXPENSE, TX_INCOME};
