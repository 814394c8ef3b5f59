#pragma once
// What the reminders announce and when: the occurrences of today and tomorrow by the
// event model's rule, due from their lead time until their start (the all-day ones
// for the hour from 09:00), one key per occurrence.
#include "base/schedule/event_model.h"
#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <utility>

class Database;

namespace schedule {

inline constexpr int ALLDAY_AT_H = 9;      // all-day events are announced at 09:00
inline constexpr int REMINDED_KEEP = 300;  // announced keys stored at most (see kept_keys)

struct Reminder {
    QVariantMap ev;
    QDateTime start;
    QString key;
};

// "12@2026-03-05 14:30": one key per occurrence.
QString reminder_key(const QVariant &id, const QDateTime &start);
// The announced keys worth storing at `now`, oldest occurrence first: those dated
// `first_day` (else today) or later; beyond REMINDED_KEEP the oldest occurrences that
// can no longer be due are dropped, never one that could still be announced.
QStringList kept_keys(const QSet<QString> &announced, const QDateTime &now, const QDate &first_day = QDate());
// The notice of one occurrence at `now`: its title line and its body line.
std::pair<QString, QString> reminder_text(const QVariantMap &ev, const QDateTime &start, const QDateTime &now);

// Reads the store only for what can fall in the coming week, again only when its
// events changed or the week is over, and works the two days out again only when the
// events or the day changed.
class DueReminders {
public:
    explicit DueReminders(Database &db) : m_db(db) {}
    // The occurrences due at `now` with `leadMin` minutes' notice whose keys are not in
    // `announced`, in the order they are announced: by day, then store order.
    QList<Reminder> due(const QDateTime &now, qint64 leadMin, const QSet<QString> &announced);

private:
    struct Occurrence {
        qint64 at = 0;  // its start as wall-clock milliseconds (wall_ms)
        bool allDay = false;
        int order = 0;  // the day, then the store order
        int rule = 0;   // in m_rules
    };
    void _occurrences(const QDate &today);

    Database &m_db;
    QList<Occurrence> m_occ;  // by start
    QDate m_occDay;
    quint64 m_occVersion = 0;
    // The events that can occur from m_rowsFrom for READ_DAYS days: their rules, the
    // start of each in minutes, and the dates of the holiday-kind ones.
    static constexpr int READ_DAYS = 7;
    QList<QVariantMap> m_rows;  // as read, in store order
    QList<OccRule> m_rules;
    QList<int> m_startMin;
    HolidaySet m_storedHol;
    QDate m_rowsFrom;
    quint64 m_rowsVersion = 0;
};

}  // namespace schedule
