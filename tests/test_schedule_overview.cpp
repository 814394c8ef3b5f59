// The schedule tab's overview (next-event card, today's list, open to-dos) and its
// event search (next occurrences, popup, keys, opening a result).
#include <QtTest>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <memory>

#include "ui/schedule/calendar_views.h"
#include "ui/schedule/event_dialog.h"
#include "ui/schedule/event_search.h"
#include "ui/schedule/schedule_overview.h"
#include "ui/schedule/toast.h"
#include "ui/schedule/todo_panel.h"
#include "base/schedule/view_metrics.h"
#include "schedule_testutil.h"
#include "event_testutil.h"

using namespace schedule;

namespace {

void send_mouse(QWidget *w, QEvent::Type type, const QPointF &pos)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent me(type, pos, w->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &me);
}

void click(QWidget *w)
{
    const QPointF c = QRectF(w->rect()).center();
    send_mouse(w, QEvent::MouseButtonPress, c);
    send_mouse(w, QEvent::MouseButtonRelease, c);
}

}  // namespace

class TestScheduleOverview : public ScheduleTest {
    Q_OBJECT

    QStringList m_edited;  // "title date" of each editor opened

    // Today is Thursday 2026-03-05.
    void open(const QDateTime &now = QDateTime(QDate(2026, 3, 5), QTime(13, 0)))
    {
        open_data(now);
        m_edited.clear();
        m_prompts->on_exec = [this](QDialog &d) {
            if (auto *dlg = qobject_cast<EventDialog *>(&d))
                m_edited << dlg->title_edit->text() + " " + dlg->date_edit->date().toString(Qt::ISODate);
            return int(QDialog::Rejected);
        };
    }
    ScheduleOverview &ov() { return *view().overview(); }
    // Today's rows as "time title", with "(grey)" for greyed ones.
    QStringList today_rows()
    {
        QStringList out;
        if (!ov().today_list()->isVisibleTo(ov().body())) return out;
        for (const TodayList::Row &row : ov().today_list()->rows())
            out << row.time + " " + row.title + (row.grey ? " (grey)" : "");
        return out;
    }
    // Clicks today's row of that title.
    void click_today(const QString &title)
    {
        TodayList *list = ov().today_list();
        for (qsizetype i = 0; i < list->rows().size(); ++i) {
            if (list->rows()[i].title != title) continue;
            const QPointF c = QRectF(list->row_rect(i)).center();
            send_mouse(list, QEvent::MouseButtonPress, c);
            send_mouse(list, QEvent::MouseButtonRelease, c);
        }
    }
    QStringList todo_rows()
    {
        QStringList out;
        for (QFrame *row : ov().body()->findChildren<QFrame *>("TodoRow")) {
            if (!row->isVisibleTo(ov().body())) continue;
            QString line = row->findChild<QCheckBox *>()->text();
            if (auto *due = row->findChild<QLabel *>("TodoDueText"))
                line += " [" + due->text() + " " + due->property("state").toString() + "]";
            out << line;
        }
        return out;
    }
    QStringList visible_labels(const QString &name)
    {
        QStringList out;
        for (QLabel *l : ov().body()->findChildren<QLabel *>(name))
            if (l->isVisibleTo(ov().body()) && l->parentWidget() == ov().body()) out << l->text();
        return out;
    }
    QStringList hints() { return visible_labels("CardHint"); }
    QStringList card() { return {ov().kicker()->text(), ov().card_title()->text(), ov().card_meta()->text()}; }

    // ---- search helpers
    QListWidget *pop() { return view().search_pop(); }
    // Every result row stands whole inside the pop-up, which keeps within its cap.
    bool showsEveryRowWhole()
    {
        if (pop()->height() > 360) return false;
        for (int i = 0; i < pop()->count(); ++i)
            if (!pop()->viewport()->rect().contains(pop()->visualItemRect(pop()->item(i)))) return false;
        return !pop()->verticalScrollBar()->isVisible();
    }
    QStringList results()
    {
        QStringList out;
        for (int i = 0; i < pop()->count(); ++i) out << pop()->item(i)->text();
        return out;
    }
    void type(const QString &query)
    {
        view().focus_search();
        QTRY_VERIFY(view().search->hasFocus());
        view().search->clear();
        view().search->setText(query);
    }
    int selected()
    {
        const auto items = pop()->selectedItems();
        return items.isEmpty() ? -1 : pop()->row(items[0]);
    }

private slots:
    void cleanup() { close_all(); }

