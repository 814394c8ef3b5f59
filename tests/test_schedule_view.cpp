// The schedule tab: navigation, keys, side panel and bell; event editing with its
// repeat scopes, dragging and the undo toast, checked against the rows in SQLite.
#include <QtTest>
#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QWheelEvent>
#include <memory>

#include "base/core/clock.h"
#include "base/store/db.h"
#include "statement_count.h"
#include "ui/common/elided_label.h"
#include "ui/schedule/calendar_views.h"
#include "ui/schedule/schedule_overview.h"
#include "ui/schedule/event_dialog.h"
#include "ui/schedule/schedule_view.h"
#include "ui/schedule/toast.h"
#include "ui/schedule/todo_panel.h"
#include "base/schedule/view_metrics.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "schedule_testutil.h"

using namespace schedule;

namespace {

QVariantMap ev_row(const QString &date, double start, double end, const QString &title, const QString &rep = "none",
                   const QString &skip = {})
{
    return {{"date", date}, {"start", start}, {"end", end}, {"title", title}, {"rep", rep}, {"skip", skip}};
}

// One line per stored event, in store order, for comparing tables at a glance.
QStringList table(Database &db)
{
    QStringList out;
    for (const QVariantMap &e : db.ev_list())
        out << QStringList{e.value("date").toString(),
                           fmt(e.value("start").toDouble()) + "-" + fmt(e.value("end").toDouble()),
                           e.value("title").toString(),
                           e.value("rep").toString(),
                           "skip=" + e.value("skip").toString(),
                           "until=" + e.value("until").toString()}
                   .join(' ');
    return out;
}

void send_mouse(QWidget *w, QEvent::Type type, const QPointF &pos, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent ev(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                   Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

}  // namespace

class TestScheduleView : public ScheduleTest {
    Q_OBJECT

    // Today is Wednesday 2025-01-15, 10:10.
    void open(const QDateTime &now = QDateTime(QDate(2025, 1, 15), QTime(10, 10))) { open_data(now); }
    // The dialog is answered by `edit`, then saved (or deleted).
    void answer_dialog(std::function<void(EventDialog &)> edit, bool remove = false)
    {
        m_prompts->on_exec = [edit, remove](QDialog &d) {
            auto *dlg = qobject_cast<EventDialog *>(&d);
            if (!dlg) return int(QDialog::Rejected);
            if (edit) edit(*dlg);
            remove ? dlg->remove() : dlg->save();
            return dlg->result();
        };
    }
    // The repeat-scope question is answered with the button whose text begins so.
    void answer_scope(const QString &prefix)
    {
        m_prompts->on_choose = [prefix](const FakePrompts::Asked &a) {
            for (int i = 0; i < a.choices.size(); ++i)
                if (a.choices[i].startsWith(prefix)) return i;
            return -1;
        };
    }
    QRectF block_of(const QString &title, const QDate &day)
    {
        view().grid()->repaint();
        for (const TimeGrid::Hit &h : view().grid()->hits())
            if (h.entry.value("title") == title && h.day == day) return h.rect;
        return {};
    }

private slots:
    void cleanup() { close_all(); }

    // ---- navigation

    void titles_data()
    {
        QTest::addColumn<QDate>("anchor");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QDate>("after");
        QTest::newRow("week inside a month")
            << QDate(2026, 3, 4) << "week" << 0 << "2026년 3월 1일 – 7일" << QDate(2026, 3, 4);
        QTest::newRow("week across months")
            << QDate(2026, 4, 1) << "week" << 0 << "3월 29일 – 4월 4일" << QDate(2026, 4, 1);
        QTest::newRow("week across years")
            << QDate(2025, 1, 1) << "week" << 0 << "12월 29일 – 1월 4일" << QDate(2025, 1, 1);
        QTest::newRow("next week") << QDate(2026, 3, 4) << "week" << 1 << "2026년 3월 8일 – 14일" << QDate(2026, 3, 11);
        QTest::newRow("December on to January")
            << QDate(2026, 12, 15) << "month" << 1 << "2027년 1월" << QDate(2027, 1, 1);
        QTest::newRow("January back to December")
            << QDate(2025, 1, 31) << "month" << -1 << "2024년 12월" << QDate(2024, 12, 1);
    }
    void titles()
    {
        QFETCH(QDate, anchor);
        QFETCH(QString, mode);
        QFETCH(int, steps);
        open();
        view().model().anchor = anchor;
        view().set_view(mode);
        for (int i = 0; i < std::abs(steps); ++i) view().step(steps > 0 ? 1 : -1);
        QTEST(view().title_label()->text(), "title");
        QTEST(view().anchor(), "after");
        QCOMPARE(view().hint_label()->full_text().contains(mode == "week" ? "N 새 일정" : "W 주 보기"), true);
    }

    // Building the page reads and draws it; showing it right after, or choosing the
    // view it already shows, draws nothing again. A change made while the page was
    // hidden is drawn at the next open, once.
    void opensDrawOnce_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("refreshes");  // full refreshes the open after it makes
        QTest::newRow("nothing") << "" << 0;
        QTest::newRow("an event saved elsewhere") << "event" << 1;
        QTest::newRow("a to-do added elsewhere") << "todo" << 1;
        QTest::newRow("a quest opened elsewhere") << "quest" << 0;
        QTest::newRow("midnight passed") << "day" << 1;
    }
    void opensDrawOnce()
    {
        QFETCH(QString, change);
        QFETCH(int, refreshes);
        open();
        m_db->ev_save(ev_row("2025-01-15", 10, 11, "기존 회의"));
        ScheduleView &v = view();
        v.activate();  // as the main window shows it after building it
        v.set_view("week");
        settle();
        QCOMPARE(v.refresh_count(), 1);
        QCOMPARE(v.model().events.size(), 1);

        v.hide();
        if (change == "event") m_db->ev_save(ev_row("2025-01-16", 14, 15, "숨은 사이 회의"));
        if (change == "todo") m_db->todo_save({{"text", "견적서 보내기"}});
        if (change == "quest") {
            m_db->wm_save("wm_quests", {{"group_name", "리뉴얼"}, {"name", "시안"}, {"status", "진행중"}});
            m_db->wm_save("wm_quests", {{"group_name", "리뉴얼"}, {"name", "로고"}, {"status", "완료"}});
        }
        if (change == "day") set_now(QDateTime(QDate(2025, 1, 16), QTime(0, 5)));
        v.show();
        v.activate();
        QCOMPARE(v.refresh_count(), 1 + refreshes);

        // Shown again, the window paints once it is exposed.
        auto painted = [&v] {
            v.grid()->repaint();
            QStringList titles;
            for (const TimeGrid::Hit &h : v.grid()->hits()) titles << h.entry.value("title").toString();
            return titles;
        };
        QTRY_COMPARE(painted().contains("숨은 사이 회의"), change == "event");
        QVERIFY(painted().contains("기존 회의"));
        QCOMPARE(v.tab_button("todo")->text(), change == "todo" ? "투두리스트  (1)" : "투두리스트");
        QCOMPARE(v.secretary()->note()->text().contains(change == "quest" ? "퀘스트 1개" : "퀘스트 0개"), true);
        const QString today = change == "day" ? "오늘 · 1월 16일 (목)" : "오늘 · 1월 15일 (수)";
        bool headed = false;
        for (QLabel *l : v.overview()->findChildren<QLabel *>("SchedSection")) headed = headed || l->text() == today;
        QVERIFY(headed);

        // Showing it again without a further change draws nothing anew, and reads
        // nothing of the store: not the events, the to-dos nor the quests the note counts.
        {
            const StatementCount reads(*m_db);
            v.activate();
            QCOMPARE(reads.texts(), QStringList());
        }
        QCOMPARE(v.refresh_count(), 1 + refreshes);
    }

    // The greeting counts the shown week's overlapping events only while the
    // secretary is on screen, and catches up once it comes into view.
    void secretaryCountsOverlapsWhenShown()
    {
        open();
        m_db->ev_save(ev_row("2025-01-15", 10, 12, "A"));
        m_db->ev_save(ev_row("2025-01-15", 11, 13, "B"));
        m_db->ev_save(ev_row("2025-01-15", 11.5, 12.5, "C"));
        m_db->ev_save(ev_row("2025-01-17", 9, 10, "D"));
        m_db->ev_save(ev_row("2025-01-22", 9, 10, "E"));  // next week: alone
        ScheduleView &v = view();
        QLabel *intro = v.secretary()->intro();
        QVERIFY(intro);
        const QString base = intro->text();
        QVERIFY(!base.contains("겹치는 일정이"));

        v._set_tab("ai");
        QCOMPARE(v.secretary()->intro()->text(), base + " 지금 보고 계신 주에 겹치는 일정이 2건 있습니다.");
        v.step(1);
        QCOMPARE(v.secretary()->intro()->text(), base);
        v.step(-1);
        QCOMPARE(v.secretary()->intro()->text(), base + " 지금 보고 계신 주에 겹치는 일정이 2건 있습니다.");

        // Folded away by a narrow window: the week moves on unseen, and the count
        // follows when the panel returns.
        v.resize(900, 860);
        QTRY_VERIFY(v.aside()->isHidden());
        v.step(1);
        QCOMPARE(v.secretary()->intro()->text(), base);
        v.step(-1);
        QCOMPARE(v.secretary()->intro()->text(), base);
        v.resize(1300, 860);
        QTRY_VERIFY(!v.aside()->isHidden());
        QCOMPARE(v.secretary()->intro()->text(), base + " 지금 보고 계신 주에 겹치는 일정이 2건 있습니다.");

        // Closed with "패널" and opened again with it.
        v.panel_button()->click();
        QVERIFY(v.aside()->isHidden());
        v.step(1);
        v.panel_button()->click();
        QCOMPARE(v.secretary()->intro()->text(), base);
        v.panel_button()->click();
        v.step(-1);
        v.panel_button()->click();
        QCOMPARE(v.secretary()->intro()->text(), base + " 지금 보고 계신 주에 겹치는 일정이 2건 있습니다.");
        // Copying the chat leaves the sentence out.
        QVERIFY(!v.chat_text()->contains("겹치는 일정이"));
    }

    // The secretary's tab is made when it is first shown or asked for, not with the
    // page: until then visits make none, and closing asks nothing. Made, it is the side
    // panel's third page with the greeting and a note that counts what it reads; a chat
    // already in the model stays.
    void secretaryTabIsMadeWhenFirstNeeded_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("its tab") << "tab";
        QTest::newRow("the bar's button") << "bar";
        QTest::newRow("asked for") << "asked";
        QTest::newRow("a chat to show") << "chat";
    }
    void secretaryTabIsMadeWhenFirstNeeded()
    {
        QFETCH(QString, how);
        open();
        m_db->ev_save(ev_row("2025-01-15", 10, 11, "A"));
        m_db->ev_save(ev_row("2025-03-02", 9, 10, "B"));
        m_db->todo_save({{"text", "할 일"}});
        m_db->wm_save("wm_quests", {{"group_name", "리뉴얼"}, {"name", "시안"}, {"status", "진행중"}});
        m_db->wm_save("wm_quests", {{"group_name", "리뉴얼"}, {"name", "끝난 일"}, {"status", "완료"}});
        ScheduleView &v = view();
        auto panels = [&] { return v.findChildren<SecretaryPanel *>().size(); };
        QVERIFY(!v.secretary_built());
        QCOMPARE(panels(), 0);
        QCOMPARE(v.tab_button("ai")->text(), "✨ AI 비서");
        m_db->ev_save(ev_row("2025-01-16", 10, 11, "C"));
        v.activate();
        v.step(1);
        v.step(-1);
        QVERIFY(v.maybe_close());
        QCOMPARE(panels(), 0);
        QVERIFY(v.model().msgs.isEmpty());

        const QVariantList chat{QVariantMap{{"role", "user"}, {"text", "안녕"}, {"ops", QVariantList()}}};
        if (how == u"tab") v.tab_button("ai")->click();
        else if (how == u"bar") v.ai_button()->click();
        else if (how == u"asked") (void)v.secretary();
        else {
            v.model().msgs = chat;
            v._render_ai();
        }
        QVERIFY(v.secretary_built());
        QCOMPARE(panels(), 1);
        SecretaryPanel *s = v.secretary();
        QCOMPARE(s->parentWidget(), v.overview()->parentWidget());
        auto *stack = qobject_cast<QStackedWidget *>(s->parentWidget());
        QVERIFY(stack);
        QCOMPARE(stack->indexOf(s), 2);
        if (how == u"tab" || how == u"bar") {
            QCOMPARE(v.tab(), "ai");
            QCOMPARE(stack->currentWidget(), s);
            QTRY_VERIFY(s->isVisible());
        }
        QVERIFY(s->note()->text().startsWith("일정 3개 · 할 일 1개 · 퀘스트 1개를 참고합니다."));
        if (how == u"chat") {
            QCOMPARE(v.model().msgs, chat);
        } else {
            QCOMPARE(v.model().msgs.size(), 1);
            QVERIFY(v.model().msgs[0].toMap().value("intro").toBool());
            QVERIFY(s->intro());
        }
        QCOMPARE(v.tab_button("ai")->text(), "✨ AI 비서");
        v._set_tab("overview");
        v._set_tab("ai");
        QCOMPARE(panels(), 1);
    }

