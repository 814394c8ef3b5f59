#pragma once
// Plans and catalog entries for the world-model fill's tests.
#include "base/ai/world_fill.h"

inline ai_ops::WorldFillPlan plan_with(const QMap<QString, ai_ops::WorldField> &fields,
                                       const QList<ai_ops::NewEntity> &news = {}, const QString &title = {})
{
    ai_ops::WorldFillPlan p;
    p.title = title;
    p.fields = fields;
    p.new_entities = news;
    return p;
}

// One person in the catalog, "I1".
inline world_fill::Entries person_entry()
{
    world_fill::Entries e;
    e.insert("I1",
             {"👤 김대리", "아이템",
              QVariantMap{{"type", "item"}, {"target", "who"}, {"text", "김대리"}, {"name", "김대리"}, {"path", ""}}});
    return e;
}

// Three proposals, cleaned: an item of no kind for "when", a quest for "what", a skill
// for a field that is no 5W2H key.
inline ai_ops::WorldFillPlan three_proposals(const world_fill::Entries &entries)
{
    ai_ops::WorldFillPlan p = plan_with({}, {ai_ops::NewEntity{"item", "none", "when", "달력", "", ""},
                                             ai_ops::NewEntity{"quest", "", "what", "부스 설치", "", "오픈 준비"},
                                             ai_ops::NewEntity{"skill", "", "zzz", "용접", "", "금속"}});
    world_fill::clean_result(p, entries);
    return p;
}
