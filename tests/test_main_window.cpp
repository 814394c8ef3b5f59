#include <QtTest>
#include <QScrollBar>
#include <QAction>
#include <QToolButton>
#include <QLineEdit>
#include <QLabel>
#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include "base/store/db.h"
#include "base/core/errors.h"
#include "ui/world/game_window.h"
#include "ui/world/item_window.h"
#include "ui/world/cash_bar.h"
#include "base/core/clock.h"
#include "ui/main_window/main_window.h"
#include "ui/records/records_page.h"
#include "ui/records/records_widgets.h"
#include "ui/dashboard/dashboard.h"
#include "ui/schedule/schedule_view.h"
#include "ui/credit_store/store_panel.h"
#include "ui/workspace/work_page.h"
#include "ui/records/form_view.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "window_testutil.h"

class TestMainWindow : public WindowTest {
    Q_OBJECT

    void sendKey(QWidget *target, Qt::Key key, Qt::KeyboardModifiers mods = {}, bool autorep = false, quint32 scan = 0,
                 const QString &text = {})
    {
        QKeyEvent ev(QEvent::KeyPress, key, mods, scan, 0, 0, text, autorep);
        QApplication::sendEvent(target, &ev);
    }

private slots:
    void init() { QVERIFY(open_window()); }
    void cleanup() { close_window(); }

    void construction()
    {
        QCOMPARE(m_win->windowTitle(), QStringLiteral("Quenlay — 육하원칙 기록 관리"));
        QCOMPARE(m_win->pages()->count(), 5);
        QCOMPARE(m_win->pages()->currentIndex(), PAGE_DASH);
        QVERIFY(m_win->nav("dash")->isChecked());
        QCOMPARE(m_win->page_title()->text(), QStringLiteral("대시보드"));
        QVERIFY(!m_win->nav("work")->isVisible());  // show_work_tab defaults to off
    }

    // At 900 px height with three categories the sidebar's key hints and theme switch
    // stay in view, below whatever part of the buttons has to scroll.
    void sidebarKeepsItsFooterInView()
    {
        for (const char *name : {"디자인", "개발", "번역"}) m_db->save_template({{"name", QString::fromUtf8(name)}});
        m_win->_reload_templates();
        m_win->resize(1480, 900);
        QVERIFY(drain_posted());
        auto *side = m_win->findChild<QFrame *>("Sidebar");
        auto *footer = side->findChild<QLabel *>("SideFooter");
        auto *themes = side->findChild<QFrame *>("ThemeSwitch");
        QVERIFY(footer->isVisible());
        for (QWidget *w : {static_cast<QWidget *>(footer), static_cast<QWidget *>(themes)}) {
            const QRect r(w->mapTo(side, QPoint(0, 0)), w->size());
            QVERIFY2(side->rect().contains(r), w->objectName().toUtf8());
        }
        QVERIFY(footer->height() >= footer->sizeHint().height());
        QVERIFY(footer->text().startsWith(QStringLiteral("I 아이템 · K 스킬 · Q 퀘스트 · Esc 닫기\n")));
    }

