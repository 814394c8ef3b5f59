#pragma once
// The AI secretary's widget-free half: what goes into a schedule request, how
// a model answer is cleaned into proposals, how one proposal is applied to the
// store, and the texts of proposals and of the whole chat.
#include "base/ai/operations.h"
#include "base/schedule/event_model.h"
#include "base/store/event_row.h"
#include <QMetaType>
#include <functional>
#include <optional>

class Database;

Q_DECLARE_METATYPE(ai_ops::SchedulePlan)

namespace schedule {

inline const QList<Pair> OP_LABEL = {{"add", "추가"}, {"update", "수정"}, {"delete", "삭제"}, {"quest", "퀘스트"}};
inline const QList<Pair> STATUS_LABEL = {{"pending", "대기"},
                                         {"applied", "적용됨"},
                                         {"rejected", "거절함"},
                                         {"failed", "대상 일정이 없어 건너뜀"},
                                         {"stale", "제안 뒤에 일정이 바뀌어 건너뜀"}};
QString label_of(const QList<Pair> &table, const QString &key);

struct Chip {
    QString text;
    QString local;  // planner key, empty: always sent to the model
};
inline const QList<Chip> CHIPS = {{"내 일정 보고 다음 퀘스트 제안해줘", ""},
                                  {"이번 주 겹치는 일정 정리해줘", "conflicts"},
                                  {"다음 주에 집중 시간 2시간씩 잡아줘", "focus"},
                                  {"오늘 오후 일정 내일로 미뤄줘", "postpone"}};

inline const QString GREETING = QStringLiteral(
    "현재 일정·할 일·퀘스트를 보고 일정 추가·수정·삭제와 다음에 할 퀘스트를 제안합니다. 일정 제안은 캘린더에 "
    "점선으로 먼저 표시되고, 적용하기 전에는 실제로 반영되지 않습니다.");
inline const QString FILES_ONLY_TEXT = QStringLiteral("첨부한 파일을 참고해 일정을 정리해줘");
inline const QString DEFAULT_REPLY = QStringLiteral("제안을 준비했습니다.");
inline const QString FAILED_REPLY = QStringLiteral("요청을 처리하지 못했습니다. ");
inline constexpr int QUEST_CONTEXT_LIMIT = 120;
inline constexpr int QUEST_SUGGESTION_LIMIT = 5;

// ---- the request's material
// Every entry of `_all_events()` as the model sees it.
ojson event_contexts(const Entries &all_events);
// One line per to-do, done ones included.
QStringList todo_lines(const Entries &todos);
// The quests not finished, in id order, the last 120 of them.
ojson quest_contexts(const Entries &quests);
QString weekday_name(const QDate &d);  // "금요일"

// ---- cleaning a model answer
// The eight fields of EV_FIELDS, or nothing when the change cannot stand.
std::optional<QVariantMap> _clean_ev(const ai_ops::PlannedChange &change, const QVariantMap *base);
// Changes for events that exist (holidays excepted); `events` are the stored events.
// A change named twice is kept once; `dropped` counts the changes that could not be used.
QVariantList _clean_ops(const QList<ai_ops::PlannedChange> &ops, const Entries &events, int *dropped = nullptr);
// At most five new quests, none repeating an open one; `quests` are the stored quests.
QVariantList _clean_quests(const QList<ai_ops::SuggestedQuest> &quests, const Entries &stored);
// The plan (`reply`, `ops`, `dropped`) of a model answer; the reply says how many changes were left out.
QVariantMap plan_of(const ai_ops::SchedulePlan &answer, const Entries &events, const Entries &quests);
// The same over the stored events as plain rows: only the rows a change names become maps.
QVariantMap plan_of(const ai_ops::SchedulePlan &answer, const EventRows &events, const Entries &quests);
// "⚠ 제안 N건은 … 뺐습니다."
QString dropped_text(int n);


// ---- proposals
// "o" + HHMMSS + "-" + n.
QString make_oid(const QTime &now, int n);
// The EV_FIELDS keys in which the two events differ.
QStringList differing_fields(const QVariantMap &a, const QVariantMap &b);
// The occurrence of a repeating event that a change of it concerns: of the
// occurrences from today on (from the series' first day when it has ended), the
// one nearest the changed date, or the next one when the date stays.
QDate series_occurrence(const QVariantMap &series, const QVariantMap &ev, const QDate &today,
                        const HolidaySet &holidays);

// How a change to a repeating event is written: the scope the user chose ("one",
// "future" or "all") and the schedule tab's cut path for the first two.
using CutPath = std::function<void(const QVariantMap &series, const QDate &occurrence, const QString &scope,
                                   const std::optional<QVariantMap> &replacement)>;
struct SeriesScope {
    QString scope;
    CutPath cut;
};

// Applies one pending proposal to the store and sets its status (and `qid`);
// true when it was applied. A change to an event that repeats is written only
// with a scope; without one it stays pending.
bool apply_op(Database &db, QVariantMap &op, const SeriesScope *series = nullptr);
// The card's title and description line.
std::pair<QString, QString> op_text(const QVariantMap &op);
// The chat as plain text, nothing when there are no messages.
std::optional<QString> chat_text(const QVariantList &msgs);

}  // namespace schedule
