#pragma once
// The schedule tab as the main window sees it; the calendar itself fills this page.
#include <QWidget>
#include <functional>

class Database;
class Settings;

class ScheduleView : public QWidget {
    Q_OBJECT
public:
    ScheduleView(Database &db, Settings &settings, QWidget *parent = nullptr);
    std::function<void()> on_quests_changed;
    std::function<void()> reminder_test;
    void activate();
    void reload();
    void new_event();
    void focus_search();
    bool maybe_close();
private:
    Database &m_db;
    Settings &m_settings;
};