    // Ten categories with long names, at the default size and at the window's smallest:
    // each name is elided to the sidebar's width with the whole name in its tool tip,
    // and the world-model buttons below the category list can be scrolled into view by
    // the sidebar's one scroll bar.
    void sidebarHoldsTenLongCategories_data()
    {
        QTest::addColumn<bool>("smallest");
        QTest::newRow("1480x900") << false;
        QTest::newRow("smallest") << true;
    }
    void sidebarHoldsTenLongCategories()
    {
        QFETCH(bool, smallest);
        QStringList names;
        for (int i = 0; i < 10; ++i)
            names << (i % 2 ? QStringLiteral("Northwind International Consulting Partners %1").arg(i)
                            : QStringLiteral("디자인·개발 외주 의뢰 분류 장기 계약 %1").arg(i));
        for (const QString &n : names) m_db->save_template({{"name", n}});
        m_win->_reload_templates();
        m_win->show_category(std::nullopt);
        m_win->show_schedule();
        m_win->show_dashboard();
        m_win->resize(smallest ? m_win->minimumSizeHint() : QSize(1480, 900));
        QVERIFY(drain_posted());
        auto *side = m_win->findChild<QFrame *>("Sidebar");
        auto *scroll = side->findChild<QScrollArea *>("SideScroll");
        const QRect view(scroll->viewport()->mapTo(side, QPoint(0, 0)), scroll->viewport()->size());
        QCOMPARE(scroll->widget()->width(), scroll->viewport()->width());
        int cut = 0;
        for (int i = 0; i < names.size(); ++i) {
            QPushButton *b = m_win->category_buttons().value(m_db->templates().value(i).value("id").toLongLong());
            QVERIFY(b);
            const QRect r(b->mapTo(side, QPoint(0, 0)), b->size());
            QVERIFY2(r.right() <= view.right(), qPrintable(names[i]));
            const QString shown = b->text();
            QVERIFY2(b->fontMetrics().horizontalAdvance(shown) + b->iconSize().width() + 4 <= b->width() - 24,
                     qPrintable(shown));
            if (shown.endsWith(QChar(0x2026))) {
                ++cut;
                QVERIFY2(b->toolTip().contains(names[i]), qPrintable(b->toolTip()));
            }
        }
        QVERIFY(cut > 0);
        for (const QString &key : {QStringLiteral("아이템"), QStringLiteral("스킬"), QStringLiteral("퀘스트")}) {
            QPushButton *toggle = nullptr;
            for (QPushButton *b : side->findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("  ") + key) toggle = b;
            QVERIFY(toggle);
            scroll->ensureWidgetVisible(toggle);
            QApplication::processEvents();
            const QRect r(toggle->mapTo(side, QPoint(0, 0)), toggle->size());
            QVERIFY2(view.contains(r), qPrintable(key));
        }
        int bars = 0;
        for (QScrollBar *bar : side->findChildren<QScrollBar *>())
            if (bar->orientation() == Qt::Vertical && bar->isVisible()) ++bars;
        QCOMPARE(bars, 1);
    }

