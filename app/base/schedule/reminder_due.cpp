#include "base/schedule/reminder_due.h"
#include "base/core/clock.h"
#include "base/store/db.h"
#include <algorithm>
#include <cmath>
#include <optional>

namespace schedule {

namespace {

struct ParsedKey {
    QString key;
    QString when;  // "yyyy-MM-dd HH:mm"
    qint64 id = 0;
    QDateTime start;
};

std::optional<ParsedKey> parse_key(const QString &key)
{
    const qsizetype at = key.indexOf('@');
    if (at <= 0) return std::nullopt;
    bool ok = false;
    const qint64 id = key.left(at).toLongLong(&ok);
    const QString when = key.mid(at + 1);
    const QDateTime start = QDateTime::fromString(when, clock_::STAMP_FORMAT);
    if (!ok || !start.isValid()) return std::nullopt;
    return ParsedKey{key, when, id, start};
}

}  // namespace

QString reminder_key(const QVariant &id, const QDateTime &start)
{
    return QString::number(id.toLongLong()) + '@' + start.toString(clock_::STAMP_FORMAT);
}

QStringList kept_keys(const QSet<QString> &announced, const QDateTime &now, const QDate &first_day)
{
    const QString today = (first_day.isValid() ? first_day : now.date()).toString(Qt::ISODate);
    QList<ParsedKey> keys;
    for (const QString &k : announced) {
        const auto p = parse_key(k);
        if (p && p->when.left(10) >= today) keys << *p;
    }
    // By occurrence, not by text: as text "7@…" sorts after "12@…", and keeping the
    // last keys would keep the largest event ids instead of the newest occurrences.
    std::sort(keys.begin(), keys.end(), [](const ParsedKey &a, const ParsedKey &b) {
        if (a.when != b.when) return a.when < b.when;
        return a.id < b.id;
    });
    qsizetype extra = keys.size() - REMINDED_KEEP;
    QStringList out;
    for (const ParsedKey &k : keys) {
        // An occurrence is due at most until an hour after its start (all-day events).
        if (extra > 0 && k.start.addSecs(3600) <= now) {
            --extra;
            continue;
        }
        out << k.key;
    }
    return out;
}

namespace {
// A wall-clock time as milliseconds on one line: the day's Julian number, then the
// time of day. Comparing these needs no time-zone lookup.
constexpr qint64 DAY_MS = 86400000;
qint64 wall_ms(const QDate &day, qint64 msOfDay) { return day.toJulianDay() * DAY_MS + msOfDay; }
}  // namespace

void DueReminders::_occurrences(const QDate &today)
{
    if (m_occDay == today && m_occVersion == m_db.ev_version()) return;
    // Only what can fall on the next days is read: the events dated then and the
    // repeating ones running then. A week of them, so that a new day is worked out
    // from what was read, and only a change of the events reads the store again.
    if (m_rowsVersion != m_db.ev_version() || !m_rowsFrom.isValid() || today < m_rowsFrom
        || today.addDays(1) > m_rowsFrom.addDays(READ_DAYS)) {
        // The rows that did not change since the last read come back as the same maps,
        // so their rules are kept rather than parsed again.
        const quint64 version = m_db.ev_version();
        const Rows rows = m_db.ev_between(today, today.addDays(READ_DAYS), m_rows, m_rowsVersion);
        QList<OccRule> rules = OccRule::kept(rows, m_rules);
        m_startMin.clear();
        m_startMin.reserve(rows.size());
        m_storedHol.clear();
        for (const OccRule &r : rules) {
            // Whole minutes of the start, 60 minutes carried into the hour.
            const double whole = std::floor(r.startH);
            m_startMin << int(qint64(whole) * 60 + std::lround((r.startH - whole) * 60.0));
            if (r.holiday && r.start.isValid()) m_storedHol.insert(r.start);
        }
        m_rules = std::move(rules);
        m_rows = rows;
        m_rowsFrom = today;
        m_rowsVersion = version;
    }
    QList<Occurrence> occ;
    const HolidaySet hol = holiday_set(m_storedHol, today, today.addDays(1));
    for (int k = 0; k < 2; ++k) {
        const QDate day = today.addDays(k);
        for (qsizetype i = 0; i < m_rules.size(); ++i) {
            const OccRule &r = m_rules[i];
            if (r.holiday || !r.on(day, hol)) continue;
            Occurrence o;
            o.allDay = r.allDay;
            o.at = wall_ms(day, (o.allDay ? ALLDAY_AT_H * 60 : m_startMin[i]) * qint64(60000));
            o.order = int(k * m_rules.size() + i);
            o.rule = int(i);
            occ << o;
        }
    }
    std::stable_sort(occ.begin(), occ.end(), [](const Occurrence &a, const Occurrence &b) { return a.at < b.at; });
    m_occ = std::move(occ);
    m_occDay = today;
    m_occVersion = m_db.ev_version();
}

QList<Reminder> DueReminders::due(const QDateTime &now, qint64 lead, const QSet<QString> &announced)
{
    _occurrences(now.date());
    // A timed occurrence is due from its lead time until its start, an all-day one for
    // the hour from 09:00: every due start lies between an hour ago and the lead ahead.
    const qint64 at = wall_ms(now.date(), now.time().msecsSinceStartOfDay());
    const qint64 hour = 3600000, leadMs = lead * 60000;
    auto it = std::lower_bound(m_occ.cbegin(), m_occ.cend(), at - hour,
                               [](const Occurrence &o, qint64 t) { return o.at < t; });
    QList<const Occurrence *> hits;
    for (; it != m_occ.cend() && it->at <= at + leadMs; ++it) {
        const bool isDue = it->allDay ? it->at <= at && at < it->at + hour : it->at - leadMs <= at && at < it->at;
        if (isDue) hits << &*it;
    }
    std::sort(hits.begin(), hits.end(), [](const Occurrence *a, const Occurrence *b) { return a->order < b->order; });
    QList<Reminder> out;
    for (const Occurrence *o : hits) {
        const QVariantMap &ev = m_rules[o->rule].src;
        const QDate day = QDate::fromJulianDay(o->at / DAY_MS);
        const QDateTime start = o->allDay ? QDateTime(day, QTime(ALLDAY_AT_H, 0))
                                          : QDateTime(day, QTime(0, 0)).addSecs(qint64(m_startMin[o->rule]) * 60);
        const QString key = reminder_key(ev.value("id"), start);
        if (!announced.contains(key)) out << Reminder{ev, start, key};
    }
    return out;
}

std::pair<QString, QString> reminder_text(const QVariantMap &ev, const QDateTime &start, const QDateTime &now)
{
    const QString title = ev.value("title").toString();
    QString head, body;
    if (ev.value("all_day").toBool()) {
        head = QStringLiteral("📅 오늘 · ") + title;
        body = QStringLiteral("종일 일정");
    } else {
        const qint64 left = std::max<qint64>(0, qint64(std::nearbyint(double(now.msecsTo(start)) / 60000.0)));
        head = left > 0 ? QStringLiteral("⏰ %1분 후 · ").arg(left) + title : QStringLiteral("⏰ 지금 시작 · ") + title;
        body = fmt(ev.value("start").toDouble()) + QChar(0x2013) + fmt(ev.value("end").toDouble());
    }
    const QString place = ev.value("place").toString();
    if (!place.isEmpty()) body += QStringLiteral(" · ") + place;
    return {head, body};
}

}  // namespace schedule
