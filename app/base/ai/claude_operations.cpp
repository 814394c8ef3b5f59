// The seven operations of ClaudeClient, each a thin wrapper that hands this
// client's sending to the operation builders and readers.
#include "base/ai/claude_client.h"
#include "base/ai/attach.h"
#include "base/core/record_extra.h"

namespace {

// Unpacks the generic list for content_blocks. It has this shape because schedule_plan and
// quest_plan hand it to their builders as a function.
ojson blocks_of(const QVariantList &attachments, const QString &prompt)
{
    QList<QVariantMap> list;
    list.reserve(attachments.size());
    for (const QVariant &a : attachments) list << a.toMap();
    return content_blocks(list, prompt);
}

// Keeps the order and yields one entry per attachment; a map without a name gives an empty string.
QStringList names_of(const QVariantList &attachments)
{
    QStringList names;
    for (const QVariant &a : attachments) names << a.toMap().value(QStringLiteral("name")).toString();
    return names;
}

// The form hands `extra` over as a list of pairs; the prompt builders read a map.
QVariantMap with_extra_map(QVariantMap rec)
{
    // Works on a copy, so the caller's record keeps its list. When two pairs share a name the
    // later text wins, and the map sorts by name, so the order of the list is lost. A map, or a
    // missing value, passes through unchanged.
    const QVariant v = rec.value(QStringLiteral("extra"));
    if (v.typeId() == QMetaType::QVariantList) {
        QVariantMap m;
        for (const auto &[name, text] : extra_from_variant(v)) m.insert(name, text);
        rec.insert(QStringLiteral("extra"), m);
    }
    return rec;
}

}  // namespace

ai_ops::FillProposal ClaudeClient::fill(const QVariantMap &rec, const QStringList &extra_fields, const QString &request,
                                        const QVariantList &results, bool only_empty)
{
    // run_json as the sender means the builder gets parsed JSON back; a failed request or
    // unreadable answer reaches it as an AIError.
    return ai_ops::fill([this](const AiCall &c) { return run_json(c); }, with_extra_map(rec), extra_fields, request,
                        results, only_empty);
}

ai_ops::WorldFillPlan ClaudeClient::fill_from_world(const QVariantMap &rec, const QString &request,
                                                    const QString &catalog)
{
    return ai_ops::fill_from_world([this](const AiCall &c) { return run_json(c); }, with_extra_map(rec), request,
                                   catalog);
}

ai_ops::AgentDraft ClaudeClient::to_agent(const QVariantMap &rec, const QStringList &extra_fields)
{
    return ai_ops::to_agent([this](const AiCall &c) { return run_json(c); }, with_extra_map(rec), extra_fields);
}

ai_ops::SchedulePlan ClaudeClient::schedule_plan(const ojson &events, const QStringList &todos, const QString &today,
                                                 const QString &weekday, const QString &now, const QString &request,
                                                 const QVariantList &attachments, const ojson &quests)
{
    // Must be set before the request goes out, because map_error reads the names when the answer
    // is a 413. With a.png and b.pdf attached the user sees "a.png, b.pdf" in that message. An
    // empty list replaces the names of the call before.
    m_attachments = names_of(attachments);
    return ai_ops::schedule_plan([this](const AiCall &c) { return run_json(c); }, events, todos, today, weekday, now,
                                 request, attachments, quests, blocks_of);
}

ai_ops::QuestPlan ClaudeClient::quest_plan(const QStringList &groups, const ojson &existing, const ojson &skills,
                                           const QString &request, const QVariantList &attachments)
{
    // Set ahead of sending for the same reason as in schedule_plan.
    m_attachments = names_of(attachments);
    return ai_ops::quest_plan([this](const AiCall &c) { return run_json(c); }, groups, existing, skills, request,
                              attachments, blocks_of);
}

QString ClaudeClient::review(const QVariantMap &rec, const QStringList &extra_fields, const QString &request,
                             const QVariantList &results, const ai_ops::TextCallback &on_text)
{
    // The sender is run_text, since the answer is prose. The builder passes its own callback along
    // with each call, and the stream field of that call decides whether pieces arrive through it
    // or the text comes only as the result.
    return ai_ops::review([this](const AiCall &c, const ai_ops::TextCallback &cb) { return run_text(c, cb); },
                          with_extra_map(rec), extra_fields, request, results, on_text);
}

QString ClaudeClient::summarize(const QVariantMap &rec, const QStringList &extra_fields, const QString &request,
                                const QVariantList &results, const ai_ops::TextCallback &on_text)
{
    // Takes the same path as review; only the builder differs.
    return ai_ops::summarize([this](const AiCall &c, const ai_ops::TextCallback &cb) { return run_text(c, cb); },
                             with_extra_map(rec), extra_fields, request, results, on_text);
}