    // The to-do tab is whole from the page's start (its counts, its add line) and joins
    // the side panel when first shown, before the secretary's whichever comes first:
    // the panel's pages stay in their tabs' order and each tab shows its own.
    void sideTabsJoinInTheirOrder_data()
    {
        QTest::addColumn<QStringList>("tabs");
        QTest::newRow("to-dos first") << QStringList{"todo", "ai", "overview", "todo"};
        QTest::newRow("secretary first") << QStringList{"ai", "todo", "overview", "ai"};
        QTest::newRow("by the overview's link") << QStringList{"link", "ai"};
    }
    void sideTabsJoinInTheirOrder()
    {
        QFETCH(QStringList, tabs);
        open();
        m_db->todo_save({{"text", "하나"}});
        m_db->todo_save({{"text", "둘"}});
        m_db->todo_save({{"text", "끝남"}, {"done", true}});
        ScheduleView &v = view();
        auto *stack = qobject_cast<QStackedWidget *>(v.overview()->parentWidget());
        QVERIFY(stack);
        QCOMPARE(stack->count(), 1);
        QVERIFY(!v.todo_panel->parentWidget());
        QCOMPARE(v.todo_panel->open_button()->text(), "할 일 2");
        QCOMPARE(v.todo_panel->done_button()->text(), "완료됨 1");
        for (const QString &tab : tabs) {
            if (tab == u"link") v.overview()->body()->findChild<QPushButton *>("LinkBtn")->click();
            else v.tab_button(tab)->click();
            const QString key = tab == u"link" ? QStringLiteral("todo") : tab;
            QCOMPARE(v.tab(), key);
            QCOMPARE(stack->indexOf(v.overview()), 0);
            QCOMPARE(stack->indexOf(v.todo_panel), 1);
            if (v.secretary_built()) QCOMPARE(stack->indexOf(v.secretary()), 2);
            QWidget *page = key == u"overview" ? static_cast<QWidget *>(v.overview())
                            : key == u"todo"   ? static_cast<QWidget *>(v.todo_panel)
                                               : static_cast<QWidget *>(v.secretary());
            QCOMPARE(stack->currentWidget(), page);
            QTRY_VERIFY(page->isVisible());
            if (key == u"todo") QTRY_COMPARE(v.todo_panel->rows().size(), 2);
        }
    }