    // Today's list in its order with ended events greyed, the card on the next event,
    // the tick changing only the card's texts, and the empty card after the last one.
    void todayAndCard()
    {
        open();
        QVariantMap allDay = ev("2026-03-05", 9, 10, "워크숍");
        allDay.insert("all_day", true);
        m_db->ev_save(allDay);
        m_db->ev_save(ev("2026-03-05", 9, 10, "아침 회의"));
        m_db->ev_save(ev("2026-03-05", 12, 13, "점심"));
        m_db->ev_save(ev("2026-03-05", 14, 15, "고객 미팅", "none", "강남"));
        m_db->ev_save(ev("2026-02-26", 16, 17, "주간 회의", "weekly"));
        m_db->ev_save(ev("2026-03-06", 10, 11, "내일 일"));
        view();
        QCOMPARE(visible_labels("SchedSection").value(0), "오늘 · 3월 5일 (목)");
        QCOMPARE(today_rows(), (QStringList{"종일 워크숍", "09:00 아침 회의 (grey)", "12:00 점심 (grey)",
                                            "14:00 고객 미팅", "16:00 주간 회의"}));
        QCOMPARE(card(), (QStringList{"다음 일정 · 1시간 후", "고객 미팅", "14:00 – 15:00 · 강남"}));

        click(ov().card());
        QCOMPARE(m_edited, QStringList{"고객 미팅 2026-03-05"});
        // A row of a repeating event opens the editor on today's occurrence.
        click_today("주간 회의");
        QCOMPARE(m_edited.value(1), "주간 회의 2026-03-05");

        QLabel *kicker = ov().kicker();
        set_now(QDateTime(QDate(2026, 3, 5), QTime(14, 10)));
        QVERIFY(QMetaObject::invokeMethod(&view().timer, "timeout"));
        QCOMPARE(card(), (QStringList{"진행 중", "고객 미팅", "14:00 – 15:00 · 강남"}));
        QCOMPARE(ov().kicker(), kicker);  // the tick rebuilt nothing
        QCOMPARE(today_rows().value(3), "14:00 고객 미팅");

        set_now(QDateTime(QDate(2026, 3, 5), QTime(17, 0)));
        view().refresh();
        settle();
        QCOMPARE(card(), (QStringList{"오늘", "남은 일정이 없습니다", "빈 시간을 눌러 일정을 추가하세요"}));
        QCOMPARE(today_rows().last(), "16:00 주간 회의 (grey)");
        m_edited.clear();
        click(ov().card());
        QVERIFY(m_edited.isEmpty());
        save_shot(view().grab().toImage(), "schedule_overview.png");
    }

    // The page's tick wakes only while the page is shown; shown again after a day has
    // passed, the page shows the new day at once.
    void tickRunsOnlyWhileShown()
    {
        open();
        m_db->ev_save(ev("2026-03-06", 10, 11, "내일 일"));
        view();
        QVERIFY(view().timer.isActive());
        view().hide();
        QVERIFY(!view().timer.isActive());
        set_now(QDateTime(QDate(2026, 3, 6), QTime(9, 0)));
        view().show();
        QVERIFY(view().timer.isActive());
        QTRY_COMPARE(visible_labels("SchedSection").value(0), "오늘 · 3월 6일 (금)");
        QTRY_COMPARE(card().value(1), "내일 일");
    }

