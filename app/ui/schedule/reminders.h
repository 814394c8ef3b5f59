#pragma once
// The reminder service: announces each event start shortly before it comes (the
// all-day events of a day at 09:00), once per occurrence, also while the window is
// hidden in the tray. The occurrences announced are kept in the settings, so a
// restart does not announce them again.
#include "base/schedule/event_model.h"
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVariantMap>
#include <functional>

class Database;
class Settings;
namespace platform {
class DesktopNotifier;
}

namespace schedule {

inline constexpr int ALLDAY_AT_H = 9;        // all-day events are announced at 09:00
inline constexpr int CHECK_MS = 20000;       // between two checks
inline constexpr int FIRST_CHECK_MS = 3000;  // the first check after start
inline constexpr int REMINDED_KEEP = 300;    // announced keys stored at most (see kept_keys)

struct Reminder {
    QVariantMap ev;
    QDateTime start;
    QString key;
};

// "12@2026-03-05 14:30": one key per occurrence.
QString reminder_key(const QVariant &id, const QDateTime &start);
// The announced keys worth storing at `now`, oldest occurrence first: those dated
// today or later; beyond REMINDED_KEEP the oldest occurrences that can no longer be
// due are dropped, never one that could still be announced.
QStringList kept_keys(const QSet<QString> &announced, const QDateTime &now);

}  // namespace schedule

class Reminders : public QObject {
    Q_OBJECT
public:
    // `tray` is none where the desktop has no tray.
    Reminders(Database &db, Settings &settings, QSystemTrayIcon *tray, QObject *parent = nullptr);

    // One check; an invalid `now` is the clock's now.
    void check(const QDateTime &now = QDateTime());
    // The occurrences to announce at `now` that are not announced yet.
    QList<schedule::Reminder> due(const QDateTime &now) const;
    void notify(const QVariantMap &ev, const QDateTime &start, const QDateTime &now);
    void show(const QString &title, const QString &body);
    void test();
    void play_sound();

    const QSet<QString> &announced() const { return m_announced; }
    int sounds_played() const { return m_sounds; }

    // A click on a desktop notification; the main window opens the schedule.
    std::function<void()> on_open;

    QTimer timer;        // every CHECK_MS
    QTimer first_check;  // once, FIRST_CHECK_MS after construction

signals:
    // A reminder (or the test) was put on the screen and, when on, sounded.
    void shown(const QString &title, const QString &body);

private:
    // A failure that repeats with every check is told once, until that step works again.
    enum Failure { ReadFailed = 1, WriteFailed = 2 };
    // One occurrence of today or tomorrow, by the event model's rule.
    struct Occurrence {
        qint64 at = 0;  // its start as wall-clock milliseconds (wall_ms)
        bool allDay = false;
        int order = 0;  // the day, then the store order: the order they are announced in
        int rule = 0;   // in m_rules
    };
    void _store(const QDateTime &now);
    // The occurrences of today and tomorrow, worked out again when the events or the day
    // changed; the store is read again only when the events changed or a week has passed.
    void _occurrences(const QDate &today) const;
    void _fail(Failure what, const QString &text);
    void _ok(Failure what) { m_told &= ~int(what); }

    Database &m_db;
    Settings &m_settings;
    QPointer<QSystemTrayIcon> m_tray;
    platform::DesktopNotifier *m_notifier = nullptr;
    QSet<QString> m_announced;
    int m_sounds = 0;
    bool m_storeOwed = false;         // the last write of `reminded` failed
    int m_told = 0;                   // the failures told and not yet over
    mutable QList<Occurrence> m_occ;  // by start
    mutable QDate m_occDay;
    mutable quint64 m_occVersion = 0;
    // The events that can occur from m_rowsFrom for READ_DAYS days: their rules, the
    // start of each in minutes, and the dates of the holiday-kind ones.
    static constexpr int READ_DAYS = 7;
    mutable QList<QVariantMap> m_rows;  // as read, in store order
    mutable QList<schedule::OccRule> m_rules;
    mutable QList<int> m_startMin;
    mutable schedule::HolidaySet m_storedHol;
    mutable QDate m_rowsFrom;
    mutable quint64 m_rowsVersion = 0;
};
