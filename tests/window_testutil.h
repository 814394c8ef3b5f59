#pragma once
// Base of the main-window tests: a fresh data folder, store, settings and window per
// test function, with every dialog answered and recorded by the fake prompts.
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QTest>
#include <memory>
#include "base/core/clock.h"
#include "base/store/db.h"
#include "ui/main_window/main_window.h"
#include "ui/records/records_page.h"
#include "ui/world/game_window.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "base/core/worker.h"
#include <QDeadlineTimer>
#include "fake_prompts.h"
#include "testutil.h"

class WindowTest : public QObject {
protected:
    std::unique_ptr<TempData> m_data;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<MainWindow> m_win;
    // Installed for the test's lifetime; `answers` are taken first, then the default button.
    std::unique_ptr<FakePrompts> m_prompts;

    RecordsPage *rec() const { return m_win->records(); }
    // The message boxes asked so far, in order (file dialogs and modal runs left out).
    QList<FakePrompts::Asked> boxes() const
    {
        QList<FakePrompts::Asked> out;
        for (const FakePrompts::Asked &a : m_prompts->asked)
            if (a.kind == QLatin1String("ask")) out << a;
        return out;
    }

    // The audits' start: Qt's own style, a fixed clock and a data folder no AI reaches.
    void open_audit_data()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        clock_::set_now([] { return QDateTime(QDate(2026, 12, 16), QTime(10, 30)); });
        open_data();
        isolate_ai_env(*m_data);
    }

    // Hides every world-model panel built so far.
    void hide_panels()
    {
        for (const QString &n : m_win->hub_wm()->names())
            if (GameWindow *g = m_win->hub_wm()->built(n)) g->hide();
    }

    // Opens the store and settings; `window` also builds and shows the main window.
    void open_data()
    {
        m_data = std::make_unique<TempData>();
        qputenv("QUENLAY_SERVER", "");  // the store page reaches no real server
        m_db = std::make_unique<Database>(m_data->file("five_w2h.db"));
        m_settings = std::make_unique<Settings>(m_data->file("settings.json"));
        m_settings->set("onboarded", true);
        // The window's version check must never reach the real vendor server.
        qputenv("QUENLAY_SERVER", "");
        theme::apply(*qApp, "light");
        m_prompts = std::make_unique<FakePrompts>();
    }
    bool open_window()
    {
        open_data();
        m_win = std::make_unique<MainWindow>(*m_db, m_db->path(), *m_settings);
        m_win->show();
        QApplication::setActiveWindow(m_win.get());
        return QTest::qWaitForWindowExposed(m_win.get());
    }
    void close_window()
    {
        m_win.reset();
        // Background requests of the pages still read the settings: let them end first.
        for (QDeadlineTimer until(20000); !Worker::alive().isEmpty() && !until.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        m_prompts.reset();
        m_settings.reset();
        m_db.reset();
        m_data.reset();
        clock_::set_now({});
    }
};
