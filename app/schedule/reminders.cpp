/*
 * Sends the test reminder to the tray icon as a balloon requested for 15 seconds.
 */
#include "app/schedule/reminders.h"

Reminders::Reminders(Database &db, Settings &settings, QSystemTrayIcon *tray, QObject *parent)
    : QObject(parent), m_db(db), m_settings(settings), m_tray(tray)
{
}

void Reminders::test()
{
    _balloon(QStringLiteral("⏰ 알림 테스트 · Quenlay"), QStringLiteral("일정 시작 전에 이렇게 알려 드립니다\n(눌러서 일정 보기)"),
             15000);
}

void Reminders::_balloon(const QString &title, const QString &text, int ms)
{
    // m_tray is a QPointer, so it reads as null once the icon is destroyed.
    if (m_tray && m_tray->isVisible()) m_tray->showMessage(title, text, m_tray->icon(), ms);
}
