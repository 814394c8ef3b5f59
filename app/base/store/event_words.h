#pragma once
// The stored words of an event's kind and repetition with their labels, named once:
// the schedule's model, the store's reading, the secretary's schema and its answer
// check all take them from here, so a word added here is known everywhere. The
// strings are what the database holds: never change them.
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace event_words {

using Pair = std::pair<QString, QString>;
inline const QString HOLIDAY = QStringLiteral("holiday");
inline const QList<Pair> KINDS = {{"work", "업무"}, {"personal", "개인"}, {HOLIDAY, "공휴일"}};
inline const QList<Pair> REP = {
    {"none", "반복 안 함"}, {"daily", "매일"}, {"weekdays", "평일 매일"}, {"weekly", "매주"}, {"monthly", "매월"}};

inline QStringList words_of(const QList<Pair> &pairs)
{
    QStringList out;
    for (const Pair &p : pairs) out << p.first;
    return out;
}
// The kinds the AI may give an event: the days off are the program's own.
inline QStringList ai_kinds()
{
    QStringList out = words_of(KINDS);
    out.removeAll(HOLIDAY);
    return out;
}
inline QStringList repetitions() { return words_of(REP); }

}  // namespace event_words
