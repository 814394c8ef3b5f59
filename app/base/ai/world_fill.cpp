#include "base/ai/world_fill.h"
#include "base/store/db.h"
#include "base/core/defaults.h"
#include "base/world/entity_payload.h"

namespace world_fill {

const QHash<QString, QString> &KIND_KO()
{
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
    if (s.size() > limit) s = s.left(limit) + QStringLiteral("…");
    return s;
}

namespace {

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

int int_or(const QVariantMap &row, const char *key, int fallback)
{
    bool ok = false;
    const int n = row.value(QString::fromLatin1(key)).toInt(&ok);
    return ok ? n : fallback;
}

}  // namespace

Catalog build_catalog(const Database &db)
{
    Catalog cat;
    QStringList lines;
    const QString sep = QStringLiteral(" | ");

    for (const QVariantMap &it : db.wm_list(QStringLiteral("wm_items"))) {
        const QString kind = str(it, "kind");
        if (!KIND_KO().contains(kind)) continue;  // older kinds stay out
        const QString ref = QStringLiteral("I") + QString::number(it.value("id").toLongLong());
        const QString name = str(it, "name"), value = str(it, "value"), path = str(it, "path"),
                      desc = str(it, "description");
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
        const bool agent = str(sk, "kind") == QLatin1String("agent");
        const QString name = str(sk, "name"), desc = str(sk, "description");
        QStringList f{
            ref,
            agent ? QStringLiteral("에이전트")
                  : QStringLiteral("스킬 Lv.%1/%2").arg(int_or(sk, "level", 1)).arg(int_or(sk, "max_level", 10)),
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

    cat.text = lines.mid(0, CATALOG_LIMIT).join(QLatin1Char('\n'));
    return cat;
}

ai_ops::WorldFillPlan &clean_result(ai_ops::WorldFillPlan &plan, const Entries &entries)
{
    for (const QString &key : defaults::FIELD_KEYS()) {
        ai_ops::WorldField f = plan.fields.value(key);
        QStringList refs;
        for (const QString &r : f.refs) {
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
        if (kept.size() == 8) break;
    }
    plan.new_entities = kept;
    return plan;
}

}  // namespace world_fill
