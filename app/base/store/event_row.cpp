#include "base/store/event_row.h"

QVariant EventRow::value(QStringView key) const
{
    if (key == u"id") return id;
    if (key == u"date") return date;
    if (key == u"start") return start;
    if (key == u"end") return end;
    if (key == u"all_day") return all_day;
    if (key == u"title") return title;
    if (key == u"kind") return kind;
    if (key == u"place") return place;
    if (key == u"rep") return rep;
    if (key == u"skip") return skip;
    if (key == u"until") return until;
    return {};
}

QVariantMap EventRow::map() const
{
    return QVariantMap{{QStringLiteral("all_day"), all_day}, {QStringLiteral("date"), date},
                       {QStringLiteral("end"), end},         {QStringLiteral("id"), id},
                       {QStringLiteral("kind"), kind},       {QStringLiteral("place"), place},
                       {QStringLiteral("rep"), rep},         {QStringLiteral("skip"), skip},
                       {QStringLiteral("start"), start},     {QStringLiteral("title"), title},
                       {QStringLiteral("until"), until}};
}

QList<QVariantMap> event_maps(const EventRows &rows)
{
    QList<QVariantMap> out;
    out.reserve(rows.size());
    for (const EventRow &r : rows) out << r.map();
    return out;
}
