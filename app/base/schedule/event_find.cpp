/*
 * Finds stored events by a piece of their title or place and words a hit for display. A query is
 * trimmed and lowercased before matching, and an empty one finds nothing. Matches that repeat are
 * moved to their next occurrence, then the hits are sorted by the day they show. The overload for
 * plain rows filters first and hands its matches to the map overload, so the ranking lives in one
 * place.
 */
#include "base/schedule/event_find.h"
#include <algorithm>

namespace schedule {

QDate next_occurrence(const QVariantMap &event, const QDate &today, const HolidaySet &hol)
{
    const OccRule rule = OccRule::of(event);
    if (!rule.start.isValid()) return {};
    // Starting from the later day spends none of the SEARCH_DAYS before the event begins.
    const QDate from = std::max(today, rule.start);
    for (int i = 0; i < SEARCH_DAYS; ++i) {
        const QDate d = from.addDays(i);
        if (rule.on(d, hol)) return d;
    }
    return {};
}

QList<SearchHit> search_events(const Entries &events, const QString &query, const QDate &today, const HolidaySet &hol)
{
    const QString q = query.trimmed().toLower();
    QList<SearchHit> hits;
    if (q.isEmpty()) return hits;
    for (const QVariantMap &e : events) {
        if (!is_stored_id(e.value("id"))) continue;
        const QString hay = (e.value("title").toString() + ' ' + e.value("place").toString()).toLower();
        if (!hay.contains(q)) continue;
        SearchHit h{e, pk(e.value("date").toString()), false};
        if (repeats(e)) {
            const QDate next = next_occurrence(e, today, hol);
            if (next.isValid()) {
                h.shown = next;
                h.next = true;
            }
        }
        hits << h;
    }
    std::stable_sort(hits.begin(), hits.end(), [](const SearchHit &a, const SearchHit &b) {
        // ISO text sorts in date order, and an unreadable date gives empty text, which comes
        // first. Equal keys keep the store order.
        const QString da = iso(a.shown), db = iso(b.shown);
        if (da != db) return da < db;
        return a.event.value("start").toDouble() < b.event.value("start").toDouble();
    });
    // Cutting after the sort keeps the earliest hits.
    if (hits.size() > SEARCH_MAX) hits.resize(SEARCH_MAX);
    return hits;
}

QList<SearchHit> search_events(const EventRows &events, const QString &query, const QDate &today,
                               const HolidaySet &hol)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return {};
    Entries matching;
    for (const EventRow &e : events) {
        if ((e.title + ' ' + e.place).toLower().contains(q)) matching << e.map();
    }
    return search_events(matching, query, today, hol);
}

QString hit_text(const SearchHit &hit)
{
    const QVariantMap &e = hit.event;
    const QString mark = e.value("kind").toString() == u"personal" ? QStringLiteral("○") : QStringLiteral("●");
    // when() reads the day from the map, so a copy carries the shown day.
    QVariantMap placed = e;
    placed.insert("date", iso(hit.shown));
    QString second = QString(6, ' ') + (hit.next ? QStringLiteral("다음 ") : QString()) + when(placed);
    if (repeats(e)) second += QStringLiteral(" · ") + rep_label(e.value("rep").toString());
    return mark + "  " + e.value("title").toString() + '\n' + second;
}

}  // namespace schedule
