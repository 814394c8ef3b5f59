/*
 * Lists the stored items, skills and quests as text and turns a plan made against that list into
 * steps for a form. build_catalog gives each listed row a short reference and keeps its payload in
 * Entries; clean_result checks a plan's references against the same Entries, and prepare_fill
 * looks the chosen ones up there again. Because clean_result can renumber new_entities, it has to
 * run before actions take their index from the plan. Only prepare_fill writes to the store, and
 * the form is merely described by the steps it returns.
 */
#include "base/ai/world_fill.h"
#include "base/store/db.h"
#include "base/store/world_words.h"
#include "base/core/defaults.h"
#include "base/world/entity_payload.h"

namespace world_fill {

const QHash<QString, QString> &KIND_KO()
{
    // Built from ITEM_KINDS on the first call and kept for the program's life, so the returned
    // reference stays valid.
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> h;
        for (const ItemKind &k : ITEM_KINDS) h.insert(k.key, k.ko);
        return h;
    }();
    return names;
}

QString shorten(const QString &text, int limit)
{
    QString s = text;
    s.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    s = s.trimmed();
    // The limit counts the text before the ellipsis: at limit 60, a text of 61 comes back as 60
    // characters plus "…".
    if (s.size() > limit) s = s.left(limit) + QStringLiteral("…");
    return s;
}

