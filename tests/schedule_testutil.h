#pragma once
// Base of the side-panel tests of the schedule tab: a fresh data folder, store and
// settings per test function, a settable clock, every dialog answered by the fake
// prompts, and the page built on first use.
#include <QApplication>
#include <QDateTime>
#include <QObject>
#include <QTest>
#include <memory>

#include "base/core/clock.h"
#include "base/store/db.h"
#include "ui/schedule/schedule_view.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "fake_prompts.h"
#include "testutil.h"

class ScheduleTest : public QObject {
protected:
    std::unique_ptr<TempData> m_data;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<FakePrompts> m_prompts;
    std::unique_ptr<ScheduleView> m_view;
    QDateTime m_now;

    void open_data(const QDateTime &now)
    {
        set_now(now);
        m_data = std::make_unique<TempData>();
        m_db = std::make_unique<Database>(m_data->file("five_w2h.db"));
        m_settings = std::make_unique<Settings>(m_data->file("settings.json"));
        theme::apply(*qApp, "light");
        m_prompts = std::make_unique<FakePrompts>();
    }
    void set_now(const QDateTime &now)
    {
        m_now = now;
        clock_::set_now([this] { return m_now; });
    }
    ScheduleView &view()
    {
        if (!m_view) {
            m_view = std::make_unique<ScheduleView>(*m_db, *m_settings);
            m_view->resize(1300, 860);
            m_view->show();
            QApplication::setActiveWindow(m_view.get());
            (void)QTest::qWaitForWindowExposed(m_view.get());
        }
        return *m_view;
    }
    void close_all()
    {
        m_view.reset();
        m_prompts.reset();
        m_settings.reset();
        m_db.reset();
        m_data.reset();
        clock_::set_now({});
    }
    // Lets the work deferred to the next turn of the event loop run.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};