    // The category block is part of the sidebar: painted in its colour, its names
    // starting where the other entries' texts start, and never a second scroll bar
    // beside the sidebar's own.
    void sidebarCategoriesMatchTheRest_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("size");
        QTest::newRow("three, 1480x900") << 3 << QSize(1480, 900);
        QTest::newRow("ten, 1480x900") << 10 << QSize(1480, 900);
        QTest::newRow("ten, short") << 10 << QSize(1480, 560);
        QTest::newRow("thirty, tall") << 30 << QSize(1480, 1100);
    }
    void sidebarCategoriesMatchTheRest()
    {
        QFETCH(int, count);
        QFETCH(QSize, size);
        for (int i = 0; i < count; ++i)
            m_db->save_template({{"name", QStringLiteral("분류 %1").arg(i)}, {"color", "#EF4444"}});
        m_win->_reload_templates();
        m_win->resize(size);
        QVERIFY(drain_posted());
        auto *side = m_win->findChild<QFrame *>("Sidebar");
        int bars = 0;
        for (QScrollBar *bar : side->findChildren<QScrollBar *>())
            if (bar->orientation() == Qt::Vertical && bar->isVisible()) ++bars;
        QVERIFY2(bars <= 1, qPrintable(QStringLiteral("%1 scroll bars").arg(bars)));

        const QImage img = side->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor sideBg = theme::c("side_bg");
        QPushButton *cat = m_win->category_buttons().value(m_db->templates().value(0).value("id").toLongLong());
        QVERIFY(cat && cat->isVisible());
        // Beside the button, in its margin: the sidebar's colour.
        const QPoint beside = cat->mapTo(side, QPoint(3, cat->height() / 2));
        QCOMPARE(QColor(img.pixel(beside)).name(), sideBg.name());
        // The text starts after the icon's ink and a blank run, at the same x for both.
        auto textStart = [&](QPushButton *b) {
            const QPoint o = b->mapTo(side, QPoint());
            const QRgb bg = img.pixel(o.x() + 12, o.y() + 2);
            auto inked = [&](int x) {
                for (int y = o.y() + 4; y < o.y() + b->height() - 4; ++y) {
                    const QRgb p = img.pixel(x, y);
                    if (std::abs(qGray(p) - qGray(bg)) > 60) return true;
                }
                return false;
            };
            int x = o.x() + 10, runs = 0;
            bool in = false;
            for (; x < o.x() + b->width(); ++x) {
                const bool now = inked(x);
                if (now && !in && ++runs == 2) return x - o.x();
                in = now;
            }
            return -1;
        };
        QPushButton *dash = nullptr;
        for (QPushButton *b : side->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("  전체 기록")) dash = b;
        QVERIFY(dash);
        const int a = textStart(cat), d = textStart(dash);
        QVERIFY2(a > 0 && std::abs(a - d) <= 2,
                 qPrintable(QStringLiteral("category text at %1, others at %2").arg(a).arg(d)));
    }

    void headerToolsPerPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("tools");
        QTest::addColumn<QString>("title");
        QTest::newRow("dash") << "dash" << PAGE_DASH << true << QStringLiteral("대시보드");
        QTest::newRow("records") << "records" << PAGE_RECORDS << true << QStringLiteral("전체 기록");
        QTest::newRow("work") << "work" << PAGE_WORK << false << QStringLiteral("작업");
        QTest::newRow("sched") << "sched" << PAGE_SCHEDULE << false << QStringLiteral("일정");
        QTest::newRow("store") << "store" << PAGE_STORE << false << QStringLiteral("상점");
    }
    void headerToolsPerPage()
    {
        QFETCH(QString, page);
        QFETCH(int, index);
        QFETCH(bool, tools);
        QFETCH(QString, title);
        if (page == "dash") m_win->show_dashboard();
        else if (page == "records") m_win->show_category(std::nullopt);
        else if (page == "work") m_win->show_work();
        else if (page == "sched") m_win->show_schedule();
        else m_win->show_store();
        QCOMPARE(m_win->pages()->currentIndex(), index);
        QCOMPARE(m_win->search_box()->isVisible(), tools);
        QCOMPARE(m_win->new_button()->isVisible(), tools);
        QCOMPARE(m_win->page_title()->text(), title);
        QVERIFY(m_win->nav(page)->isChecked());
    }

    void pagesBuiltOnFirstVisit_data()
    {
        QTest::addColumn<QStringList>("order");
        QTest::newRow("forward") << QStringList{"records", "work", "sched", "store"};
        QTest::newRow("backward") << QStringList{"store", "sched", "work", "records"};
        QTest::newRow("mixed") << QStringList{"sched", "records", "store", "work"};
    }
    void pagesBuiltOnFirstVisit()
    {
        // The first screen is the dashboard; every other page takes its place when first shown.
        QFETCH(QStringList, order);
        QVERIFY(!m_win->findChild<WorkPage *>());
        QVERIFY(!m_win->findChild<ScheduleView *>());
        QVERIFY(!m_win->findChild<StorePanel *>());
        const QMap<QString, int> index{
            {"records", PAGE_RECORDS}, {"work", PAGE_WORK}, {"sched", PAGE_SCHEDULE}, {"store", PAGE_STORE}};
        auto show = [&](const QString &page) {
            if (page == "records") m_win->show_category(std::nullopt);
            else if (page == "work") m_win->show_work();
            else if (page == "sched") m_win->show_schedule();
            else m_win->show_store();
        };
        for (const QString &page : order) {
            show(page);
            QCOMPARE(m_win->pages()->count(), 5);
            QCOMPARE(m_win->pages()->currentIndex(), index[page]);
        }
        QVERIFY(qobject_cast<RecordsPage *>(m_win->pages()->widget(PAGE_RECORDS)));
        QVERIFY(qobject_cast<WorkPage *>(m_win->pages()->widget(PAGE_WORK)));
        QVERIFY(qobject_cast<ScheduleView *>(m_win->pages()->widget(PAGE_SCHEDULE)));
        QVERIFY(qobject_cast<StorePanel *>(m_win->pages()->widget(PAGE_STORE)));
        QCOMPARE(m_win->pages()->widget(PAGE_DASH), static_cast<QWidget *>(m_win->findChild<Dashboard *>()));
        // A second visit keeps the same page.
        WorkPage *work = m_win->work();
        show("work");
        QCOMPARE(m_win->pages()->currentWidget(), static_cast<QWidget *>(work));
    }

    // A page switch touches the page it hides and the page it shows, nothing else: the
    // other pages' widgets keep their updates on throughout (a stacked widget turned them
    // off and on again, every widget of every page, at each switch), and the shown page
    // has the stack's size as it shows, after a resize made while it was hidden too. The
    // stack is never smaller than its largest page needs, whichever is shown.
    void switchTouchesOnlyItsTwoPages()
    {
        for (const char *page : {"records", "work", "store", "sched", "dash"}) m_win->nav(page)->click();
        m_win->resize(m_win->width() + 60, m_win->height() + 40);
        QCoreApplication::processEvents();
        struct Seen : QObject {
            QList<QWidget *> others;
            QWidget *stack = nullptr;
            bool othersOn = true, ownOn = true;
            QSize shownAt;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::Show) {
                    auto *page = static_cast<QWidget *>(o);
                    ownOn = page->updatesEnabled() && stack->updatesEnabled();
                    for (QWidget *w : others) othersOn = othersOn && w->updatesEnabled();
                    shownAt = page->size();
                }
                return false;
            }
        } seen;
        PageStack *pages = m_win->pages();
        seen.stack = pages;
        QWidget *sched = pages->widget(PAGE_SCHEDULE);
        for (int i : {PAGE_RECORDS, PAGE_WORK, PAGE_STORE}) {
            seen.others << pages->widget(i);
            seen.others << pages->widget(i)->findChildren<QWidget *>();
        }
        sched->installEventFilter(&seen);
        m_win->nav("sched")->click();
        sched->removeEventFilter(&seen);
        QCOMPARE(pages->currentIndex(), PAGE_SCHEDULE);
        QVERIFY(seen.ownOn);
        QVERIFY(seen.othersOn);
        QCOMPARE(seen.shownAt, pages->size());
        QCOMPARE(sched->geometry(), pages->rect());
        QVERIFY(!pages->widget(PAGE_DASH)->isVisible());
        for (int i = 0; i < pages->count(); ++i) {
            const QSize least = pages->widget(i)->minimumSizeHint();
            QVERIFY2(pages->minimumSizeHint().width() >= least.width(), qPrintable(QString::number(i)));
            QVERIFY2(pages->minimumSizeHint().height() >= least.height(), qPrintable(QString::number(i)));
        }
    }

    // A store holding amounts whose sums do not fit and a balance past 64 bits (an
    // older build could write both) still opens on the dashboard, which says what it
    // cannot sum; the cash strip tells it too instead of showing a wrapped number.
    void startsWithSumsOutOfRange()
    {
        close_window();
        open_data();
        const QString today = clock_::today().toString("yyyy-MM-dd");
        for (int i = 0; i < 2; ++i)
            m_db->exec(QStringLiteral("INSERT INTO transactions (date, kind, amount, category, project)"
                                      " VALUES ('%1', '지출', 5000000000000000000, '장비', '서버')")
                           .arg(today));
        m_db->exec(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES ('cash', '-10000000000000000000')"));
        m_win = std::make_unique<MainWindow>(*m_db, m_db->path(), *m_settings);
        m_win->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
        QCOMPARE(m_win->pages()->currentIndex(), PAGE_DASH);
        QVERIFY(m_prompts->asked.isEmpty());
        auto *dash = m_win->findChild<Dashboard *>();
        QStringList texts;
        for (QLabel *l : dash->body()->findChildren<QLabel *>()) texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("금액 합계가 너무 커서 계산할 수 없습니다.")));
        QVERIFY(texts.contains(QStringLiteral("보유 현금이 너무 커서 계산할 수 없습니다.")));
        QCOMPARE(dash->tx_table()->rowCount(), 2);

        m_win->hub_wm()->open("item");
        auto *items = qobject_cast<ItemWindow *>(m_win->hub_wm()->window("item"));
        QVERIFY(items);
        QCOMPARE(items->cash->value_label()->text(), QStringLiteral("계산할 수 없음"));
        QVERIFY(!items->cash->payload());
    }

    // At start-up the window stands before the dashboard reads the store: until the
    // first paint the page only says it is reading; the turn after, it shows the sums.
    void startUpReadsTheDashboardAfterTheFirstPaint()
    {
        close_window();
        open_data();
        m_db->tx_save({{"date", clock_::today().toString("yyyy-MM-dd")}, {"kind", "수입"}, {"amount", 4200}});
        m_win = std::make_unique<MainWindow>(*m_db, m_db->path(), *m_settings, std::nullopt,
                                             MainWindow::FirstRead::AfterOpen);
        m_win->store_opened();
        auto *dash = m_win->findChild<Dashboard *>();
        QCOMPARE(dash->reads(), 0);
        QVERIFY(dash->holding());
        QStringList texts;
        for (QLabel *l : dash->body()->findChildren<QLabel *>()) texts << l->text();
        QCOMPARE(texts, QStringList{QStringLiteral("대시보드를 불러오는 중…")});
        // A visit before the window stands reads nothing either.
        m_win->nav("sched")->click();
        m_win->nav("dash")->click();
        QCOMPARE(dash->reads(), 0);

        m_win->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
        QTRY_COMPARE(dash->reads(), 1);
        QVERIFY(!dash->holding());
        QCOMPARE(dash->tx_table()->rowCount(), 1);
        QVERIFY(!dash->kpi_tiles().isEmpty());
    }

    // At start-up the window is built while the store is still being checked: until
    // the store is open it reads nothing of it (no categories, no first-run look, no
    // sums), starts no timer and has no tray; then it does all that once, and the
    // dashboard's sums still wait for the first paint.
    void windowBuiltBeforeTheStoreOpens()
    {
        close_window();
        open_data();
        m_db->save_template({{"name", "디자인"}});
        m_settings->set("onboarded", nullptr);
        const QString path = m_db->path();
        m_db.reset();
        Database shell(path, Database::NotOpen{});
        auto win = std::make_unique<MainWindow>(shell, path, *m_settings, false, MainWindow::FirstRead::AfterOpen);
        auto *dash = win->findChild<Dashboard *>();
        QVERIFY(!win->tray_keeper());
        QVERIFY(!win->tray());
        QVERIFY(!win->update_check());
        QVERIFY(win->category_buttons().isEmpty());
        QVERIFY(m_settings->get("onboarded").is_null());
        QVERIFY(dash->holding());
        QVERIFY(drain_posted());
        QCOMPARE(dash->reads(), 0);

        Database opened(path);
        shell.take_over(opened);
        win->store_opened();
        Tray *tray = win->tray_keeper();
        QVERIFY(tray);
        QVERIFY(win->update_check());
        QCOMPARE(win->category_buttons().size(), 1);
        QCOMPARE(win->category_buttons().first()->text().trimmed(), QStringLiteral("디자인"));
        QCOMPARE(m_settings->get("onboarded"), ojson(true));  // a store with data needs no guide
        // Told twice, it builds nothing anew.
        win->store_opened();
        QCOMPARE(win->tray_keeper(), tray);
        QCOMPARE(win->category_buttons().size(), 1);
        QCOMPARE(dash->reads(), 0);

        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        QTRY_COMPARE(dash->reads(), 1);
        QVERIFY(!dash->holding());
    }

    // Coming back to the dashboard reads the store again only when something changed
    // since the page last read it.
    void dashboardVisitReadsOnlyAfterAChange()
    {
        auto *dash = m_win->findChild<Dashboard *>();
        const int reads = dash->reads();
        QVERIFY(reads >= 1);
        m_win->nav("sched")->click();
        m_win->nav("dash")->click();
        QCOMPARE(m_win->pages()->currentIndex(), PAGE_DASH);
        QCOMPARE(dash->reads(), reads);
        m_win->nav("sched")->click();
        m_db->tx_save({{"date", clock_::today().toString("yyyy-MM-dd")}, {"kind", "수입"}, {"amount", 4200}});
        m_win->nav("dash")->click();
        QCOMPARE(dash->reads(), reads + 1);
        QCOMPARE(dash->tx_table()->rowCount(), 1);
    }

    void hourlyBackupMakesTheDaysCopyOnce()
    {
        const QString dir = Database::backup_dir_of(m_db->path());
        QDir(dir).removeRecursively();  // start-up's copy, if any
        m_win->_auto_backup();
        const auto first = Database::backups_of(m_db->path());
        QCOMPARE(first.size(), 1);
        m_db->save_record({{"title", "later"}});
        m_win->_auto_backup();  // same day: the copy is not made again
        const auto again = Database::backups_of(m_db->path());
        QCOMPARE(again.size(), 1);
        QCOMPARE(QFileInfo(again[0].path).lastModified(), QFileInfo(first[0].path).lastModified());
        // A folder that cannot be written is swallowed: the timer just tries again.
        QDir(dir).removeRecursively();
        QFile blocker(dir);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        m_win->_auto_backup();
        QVERIFY(QFileInfo(dir).isFile());
    }

    void searchSwitchesToRecords()
    {
        QCOMPARE(m_win->pages()->currentIndex(), PAGE_DASH);
        m_win->search_box()->setText("abc");
        QTRY_COMPARE_WITH_TIMEOUT(m_win->pages()->currentIndex(), PAGE_RECORDS, 2000);
    }

    // The search's clear button is made with its first text (making the first one reads
    // the icon theme's folders), and it clears what was typed; typed again, it is there.
    void searchClearButtonComesWithText()
    {
        QLineEdit *box = m_win->search_box();
        QVERIFY(!box->isClearButtonEnabled());
        QTest::keyClicks(box, "ab");
        QVERIFY(box->isClearButtonEnabled());
        auto *clear = box->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"));
        QVERIFY(clear);
        QToolButton *button = nullptr;
        for (QToolButton *b : box->findChildren<QToolButton *>())
            if (b->defaultAction() == clear) button = b;
        QVERIFY(button);
        button->click();
        QCOMPARE(box->text(), QString());
        QTest::keyClicks(box, "c");
        QVERIFY(box->isClearButtonEnabled());
        QCOMPARE(box->findChildren<QAction *>(QStringLiteral("_q_qlineeditclearaction")).size(), 1);
    }

    void categoriesInSidebar()
    {
        QVERIFY(m_win->category_buttons().isEmpty());
        const qint64 tid = m_db->save_template({{"name", QStringLiteral("디자인")}, {"color", "#2F6FED"}});
        m_win->_reload_templates();
        QCOMPARE(m_win->category_buttons().size(), 1);
        m_win->category_buttons()[tid]->click();
        QCOMPARE(m_win->pages()->currentIndex(), PAGE_RECORDS);
        QCOMPARE(m_win->page_title()->text(), QStringLiteral("디자인"));
        QCOMPARE(m_win->page_sub()->text(), QStringLiteral("분류별 5W2H 기록"));
        QVERIFY(m_win->category_buttons()[tid]->isChecked());
    }

    // A name with "&" shows as typed and takes no Alt shortcut; a colour that is
    // not "#rrggbb" reaches neither the list, the form chip nor the icon.
    void categoryNameAndColourAsStored()
    {
        const qint64 tid =
            m_db->save_template({{"name", QStringLiteral("R&D 의뢰")}, {"color", "red; background-image: url(x.png)"}});
        m_win->_reload_templates();
        QPushButton *b = m_win->category_buttons()[tid];
        QCOMPARE(b->text(), QStringLiteral("   R&&D 의뢰"));
        QVERIFY(b->shortcut().isEmpty());
        const qint64 rid =
            m_db->save_record({{"title", "연구"}, {"template_id", tid}, {"status", QStringLiteral("보관")}});
        m_win->open_record(rid);
        auto *model = rec()->records_model();
        const QModelIndex cat = model->index(model->row_of(rid), RecordsModel::ColCategory);
        QCOMPARE(cat.data().toString(), QStringLiteral("R&D 의뢰"));
        QCOMPARE(cat.data(Qt::ForegroundRole).value<QColor>(), QColor("#4A5568"));
        // A status without a colour of its own is drawn in the same grey.
        const QModelIndex st = model->index(model->row_of(rid), RecordsModel::ColStatus);
        QCOMPARE(st.data().toString(), QStringLiteral("보관"));
        QCOMPARE(st.data(Qt::ForegroundRole).value<QColor>(), QColor("#4A5568"));
        const auto chips = rec()->form()->findChildren<QLabel *>();
        bool seen = false;
        for (QLabel *l : chips) {
            if (l->text() != QStringLiteral("  R&D 의뢰  ")) continue;
            seen = true;
            QVERIFY2(!l->styleSheet().contains("url"), qPrintable(l->styleSheet()));
            QVERIFY2(l->styleSheet().contains("#4a5568"), qPrintable(l->styleSheet()));
        }
        QVERIFY(seen);
    }

    void keyFilter_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<bool>("autorep");
        QTest::addColumn<bool>("inField");
        QTest::addColumn<quint32>("scan");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("I outside") << int(Qt::Key_I) << 0 << false << false << 0u << true;
        QTest::newRow("I typed") << int(Qt::Key_I) << 0 << false << true << 0u << false;
        QTest::newRow("Ctrl+I") << int(Qt::Key_I) << int(Qt::ControlModifier) << false << false << 0u << false;
        QTest::newRow("Shift+I") << int(Qt::Key_I) << int(Qt::ShiftModifier) << false << false << 0u << true;
        QTest::newRow("auto-repeat") << int(Qt::Key_I) << 0 << true << false << 0u << false;
        QTest::newRow("hangul by scan code") << int(Qt::Key_unknown) << 0 << false << false << 31u << true;
    }
    void keyFilter()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(bool, autorep);
        QFETCH(bool, inField);
        QFETCH(quint32, scan);
        QFETCH(bool, toggles);
        QWidget *target = m_win->nav("dash");
        if (inField) {
            m_win->show_category(std::nullopt);
            m_win->search_box()->setFocus();
            QTRY_VERIFY(m_win->search_box()->hasFocus());
            target = m_win->search_box();
        } else {
            m_win->nav("dash")->setFocus();
        }
        GameWindow *item = m_win->hub_wm()->window("item");
        QVERIFY(!item->isVisible());
        sendKey(target, Qt::Key(key), Qt::KeyboardModifiers(mods), autorep, scan);
        QCOMPARE(item->isVisible(), toggles);
    }

    void escClosesFrontFirst()
    {
        m_win->nav("dash")->setFocus();
        m_win->hub_wm()->open("item");
        m_win->hub_wm()->open("quest");
        GameWindow *item = m_win->hub_wm()->window("item");
        GameWindow *quest = m_win->hub_wm()->window("quest");
        QVERIFY(item->isVisible() && quest->isVisible());
        // a click on the item panel brings it to the front
        QTest::mouseClick(item->body, Qt::LeftButton);
        QCOMPARE(m_win->hub_wm()->order().last(), item);
        sendKey(m_win->nav("dash"), Qt::Key_Escape);
        QVERIFY(!item->isVisible());
        QVERIFY(quest->isVisible());
        sendKey(m_win->nav("dash"), Qt::Key_Escape);
        QVERIFY(!quest->isVisible());
        QVERIFY(!m_win->hub_wm()->close_front());
    }

    void panelPlacementAndFit()
    {
        QWidget *host = m_win->centralWidget();
        m_win->hub_wm()->open("item");
        GameWindow *item = m_win->hub_wm()->window("item");
        QCOMPARE(item->pos(), QPoint(host->width() - 360, 90));
        // dragged elsewhere and closed: reopens where it was left
        item->move_clamped(QPoint(40, 50));
        m_win->hub_wm()->close(item);
        m_win->hub_wm()->open("item");
        QCOMPARE(item->pos(), QPoint(40, 50));
        // past the edge: clamped
        item->move_clamped(QPoint(100000, -50));
        QCOMPARE(item->pos(), QPoint(host->width() - item->width(), 0));
    }

    void panelsBuiltWhenFirstNeeded()
    {
        QWidget host;
        host.resize(1000, 800);
        WindowManager wm(&host);
        int made = 0;
        wm.register_window(
            "t",
            [&]() -> GameWindow * {
                ++made;
                return new GameWindow("t", "T", &wm, &host);
            },
            [](QWidget *) { return QPoint(30, 40); });
        host.show();
        QVERIFY(!wm.built("t"));
        wm.close_front();  // nothing open: nothing built
        QCOMPARE(made, 0);
        wm.toggle("t");
        QCOMPARE(made, 1);
        GameWindow *panel = wm.built("t");
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(panel->pos(), QPoint(30, 40));
        wm.toggle("t");
        QVERIFY(!panel->isVisible());
        QCOMPARE(wm.window("t"), panel);
        QCOMPARE(made, 1);
        QVERIFY(!wm.window("none"));
        // In the main window the three panels wait for their first use.
        QVERIFY(!m_win->hub_wm()->built("item") && !m_win->hub_wm()->built("skill")
                && !m_win->hub_wm()->built("quest"));
    }

    void panelFitsNarrowHost()
    {
        // a narrow host shrinks the panel to host width - 8, a wide one restores its preferred size
        QWidget host;
        host.resize(1000, 800);
        WindowManager wm(&host);
        auto *panel = new GameWindow("t", "T", &wm, &host);
        panel->resize(350, 540);
        panel->setMinimumSize(200, 200);
        wm.register_window("t", panel, QPoint(600, 90));
        host.show();
        wm.open("t");
        QCOMPARE(panel->size(), QSize(350, 540));
        host.resize(300, 800);
        QCOMPARE(panel->width(), 292);
        QVERIFY(panel->x() + panel->width() <= host.width());
        host.resize(150, 800);  // below the panel's minimum: it keeps its minimum and sits at the left edge
        QCOMPARE(panel->width(), 200);
        QCOMPARE(panel->x(), 0);
        host.resize(1000, 800);
        QCOMPARE(panel->size(), QSize(350, 540));
        // a hidden panel is refitted when it is next opened
        wm.close(panel);
        host.resize(300, 800);
        QCOMPARE(panel->width(), 350);
        wm.open("t");
        QCOMPARE(panel->width(), 292);
    }

    void themeSwitchFromSidebar()
    {
        QSignalSpy spy(&theme::notifier(), &theme::Notifier::changed);
        m_win->theme_button("dark")->click();
        QCOMPARE(theme::current_name(), QStringLiteral("dark"));
        QCOMPARE(m_settings->get_str("theme"), QStringLiteral("dark"));
        QCOMPARE(spy.count(), 1);
        QVERIFY(m_win->theme_button("dark")->isChecked());
        m_win->theme_button("light")->click();
        QCOMPARE(theme::current_name(), QStringLiteral("light"));
    }

    void storeWithDataCountsAsOnboarded()
    {
        TempData d;
        Database db(d.file("five_w2h.db"));
        Settings st(d.file("settings.json"));
        db.save_template({{"name", QStringLiteral("번역")}, {"color", "#2F6FED"}});
        QVERIFY(st.get("onboarded").is_null());
        MainWindow w(db, db.path(), st);
        QCOMPARE(st.get("onboarded"), ojson(true));
    }

    // A settings file found broken is announced once, after the window is up, not while it is built.
    void settingsRecoveryAnnounced()
    {
        TempData d;
        Database db(d.file("five_w2h.db"));
        write_all(d.file("settings.json"), QByteArray("{\"theme\":"));
        Settings st(d.file("settings.json"));
        QVERIFY(!st.load_warning().isEmpty());
        st.set("onboarded", true);
        m_prompts->clear();
        MainWindow w(db, db.path(), st);
        QVERIFY(boxes().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, 3000);
        QCOMPARE(boxes()[0].title, QStringLiteral("설정 복구"));
        QCOMPARE(boxes()[0].text, st.load_warning());
        QCOMPARE(boxes()[0].icon, QMessageBox::Warning);
    }

    void undoThatFailsSaysSo()
    {
        m_win->offer_undo(
            "a", [] { throw AppError(QStringLiteral("안 됨")); }, 100000);
        m_win->undo_button()->click();
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes()[0].title, QStringLiteral("실행 취소"));
        QVERIFY(boxes()[0].text.startsWith(QStringLiteral("되돌리지 못했습니다.\n")));
        QVERIFY(m_win->statusBar()->currentMessage() != QStringLiteral("되돌렸습니다"));
        QVERIFY(!m_win->undo_button()->isVisible());
    }

    void undoOfferReplacesOlder()
    {
        int first = 0, second = 0;
        m_win->offer_undo(
            "a", [&] { ++first; }, 100000);
        m_win->offer_undo(
            "b", [&] { ++second; }, 100000);
        QVERIFY(m_win->undo_button()->isVisible());
        m_win->undo_button()->click();
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
        QVERIFY(!m_win->undo_button()->isVisible());
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