namespace {

// A missing column and a NULL both read as empty, so callers need only isEmpty().
QString str(const QVariantMap &row, const char *key)
{
    const QVariant v = row.value(QString::fromLatin1(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// One catalog line must stay one line.
QString flat(const QString &s)
{
    QString t = s;
    return t.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
}

// The fallback stands in for a value that does not convert to a number; a stored 0 converts and is
// kept.
int int_or(const QVariantMap &row, const char *key, int fallback)
{
    bool ok = false;
    const int n = row.value(QString::fromLatin1(key)).toInt(&ok);
    return ok ? n : fallback;
}

}  // namespace

// Goes through items, then skills, then quests, so a cut at CATALOG_LIMIT loses quests first. The
// letter before the id keeps the tables apart: item 3 is "I3" and skill 3 is "S3".
Catalog build_catalog(const Database &db)
{
    Catalog cat;
    QStringList lines;
    const QString sep = QStringLiteral(" | ");

    for (const QVariantMap &it : db.wm_list(QStringLiteral("wm_items"))) {
        const QString kind = str(it, "kind");
        // Skipped before a reference is made, so such a row is neither in the text nor accepted
        // later by clean_result.
        if (!KIND_KO().contains(kind)) continue;  // older kinds stay out
        const QString ref = QStringLiteral("I") + QString::number(it.value("id").toLongLong());
        const QString name = str(it, "name"), value = str(it, "value"), path = str(it, "path"),
                      desc = str(it, "description");
        // Name and path go through flat and the longer texts through shorten, because a line feed
        // inside one would split the row into two catalog lines and upset the line count at the
        // end.
        QStringList f{ref,
                      QStringLiteral("아이템·") + KIND_KO().value(kind) + QLatin1Char('(') + kind + QLatin1Char(')'),
                      flat(name)};
        if (!value.isEmpty()) f << QStringLiteral("값: ") + shorten(value, 60);
        if (!path.isEmpty()) f << QStringLiteral("파일: ") + flat(path);
        if (!desc.isEmpty()) f << shorten(desc);
        lines << f.join(sep);
        QString icon = str(it, "icon");
        if (icon.isEmpty()) icon = KIND_ICON.value(kind);
        QString label = icon + QLatin1Char(' ') + name;
        if (!value.isEmpty()) label += QStringLiteral(" · ") + shorten(value, 30);
        cat.entries.insert(ref, CatalogEntry{label, QStringLiteral("아이템"), item_payload(it)});
    }

    for (const QVariantMap &sk : db.wm_list(QStringLiteral("wm_skills"))) {
        const QString ref = QStringLiteral("S") + QString::number(sk.value("id").toLongLong());
        // Agents live in the skills table and share its "S" references; only the row's kind tells
        // them apart. They show no level in the catalog line.
        const bool agent = str(sk, "kind") == QLatin1String("agent");
        const QString name = str(sk, "name"), desc = str(sk, "description");
        QStringList f{
            ref,
            agent ? QStringLiteral("에이전트")
                  : QStringLiteral("스킬 Lv.%1/%2").arg(int_or(sk, "level", defaults::SKILL_START_LEVEL))
                              .arg(int_or(sk, "max_level", defaults::SKILL_MAX_LEVEL)),
            flat(name)};
        if (!desc.isEmpty()) f << shorten(desc);
        lines << f.join(sep);
        QString icon = agent ? QStringLiteral("🤖") : str(sk, "icon");
        if (icon.isEmpty()) icon = SKILL_ICON;
        cat.entries.insert(ref, CatalogEntry{icon + QLatin1Char(' ') + name,
                                             agent ? QStringLiteral("에이전트") : QStringLiteral("스킬"),
                                             skill_payload(sk)});
    }

    for (const QVariantMap &q : db.wm_list(QStringLiteral("wm_quests"))) {
        const QString ref = QStringLiteral("Q") + QString::number(q.value("id").toLongLong());
        const QString name = str(q, "name"), group = str(q, "group_name"), purpose = str(q, "purpose");
        QStringList f{ref, QStringLiteral("퀘스트(할 일)·") + str(q, "status"), flat(name)};
        if (!group.isEmpty()) f << QStringLiteral("프로젝트: ") + flat(group);
        if (!purpose.isEmpty()) f << QStringLiteral("목적: ") + shorten(purpose, 60);
        lines << f.join(sep);
        cat.entries.insert(ref, CatalogEntry{QStringLiteral("📜 ") + name, QStringLiteral("퀘스트"), quest_payload(q)});
    }

    // Only the text is cut. With 650 rows the last 50 lines are left out, yet their references
    // still resolve through entries.
    cat.text = lines.mid(0, CATALOG_LIMIT).join(QLatin1Char('\n'));
    return cat;
}

// Changes the plan in place and returns the same object.
ai_ops::WorldFillPlan &clean_result(ai_ops::WorldFillPlan &plan, const Entries &entries)
{
    // Runs over the fixed keys, not over what the plan holds: a missing key yields a default field
    // that is inserted below, so afterwards all 5W2H keys are present.
    for (const QString &key : defaults::FIELD_KEYS()) {
        ai_ops::WorldField f = plan.fields.value(key);
        QStringList refs;
        for (const QString &r : f.refs) {
            // Brings a reference to the form build_catalog uses as key: " i12 " becomes "I12".
            // Unknown ones and repeats are then dropped, the first occurrence keeping its place.
            const QString ref = r.trimmed().toUpper();
            if (entries.contains(ref) && !refs.contains(ref)) refs << ref;
        }
        f.refs = refs;
        f.text = f.text.trimmed();
        plan.fields.insert(key, f);
    }
    QList<ai_ops::NewEntity> kept;
    for (const ai_ops::NewEntity &e : plan.new_entities) {
        if (e.name.trimmed().isEmpty()) continue;
        kept << e;
        // Counts the entries kept, not those looked at, so nameless ones do not use up the eight
        // places.
        if (kept.size() == 8) break;
    }
    // Positions can shift here: if entry 0 had no name, the former entry 1 is now index 0, which
    // is what FillAction::index must refer to.
    plan.new_entities = kept;
    return plan;
}

namespace {

// A new entry's field: its own when that is a 5W2H key, else "what".
QString new_entry_field(const ai_ops::NewEntity &ne)
{
    return defaults::FIELD_KEYS().contains(ne.field) ? ne.field : QStringLiteral("what");
}

// Saves one proposed entry and reads it back as its payload.
QVariantMap save_new_entry(Database &db, const ai_ops::NewEntity &ne)
{
    const QString field = new_entry_field(ne);
    if (ne.type == QLatin1String("item")) {
        // Takes the entry's own kind, else its field when that is also an item kind, else "what".
        // With an unknown kind, field "where" gives "where", while "why" is a 5W2H key but no item
        // kind and gives "what".
        const QString kind = KIND_KO().contains(ne.kind) ? ne.kind
                             : KIND_KO().contains(field) ? field
                                                         : QStringLiteral("what");
        const qint64 id = db.wm_save(QStringLiteral("wm_items"), {{"kind", kind},
                                                                  {"name", ne.name},
                                                                  {"icon", KIND_ICON.value(kind)},
                                                                  {"value", ne.value},
                                                                  {"description", ne.description}});
        return item_payload(db.wm_get(QStringLiteral("wm_items"), id));
    }
    if (ne.type == QLatin1String("skill")) {
        const qint64 id = db.wm_save(QStringLiteral("wm_skills"), {{"group_name", QString()},
                                                                   {"name", ne.name},
                                                                   {"icon", SKILL_ICON},
                                                                   {"level", defaults::SKILL_START_LEVEL},
                                                                   {"max_level", defaults::SKILL_MAX_LEVEL},
                                                                   {"description", ne.description},
                                                                   {"kind", "skill"}});
        return skill_payload(db.wm_get(QStringLiteral("wm_skills"), id));
    }
    // Reached by each type other than "item" and "skill", so an unknown type is stored as a
    // waiting quest, its description as the purpose.
    const qint64 id = db.wm_save(QStringLiteral("wm_quests"), {{"group_name", QString()},
                                                               {"name", ne.name},
                                                               {"status", QUEST_WAITING},
                                                               {"purpose", ne.description},
                                                               {"objectives", QVariantList()}});
    return quest_payload(db.wm_get(QStringLiteral("wm_quests"), id));
}

}  // namespace

Fill prepare_fill(Database &db, const ai_ops::WorldFillPlan &plan, const Entries &entries,
                  const QList<FillAction> &actions, bool insert_new)
{
    // Gives null for other kinds of action and for an index outside the plan. The pointer leads
    // into plan.new_entities, so the list must not change while it is in use.
    const auto proposal = [&plan](const FillAction &a) -> const ai_ops::NewEntity * {
        if (a.kind != FillAction::New || a.index < 0 || a.index >= plan.new_entities.size()) return nullptr;
        return &plan.new_entities.at(a.index);
    };
    // The new entries first, all or none: the form is changed only once they are stored.
    QHash<int, QVariantMap> made;  // action's place → payload of the entry it created
    {
        Transaction t(db);
        // Keyed by the action's place, not by the entry's index: two actions naming the same entry
        // store two rows, and the second pass finds the right payload for each.
        for (int i = 0; i < actions.size(); ++i)
            if (const ai_ops::NewEntity *ne = proposal(actions.at(i))) made.insert(i, save_new_entry(db, *ne));
        t.commit();
    }
    Fill fill;
    for (int i = 0; i < actions.size(); ++i) {
        const FillAction &a = actions.at(i);
        switch (a.kind) {
        case FillAction::Title:
            fill.steps << FormStep{FormStep::SetTitle, a.text, {}, {}};
            ++fill.placed;
            break;
        case FillAction::Ref: {
            const auto e = entries.constFind(a.ref);
            // The break leaves the switch, not the loop, so the action adds neither a step nor a
            // count. The reference is compared exactly as given, hence it must already have its
            // cleaned form.
            if (e == entries.constEnd() || !defaults::FIELD_KEYS().contains(a.key)) break;
            fill.steps << FormStep{FormStep::Drop, {}, e->payload, a.key};
            ++fill.placed;
            break;
        }
        case FillAction::Text: {
            if (!defaults::FIELD_KEYS().contains(a.key)) break;
            // Each line a value of its own, as if dropped one by one; one placement in all.
            for (const QString &raw : a.text.split(QLatin1Char('\n'))) {
                const QString line = raw.trimmed();
                if (line.isEmpty()) continue;
                fill.steps << FormStep{FormStep::Drop,
                                       {},
                                       QVariantMap{{"type", "text"}, {"target", a.key}, {"text", line}, {"name", line}},
                                       a.key};
            }
            // Counted outside the loop: "a", a blank line and "b" give two steps but add 1 to
            // placed.
            ++fill.placed;
            break;
        }
        case FillAction::New: {
            const auto m = made.constFind(i);
            // An entry is in made only if proposal accepted the action in the first pass, so
            // proposal(a) cannot be null below.
            if (m == made.constEnd()) break;
            ++fill.created;
            // Without insert_new the entry is still stored and counted as created, but the form
            // gets no step for it.
            if (insert_new) {
                fill.steps << FormStep{FormStep::Drop, {}, *m, new_entry_field(*proposal(a))};
                ++fill.placed;
            }
            break;
        }
        }
    }
    return fill;
}

}  // namespace world_fill
