#include "ui/schedule/reminders.h"
#include "base/schedule/reminder_due.h"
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

#ifndef Q_OS_WIN
// Qt draws its own balloon where the desktop has a tray but no notification
// server, and would take a title with tags for markup.
QString balloon_text(const QString &text) { return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text; }
#endif

}  // namespace

}  // namespace schedule

using namespace schedule;

Reminders::Reminders(Database &db, Settings &settings, QSystemTrayIcon *tray, QObject *parent)
    : QObject(parent), m_settings(settings), m_tray(tray), m_due(db)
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

QList<Reminder> Reminders::due(const QDateTime &now) const
{
    return m_due.due(now, remind_lead(m_settings), m_announced);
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
    // A key goes only once its occurrence cannot be due by any clock this run has
    // seen, and a day longer: a check made while the clock ran a day ahead must not
    // make an announced occurrence new again once the clock is back.
    // The earliest clock of the last two days of running time, which no clock jump moves.
    if (!m_lowestNow.isValid() || now < m_lowestNow || m_lowestAge.hasExpired(2 * 86400000LL)) {
        m_lowestNow = now;
        m_lowestAge.start();
    }
    const QDateTime earliest = std::min(m_lowestNow, now);
    const QDate first = std::min(earliest, now.addDays(-1)).date();
    const QStringList keep = kept_keys(m_announced, earliest, first);
    const QString firstDay = first.toString(Qt::ISODate);
    for (auto it = m_announced.begin(); it != m_announced.end();) {
        const qsizetype at = it->indexOf('@');
        if (at < 0 || it->mid(at + 1, 10) < firstDay) it = m_announced.erase(it);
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
    const auto [head, body] = reminder_text(ev, start, now);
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
