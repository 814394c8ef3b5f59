#include "ui/schedule/reminders.h"
#include "base/core/clock.h"
#include "base/store/db.h"
#include "base/platform/desktop_notify.h"
#include "base/schedule/event_model.h"
#include "base/schedule/reminder_settings.h"
#include "base/settings/settings.h"
#include "base/core/errors.h"
#include "ui/common/prompts.h"
#include <QApplication>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <optional>
#ifdef Q_OS_WIN
#include <QDir>
#include <QFileInfo>
#include <windows.h>
#include <mmsystem.h>
#endif

namespace schedule {

namespace {

const QString CLICK_HINT = QStringLiteral("(눌러서 일정 보기)");
constexpr int BALLOON_MS = 15000;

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

#ifndef Q_OS_WIN
// Qt draws its own balloon where the desktop has a tray but no notification
// server, and would take a title with tags for markup.
QString balloon_text(const QString &text) { return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text; }
#endif

}  // namespace

QString reminder_key(const QVariant &id, const QDateTime &start)
{
    return QString::number(id.toLongLong()) + '@' + start.toString(clock_::STAMP_FORMAT);
}

QStringList kept_keys(const QSet<QString> &announced, const QDateTime &now)
{
    const QString today = now.date().toString(Qt::ISODate);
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

}  // namespace schedule

using namespace schedule;

Reminders::Reminders(Database &db, Settings &settings, QSystemTrayIcon *tray, QObject *parent)
    : QObject(parent), m_db(db), m_settings(settings), m_tray(tray)
{
    const ojson stored = m_settings.get(settings_key::reminded);
    if (stored.is_array()) {
        for (const ojson &k : stored) {
            if (k.is_string()) m_announced.insert(QString::fromStdString(k.get<std::string>()));
        }
    }
#ifndef Q_OS_WIN
    m_notifier = new platform::DesktopNotifier(this);
    connect(m_notifier, &platform::DesktopNotifier::activated, this, [this] {
        if (on_open) on_open();
    });
#endif
    timer.setInterval(CHECK_MS);
    connect(&timer, &QTimer::timeout, this, [this] { check(); });
    timer.start();
    first_check.setSingleShot(true);
    first_check.setInterval(FIRST_CHECK_MS);
    connect(&first_check, &QTimer::timeout, this, [this] { check(); });
    first_check.start();
}

namespace {
// A wall-clock time as milliseconds on one line: the day's Julian number, then the
// time of day. Comparing these needs no time-zone lookup.
constexpr qint64 DAY_MS = 86400000;
qint64 wall_ms(const QDate &day, qint64 msOfDay) { return day.toJulianDay() * DAY_MS + msOfDay; }
}  // namespace

void Reminders::_occurrences(const QDate &today) const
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
    for (int k = 0; k < 2; ++k) {
        const QDate day = today.addDays(k);
        HolidaySet hol = m_storedHol;
        if (!fixed_holiday(day).isEmpty()) hol.insert(day);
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

QList<Reminder> Reminders::due(const QDateTime &now) const
{
    const qint64 lead = remind_lead(m_settings);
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
        if (!m_announced.contains(key)) out << Reminder{ev, start, key};
    }
    return out;
}

void Reminders::check(const QDateTime &when)
{
    // Runs on a timer: every failure ends here, told once and tried again at the next check.
    const QDateTime now = when.isValid() ? when : clock_::now();
    try {
        if (!m_settings.get_bool(settings_key::remind_enabled)) return;
        for (const Reminder &r : due(now)) {
            m_announced.insert(r.key);
            notify(r.ev, r.start, now);
        }
        _ok(ReadFailed);
    } catch (const std::exception &e) {
        _fail(ReadFailed, QStringLiteral("일정을 읽지 못해 알림을 확인하지 못했습니다. 잠시 후 다시 확인합니다.\n")
                              + error_text(e));
        return;
    }
    try {
        _store(now);
        _ok(WriteFailed);
    } catch (const std::exception &e) {
        m_storeOwed = true;
        _fail(WriteFailed,
              QStringLiteral("알린 일정을 설정 파일에 기록하지 못했습니다. 기록될 때까지 조용히 다시 시도합니다.\n")
                  + error_text(e));
    }
}

void Reminders::_fail(Failure what, const QString &text)
{
    if (m_told & what) return;
    m_told |= what;
    // After the check: the box's own loop may run the next checks, which stay quiet.
    QTimer::singleShot(0, this,
                       [text] { prompts().notice(nullptr, QMessageBox::Warning, QStringLiteral("일정 알림"), text); });
}

void Reminders::_store(const QDateTime &now)
{
    const QStringList keep = kept_keys(m_announced, now);
    // Keys of past days can never be due again.
    const QString today = now.date().toString(Qt::ISODate);
    for (auto it = m_announced.begin(); it != m_announced.end();) {
        const qsizetype at = it->indexOf('@');
        if (at < 0 || it->mid(at + 1, 10) < today) it = m_announced.erase(it);
        else ++it;
    }
    ojson list = ojson::array();
    for (const QString &k : keep) list.push_back(k.toStdString());
    // The held settings take a change even when writing it failed, so a failed write
    // is tried again whatever they hold.
    if (m_storeOwed || list != m_settings.get(settings_key::reminded)) {
        m_settings.set(settings_key::reminded, list);
        m_storeOwed = false;
    }
}

void Reminders::notify(const QVariantMap &ev, const QDateTime &start, const QDateTime &now)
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
    show(head, body);
}

void Reminders::show(const QString &title, const QString &body)
{
#ifdef Q_OS_WIN
    if (m_tray && m_tray->isVisible()) m_tray->showMessage(title, body + '\n' + CLICK_HINT, m_tray->icon(), BALLOON_MS);
#else
    // Where the desktop has a notification server (the tray's balloons go there too)
    // it is asked directly, so the texts stay plain and a click opens the schedule.
    if (!m_notifier->notify(QStringLiteral("Quenlay"), title, body, CLICK_HINT, BALLOON_MS) && m_tray
        && m_tray->isVisible())
        m_tray->showMessage(balloon_text(title), balloon_text(body + '\n' + CLICK_HINT), m_tray->icon(), BALLOON_MS);
#endif
    if (m_settings.get_bool(settings_key::remind_sound)) play_sound();
    emit shown(title, body);
}

void Reminders::test()
{
    show(QStringLiteral("⏰ 알림 테스트 · Quenlay"), QStringLiteral("일정 시작 전에 이렇게 알려 드립니다"));
}

void Reminders::play_sound()
{
    ++m_sounds;
#ifdef Q_OS_WIN
    QString root = qEnvironmentVariable("SystemRoot");
    if (root.isEmpty()) root = QStringLiteral("C:\\Windows");
    const QString wav =
        QDir::toNativeSeparators(QDir(root).filePath(QStringLiteral("Media/Windows Notify Calendar.wav")));
    BOOL ok = FALSE;
    if (QFileInfo::exists(wav))
        ok = PlaySoundW(reinterpret_cast<LPCWSTR>(wav.utf16()), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
    else ok = PlaySoundW(L"SystemNotification", nullptr, SND_ALIAS | SND_ASYNC | SND_NODEFAULT);
    if (ok) return;
#endif
    QApplication::beep();
}
