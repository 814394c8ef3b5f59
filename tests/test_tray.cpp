// Closing the main window: hidden to the tray or quit after every screen agreed,
// the tray icon and its menu, the one hint per data folder.
#include <QtTest>
#include <QMenu>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include "ui/records/form_view.h"
#include "ui/main_window/tray.h"
#include "ui/schedule/reminders.h"
#include "window_testutil.h"

class TestTray : public WindowTest {
    Q_OBJECT

    std::unique_ptr<QSignalSpy> m_quit;

    // A window of a desktop with or without a tray.
    bool build(bool tray)
    {
        m_win = std::make_unique<MainWindow>(*m_db, m_db->path(), *m_settings, tray);
        m_quit = std::make_unique<QSignalSpy>(m_win->tray_keeper(), &Tray::quitRequested);
        m_win->show();
        return QTest::qWaitForWindowExposed(m_win.get());
    }
    void typeInForm(const QString &title)
    {
        m_win->show_category(std::nullopt);
        rec()->form()->title_edit()->setText(title);
        QVERIFY(rec()->form()->dirty());
    }
    int gateAsked() const
    {
        int n = 0;
        for (const auto &b : boxes()) n += b.title == QStringLiteral("저장하지 않은 변경 사항");
        return n;
    }

private slots:
    void init() { open_data(); }
    void cleanup()
    {
        m_quit.reset();
        close_window();
    }

    void close_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("closeToTray");
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<int>("answer");       // to the unsaved-changes question
        QTest::addColumn<QString>("outcome");  // "hidden", "quit", "refused"
        const int none = QMessageBox::NoButton;
        QTest::newRow("no tray, clean") << false << true << false << none << "quit";
        QTest::newRow("no tray, dirty, Cancel") << false << true << true << int(QMessageBox::Cancel) << "refused";
        QTest::newRow("no tray, dirty, Discard") << false << true << true << int(QMessageBox::Discard) << "quit";
        QTest::newRow("no tray, dirty, Save") << false << true << true << int(QMessageBox::Save) << "quit";
        QTest::newRow("tray, dirty: hidden, nothing asked") << true << true << true << none << "hidden";
        QTest::newRow("tray off, clean") << true << false << false << none << "quit";
        QTest::newRow("tray off, dirty, Cancel") << true << false << true << int(QMessageBox::Cancel) << "refused";
    }
    void close()
    {
        QFETCH(bool, tray);
        QFETCH(bool, closeToTray);
        QFETCH(bool, dirty);
        QFETCH(int, answer);
        QFETCH(QString, outcome);
        m_settings->set("close_to_tray", closeToTray);
        QVERIFY(build(tray));
        QCOMPARE(m_win->tray() != nullptr, tray);
        if (dirty) typeInForm(QStringLiteral("쓰던 의뢰"));
        if (answer != QMessageBox::NoButton) m_prompts->answers << QMessageBox::StandardButton(answer);

        const bool accepted = m_win->close();
        QCOMPARE(accepted, outcome == "quit");
        QCOMPARE(m_quit->size(), outcome == "quit" ? 1 : 0);
        QCOMPARE(m_win->isVisible(), outcome == "refused");
        QCOMPARE(gateAsked(), answer != QMessageBox::NoButton ? 1 : 0);
        if (tray) QCOMPARE(m_win->tray()->isVisible(), outcome != "quit");
        if (outcome != "quit" && dirty) {
            // Nothing typed is lost by hiding or by a refusal.
            QCOMPARE(rec()->form()->title_edit()->text(), QStringLiteral("쓰던 의뢰"));
            QVERIFY(rec()->form()->dirty());
        }
        if (answer == QMessageBox::Save) QCOMPARE(m_db->records().size(), 1);
        if (answer == QMessageBox::Discard) QCOMPARE(m_db->records().size(), 0);
    }

    // "종료" of the tray menu brings a hidden window back to ask; Cancel keeps the program
    // running, and the next close hides to the tray again.
    void quitFromTrayAsksFirst()
    {
        QVERIFY(build(true));
        typeInForm(QStringLiteral("쓰던 의뢰"));
        QVERIFY(!m_win->close());
        QVERIFY(!m_win->isVisible());

        m_prompts->answers << QMessageBox::Cancel;
        m_win->quit_app();
        QCOMPARE(gateAsked(), 1);
        QVERIFY(m_win->isVisible());
        QVERIFY(!m_win->tray_keeper()->quitting());
        QCOMPARE(m_quit->size(), 0);

        QVERIFY(!m_win->close());
        QVERIFY(!m_win->isVisible());
        QCOMPARE(gateAsked(), 1);

        m_prompts->answers << QMessageBox::Discard;
        m_win->quit_app();
        QCOMPARE(m_quit->size(), 1);
        QVERIFY(!m_win->tray()->isVisible());
    }

    // The hint balloon comes with the first hiding of a data folder, also across restarts.
    void hintOncePerDataFolder()
    {
        QVERIFY(build(true));
        QVERIFY(!m_settings->get_bool("tray_hint_shown"));
        QSignalSpy hints(m_win->tray_keeper(), &Tray::hinted);
        QVERIFY(!m_win->close());
        QCOMPARE(hints.size(), 1);
        m_win->show_from_tray();
        QVERIFY(!m_win->close());
        QCOMPARE(hints.size(), 1);
        QVERIFY(m_settings->get_bool("tray_hint_shown"));

        // A restart on the same data folder.
        m_quit.reset();
        m_win.reset();
        Settings again(m_data->file("settings.json"));
        MainWindow win(*m_db, m_db->path(), again, true);
        win.show();
        QSignalSpy later(win.tray_keeper(), &Tray::hinted);
        QVERIFY(!win.close());
        QVERIFY(!win.isVisible());
        QCOMPARE(later.size(), 0);
    }

    void trayIconAndMenu()
    {
        QVERIFY(build(true));
        QSystemTrayIcon *icon = m_win->tray();
        QVERIFY(icon->isVisible());
        QVERIFY(!icon->icon().isNull());
        QCOMPARE(icon->toolTip(), QStringLiteral("Quenlay — 일정 알림 실행 중"));
        QStringList entries;
        for (QAction *a : icon->contextMenu()->actions()) entries << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(entries, (QStringList{"Quenlay 열기", "일정 보기", "-", "알림 테스트", "-", "종료"}));
        QVERIFY(!QApplication::quitOnLastWindowClosed());

        // From hidden: "일정 보기" and a click on a balloon both open the schedule.
        for (int way = 0; way < 2; ++way) {
            m_win->show_dashboard();
            m_win->hide();
            if (way == 0) icon->contextMenu()->actions().at(1)->trigger();
            else emit icon->messageClicked();
            QVERIFY(m_win->isVisible());
            QCOMPARE(m_win->pages()->currentIndex(), PAGE_SCHEDULE);
        }
        m_win->showMinimized();
        emit icon->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(m_win->isVisible());
        QVERIFY(!m_win->isMinimized());
    }

    // Without a tray the reminder service still stands, and the schedule's test reaches it.
    void remindersWithoutTray()
    {
        QVERIFY(build(false));
        QVERIFY(!m_win->tray());
        QVERIFY(m_win->tray_keeper()->reminders());
        m_win->tray_keeper()->reminders()->test();  // shows nothing, fails nothing
        QVERIFY(m_win->isVisible());
    }
};

QTEST_MAIN(TestTray)
#include "test_tray.moc"