    // Month to week shows the anchor's week; a month cell goes to its week.
    void monthCellGoesToWeek()
    {
        open();
        view().set_view("month");
        view().step(1);  // February 2025, anchor the 1st
        view().set_view("week");
        QCOMPARE(view().title_label()->text(), "1월 26일 – 2월 1일");
        view().set_view("month");
        view().month_view()->repaint();
        const auto cell = view().month_view()->cells().at(10);  // 2025-02-05
        send_mouse(view().month_view(), QEvent::MouseButtonPress, cell.rect.center());
        QCOMPARE(view().view(), "week");
        QCOMPARE(view().anchor(), QDate(2025, 2, 5));
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("typing");
        QTest::addColumn<QDate>("anchor");
        QTest::addColumn<QString>("mode");
        QTest::newRow("right") << int(Qt::Key_Right) << 0 << false << false << QDate(2025, 1, 22) << "week";
        QTest::newRow("page up") << int(Qt::Key_PageUp) << 0 << false << false << QDate(2025, 1, 8) << "week";
        QTest::newRow("M") << int(Qt::Key_M) << 0 << false << false << QDate(2025, 1, 15) << "month";
        QTest::newRow("shift+right") << int(Qt::Key_Right) << int(Qt::ShiftModifier) << false << false
                                     << QDate(2025, 1, 15) << "week";
        QTest::newRow("held down") << int(Qt::Key_Right) << 0 << true << false << QDate(2025, 1, 15) << "week";
        QTest::newRow("typing") << int(Qt::Key_M) << 0 << false << true << QDate(2025, 1, 15) << "week";
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(bool, repeat);
        QFETCH(bool, typing);
        open();
        QLineEdit *field = nullptr;
        if (typing) {
            field = view().search;
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
        }
        QWidget *target = typing ? static_cast<QWidget *>(field) : view().grid();
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(mods), QString(), repeat);
        QApplication::sendEvent(target, &press);
        QTEST(view().anchor(), "anchor");
        QTEST(view().view(), "mode");
    }

    // T goes back to today and scrolls the hour before now to the top.
    void todayScrolls()
    {
        open(QDateTime(QDate(2025, 1, 15), QTime(9, 30)));
        view().step(3);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_T, Qt::NoModifier);
        QApplication::sendEvent(view().grid(), &press);
        QCOMPARE(view().anchor(), QDate(2025, 1, 15));
        QCOMPARE(view().grid_scroll()->verticalScrollBar()->value(), int(TimeGrid::y_of(8.5)));
    }

    void sidePanelFolds()
    {
        open();
        ScheduleView &v = view();
        v.resize(999, 800);
        QTRY_VERIFY(v.aside()->isHidden());
        QCOMPARE(v.ai_button()->text(), "✨");
        QCOMPARE(v.new_button()->text(), "+");
        QVERIFY(!v.panel_button()->isChecked());
        v.resize(1000, 800);
        QTRY_VERIFY(!v.aside()->isHidden());
        QCOMPARE(v.new_button()->text(), "+  새 일정");
        v.panel_button()->click();  // the user closes it
        QVERIFY(v.aside()->isHidden());
        v.resize(999, 800);
        v.resize(1100, 800);
        QTRY_COMPARE(v.width(), 1100);
        QVERIFY(v.aside()->isHidden());
        v._set_tab("todo");  // a tab shows it again
        QVERIFY(!v.aside()->isHidden());
        QCOMPARE(v.aside()->width(), 330);
        QCOMPARE(v.tab_button("todo")->text(), "투두리스트");
        m_db->todo_save({{"text", "견적 보내기"}, {"done", false}});
        v.reload();
        QCOMPARE(v.tab_button("todo")->text(), "투두리스트  (1)");
    }

    // The to-do tab's count fits its tab on the 300 px overview panel: every tab shows
    // its whole label.
    void sideTabsHoldTheirLabels()
    {
        open();
        ScheduleView &v = view();
        for (int i = 0; i < 12; ++i) m_db->todo_save({{"text", QStringLiteral("할 일 %1").arg(i)}, {"done", false}});
        v.reload();
        v._set_tab("overview");
        QTRY_COMPARE(v.aside()->width(), 300);
        drain_posted();
        QCOMPARE(v.tab_button("todo")->text(), "투두리스트  (12)");
        for (const char *key : {"overview", "todo", "ai"}) {
            QPushButton *b = v.tab_button(key);
            QVERIFY2(b->width() >= b->sizeHint().width(), key);
            QVERIFY(b->geometry().right() < v.aside()->width());
        }
    }

    // The footer's hint, squeezed by the side panel, ends in "…" within its width
    // instead of a letter cut through; with room it reads whole.
    void footHintIsCutWithAnEllipsis_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("width");
        QTest::newRow("week, panel open") << "week" << 1100;
        QTest::newRow("week, wide") << "week" << 1900;
        QTest::newRow("month, panel open") << "month" << 1000;
        QTest::newRow("week, panel folded") << "week" << 860;
    }
    void footHintIsCutWithAnEllipsis()
    {
        QFETCH(QString, mode);
        QFETCH(int, width);
        open();
        ScheduleView &v = view();
        v.set_view(mode);
        v.resize(width, 800);
        QTRY_COMPARE(v.width(), width);
        drain_posted();
        ElidedLabel *hint = v.hint_label();
        const QString full = hint->full_text();
        const QFontMetrics fm(hint->font());
        QVERIFY(hint->width() > 0);
        QVERIFY2(fm.horizontalAdvance(hint->text()) <= hint->width(), qPrintable(hint->text()));
        if (fm.horizontalAdvance(full) <= hint->width()) {
            QCOMPARE(hint->text(), full);
        } else {
            QVERIFY(hint->text().endsWith(QChar(0x2026)));
            QVERIFY(full.startsWith(hint->text().chopped(1)));
        }
    }

    // ---- bell menu

    void bellMenu()
    {
        open();
        QTemporaryDir config;
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        m_settings->set("close_to_tray", false);
        ScheduleView &v = view();
        QCOMPARE(v.bell()->toolTip(), "일정 알림: 시작 15분 전");

        std::unique_ptr<QMenu> menu(v._bell_menu());
        QMenu *leads = nullptr;
        QAction *autorun = nullptr, *enabled = nullptr;
        for (QAction *a : menu->actions()) {
            if (a->menu()) leads = a->menu();
            if (a->text().startsWith("Windows 시작")) autorun = a;
            if (a->text() == "일정 알림 받기") enabled = a;
        }
        QVERIFY(leads && autorun && enabled);
        QStringList names;
        for (QAction *a : leads->actions()) names << a->text();
        QCOMPARE(names, (QStringList{"5분 전", "10분 전", "15분 전", "30분 전", "1시간 전"}));
        QVERIFY(leads->actions().at(2)->isChecked());
        leads->actions().at(4)->trigger();
        QCOMPARE(m_settings->get_int("remind_lead"), 60);
        QCOMPARE(v.bell()->toolTip(), "일정 알림: 시작 60분 전");

        autorun->trigger();
        QVERIFY(m_settings->get_bool("close_to_tray"));
        QCOMPARE(v.toast->text(), "PC를 켜면 Quenlay가 트레이에서 시작됩니다.");
        QVERIFY(!v.toast->has_undo());
        autorun->trigger();
        QCOMPARE(v.toast->text(), "자동 실행을 껐습니다.");

        enabled->trigger();
        QVERIFY(!m_settings->get_bool("remind_enabled"));
        QCOMPARE(v.bell()->text(), "🔕");
        QCOMPARE(v.bell()->toolTip(), "일정 알림 꺼짐");
        if (oldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", oldConfig);
    }

    // While the bell menu is open its keys belong to it: → opens "미리 알림", the
    // week behind the menu stays.
    void arrowsBelongToAnOpenMenu()
    {
        open();
        ScheduleView &v = view();
        v.show();
        v.activateWindow();
        std::unique_ptr<QMenu> menu(v._bell_menu());
        menu->popup(v.bell()->mapToGlobal(QPoint(0, v.bell()->height())));
        QTRY_COMPARE(QApplication::activePopupWidget(), menu.get());
        for (QAction *a : menu->actions())
            if (a->menu()) menu->setActiveAction(a);
        const QDate before = v.anchor();
        QTest::keyClick(menu.get(), Qt::Key_Right);
        QTest::keyClick(menu.get(), Qt::Key_Right);
        QCOMPARE(v.anchor(), before);
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QTest::keyClick(v.grid(), Qt::Key_Right);
        QCOMPARE(v.anchor(), before.addDays(7));
    }

    // Enter presses the focused button; elsewhere it is "저장".
    void dialogEnterKeys_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("result");
        QTest::newRow("저장 focused") << "save" << int(QDialog::Accepted);
        QTest::newRow("취소 focused") << "cancel" << int(QDialog::Rejected);
        QTest::newRow("place field") << "place" << int(QDialog::Accepted);
    }
    void dialogEnterKeys()
    {
        QFETCH(QString, focus);
        open();
        EventDialog dlg(ev_row("2026-12-14", 9, 10, "회의"), true,
                        [](const QVariantMap &) { return QList<QVariantMap>{}; });
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QWidget *target = dlg.place_edit;
        if (focus == "save") target = dlg.save_btn;
        if (focus == "cancel")
            for (QPushButton *b : dlg.findChildren<QPushButton *>())
                if (b->text() == "취소") target = b;
        target->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key_Return);
        QTRY_VERIFY(!dlg.isVisible());
        QTEST(dlg.result(), "result");
        if (dlg.result() == QDialog::Accepted) QCOMPARE(dlg.ev.value("title").toString(), "회의");
    }

    // The kind buttons are one segmented row: first, mid and last, as the style sheet reads them.
    void kindRowIsSegmented()
    {
        open();
        EventDialog dlg(ev_row("2026-12-14", 9, 10, "회의"), true,
                        [](const QVariantMap &) { return QList<QVariantMap>{}; });
        QStringList segs;
        for (QAbstractButton *b : dlg.kinds->buttons()) segs << b->property("seg").toString();
        QCOMPARE(segs, (QStringList{"first", "mid", "last"}));
    }

    // A new event with no day given starts on the program's today, not the system's.
    void newEventStartsOnTheProgramsToday()
    {
        open();
        set_now(QDateTime(QDate(2031, 5, 20), QTime(9, 0)));
        QVariantMap e = ev_row("2026-12-14", 9, 10, "회의");
        e.remove("date");
        EventDialog dlg(e, true, [](const QVariantMap &) { return QList<QVariantMap>{}; });
        QCOMPARE(dlg.date_edit->date(), QDate(2031, 5, 20));
    }

    // A bell-menu entry whose setting cannot be written says so in a box of its own;
    // nothing escapes the menu's slot. A directory in the file's place fails for root too.
    void bellMenuWriteFails()
    {
        open();
        ScheduleView &v = view();
        QFile::remove(m_settings->path());
        QVERIFY(QDir().mkdir(m_settings->path()));
        std::unique_ptr<QMenu> menu(v._bell_menu());
        QMenu *leads = nullptr;
        QAction *sound = nullptr;
        for (QAction *a : menu->actions()) {
            if (a->menu()) leads = a->menu();
            if (a->text() == "효과음") sound = a;
        }
        QVERIFY(leads && sound);
        leads->actions().at(0)->trigger();
        QCOMPARE(m_prompts->boxes().size(), 1);
        QCOMPARE(m_prompts->last().title, "일정 알림");
        QVERIFY(m_prompts->last().text.startsWith("설정을 저장하지 못했습니다.\n"));
        // The choice holds for this run, as the bell shows.
        QCOMPARE(v.bell()->toolTip(), "일정 알림: 시작 5분 전");
        sound->trigger();
        QCOMPARE(m_prompts->boxes().size(), 2);
        QDir().rmdir(m_settings->path());
    }

    // ---- all-day header

    // The header grows by a row per all-day entry up to a few rows, then scrolls; the
    // page asks for no more height than before, however many entries one day has.
    void allDayHeaderCap_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("none") << 0 << 70 << false;
        QTest::newRow("one") << 1 << 70 << false;
        QTest::newRow("three") << 3 << 114 << false;
        QTest::newRow("four") << 4 << 136 << false;
        QTest::newRow("five") << 5 << 136 << true;
        QTest::newRow("forty") << 40 << 136 << true;
    }
    void allDayHeaderCap()
    {
        QFETCH(int, entries);
        open();
        {
            Transaction t(*m_db);
            for (int i = 0; i < entries; ++i) {
                QVariantMap e = ev_row("2025-01-16", 0, 24, QStringLiteral("종일 %1").arg(i, 2, 10, QChar('0')));
                e.insert("all_day", true);
                m_db->ev_save(e);
            }
            t.commit();
        }
        ScheduleView &v = view();
        settle();
        AllDayHeader *h = v.header();
        QTEST(h->height(), "height");
        QTEST(!h->scroll_bar()->isHidden(), "scrolls");
        QVERIFY2(v.minimumSizeHint().height() <= 48 + 22 * AllDayHeader::MAX_ROWS + 520,
                 qPrintable(QString::number(v.minimumSizeHint().height())));
        h->repaint();
        QCOMPARE(h->hits().size(), std::min(entries, AllDayHeader::MAX_ROWS));
        if (entries <= AllDayHeader::MAX_ROWS) return;
        // The bar stands above the grid's own, so no day column narrows.
        const QRect bar = h->scroll_bar()->geometry();
        QCOMPARE(bar.right(), h->width() - 1);
        QVERIFY(bar.left() >= GUTTER + 7 * h->col_w() - 1);
        // Scrolled to the end, the last entry shows whole and a press opens it.
        h->scroll_bar()->setValue(h->scroll_bar()->maximum());
        h->repaint();
        const AllDayHeader::Hit last = h->hits().last();
        // The day's order puts ids as text ("10" before "9").
        QCOMPARE(last.entry.value("title").toString(),
                 v.allday_of(QDate(2025, 1, 16)).last().value("title").toString());
        QCOMPARE(last.rect.height(), 19.0);
        QVERIFY(last.rect.bottom() <= h->height());
        QStringList opened;
        m_prompts->on_exec = [&opened](QDialog &d) {
            if (auto *dlg = qobject_cast<EventDialog *>(&d)) opened << dlg->title_edit->text();
            return int(QDialog::Rejected);
        };
        send_mouse(h, QEvent::MouseButtonPress, last.rect.center());
        QCOMPARE(opened, QStringList{last.entry.value("title").toString()});
        // The wheel scrolls the entries back, a notch at a time.
        const int end = h->scroll_bar()->value();
        for (int notch = 0; notch < 60 && h->scroll_bar()->value() > 0; ++notch) {
            QWheelEvent wheel(QPointF(GUTTER + 10, 60), h->mapToGlobal(QPointF(GUTTER + 10, 60)), {}, QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(h, &wheel);
            if (notch == 0) QVERIFY(h->scroll_bar()->value() < end);
        }
        QCOMPARE(h->scroll_bar()->value(), 0);
    }

    // ---- editing

    // A weekly series from Monday 2025-01-06, edited or deleted at its occurrence of
    // 2025-01-20 in each scope; the undo puts the seeded table back exactly.
    void scopes_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("message");
        const QString series = "2025-01-06 10:00-11:00 ";
        QTest::newRow("edit one") << false << "이 일정만"
                                  << QStringList{series + "주간 회의 weekly skip=2025-01-13,2025-01-20 until=",
                                                 "2025-01-20 10:00-11:00 고객 회의 none skip= until="}
                                  << "변경 사항을 저장했습니다. (이 일정만)";
        QTest::newRow("edit future") << false << "이후 모두"
                                     << QStringList{series + "주간 회의 weekly skip=2025-01-13 until=2025-01-19",
                                                    "2025-01-20 10:00-11:00 고객 회의 weekly skip= until="}
                                     << "변경 사항을 저장했습니다. (이후 모두)";
        QTest::newRow("edit all") << false << "반복 전체"
                                  << QStringList{series + "고객 회의 weekly skip=2025-01-13 until="}
                                  << "변경 사항을 저장했습니다. (반복 전체)";
        QTest::newRow("delete one") << true << "이 일정만"
                                    << QStringList{series + "주간 회의 weekly skip=2025-01-13,2025-01-20 until="}
                                    << "'주간 회의' 일정을 삭제했습니다. (이 일정만)";
        QTest::newRow("delete future") << true << "이후 모두"
                                       << QStringList{series + "주간 회의 weekly skip=2025-01-13 until=2025-01-19"}
                                       << "'주간 회의' 일정을 삭제했습니다. (이후 모두)";
        QTest::newRow("delete all") << true << "반복 전체" << QStringList{}
                                    << "'주간 회의' 일정을 삭제했습니다. (반복 전체)";
    }
    void scopes()
    {
        QFETCH(bool, remove);
        QFETCH(QString, button);
        open();
        const qint64 id = m_db->ev_save(ev_row("2025-01-06", 10, 11, "주간 회의", "weekly", "2025-01-13"));
        const Rows seeded = m_db->ev_list();
        ScheduleView &v = view();
        answer_dialog([](EventDialog &d) { d.title_edit->setText("고객 회의"); }, remove);
        answer_scope(button);
        v.open_edit(v._real(id), QDate(2025, 1, 20));

        const FakePrompts::Asked q = m_prompts->last();
        QCOMPARE(q.kind, "choose");
        QCOMPARE(q.title, remove ? "반복 일정 삭제" : "반복 일정 변경");
        QCOMPARE(q.text, QString("'주간 회의'은(는) 매주 반복되는 일정입니다.\n어느 범위를 %1할까요?")
                             .arg(remove ? "삭제" : "변경"));
        QCOMPARE(q.choices, (QStringList{"이 일정만 (1월 20일 (월))", "이후 모두", "반복 전체", "취소"}));
        QTEST(table(*m_db), "rows");
        QTEST(v.toast->text(), "message");
        QCOMPARE(v.model().events.size(), m_db->ev_list().size());

        QVERIFY(v.toast->has_undo());
        v.toast->undo_button()->click();
        QCOMPARE(m_db->ev_list(), seeded);
        QCOMPARE(v.toast->text(), "되돌렸습니다.");
        QVERIFY(!v.toast->has_undo());
    }

    // The series' first day offers no "이후 모두"; cancelling writes nothing.
    void scopeOnFirstDayAndCancel()
    {
        open();
        const qint64 id = m_db->ev_save(ev_row("2025-01-06", 10, 11, "주간 회의", "weekly"));
        const Rows seeded = m_db->ev_list();
        answer_dialog([](EventDialog &d) { d.title_edit->setText("바뀜"); });
        answer_scope("취소");
        view().open_edit(view()._real(id), QDate(2025, 1, 6));
        QCOMPARE(m_prompts->last().choices, (QStringList{"이 일정만 (1월 6일 (월))", "반복 전체", "취소"}));
        QCOMPARE(m_db->ev_list(), seeded);
        QVERIFY(view().toast->isHidden());
    }

    // Moving a whole series two days on moves its skipped week with it: the
    // replacement made for that week does not get a twin.
    void wholeSeriesMoveKeepsSkips()
    {
        open();
        const qint64 id = m_db->ev_save(ev_row("2025-01-06", 10, 11, "주간 회의", "weekly", "2025-01-13"));
        m_db->ev_save(ev_row("2025-01-14", 15, 16, "주간 회의"));  // the moved occurrence of the 13th
        answer_dialog([](EventDialog &d) { d.date_edit->setDate(QDate(2025, 1, 22)); });
        answer_scope("반복 전체");
        view().open_edit(view()._real(id), QDate(2025, 1, 20));
        const QVariantMap s = m_db->ev_get(id);
        QCOMPARE(s.value("date").toString(), "2025-01-08");
        QCOMPARE(s.value("skip").toString(), "2025-01-15");
        QVERIFY(!occurs(s, QDate(2025, 1, 15), {}));
        QVERIFY(occurs(s, QDate(2025, 1, 22), {}));
        QCOMPARE(view().anchor(), QDate(2025, 1, 22));
    }

    // Moving one Monday of a weekly series to Tuesday with "이후 모두": the new
    // Tuesday series skips the Tuesday of the week the old series skipped.
    void futureMoveShiftsSkips()
    {
        open();
        const qint64 id = m_db->ev_save(ev_row("2025-01-06", 10, 11, "주간 회의", "weekly", "2025-01-13,2025-02-03"));
        answer_dialog([](EventDialog &d) { d.date_edit->setDate(QDate(2025, 1, 21)); });
        answer_scope("이후 모두");
        view().open_edit(view()._real(id), QDate(2025, 1, 20));
        QCOMPARE(table(*m_db),
                 (QStringList{"2025-01-06 10:00-11:00 주간 회의 weekly skip=2025-01-13,2025-02-03 until=2025-01-19",
                              "2025-01-21 10:00-11:00 주간 회의 weekly skip=2025-02-04 until="}));
        const QVariantMap rest = m_db->ev_list().last();
        QVERIFY(!occurs(rest, QDate(2025, 2, 4), {}));
        QVERIFY(occurs(rest, QDate(2025, 1, 28), {}));
        QVERIFY(occurs(rest, QDate(2025, 2, 11), {}));
    }

    // A cut whose second write is refused (the replacement's insert) leaves the
    // series as it was, from the dialog and from a drag alike: the user is told, and
    // no toast offers an undo of a change that did not happen.
    void refusedCutChangesNothing_data()
    {
        QTest::addColumn<bool>("drag");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("says");
        QTest::newRow("edit one") << false << "이 일정만"
                                  << "일정을 저장하지 못했습니다.";
        QTest::newRow("edit future") << false << "이후 모두"
                                     << "일정을 저장하지 못했습니다.";
        QTest::newRow("drag one") << true << "이 일정만"
                                  << "일정을 옮기지 못했습니다.";
        QTest::newRow("drag future") << true << "이후 모두"
                                     << "일정을 옮기지 못했습니다.";
    }
    void refusedCutChangesNothing()
    {
        QFETCH(bool, drag);
        QFETCH(QString, button);
        QFETCH(QString, says);
        open();
        const qint64 id = m_db->ev_save(ev_row("2025-01-08", 10, 11, "검토", "weekly", "2025-01-01"));
        const Rows seeded = m_db->ev_list();
        ScheduleView &v = view();
        m_db->exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON events BEGIN SELECT RAISE(ABORT, 'refused'); END");
        answer_scope(button);
        if (drag) {
            const QPointF from = block_of("검토", QDate(2025, 1, 15)).center();
            QVERIFY(!from.isNull());
            TimeGrid *g = v.grid();
            send_mouse(g, QEvent::MouseButtonPress, from);
            send_mouse(g, QEvent::MouseMove, from + QPointF(g->col_w(), 48));
            send_mouse(g, QEvent::MouseButtonRelease, from + QPointF(g->col_w(), 48));
        } else {
            answer_dialog([](EventDialog &d) { d.title_edit->setText("고객 회의"); });
            v.open_edit(v._real(id), QDate(2025, 1, 15));
        }
        QCOMPARE(m_prompts->boxes().size(), 1);
        QCOMPARE(m_prompts->last().title, "일정");
        QVERIFY2(m_prompts->last().text.startsWith(says + "\n"), qPrintable(m_prompts->last().text));
        QVERIFY2(m_prompts->last().text.contains("refused"), qPrintable(m_prompts->last().text));
        QCOMPARE(m_db->ev_list(), seeded);
        QCOMPARE(v.model().events, seeded);
        QVERIFY(v.toast->isHidden());
        m_db->exec("DROP TRIGGER refuse");
    }

    // The undo of a cut is one step too: refused half-way, it leaves the cut in place;
    // a quest the secretary added since the snapshot stays with the events it came
    // with. Once nothing refuses, both go back together.
    void undoIsWhole()
    {
        open();
        const qint64 id = m_db->ev_save(ev_row("2025-01-08", 10, 11, "검토", "weekly"));
        const qint64 qid = m_db->wm_save("wm_quests", {{"name", "비서가 만든 일"}, {"status", "대기"}});
        ScheduleView &v = view();
        v.model().msgs = QVariantList{
            QVariantMap{{"ops", QVariantList{QVariantMap{{"oid", "o1"}, {"type", "quest"}, {"status", "pending"}}}}}};
        const Rows seeded = m_db->ev_list();
        const ScheduleView::Snapshot snap = v._snapshot();
        v.model().msgs = QVariantList{QVariantMap{
            {"ops", QVariantList{QVariantMap{{"oid", "o1"}, {"type", "quest"}, {"status", "applied"}, {"qid", qid}}}}}};
        answer_dialog([](EventDialog &d) { d.title_edit->setText("고객 회의"); });
        answer_scope("이 일정만");
        v.open_edit(v._real(id), QDate(2025, 1, 15));
        const Rows cut = m_db->ev_list();
        QCOMPARE(cut.size(), 2);

        int hooks = 0;
        v.on_quests_changed = [&hooks] { ++hooks; };
        m_db->exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON wm_quests BEGIN SELECT RAISE(ABORT, 'refused'); END");
        m_prompts->clear();
        v._restore(snap);
        QCOMPARE(m_prompts->boxes().size(), 1);
        QVERIFY(m_prompts->last().text.startsWith("되돌리지 못했습니다.\n"));
        QCOMPARE(m_db->ev_list(), cut);
        QVERIFY(!m_db->wm_get("wm_quests", qid).isEmpty());
        QCOMPARE(v.model()._all_ops().first().value("status").toString(), "applied");
        QCOMPARE(hooks, 0);

        m_db->exec("DROP TRIGGER refuse");
        v._restore(snap);
        QCOMPARE(m_db->ev_list(), seeded);
        QVERIFY(m_db->wm_get("wm_quests", qid).isEmpty());
        const QVariantMap op = v.model()._all_ops().first();
        QCOMPARE(op.value("status").toString(), "pending");
        QVERIFY(!op.contains("qid"));
        QCOMPARE(hooks, 1);
        QCOMPARE(v.toast->text(), "되돌렸습니다.");
    }

    // The page holds only the events its month grids can show (the anchor's and
    // today's, and every holiday-kind one); what looks further still sees every event:
    // the search finds one far off and opens it where it falls, the undo of an edit puts
    // the whole table back, the dialog names a clash on a far day, the secretary counts
    // them all, and a holiday-kind event keeps a weekday series off its day there.
    void farEventsStayReachable()
    {
        open();
        const qint64 near = m_db->ev_save(ev_row("2025-01-16", 10, 11, "이번 주 회의"));
        const qint64 far = m_db->ev_save(ev_row("2026-08-11", 14, 15, "먼 출장 회의"));
        const qint64 series = m_db->ev_save(ev_row("2024-03-04", 9, 9.5, "아침 점검", "weekdays"));
        QVariantMap off = ev_row("2026-08-12", 0, 24, "회사 휴일");
        off.insert("kind", "holiday");
        off.insert("all_day", true);
        const qint64 holiday = m_db->ev_save(off);
        ScheduleView &v = view();
        v.activate();
        QSet<qint64> held;
        for (const QVariantMap &e : v.model().events) held << e.value("id").toLongLong();
        QCOMPARE(held, (QSet<qint64>{near, series, holiday}));
        QVERIFY(!block_of("이번 주 회의", QDate(2025, 1, 16)).isNull());
        QVERIFY(v.secretary()->note()->text().startsWith("일정 4개 · "));

        v.focus_search();
        QTRY_VERIFY(v.search->hasFocus());
        // The results' list is made at the first search, not with the page.
        QTest::keyClick(v.search, Qt::Key_Down);
        QTest::keyClick(v.search, Qt::Key_Escape);
        v.resize(v.width() - 10, v.height());
        QVERIFY(v.findChildren<QListWidget *>("SearchPop").isEmpty());
        v.search->setText("출장");
        QCOMPARE(v.findChildren<QListWidget *>("SearchPop").size(), 1);
        QTRY_COMPARE(v.search_pop()->count(), 1);
        QVERIFY(v.search_pop()->item(0)->text().contains("먼 출장 회의"));
        m_prompts->on_exec = [](QDialog &) { return int(QDialog::Rejected); };
        QTest::keyClick(v.search, Qt::Key_Down);
        QTest::keyClick(v.search, Qt::Key_Return);
        QTRY_COMPARE(m_prompts->last().title, "일정 편집");
        QCOMPARE(v.anchor(), QDate(2026, 8, 11));
        QVERIFY(!block_of("먼 출장 회의", QDate(2026, 8, 11)).isNull());
        QVERIFY(!block_of("아침 점검", QDate(2026, 8, 11)).isNull());
        QVERIFY(block_of("아침 점검", QDate(2026, 8, 12)).isNull());

        v.model().anchor = QDate(2025, 1, 15);
        v.refresh();
        const QStringList before = table(*m_db);
        const Entries clash = v.conflicts_for(ev_row("2026-08-11", 14.5, 16, "겹치는 일"));
        QCOMPARE(clash.size(), 1);
        QCOMPARE(clash.first().value("id").toLongLong(), far);
        answer_dialog([](EventDialog &d) { d.title_edit->setText("바뀐 회의"); });
        v.open_edit(v._real(near));
        QCOMPARE(m_db->ev_get(near).value("title").toString(), "바뀐 회의");
        QVERIFY(v.toast->has_undo());
        v.toast->undo_button()->click();
        QCOMPARE(table(*m_db), before);
    }

    // A month the store cannot give is told, once a step, over the page; the page
    // stays and reads again at the next step.
    void unreadableMonthIsTold()
    {
        open();
        m_db->ev_save(ev_row("2025-03-12", 10, 11, "삼월 회의"));
        ScheduleView &v = view();
        v.set_view("month");
        m_db->exec("ALTER TABLE events RENAME TO events_away");
        m_prompts->clear();
        v.step(1);
        QCOMPARE(m_prompts->boxes().size(), 1);
        QVERIFY2(m_prompts->last().text.startsWith("일정을 읽지 못했습니다.\n"), qPrintable(m_prompts->last().text));
        QCOMPARE(v.title_label()->text(), "2025년 2월");
        m_db->exec("ALTER TABLE events_away RENAME TO events");
        v.step(1);
        QCOMPARE(m_prompts->boxes().size(), 1);
        QCOMPARE(v.month_view()->isVisible(), true);
        QVERIFY(!v.items_of(QDate(2025, 3, 12)).isEmpty());
    }

    // The weekday in the dialog's date is Korean in an English-speaking process too,
    // and so are the pop-up calendar's day names.
    void dialogWeekdayIsKorean()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        EventDialog dlg(ev_row("2026-12-14", 9, 10, "회의"), false,
                        [](const QVariantMap &) { return QList<QVariantMap>(); });
        QLocale::setDefault(before);
        QCOMPARE(dlg.date_edit->text(), "2026-12-14 (월)");
        QCOMPARE(dlg.date_edit->calendarWidget()->locale().language(), QLocale::Korean);
        QCOMPARE(dlg.date_edit->calendarWidget()->locale().dayName(1, QLocale::ShortFormat), "월");
    }

    // A stored title longer than the field opens showing its beginning, with the focus in it.
    void dialogTitleShowsItsBeginning()
    {
        const QString title =
            QStringLiteral("킥오프 미팅 진행하고 회의록을 고객사 담당자에게 공유하기 — 강남역 스터디카페 3층");
        EventDialog dlg(ev_row("2026-12-14", 9, 10, title), false,
                        [](const QVariantMap &) { return QList<QVariantMap>(); });
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QLineEdit *e = dlg.title_edit;
        QVERIFY(e->fontMetrics().horizontalAdvance(title) > e->width());
        QCOMPARE(e->cursorPositionAt(QPoint(0, e->height() / 2)), 0);
        // Reached by Tab it is selected whole and still shows its beginning.
        dlg.place_edit->setFocus();
        e->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(e->hasFocus());
        QTRY_COMPARE(e->selectedText(), title);
        drain_posted();
        e->repaint();
        QCOMPARE(e->cursorPositionAt(QPoint(0, e->height() / 2)), 0);
    }

    // Only the title changes: times off the half-hour lists stay as they were.
    void oddTimesSurviveTitleEdit()
    {
        open();
        const qint64 id = m_db->ev_save(ev_row("2025-01-15", 9.25, 10.75, "통화"));
        answer_dialog([](EventDialog &d) {
            QCOMPARE(d.start_box->currentText(), "09:15");
            QCOMPARE(d.end_box->currentText(), "10:45");
            d.title_edit->setText("고객 통화");
        });
        view().open_edit(view()._real(id));
        const QVariantMap e = m_db->ev_get(id);
        QCOMPARE(e.value("title").toString(), "고객 통화");
        QCOMPARE(e.value("start").toDouble(), 9.25);
        QCOMPARE(e.value("end").toDouble(), 10.75);
        QCOMPARE(view().toast->text(), "변경 사항을 저장했습니다.");
    }

    // N at 10:10 on today's week starts at 10:30; the overlap note names the
    // stored event; "종일" clears it; the dialog refuses an empty title and a
    // reversed time, and stays open.
    void newEventDialog()
    {
        open();
        m_db->ev_save(ev_row("2025-01-15", 10, 11, "<b>디자인</b> 검토"));
        QString note, refused;
        bool noteAfterAllDay = true, timesOff = false, stayedOpen = false;
        double heldEnd = 0;
        m_prompts->on_exec = [&](QDialog &d) {
            auto &dlg = static_cast<EventDialog &>(d);
            note = dlg.note->text();
            dlg.all_day->setChecked(true);
            noteAfterAllDay = !dlg.note->isHidden();
            timesOff = !dlg.start_box->isEnabled();
            dlg.all_day->setChecked(false);
            dlg.save();
            refused = dlg.error->text();
            dlg.title_edit->setText("점심");
            dlg.end_box->setCurrentIndex(0);  // 00:30, before the start
            dlg.save();
            refused += "|" + dlg.error->text();
            stayedOpen = dlg.result() != QDialog::Accepted;
            dlg.start_box->setCurrentIndex(dlg.start_box->findData(12.0));
            heldEnd = dlg.end_box->currentData().toDouble();  // the duration was held at 0.5
            dlg.save();
            return dlg.result();
        };
        view().new_event();
        QCOMPARE(m_prompts->last().title, "새 일정");
        QCOMPARE(note, "이 시간에 '<b>디자인</b> 검토' (10:00–11:00) 일정이 있습니다.");
        QVERIFY(!noteAfterAllDay);
        QVERIFY(timesOff);
        QVERIFY(stayedOpen);
        QCOMPARE(heldEnd, 12.5);
        QCOMPARE(refused, "제목을 입력하세요.|종료 시간은 시작 시간보다 늦어야 합니다.");
        QCOMPARE(view().toast->text(), "'점심' 일정을 추가했습니다.");
        QVERIFY(table(*m_db).contains("2025-01-15 12:00-12:30 점심 none skip= until="));
    }

    // The week's header and grid keep their painting while nothing they show moved: a
    // visit with nothing changed copies it back; a change to what they show (an event,
    // the theme, the size, the proposal under the pointer, a drag that ended where it
    // began) draws them again, and what they show is the change.
    void weekDrawsAgainOnlyAfterAChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("an event saved elsewhere") << "event" << true;
        QTest::newRow("the theme") << "theme" << true;
        QTest::newRow("the size") << "size" << true;
        QTest::newRow("a proposal under the pointer") << "hover" << true;
        QTest::newRow("a drag that moved nothing") << "drag" << true;
    }
    void weekDrawsAgainOnlyAfterAChange()
    {
        QFETCH(QString, change);
        QFETCH(bool, drawn);
        open();
        QVariantMap allDay = ev_row("2025-01-15", 0, 24, "워크숍");
        allDay.insert("all_day", true);
        m_db->ev_save(allDay);
        m_db->ev_save(ev_row("2025-01-15", 10, 11, "검토"));
        ScheduleView &v = view();
        v.activate();
        settle();
        TimeGrid *g = v.grid();
        AllDayHeader *h = v.header();
        auto titles = [&] {
            g->repaint();
            h->repaint();
            QStringList out;
            for (const TimeGrid::Hit &hit : g->hits()) out << hit.entry.value("title").toString();
            for (const AllDayHeader::Hit &hit : h->hits()) out << hit.entry.value("title").toString();
            return out;
        };
        QCOMPARE(titles(), (QStringList{"검토", "워크숍"}));
        const int grid = g->draws(), header = h->draws();

        v.hide();
        if (change == "event") m_db->ev_save(ev_row("2025-01-16", 14, 15, "새 회의"));
        if (change == "theme") theme::apply(*qApp, "dark");
        if (change == "size") v.resize(v.width() + 80, v.height());
        if (change == "hover") v.hover_op = "op-1";
        v.show();
        v.activate();
        settle();
        if (change == "drag") {
            const QPointF from = block_of("검토", QDate(2025, 1, 15)).center();
            send_mouse(g, QEvent::MouseButtonPress, from);
            send_mouse(g, QEvent::MouseMove, from + QPointF(0, 36));
            QVERIFY(v.drag());
            g->repaint();  // a frame of the drag
            send_mouse(g, QEvent::MouseMove, from);
            send_mouse(g, QEvent::MouseButtonRelease, from);
            QVERIFY(!v.drag());
            QVERIFY(v.toast->isHidden());  // nothing moved
        }
        const int duringDrag = g->draws();
        const QStringList shown = titles();
        QCOMPARE(g->draws() > grid, drawn);
        if (change != "drag") QCOMPARE(h->draws() > header, drawn);
        if (change == "drag") QVERIFY(g->draws() > duringDrag);  // not the drag's last frame
        const QStringList expected =
            change == "event" ? QStringList{"검토", "새 회의", "워크숍"} : QStringList{"검토", "워크숍"};
        QCOMPARE(shown, expected);
        // Nothing moved since: copied again.
        const int again = g->draws();
        titles();
        QCOMPARE(g->draws(), again);
    }

    // The week's ground and today's column are filled in pieces that stay on this
    // thread: every pixel must come out as one antialiased fill leaves it, also
    // where a column starts between pixels, is a seventh of a width or a band is cut short.
    void fillsLeaveOneFillsPixels_data()
    {
        QTest::addColumn<QRectF>("area");
        QTest::addColumn<double>("alpha");
        QTest::addColumn<int>("format");
        QTest::addColumn<QColor>("ground");  // invalid: a ground of every colour
        QTest::addColumn<QColor>("colour");
        const QColor blue(90, 140, 230), darkGround(0x12, 0x15, 0x1C), darkTint(0x1C, 0x1E, 0x3A);
        for (const QImage::Format f : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
            const QByteArray in = f == QImage::Format_RGB32 ? " (opaque pixmap)" : "";
            QTest::newRow("today's column of the week" + in)
                << QRectF(70.43, 8, 131.37, 24 * 48) << 0.45 << int(f) << QColor() << blue;
            QTest::newRow("today in the header" + in) << QRectF(201.8, 0, 131.37, 70) << 0.55 << int(f) << QColor() << blue;
            QTest::newRow("today in the dark header" + in)
                << QRectF(201.8, 0, 113.2, 70) << 0.55 << int(f) << darkGround << darkTint;
            QTest::newRow("today in the dark week" + in)
                << QRectF(70.43, 8, 113.2, 24 * 48) << 0.45 << int(f) << darkGround << darkTint;
            // Columns of a seventh of the width, where bands of their own would show seams.
            QTest::newRow("a seventh, dark header" + in)
                << QRectF(416 + 4.0 / 7, 0, 114 + 5.0 / 7, 70) << 0.55 << int(f) << darkGround << darkTint;
            QTest::newRow("a seventh, dark week" + in)
                << QRectF(382 + 2.0 / 7, 8, 114 + 5.0 / 7, 24 * 48) << 0.45 << int(f) << darkGround << darkTint;
            QTest::newRow("a column from between rows" + in)
                << QRectF(382 + 2.0 / 7, 8.5, 114 + 5.0 / 7, 100.25) << 0.45 << int(f) << darkGround << darkTint;
            QTest::newRow("one band" + in) << QRectF(201.8, 0, 131.37, 23) << 0.55 << int(f) << QColor() << blue;
            QTest::newRow("a band cut short" + in) << QRectF(0.5, 0, 97.25, 61) << 0.55 << int(f) << QColor() << blue;
            QTest::newRow("whole pixels" + in) << QRectF(64, 8, 128, 480) << 0.45 << int(f) << QColor() << blue;
            QTest::newRow("the ground" + in) << QRectF(0, 0, 390, 1170) << 1.0 << int(f) << QColor() << blue;
        }
    }
    void fillsLeaveOneFillsPixels()
    {
        QFETCH(QRectF, area);
        QFETCH(double, alpha);
        QFETCH(int, format);
        QFETCH(QColor, ground);
        QFETCH(QColor, colour);
        QImage under(1000, 1180, QImage::Format(format));
        for (int y = 0; y < under.height(); ++y)
            for (int x = 0; x < under.width(); ++x)
                under.setPixel(x, y, ground.isValid() ? ground.rgb() : qRgb(x % 256, y % 256, (x ^ y) % 256));
        QColor c = colour;
        c.setAlphaF(float(alpha));
        QImage one = under, pieces = under;
        // Clipped to what is missing, as a kept painting draws.
        const QRegion missing = QRegion(0, 0, 1000, 1180) - QRegion(0, 1100, 40, 80);
        {
            QPainter p(&one);
            p.setClipRegion(missing);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillRect(area, c);
        }
        {
            QPainter p(&pieces);
            p.setClipRegion(missing);
            p.setRenderHint(QPainter::Antialiasing);
            if (alpha == 1.0) schedule::fill_ground(p, area.toRect(), c);
            else schedule::fill_column(p, area, c);
            QVERIFY(p.testRenderHint(QPainter::Antialiasing));  // left as it was
        }
        QCOMPARE(pieces, one);
    }

    // Dragging a block: half hours by 24 px, day columns, held inside the day and
    // the shown week; a series asks for the scope.
    void drag_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("rep");
        QTest::addColumn<double>("dx");  // in columns
        QTest::addColumn<double>("dy");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("message");
        QTest::newRow("12 px moves nothing")
            << 10.0 << "none" << 0.0 << 12.0 << QStringList{"2025-01-15 10:00-11:00 검토 none skip= until="} << "";
        QTest::newRow("36 px is one hour")
            << 10.0 << "none" << 0.0 << 36.0 << QStringList{"2025-01-15 11:00-12:00 검토 none skip= until="}
            << "'검토' → 1월 15일 (수) 11:00";
        QTest::newRow("past Saturday stays Saturday")
            << 10.0 << "none" << 9.0 << 0.0 << QStringList{"2025-01-18 10:00-11:00 검토 none skip= until="}
            << "'검토' → 1월 18일 (토) 10:00";
        QTest::newRow("23:00 cannot go lower")
            << 23.0 << "none" << 1.0 << 200.0 << QStringList{"2025-01-16 23:00-24:00 검토 none skip= until="}
            << "'검토' → 1월 16일 (목) 23:00";
        QTest::newRow("one of a series") << 10.0 << "weekly" << -1.0 << -24.0
                                         << QStringList{"2025-01-08 10:00-11:00 검토 weekly skip=2025-01-15 until=",
                                                        "2025-01-14 09:30-10:30 검토 none skip= until="}
                                         << "'검토' → 1월 14일 (화) 09:30 (이 일정만)";
    }
    void drag()
    {
        QFETCH(double, start);
        QFETCH(QString, rep);
        QFETCH(double, dx);
        QFETCH(double, dy);
        open();
        m_db->ev_save(ev_row(rep == "none" ? "2025-01-15" : "2025-01-08", start, start + 1, "검토", rep));
        const Rows seeded = m_db->ev_list();
        answer_scope("이 일정만");
        ScheduleView &v = view();
        const QRectF r = block_of("검토", QDate(2025, 1, 15));
        QVERIFY(!r.isEmpty());
        const QPointF from = r.center();
        TimeGrid *g = v.grid();
        send_mouse(g, QEvent::MouseButtonPress, from);
        send_mouse(g, QEvent::MouseMove, from + QPointF(dx * g->col_w() / 2, dy / 2));
        send_mouse(g, QEvent::MouseMove, from + QPointF(dx * g->col_w(), dy));
        send_mouse(g, QEvent::MouseButtonRelease, from + QPointF(dx * g->col_w(), dy));
        QVERIFY(!v.drag_state && !v.drag());
        QTEST(table(*m_db), "rows");
        QFETCH(QString, message);
        if (message.isEmpty()) {
            QVERIFY(v.toast->isHidden());
            QVERIFY(m_prompts->asked.isEmpty());
        } else {
            QCOMPARE(v.toast->text(), message);
            v.toast->undo();
            QCOMPARE(m_db->ev_list(), seeded);
        }
    }

    // A press and release without 5 px of movement opens the editor at that
    // occurrence; a press on an empty slot creates at the pressed half hour,
    // wherever the release happens.
    void clicks()
    {
        open();
        m_db->ev_save(ev_row("2025-01-08", 10, 11, "검토", "weekly"));
        QStringList seen;
        m_prompts->on_exec = [&](QDialog &d) {
            auto &dlg = static_cast<EventDialog &>(d);
            seen << d.windowTitle() + " " + dlg.date_edit->date().toString(Qt::ISODate) + " "
                        + dlg.start_box->currentText();
            return int(QDialog::Rejected);
        };
        TimeGrid *g = view().grid();
        const QPointF p = block_of("검토", QDate(2025, 1, 15)).center();
        send_mouse(g, QEvent::MouseButtonPress, p);
        send_mouse(g, QEvent::MouseMove, p + QPointF(3, 3));
        send_mouse(g, QEvent::MouseButtonRelease, p + QPointF(3, 3));
        const double x = GUTTER + 2.5 * g->col_w();  // Tuesday
        send_mouse(g, QEvent::MouseButtonPress, QPointF(x, TimeGrid::y_of(23.6)));
        send_mouse(g, QEvent::MouseButtonRelease, QPointF(x + 2 * g->col_w(), TimeGrid::y_of(3)));
        QCOMPARE(seen, (QStringList{"일정 편집 2025-01-15 10:00", "새 일정 2025-01-14 23:00"}));
        QCOMPARE(m_db->ev_list().size(), 1);
    }

    // Two changes in a row: the toast offers the second one's undo only, and it runs once.
    void toastKeepsLatestUndo()
    {
        open();
        ScheduleView &v = view();
        answer_dialog([](EventDialog &d) { d.title_edit->setText("첫째"); });
        v.open_new(QDate(2025, 1, 15), 9);
        const Rows afterFirst = m_db->ev_list();
        answer_dialog([](EventDialog &d) { d.title_edit->setText("둘째"); });
        v.open_new(QDate(2025, 1, 16), 9);
        QCOMPARE(v.toast->text(), "'둘째' 일정을 추가했습니다.");
        QCOMPARE(v.toast->countdown().remainingTime() > 4000, true);
        v.toast->undo();
        QCOMPARE(m_db->ev_list(), afterFirst);
        v.toast->undo();  // the undo is gone
        QCOMPARE(m_db->ev_list(), afterFirst);

        v.toast_msg("안내");
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(v.toast, &enter);
        QVERIFY(!v.toast->countdown().isActive());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(v.toast, &leave);
        // The interval, not the remaining time: a coarse timer may round its end up by a few percent.
        QVERIFY(v.toast->countdown().isActive());
        QCOMPARE(v.toast->countdown().interval(), Toast::LINGER_MS);
        QCOMPARE(v.toast->geometry().bottom() + 1, v.height() - 26);
    }

    // The week and month of Children's Day 2025 with overlaps, a series, an all-day
    // event and AI ghosts, in light and dark. With QUENLAY_SHOTS set the pictures
    // are saved there for a look.
    void pictures()
    {
        open(QDateTime(QDate(2025, 5, 7), QTime(14, 20)));
        m_db->ev_save(ev_row("2025-05-07", 10, 12, "기획 회의"));
        m_db->ev_save(ev_row("2025-05-07", 11, 12.5, "고객 통화"));
        m_db->ev_save(ev_row("2025-05-07", 11.5, 13, "디자인 검토"));
        QVariantMap workshop = ev_row("2025-05-08", 13, 15.5, "워크숍 준비 및 발표 자료 최종 점검");
        workshop.insert("place", "강남 사무실");
        m_db->ev_save(workshop);
        m_db->ev_save(ev_row("2025-05-05", 9, 9.25, "아침 점검"));
        m_db->ev_save(ev_row("2025-04-28", 9.5, 10, "주간 스탠드업", "weekdays"));
        QVariantMap trip = ev_row("2025-05-09", 0, 24, "제주 출장");
        trip.insert("all_day", true);
        trip.insert("kind", "personal");
        m_db->ev_save(trip);
        QVariantMap gym = ev_row("2025-05-06", 19, 20, "운동");
        gym.insert("kind", "personal");
        const qint64 gymId = m_db->ev_save(gym);
        ScheduleView &v = view();
        QVariantList ops{QVariantMap{{"type", "add"},
                                     {"oid", "o1"},
                                     {"status", "pending"},
                                     {"ev", QVariantMap{{"date", "2025-05-08"},
                                                        {"start", 9.0},
                                                        {"end", 11.0},
                                                        {"all_day", false},
                                                        {"title", "집중 시간"},
                                                        {"kind", "work"},
                                                        {"place", ""},
                                                        {"rep", "none"}}}},
                         QVariantMap{{"type", "update"},
                                     {"oid", "o2"},
                                     {"status", "pending"},
                                     {"id", gymId},
                                     {"ev", QVariantMap{{"date", "2025-05-10"},
                                                        {"start", 10.0},
                                                        {"end", 11.0},
                                                        {"all_day", false},
                                                        {"title", "운동"},
                                                        {"kind", "personal"},
                                                        {"place", ""},
                                                        {"rep", "none"}}}}};
        v.model().msgs = QVariantList{QVariantMap{{"ops", ops}}};
        v.hover_op = "o2";
        v.refresh();
        v.scroll_to_morning();

        const QByteArray out = qgetenv("QUENLAY_SHOTS");
        for (const char *mode : {"light", "dark"}) {
            theme::apply(*qApp, mode);
            for (const char *which : {"week", "month"}) {
                v.set_view(which);
                QCoreApplication::processEvents();
                v.scroll_to_morning();
                const QImage img = v.grab().toImage();
                QVERIFY(!img.isNull());
                if (!out.isEmpty())
                    QVERIFY(img.save(
                        QDir(QString::fromUtf8(out)).filePath(QString("schedule_%1_%2.png").arg(which, mode))));
            }
        }
        // Overlaps take lanes; the ghosts and the holiday are painted too.
        v.set_view("week");
        v.grid()->repaint();
        QStringList painted;
        for (const TimeGrid::Hit &h : v.grid()->hits())
            painted << h.entry.value("title").toString() + ":" + h.entry.value("ghost").toString();
        QVERIFY(painted.contains("집중 시간:add"));
        QVERIFY(painted.contains("운동:from"));
        QVERIFY(painted.contains("운동:to"));
        v.header()->repaint();
        QStringList heads;
        for (const AllDayHeader::Hit &h : v.header()->hits()) heads << h.entry.value("title").toString();
        QCOMPARE(heads, (QStringList{"어린이날", "제주 출장"}));
    }

    // Titles and places reach the tool tip as text, not markup.
    void tooltipIsPlain()
    {
        open();
        const QVariantMap e{{"id", 3},          {"date", "2025-03-01"},       {"start", 9.0},        {"end", 10.0},
                            {"all_day", false}, {"title", "<img src=x>회의"}, {"place", "A&B <홀>"}, {"rep", "weekly"}};
        QCOMPARE(view().tooltip(e),
                 "<b>&lt;img src=x&gt;회의</b><br>3월 1일 (토) 09:00–10:00<br>A&amp;B &lt;홀&gt;<br>반복: 매주");
    }
};

QTEST_MAIN(TestScheduleView)
#include "test_schedule_view.moc"
