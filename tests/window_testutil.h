#pragma once
// Base of the main-window tests: a fresh data folder, store, settings and window per
// test function, with every message box answered and recorded.
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPair>
#include <QTest>
#include <memory>
#include "app/clock.h"
#include "app/db.h"
#include "app/main_window/main_window.h"
#include "app/settings.h"
#include "app/theme.h"
#include "testutil.h"

class WindowTest : public QObject {
protected:
    std::unique_ptr<TempData> m_data;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<MainWindow> m_win;
    QList<QPair<QString, QString>> m_boxes;        // title, text of every box asked
    QList<QMessageBox::StandardButton> m_answers;  // next answers; the default button after them

    // Opens the store and settings; `window` also builds and shows the main window.
    void open_data()
    {
        m_data = std::make_unique<TempData>();
        m_db = std::make_unique<Database>(m_data->file("five_w2h.db"));
        m_settings = std::make_unique<Settings>(m_data->file("settings.json"));
        m_settings->set("onboarded", true);
        theme::apply(*qApp, "light");
        m_boxes.clear();
        m_answers.clear();
        MainWindow::message_hook = [this](QWidget *, QMessageBox::Icon, const QString &title, const QString &text,
                                          QMessageBox::StandardButtons, QMessageBox::StandardButton def) {
            m_boxes.append({title, text});
            return m_answers.isEmpty() ? def : m_answers.takeFirst();
        };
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
        MainWindow::message_hook = nullptr;
        m_settings.reset();
        m_db.reset();
        m_data.reset();
        clock_::set_now({});
    }
};
