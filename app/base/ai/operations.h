#pragma once
// The seven Claude operations: each builder returns the request (system prompt,
// user message with every piece of material in its tag, output limit, schema);
// each reader turns whatever JSON came back into a safe typed answer.
#include "base/ai/ai_call.h"
#include "base/core/json.h"
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QMap>
#include <QList>
#include <functional>
#include <optional>

namespace ai_ops {

extern const QString SYSTEM_PROMPT;
extern const QString SCHEDULE_SYSTEM;
extern const QString QUEST_SYSTEM;

// Tool names an agent may be given, in order.
extern const QStringList AGENT_TOOL_NAMES;

inline constexpr int PLAIN_TOKENS = 16000;
inline constexpr int STREAM_TOKENS = 32000;
inline constexpr int SUMMARY_TOKENS = 8000;

// Material from users, files, the web or the model is passed through this before it
// goes between tags: every "</" (also "< /", any blanks between) becomes "<\/", so no
// text can close a tag early. Inside JSON strings "\/" is the same character, so
// dumped JSON stays valid and means the same.
QString neutralize(const QString &material);

// Prompt material.
QString record_to_text(const QVariantMap &rec, const QStringList &extra_fields);
QString results_to_text(const QVariantList &results);

// Turns attachments and the prompt into the user message content (the attachment
// module's content_blocks). Attachments arrive here already neutralised.
using ContentBuilder = std::function<ojson(const QVariantList &attachments, const QString &prompt)>;

// ---- Schemas ----
ojson fill_schema();
ojson world_fill_schema();
ojson agent_schema();
ojson schedule_schema();
ojson quest_schema();

// ---- Request builders ----
AiCall fill(const QVariantMap &rec, const QStringList &extra_fields, const QString &request,
            const QVariantList &results, bool only_empty);
AiCall fill_from_world(const QVariantMap &rec, const QString &request, const QString &catalog);
AiCall to_agent(const QVariantMap &rec, const QStringList &extra_fields);
// events: array of event contexts; todos: to-do lines; quests: array of quest contexts or null.
AiCall schedule_plan(const ojson &events, const QStringList &todos, const QString &today, const QString &weekday,
                     const QString &now, const QString &request, const QVariantList &attachments, const ojson &quests,
                     const ContentBuilder &blocks);
// existing: array of {group, name, status}; skills: array of {id, name, description}.
AiCall quest_plan(const QStringList &groups, const ojson &existing, const ojson &skills, const QString &request,
                  const QVariantList &attachments, const ContentBuilder &blocks);
AiCall review(const QVariantMap &rec, const QStringList &extra_fields, const QString &request,
              const QVariantList &results, bool stream);
AiCall summarize(const QVariantMap &rec, const QStringList &extra_fields, const QString &request,
                 const QVariantList &results, bool stream);

// ---- Answers ----
inline const QString UNUSABLE_ANSWER_MSG =
    QStringLiteral("Claude의 답이 요청한 형식과 달라 쓸 수 없었습니다. 다시 요청해 주세요.");

struct FillProposal {
    QMap<QString, QString> fields;  // all seven 5W2H keys
    QString title, tags;
    QMap<QString, QString> extra;  // name → value; empty names dropped, last repeat wins
    QStringList missing_info;
};

struct WorldField {
    QStringList refs;
    QString text;
};
struct NewEntity {
    QString type, kind, field, name, value, description;
};
struct WorldFillPlan {
    QString title;
    QMap<QString, WorldField> fields;  // all seven 5W2H keys
    QList<NewEntity> new_entities;
    QString rationale;
};

// A member the answer left out or gave with the wrong type stays unset, so the
// dialog keeps what it holds. `tools` holds known tool names only, and is set only
// when the answer states a list: empty (no limit) or with at least one known name.
struct AgentDraft {
    std::optional<QString> name, description;
    std::optional<QStringList> tools;
    std::optional<QString> prompt;
};

struct Objective {
    QString text;
    qint64 goal = 1;
};

// The schedule's cleaning falls back to the stored event for a key the answer left
// out, so a missing key, or one of the wrong type, stays empty here instead of
// taking a made-up value.
struct PlannedChange {
    QString type;              // as answered; the caller checks the allowed values
    std::optional<qint64> id;  // a whole number only
    std::optional<QString> date;
    std::optional<double> start, end;
    std::optional<bool> all_day;  // true/false, or a number (non-zero is true)
    std::optional<QString> title, kind, place, rep;
    QString reason;  // empty when missing
    // An id, date or hour given in another form than a whole number, a text or a
    // number: the change cannot be used (never read as missing, which would take a default).
    bool malformed = false;
};
struct SuggestedQuest {
    QString group, name, purpose;
    QList<Objective> objectives;
    QString reason;
};
struct SchedulePlan {
    QString reply;
    QList<PlannedChange> ops;
    int unreadable_ops = 0;  // entries of `ops` that were no change at all (no object, no type)
    QList<SuggestedQuest> quests;
};

struct PlannedQuest {
    QString group, name, purpose, description;
    QList<Objective> objectives;
    QList<qint64> skill_ids;
    qint64 fee = 0;
    bool fee_unusable = false;  // a fee was given, but as no whole number of won within the limit
};
struct QuestPlan {
    QString reply;
    QList<PlannedQuest> quests;
};

// An answer's text as a screen shows it: its beginning and its whole size past `limit`
// characters, so the window always answers (the whole text stays for copying).
inline constexpr qsizetype SHOWN_REPLY = 20000;
QString shown_reply(const QString &text, qsizetype limit = SHOWN_REPLY);

// Readers. An answer that is not a JSON object raises AIError "Claude 응답을 해석하지
// 못했습니다."; a fill proposal, agent draft or schedule plan in which nothing of the
// right type is left raises AIError UNUSABLE_ANSWER_MSG. Inside an object a missing key or a value of the wrong type takes its
// empty value (text "", list empty, ids and fee 0, goal 1; a planned change's event
// fields stay unset), and list entries of the wrong type are skipped (a planned change
// also when its type is not text). Ids, skill ids and the fee must be whole numbers
// (3.0 counts, 3.5 does not); a goal with a fraction is cut to its whole part.
FillProposal read_fill(const ojson &answer);
WorldFillPlan read_world_fill(const ojson &answer);
AgentDraft read_agent(const ojson &answer);
SchedulePlan read_schedule_plan(const ojson &answer);
QuestPlan read_quest_plan(const ojson &answer);

// ---- Operations over a sender ----
using JsonSender = std::function<ojson(const AiCall &)>;
using TextCallback = std::function<void(const QString &)>;
using TextSender = std::function<QString(const AiCall &, TextCallback)>;

FillProposal fill(const JsonSender &send, const QVariantMap &rec, const QStringList &extra_fields,
                  const QString &request, const QVariantList &results, bool only_empty);
WorldFillPlan fill_from_world(const JsonSender &send, const QVariantMap &rec, const QString &request,
                              const QString &catalog);
AgentDraft to_agent(const JsonSender &send, const QVariantMap &rec, const QStringList &extra_fields);
SchedulePlan schedule_plan(const JsonSender &send, const ojson &events, const QStringList &todos, const QString &today,
                           const QString &weekday, const QString &now, const QString &request,
                           const QVariantList &attachments, const ojson &quests, const ContentBuilder &blocks);
QuestPlan quest_plan(const JsonSender &send, const QStringList &groups, const ojson &existing, const ojson &skills,
                     const QString &request, const QVariantList &attachments, const ContentBuilder &blocks);
// With an on_text callback the answer is streamed to it; without one, one plain request.
QString review(const TextSender &send, const QVariantMap &rec, const QStringList &extra_fields, const QString &request,
               const QVariantList &results, const TextCallback &on_text = {});
QString summarize(const TextSender &send, const QVariantMap &rec, const QStringList &extra_fields,
                  const QString &request, const QVariantList &results, const TextCallback &on_text = {});

}  // namespace ai_ops
