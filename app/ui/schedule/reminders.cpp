#include "ui/schedule/reminders.h"
#include "base/core/clock.h"
#include "base/store/db.h"
#include "base/platform/desktop_notify.h"
#include "base/schedule/event_model.h"
#include "base/schedule/reminder_settings.h"
#include "base/settings/settings.h"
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
    if (at <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 id = key.left(at).toLongLong(&ok);
    const QString when = key.mid(at + 1);
    const QDateTime start = QDateTime::fromString(when, clock_::STAMP_FORMAT);
    if (!ok || !start.isValid())
        return std::nullopt;
    return ParsedKey{key, when, id, start};
}

#ifndef Q_OS_WIN
// Qt draws its own balloon where the desktop has a tray but no notification
// server, and would take a title with tags for markup.
QString balloon_text(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text;
}
#endif

} // namespace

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
        if (p && p->when.left(10) >= today)
            keys << *p;
    }
    // By occurrence, not by text: as text "7@…" sorts after "12@…", and keeping the
    // last keys would keep the largest event ids instead of the newest occurrences.
    std::sort(keys.begin(), keys.end(), [](const ParsedKey &a, const ParsedKey &b) {
        if (a.when != b.when)
            return a.when < b.when;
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

} // namespace schedule

using namespace schedule;

Reminders::Reminders(Database &db, Settings &settings, QSystemTrayIcon *tray, QObject *parent)
    : QObject(parent), m_db(db), m_settings(settings), m_tray(tray)
{
    const ojson stored = m_settings.get(QStringLiteral("reminded"));
    if (stored.is_array()) {
        for (const ojson &k : stored) {
            if (k.is_string())
                m_announced.insert(QString::fromStdString(k.get<std::string>()));
        }
    }
#ifndef Q_OS_WIN
    m_notifier = new platform::DesktopNotifier(this);
    connect(m_notifier, &platform::DesktopNotifier::activated, this, [this] {
        if (on_open)
            on_open();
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

QList<Reminder> Reminders::due(const QDateTime &now) const
{
    const qint64 lead = remind_lead(m_settings);
    const Rows events = m_db.ev_list();
    HolidaySet stored;
    QList<OccRule> rules;
    rules.reserve(events.size());
    for (const QVariantMap &e : events) {
        rules << OccRule::of(e);
        if (e.value("kind").toString() == u"holiday" && rules.last().start.isValid())
            stored.insert(rules.last().start);
    }
    QList<Reminder> out;
    for (int k = 0; k < 2; ++k) {
        const QDate day = now.date().addDays(k);
        HolidaySet hol = stored;
        for (const FixedHoliday &h : FIXED_HOLIDAYS) {
            if (h.month == day.month() && h.day == day.day())
                hol.insert(day);
        }
        for (qsizetype i = 0; i < events.size(); ++i) {
            const QVariantMap &e = events[i];
            if (e.value("kind").toString() == u"holiday" || !rules[i].on(day, hol))
                continue;
            QDateTime start;
            bool isDue = false;
            if (e.value("all_day").toBool()) {
                start = QDateTime(day, QTime(ALLDAY_AT_H, 0));
                isDue = start <= now && now < start.addSecs(3600);
            } else {
                const double h = e.value("start").toDouble();
                const double whole = std::floor(h);
                const qint64 minutes = qint64(whole) * 60 + std::lround((h - whole) * 60.0);
                start = QDateTime(day, QTime(0, 0)).addSecs(minutes * 60);
                isDue = start.addSecs(-lead * 60) <= now && now < start;
            }
            if (!isDue)
                continue;
            const QString key = reminder_key(e.value("id"), start);
            if (!m_announced.contains(key))
                out << Reminder{e, start, key};
        }
    }
    return out;
}

void Reminders::check(const QDateTime &when)
{
    if (!m_settings.get_bool(QStringLiteral("remind_enabled")))
        return;
    const QDateTime now = when.isValid() ? when : clock_::now();
    for (const Reminder &r : due(now)) {
        m_announced.insert(r.key);
        notify(r.ev, r.start, now);
    }
    _store(now);
}

void Reminders::_store(const QDateTime &now)
{
    const QStringList keep = kept_keys(m_announced, now);
    // Keys of past days can never be due again.
    const QString today = now.date().toString(Qt::ISODate);
    for (auto it = m_announced.begin(); it != m_announced.end();) {
        const qsizetype at = it->indexOf('@');
        if (at < 0 || it->mid(at + 1, 10) < today)
            it = m_announced.erase(it);
        else
            ++it;
    }
    ojson list = ojson::array();
    for (const QString &k : keep)
        list.push_back(k.toStdString());
    if (list != m_settings.get(QStringLiteral("reminded")))
        m_settings.set(QStringLiteral("reminded"), list);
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
    if (!place.isEmpty())
        body += QStringLiteral(" · ") + place;
    show(head, body);
}

void Reminders::show(const QString &title, const QString &body)
{
#ifdef Q_OS_WIN
    if (m_tray && m_tray->isVisible())
        m_tray->showMessage(title, body + '\n' + CLICK_HINT, m_tray->icon(), BALLOON_MS);
#else
    // Where the desktop has a notification server (the tray's balloons go there too)
    // it is asked directly, so the texts stay plain and a click opens the schedule.
    if (!m_notifier->notify(QStringLiteral("Quenlay"), title, body, CLICK_HINT, BALLOON_MS) && m_tray
        && m_tray->isVisible())
        m_tray->showMessage(balloon_text(title), balloon_text(body + '\n' + CLICK_HINT), m_tray->icon(), BALLOON_MS);
#endif
    if (m_settings.get_bool(QStringLiteral("remind_sound")))
        play_sound();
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
    if (root.isEmpty())
        root = QStringLiteral("C:\\Windows");
    const QString wav = QDir::toNativeSeparators(QDir(root).filePath(QStringLiteral("Media/Windows Notify Calendar.wav")));
    BOOL ok = FALSE;
    if (QFileInfo::exists(wav))
        ok = PlaySoundW(reinterpret_cast<LPCWSTR>(wav.utf16()), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
    else
        ok = PlaySoundW(L"SystemNotification", nullptr, SND_ALIAS | SND_ASYNC | SND_NODEFAULT);
    if (ok)
        return;
#endif
    QApplication::beep();
}
