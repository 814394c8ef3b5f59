#pragma once
// The main window on the desktop: the tray icon with its menu, the reminder service
// and closing, which hides to the tray or quits once every screen with unfinished
// work has agreed.
#include <QObject>
#include <functional>

class Database;
class MainWindow;
class Settings;
class Reminders;
class QCloseEvent;
class QSystemTrayIcon;

class Tray : public QObject {
    Q_OBJECT
public:
    // `available`: whether the desktop offers a tray. `may_close` asks, in order, every
    // screen that may hold unfinished work; false keeps the program running.
    Tray(MainWindow &win, Database &db, Settings &settings, bool available, std::function<bool()> may_close);

    QSystemTrayIcon *icon() const { return m_icon; }  // none without a tray
    Reminders *reminders() const { return m_reminders; }
    bool quitting() const { return m_quitting; }

    void quit_app();
    // The window's close event: hidden to the tray, accepted for a quit, or refused.
    void on_close(QCloseEvent *event);

signals:
    // The close was accepted: the application quits on the next turn of the event loop.
    void quitRequested();
    // The balloon that says the program runs on in the tray was shown.
    void hinted();

private:
    void _build_tray();
    void _hint_once();

    MainWindow &m_win;
    Settings &m_settings;
    std::function<bool()> m_mayClose;
    QSystemTrayIcon *m_icon = nullptr;
    Reminders *m_reminders = nullptr;
    bool m_quitting = false;
};
