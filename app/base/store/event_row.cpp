/*
 * Gives a stored event's plain fields back as named values, either one at a time by key or all
 * together as a map, and turns a list of rows into a list of such maps. The two forms have to
 * agree: a field added to the struct needs the same key in the chain of comparisons and in the
 * map, or asking the row and asking its map would give different answers.
 */
#include "base/store/event_row.h"
#include <map>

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
    // An invalid QVariant, just as QVariantMap::value() gives for a key the map lacks.
    return {};
}

QVariantMap EventRow::map() const
{
    // Keys made once and added in their sorted order: a read of every event makes one map each.
    static const QString k_all_day = QStringLiteral("all_day"), k_date = QStringLiteral("date"),
                         k_end = QStringLiteral("end"), k_id = QStringLiteral("id"), k_kind = QStringLiteral("kind"),
                         k_place = QStringLiteral("place"), k_rep = QStringLiteral("rep"),
                         k_skip = QStringLiteral("skip"), k_start = QStringLiteral("start"),
                         k_title = QStringLiteral("title"), k_until = QStringLiteral("until");
    std::map<QString, QVariant> m;
    // The end hint saves the tree search only while keys arrive in ascending order, so a new key
    // goes at its sorted place, not at the bottom. A misplaced one is still stored correctly, only
    // more slowly.
    m.emplace_hint(m.end(), k_all_day, all_day);
    m.emplace_hint(m.end(), k_date, date);
    m.emplace_hint(m.end(), k_end, end);
    m.emplace_hint(m.end(), k_id, id);
    m.emplace_hint(m.end(), k_kind, kind);
    m.emplace_hint(m.end(), k_place, place);
    m.emplace_hint(m.end(), k_rep, rep);
    m.emplace_hint(m.end(), k_skip, skip);
    m.emplace_hint(m.end(), k_start, start);
    m.emplace_hint(m.end(), k_title, title);
    m.emplace_hint(m.end(), k_until, until);
    return QVariantMap(std::move(m));
}

QList<QVariantMap> event_maps(const EventRows &rows)
{
    QList<QVariantMap> out;
    out.reserve(rows.size());
    for (const EventRow &r : rows) out << r.map();
    return out;
}
