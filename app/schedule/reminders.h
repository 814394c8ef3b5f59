#pragma once
// The reminder service as the main window builds it: balloons of the tray icon.
// Only the test reminder so far; the due-event check comes with the schedule.
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

class Database;
class Settings;

class Reminders : public QObject {
    Q_OBJECT
public:
    // `tray` is none where the desktop has no tray: reminders then show nothing.
    Reminders(Database &db, Settings &settings, QSystemTrayIcon *tray, QObject *parent = nullptr);

    void test();

private:
    // Shown only while the icon exists and is visible.
    void _balloon(const QString &title, const QString &text, int ms);

    Database &m_db;
    Settings &m_settings;
    QPointer<QSystemTrayIcon> m_tray;
};