    // A visit makes the overview's widgets again only when what they stand for moved (a
    // to-do, the day); the clock moving past an event's end greys its row in place, and a
    // visit with nothing changed leaves every widget as it stood.
    void visitBuildsOnlyAfterAChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("builds");  // how often the visit makes the widgets
        QTest::addColumn<QStringList>("rows");
        const QStringList before{"09:00 아침 회의 (grey)", "14:00 고객 미팅"};
        QTest::newRow("nothing") << "" << 0 << before;
        QTest::newRow("a minute on") << "minute" << 0 << before;
        QTest::newRow("the meeting ended") << "ended" << 0
                                           << QStringList{"09:00 아침 회의 (grey)", "14:00 고객 미팅 (grey)"};
        QTest::newRow("an event today") << "event" << 0
                                        << QStringList{"09:00 아침 회의 (grey)", "14:00 고객 미팅", "16:00 회고"};
        QTest::newRow("a to-do added") << "todo" << 1 << before;
        QTest::newRow("midnight passed") << "day" << 1 << QStringList();
    }
    void visitBuildsOnlyAfterAChange()
    {
        QFETCH(QString, change);
        QFETCH(int, builds);
        QFETCH(QStringList, rows);
        open();
        m_db->ev_save(ev("2026-03-05", 9, 10, "아침 회의"));
        m_db->ev_save(ev("2026-03-05", 14, 15, "고객 미팅"));
        view().activate();
        settle();
        const int built = ov().builds();
        QLabel *kicker = ov().kicker();
        QCOMPARE(card().value(0), "다음 일정 · 1시간 후");

        view().hide();
        if (change == "minute") set_now(QDateTime(QDate(2026, 3, 5), QTime(13, 1)));
        if (change == "ended") set_now(QDateTime(QDate(2026, 3, 5), QTime(15, 30)));
        if (change == "event") m_db->ev_save(ev("2026-03-05", 16, 17, "회고"));
        if (change == "todo") m_db->todo_save({{"text", "견적서 보내기"}});
        if (change == "day") set_now(QDateTime(QDate(2026, 3, 6), QTime(0, 5)));
        view().activate();
        view().show();
        settle();
        QCOMPARE(ov().builds(), built + builds);
        QCOMPARE(today_rows(), rows);
        if (!builds) QCOMPARE(ov().kicker(), kicker);
        if (change == "minute") QCOMPARE(card().value(0), "다음 일정 · 59분 후");
        if (change == "ended") QCOMPARE(card().value(1), "남은 일정이 없습니다");
        if (change == "todo") QCOMPARE(todo_rows(), QStringList{"견적서 보내기"});

        // Again with nothing changed: nothing is made.
        view().hide();
        view().activate();
        view().show();
        settle();
        QCOMPARE(ov().builds(), built + builds);
    }

    // A built-in holiday is listed all day, is never the next event and opens nothing.
    void holidayToday()
    {
        open(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
        view();
        QCOMPARE(today_rows(), QStringList{"종일 삼일절"});
        QCOMPARE(card().value(0), "오늘");
        click_today("삼일절");
        QVERIFY(m_edited.isEmpty());
    }

    // A day of hundreds of occurrences: the rows are painted, not made into widgets,
    // stay as they are through a month step, and the last one opens after a scroll.
    void manyEventsToday()
    {
        open();
        {
            Transaction t(*m_db);
            for (int i = 0; i < 400; ++i)
                m_db->ev_save(ev("2026-01-05", 8 + (i % 20) * 0.5, 9 + (i % 20) * 0.5, QStringLiteral("반복 %1").arg(i),
                                 "daily"));
            t.commit();
        }
        ScheduleView &v = view();
        settle();
        TodayList *list = ov().today_list();
        QCOMPARE(list->rows().size(), 400);
        qsizetype widgets = 0;
        for (QWidget *w : ov().body()->findChildren<QWidget *>()) widgets += w->isVisibleTo(ov().body());
        QVERIFY2(widgets < 60, qPrintable(QString::number(widgets)));
        QCOMPARE(list->height(), list->row_rect(399).bottom() + 1);
        const auto *before = list->rows().constData();
        v.set_view("month");
        v.step(1);
        settle();
        QCOMPARE(list->rows().constData(), before);
        ov().verticalScrollBar()->setValue(ov().verticalScrollBar()->maximum());
        const QString last = list->rows().last().title;
        click_today(last);
        QCOMPARE(m_edited, QStringList{last + " 2026-03-05"});
    }

    // Each row of today's list is one line, or as many as its title wraps to in its
    // place: titles growing a character at a time across the width (Hangul, Latin
    // with kerning pairs), and ones only shaping can measure (marks, emoji, a break).
    void todayRowsTakeTheLinesTheirTitlesNeed()
    {
        TodayList list;
        list.resize(260, 10);
        const QFontMetrics fm(list.font());
        QFont timeFont = list.font();
        timeFont.setPointSizeF(8.5);
        const int line = std::max(fm.height(), QFontMetrics(timeFont).height());
        const int titleW = 260 - 54 - 2;  // past the time column and the side padding
        QStringList titles{QStringLiteral("e\u0301te\u0301 cafe\u0301 re\u0301sume\u0301 ") + QString(40, u'x'),
                           QStringLiteral("😀 점심 약속 😀 점심 약속 😀 점심 약속"), QStringLiteral("두 줄\n제목")};
        for (const QString &piece : {QStringLiteral("회의실 "), QStringLiteral("AVAWToTa "), QStringLiteral("검토")}) {
            QString grow;
            while (fm.horizontalAdvance(grow) <= titleW + 3 * fm.averageCharWidth()) {
                grow += piece[grow.size() % piece.size()];
                titles << grow;
            }
        }
        QList<TodayList::Row> rows;
        for (const QString &t : titles) rows << TodayList::Row{{}, QStringLiteral("09:00"), t, false};
        list.set_rows(rows);
        for (qsizetype i = 0; i < titles.size(); ++i) {
            const QString &t = titles[i];
            const bool oneLine = !t.contains(u'\n') && fm.horizontalAdvance(t) <= titleW;
            const int h = oneLine ? line
                                  : std::max(line, fm.boundingRect(QRect(0, 0, titleW, 1 << 24), Qt::TextWordWrap, t).height());
            QVERIFY2(list.row_rect(i).height() == 1 + 2 * 7 + h, qPrintable(t));
        }
    }

    void emptyToday()
    {
        open();
        view();
        QVERIFY(hints().contains("오늘 일정이 없습니다."));
        QCOMPARE(today_rows(), QStringList());
    }

    // Five open to-dos in the to-do order, a line for the rest, ticking through the
    // to-do panel, the link to the to-do tab.
    void todos()
    {
        open();
        m_db->todo_save({{"text", "하나"}});
        m_db->todo_save({{"text", "둘"}, {"due", "2026-03-05"}});
        m_db->todo_save({{"text", "셋"}, {"due", "2026-03-01"}});
        m_db->todo_save({{"text", "넷"}});
        m_db->todo_save({{"text", "R&D 정리"}, {"star", true}});
        m_db->todo_save({{"text", "여섯"}});
        m_db->todo_save({{"text", "끝남"}, {"done", true}});
        view();
        QCOMPARE(todo_rows(), (QStringList{"★ R&&D 정리", "셋 [4일 지남 over]", "둘 [오늘 today]", "하나", "넷"}));
        QVERIFY(hints().contains("…외 1개"));
        QCOMPARE(visible_labels("SchedSection").value(1), "할 일 · 6개 남음");

        for (QFrame *row : ov().body()->findChildren<QFrame *>("TodoRow"))
            if (row->isVisible() && row->findChild<QCheckBox *>()->text() == "하나")
                row->findChild<QCheckBox *>()->click();
        QCOMPARE(view().toast->text(), "✔ '하나' 완료");
        settle();
        QCOMPARE(todo_rows(), (QStringList{"★ R&&D 정리", "셋 [4일 지남 over]", "둘 [오늘 today]", "넷", "여섯"}));
        QVERIFY(!hints().contains("…외 1개"));
        QCOMPARE(view().tab_button("todo")->text(), "투두리스트  (5)");

        auto *link = ov().body()->findChild<QPushButton *>("LinkBtn");
        QCOMPARE(link->text(), "전체 보기 →");
        link->click();
        QCOMPARE(view().tab(), "todo");
    }

    // Long titles, places and to-dos keep the page within the side panel: texts wrap,
    // a to-do too long for its line is elided with the whole text in its tool tip.
    void longTextsStayInThePanel()
    {
        open();
        const QString longText =
            QStringLiteral("주식회사 한빛소프트웨어개발연구소 모바일 앱 리뉴얼 프로젝트 2차 견적 및 계약 검토 요청");
        m_db->ev_save(
            ev("2026-03-05", 14, 15, longText, "none", QStringLiteral("강남역 스터디카페 3층 세미나실 ") + longText));
        m_db->todo_save({{"text", longText}, {"star", true}});
        m_db->todo_save({{"text", "짧은 일"}});
        view();
        settle();
        QVERIFY(ov().isVisible());
        QCOMPARE(ov().body()->width(), ov().viewport()->width());
        QCheckBox *longBox = nullptr;
        for (QCheckBox *box : ov().body()->findChildren<QCheckBox *>()) {
            if (!box->isVisible()) continue;
            const QRect r(box->mapTo(ov().viewport(), QPoint(0, 0)), box->size());
            QVERIFY2(r.right() < ov().viewport()->width(), qPrintable(box->text()));
            if (box->text().contains("한빛")) longBox = box;
        }
        QVERIFY(longBox);
        QVERIFY(longBox->text().startsWith("★ 주식회사"));
        QVERIFY(longBox->text().endsWith(QChar(0x2026)));
        QVERIFY(longBox->toolTip().contains(longText));
        QCOMPARE(todo_rows().value(1), "짧은 일");
        // ticking the elided one still marks the whole to-do done
        longBox->click();
        bool done = false;
        for (const QVariantMap &t : m_db->todo_list())
            if (t.value("text").toString() == longText) done = t.value("done").toBool();
        QVERIFY(done);
    }

    // A text added from the overview is an open to-do without a due date; the to-do tab
    // lists and counts it, and the line keeps the focus.
    void addFromOverview()
    {
        open();
        view();
        QLineEdit *input = ov().todo_input();
        input->setFocus();
        input->insert("  자료 정리 ");
        QTest::keyClick(input, Qt::Key_Return);
        const QVariantMap t = m_db->todo_list().value(0);
        QCOMPARE(t.value("text").toString(), "자료 정리");
        QCOMPARE(t.value("due").toString(), QString());
        QCOMPARE(t.value("done").toBool(), false);
        QCOMPARE(input->text(), QString());
        QCOMPARE(view().tab_button("todo")->text(), "투두리스트  (1)");
        QCOMPARE(view().todo_panel->open_button()->text(), "할 일 1");
        settle();
        QCOMPARE(todo_rows(), QStringList{"자료 정리"});
        QTRY_VERIFY(input->hasFocus());
        input->insert("   ");
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(m_db->todo_list().size(), 1);
        // The tab's rows are made when it is shown.
        view()._set_tab("todo");
        QTRY_COMPARE(view().todo_panel->rows().size(), 1);
    }

    // ---- search

    void popup()
    {
        open();
        m_db->ev_save(ev("2026-02-02", 10, 11, "주간 회의", "weekly", "본사"));
        m_db->ev_save(ev("2026-03-20", 15, 16, "회의록 정리"));
        m_db->ev_save(ev("2026-03-12", 9, 10, "전체 회의"));
        view();
        type("회의");
        QVERIFY(pop()->isVisible());
        QCOMPARE(results().size(), 3);
        QVERIFY(results()[0].startsWith("●  주간 회의\n      다음 3월 9일 (월)"));
        QCOMPARE(pop()->width(), 340);
        const QPoint corner = view().search->mapTo(&view(), QPoint(view().search->width(), view().search->height()));
        QCOMPARE(pop()->geometry().right() + 1, corner.x());
        QCOMPARE(pop()->y(), corner.y() + 4);
        QVERIFY(showsEveryRowWhole());
        QVERIFY(view().search->hasFocus());

        // Up from no selection picks the last; Down on the last wraps to the first.
        QCOMPARE(selected(), -1);
        QTest::keyClick(view().search, Qt::Key_Up);
        QCOMPARE(selected(), 2);
        QTest::keyClick(view().search, Qt::Key_Down);
        QCOMPARE(selected(), 0);
        QTest::keyClick(view().search, Qt::Key_Up);
        QCOMPARE(selected(), 2);
        QVERIFY(view().search->hasFocus());
        save_shot(view().grab().toImage(), "schedule_search.png");

        // Esc clears and hides.
        QTest::keyClick(view().search, Qt::Key_Escape);
        QCOMPARE(view().search->text(), QString());
        QVERIFY(!pop()->isVisible());

        // Blanks only hide; no match shows one row that nothing can pick.
        type("   ");
        QVERIFY(!pop()->isVisible());
        type("없는 일정");
        QCOMPARE(results(), QStringList{"찾는 일정이 없습니다."});
        QVERIFY(showsEveryRowWhole());
        QVERIFY(pop()->height() < 3 * pop()->sizeHintForRow(0));  // fitted to its one row
        QTest::keyClick(view().search, Qt::Key_Down);
        QTest::keyClick(view().search, Qt::Key_Up);
        QCOMPARE(selected(), -1);
        QTest::keyClick(view().search, Qt::Key_Return);
        QVERIFY(m_edited.isEmpty());
        QVERIFY(pop()->isVisible());
    }

    // Enter opens the selected (or the first) result: its week and the editor on the
    // found occurrence, or with no occurrence when the shown date is the start date.
    void openResult()
    {
        open();
        m_db->ev_save(ev("2026-02-02", 10, 11, "주간 회의", "weekly"));
        m_db->ev_save(ev("2026-04-20", 15, 16, "분기 회의"));
        view();
        type("회의");
        QTest::keyClick(view().search, Qt::Key_Return);
        QCOMPARE(m_edited, QStringList{"주간 회의 2026-03-09"});
        QCOMPARE(view().anchor(), QDate(2026, 3, 9));
        QCOMPARE(view().view(), "week");
        QCOMPARE(view().search->text(), QString());
        QVERIFY(!pop()->isVisible());

        view().set_view("month");
        type("회의");
        QTest::keyClick(view().search, Qt::Key_Down);
        QTest::keyClick(view().search, Qt::Key_Down);
        QTest::keyClick(view().search, Qt::Key_Return);
        QCOMPARE(m_edited.value(1), "분기 회의 2026-04-20");
        QCOMPARE(view().anchor(), QDate(2026, 4, 20));
        QCOMPARE(view().view(), "week");

        // A click opens too (on the next turn of the event loop).
        type("분기");
        QListWidget *list = pop();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QTRY_COMPARE(m_edited.size(), 3);
        QCOMPARE(m_edited.value(2), "분기 회의 2026-04-20");

        // A result whose event is gone opens nothing.
        type("분기");
        m_db->ev_delete(m_db->ev_list().last().value("id").toLongLong());
        view().reload();
        QTest::keyClick(view().search, Qt::Key_Return);
        QCOMPARE(m_edited.size(), 3);
    }

    // A press outside the box and the popup hides the popup and still acts; leaving the
    // box hides it shortly after.
    void hiding()
    {
        open();
        m_db->ev_save(ev("2026-03-06", 10, 11, "치과"));
        view();
        type("치과");
        QVERIFY(pop()->isVisible());
        send_mouse(pop()->viewport(), QEvent::MouseButtonPress, QPointF(5, 5));
        QVERIFY(pop()->isVisible());
        TimeGrid *g = view().grid();
        const QPointF p(GUTTER + 1.5 * g->col_w(), TimeGrid::y_of(20.2));  // Monday 20:00, empty
        send_mouse(g, QEvent::MouseButtonPress, p);
        QVERIFY(!pop()->isVisible());
        send_mouse(g, QEvent::MouseButtonRelease, p);
        QCOMPARE(m_edited, QStringList{" 2026-03-02"});  // the new-event editor

        type("치과");
        QVERIFY(pop()->isVisible());
        ov().todo_input()->setFocus();
        QTRY_VERIFY(!pop()->isVisible());

        type("치과");
        view().hide();
        QVERIFY(!pop()->isVisible());
    }
};

QTEST_MAIN(TestScheduleOverview)
#include "test_schedule_overview.moc"
