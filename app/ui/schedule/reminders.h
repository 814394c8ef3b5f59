#pragma once
// The reminder service: announces each event start shortly before it comes (the
// all-day events of a day at 09:00), once per occurrence, also while the window is
// hidden in the tray. The occurrences announced are kept in the settings, so a
// restart does not announce them again.
#include "base/schedule/reminder_due.h"
#include <QDateTime>
#include <QElapsedTimer>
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

inline constexpr int CHECK_MS = 20000;       // between two checks
inline constexpr int FIRST_CHECK_MS = 3000;  // the first check after start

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
    void _store(const QDateTime &now);
    void _fail(Failure what, const QString &text);
    void _ok(Failure what) { m_told &= ~int(what); }

    Settings &m_settings;
    QPointer<QSystemTrayIcon> m_tray;
    platform::DesktopNotifier *m_notifier = nullptr;
    QSet<QString> m_announced;
    QDateTime m_lowestNow;      // the earliest clock a check of this run has seen lately
    QElapsedTimer m_lowestAge;  // running time since it was seen
    int m_sounds = 0;
    bool m_storeOwed = false;         // the last write of `reminded` failed
    int m_told = 0;                   // the failures told and not yet over
    mutable schedule::DueReminders m_due;
};
