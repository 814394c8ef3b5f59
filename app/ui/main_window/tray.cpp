/*
 * Keeps the program reachable through a tray icon and settles what closing the main window means.
 * Menu entries and clicks on the icon or its balloon bring the window back, while the quit entry
 * sets a flag and then goes through the window's ordinary close. One close handler therefore
 * covers both outcomes: hide to the tray, or ask about unfinished work and end the event loop.
 * Without a tray no icon exists, and closing goes straight to that question.
 */
#include "ui/main_window/tray.h"
#include "base/core/errors.h"
#include "ui/theme/icons.h"
#include "ui/main_window/main_window.h"
#include "ui/schedule/reminders.h"
#include "base/settings/settings.h"
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

Tray::Tray(MainWindow &win, Database &db, Settings &settings, bool available, std::function<bool()> may_close)
    : QObject(&win), m_win(win), m_settings(settings), m_mayClose(std::move(may_close))
{
    // The icon has to be built before the reminders, which are handed m_icon here and get a null
    // pointer when there is no tray.
    if (available) _build_tray();
    m_reminders = new Reminders(db, settings, m_icon, this);
    // A click on a desktop notification opens the schedule like a click on a balloon.
    m_reminders->on_open = [this] {
        m_win.show_from_tray();
        m_win.show_schedule();
    };
}

void Tray::_build_tray()
{
    QIcon image = QApplication::windowIcon();
    if (image.isNull()) image = icons::tile_icon(QStringLiteral("brand"), 32);  // no icon file beside the program
    m_icon = new QSystemTrayIcon(image, this);
    m_icon->setToolTip(QStringLiteral("Quenlay — 일정 알림 실행 중"));
    auto *menu = new QMenu(&m_win);
    connect(menu->addAction(QStringLiteral("Quenlay 열기")), &QAction::triggered, &m_win, &MainWindow::show_from_tray);
    connect(menu->addAction(QStringLiteral("일정 보기")), &QAction::triggered, &m_win, [this] {
        m_win.show_from_tray();
        m_win.show_schedule();
    });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("알림 테스트")), &QAction::triggered, this, [this] { m_reminders->test(); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("종료")), &QAction::triggered, this, &Tray::quit_app);
    m_icon->setContextMenu(menu);
    connect(m_icon, &QSystemTrayIcon::activated, &m_win, [this](QSystemTrayIcon::ActivationReason why) {
        // A right click arrives with another reason and only opens the context menu, so it must
        // not raise the window.
        if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) m_win.show_from_tray();
    });
    connect(m_icon, &QSystemTrayIcon::messageClicked, &m_win, [this] {
        m_win.show_from_tray();
        m_win.show_schedule();
    });
    m_icon->show();
    // Hidden in the tray, the window is closed but the program must go on.
    qApp->setQuitOnLastWindowClosed(false);
}

void Tray::quit_app()
{
    if (m_quitting) return;  // a second signal while the first quit asks its questions
    m_quitting = true;
    if (!m_win.isVisible()) m_win.show_from_tray();
    // close() returns false when on_close ignored the event. The flag is then dropped, or the next
    // ordinary close would quit instead of hiding.
    if (!m_win.close()) m_quitting = false;
}

void Tray::_hint_once()
{
    if (m_settings.get_bool(settings_key::tray_hint_shown)) return;
    try {
        m_settings.set(settings_key::tray_hint_shown, true);
    } catch (const std::exception &) {
        // Unsaved, the hint comes once more at the next start: no reason to stop here.
    }
    m_icon->showMessage(
        QStringLiteral("Quenlay는 트레이에서 계속 실행됩니다"),
        QStringLiteral("일정 알림을 보내기 위해서입니다. 완전히 끝내려면 트레이 아이콘을 우클릭 → 종료"),
        m_icon->icon(), 8000);
    emit hinted();
}

void Tray::on_close(QCloseEvent *event)
{
    if (m_icon && !m_quitting && m_settings.get_bool(settings_key::close_to_tray)) {
        event->ignore();
        m_win.hide();
        _hint_once();
        return;
    }
    // An empty callback counts as consent.
    if (m_mayClose && !m_mayClose()) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_icon) m_icon->hide();
    emit quitRequested();
    // The zero timer lets this close event finish before the event loop is told to end.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}
