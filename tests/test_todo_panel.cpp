// The to-do list of the schedule tab: due labels and order, the due menu, adding,
// renaming in place, done and undone, deleting and clearing with undo, checked
// against the rows in SQLite.
#include <QtTest>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <memory>

#include "ui/schedule/toast.h"
#include "ui/schedule/todo_panel.h"
#include "schedule_testutil.h"

using namespace schedule;

namespace {

QStringList texts(const QList<QVariantMap> &todos)
{
    QStringList out;
    for (const QVariantMap &t : todos) out << t.value("text").toString();
    return out;
}

}  // namespace

class TestTodoPanel : public ScheduleTest {
    Q_OBJECT

    // Today is Thursday 2026-03-05, 10:00.
    void open(const QDateTime &now = QDateTime(QDate(2026, 3, 5), QTime(10, 0))) { open_data(now); }
    // The page with the to-do tab open.
    TodoPanel &panel()
    {
        if (!m_view) view()._set_tab("todo");
        return *view().todo_panel;
    }
    qint64 add(const QString &text, const QString &due = {}, bool star = false, bool done = false)
    {
        return m_db->todo_save({{"text", text}, {"due", due}, {"star", star}, {"done", done}});
    }
    QStringList shown()
    {
        QStringList out;
        for (TodoRow *r : panel().rows()) out << r->text_label()->text();
        return out;
    }
    TodoRow *row(const QString &text)
    {
        for (TodoRow *r : panel().rows())
            if (r->text_label()->text() == text) return r;
        return nullptr;
    }
    QVariantMap stored(qint64 id)
    {
        for (const QVariantMap &t : m_db->todo_list())
            if (t.value("id").toLongLong() == id) return t;
        return {};
    }
    // The entries of the due menu built now, as text → picked value.
    QList<std::pair<QString, QString>> menu_picks()
    {
        QStringList picked;
        QWidget parent;
        QMenu *menu = due_menu(&parent, [&picked](const QString &d) { picked << d; });
        QList<std::pair<QString, QString>> out;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator() || a->text() == QStringLiteral("날짜 선택…")) continue;
            picked.clear();
            a->trigger();
            out.append({a->text(), picked.value(0, "-")});
        }
        delete menu;
        return out;
    }

private slots:
    void cleanup() { close_all(); }

    // The list shows the open to-dos in their order; an odd stored date gets no label.
    void openOrder()
    {
        open();
        add("no due");
        add("today", "2026-03-05");
        add("starred", "", true);
        const qint64 done = add("done", "2026-03-01", false, true);
        QCOMPARE(shown(), (QStringList{"starred", "today", "no due"}));
        // The odd stored date gets the plain button and no label; done rows have no due button.
        add("odd", "someday");
        view().refresh();
        QVERIFY(row("odd")->due_icon() && !row("odd")->due_button());
        QCOMPARE(row("today")->due_button()->text(), "📅 오늘");
        QCOMPARE(row("today")->due_button()->property("state").toString(), "today");
        QCOMPARE(row("today")->due_button()->toolTip(), "마감 2026-03-05 — 눌러서 바꾸기");
        save_shot(view().grab().toImage(), "todo_open.png");
        panel().show_list(true);
        QVERIFY(panel().rows().value(0) && panel().rows()[0]->todo().value("id").toLongLong() == done);
        QVERIFY(!panel().rows()[0]->due_button() && !panel().rows()[0]->star_button());
        save_shot(view().grab().toImage(), "todo_done.png");
    }

    void dueMenu_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("friday");
        QTest::addColumn<QString>("monday");
        QTest::newRow("Thursday") << QDate(2026, 3, 5) << "이번 주 금요일 (3/6)=2026-03-06"
                                  << "다음 주 월요일 (3/9)=2026-03-09";
        QTest::newRow("Friday is this Friday") << QDate(2026, 3, 6) << "이번 주 금요일 (3/6)=2026-03-06"
                                               << "다음 주 월요일 (3/9)=2026-03-09";
        QTest::newRow("Saturday: six days on") << QDate(2026, 3, 7) << "이번 주 금요일 (3/13)=2026-03-13"
                                               << "다음 주 월요일 (3/9)=2026-03-09";
        QTest::newRow("Sunday: Monday is tomorrow") << QDate(2026, 3, 8) << "이번 주 금요일 (3/13)=2026-03-13"
                                                    << "다음 주 월요일 (3/9)=2026-03-09";
        QTest::newRow("Monday: seven days on") << QDate(2026, 3, 9) << "이번 주 금요일 (3/13)=2026-03-13"
                                               << "다음 주 월요일 (3/16)=2026-03-16";
        QTest::newRow("across the year") << QDate(2026, 12, 31) << "이번 주 금요일 (1/1)=2027-01-01"
                                         << "다음 주 월요일 (1/4)=2027-01-04";
    }
    void dueMenu()
    {
        QFETCH(QDate, today);
        QFETCH(QString, friday);
        QFETCH(QString, monday);
        set_now(QDateTime(today, QTime(12, 0)));
        const auto picks = menu_picks();
        QStringList got;
        for (const auto &[text, value] : picks) got << text + "=" + value;
        QCOMPARE(got, (QStringList{"오늘=" + iso(today), "내일=" + iso(today.addDays(1)), friday, monday,
                                   "마감일 없애기="}));
        clock_::set_now({});
    }

    // "날짜 선택…" asks for a date in a dialog; Cancel picks nothing.
    void dueDialog()
    {
        open();
        const qint64 id = add("report");
        panel();
        QDate answer(2026, 4, 2);
        m_prompts->on_exec = [&answer](QDialog &d) {
            if (d.windowTitle() != QStringLiteral("마감일")) return int(QDialog::Rejected);
            auto *cal = d.findChild<QCalendarWidget *>();
            if (!cal || cal->selectedDate() != QDate(2026, 3, 5)) return int(QDialog::Rejected);
            if (!answer.isValid()) return int(QDialog::Rejected);
            cal->setSelectedDate(answer);
            return int(QDialog::Accepted);
        };
        auto choose = [this](QPushButton *button) {
            button->click();
            QMenu *menu = nullptr;
            for (QMenu *m : panel().findChildren<QMenu *>())
                if (m->isVisible()) menu = m;
            QVERIFY(menu);
            for (QAction *a : menu->actions())
                if (a->text() == QStringLiteral("날짜 선택…")) a->trigger();
            menu->close();
        };
        choose(row("report")->due_icon());
        QCOMPARE(stored(id).value("due").toString(), "2026-04-02");
        settle();
        QCOMPARE(row("report")->due_button()->text(), "📅 4/2");
        answer = QDate();
        choose(row("report")->due_button());
        QCOMPARE(stored(id).value("due").toString(), "2026-04-02");
    }

    // The due date for the next new to-do shows under the add line and goes with the
    // next addition; adding from the done list goes back to the open list.
    void addWithDue()
    {
        open();
        panel().set_new_due("2026-03-06");
        QVERIFY(panel().new_due_label()->isVisibleTo(&panel()));
        QCOMPARE(panel().new_due_label()->text(), "📅 새 할 일 마감: 내일 (2026-03-06)");
        panel().show_list(true);
        panel().input->insert("  견적서 보내기  ");
        QTest::keyClick(panel().input, Qt::Key_Return);
        QVERIFY(!panel().show_done());
        QVERIFY(panel().open_button()->isChecked() && !panel().done_button()->isChecked());
        QVERIFY(!panel().new_due_label()->isVisibleTo(&panel()));
        QCOMPARE(panel().new_due(), QString());
        QCOMPARE(panel().input->text(), QString());
        const QVariantMap t = m_db->todo_list().value(0);
        QCOMPARE(t.value("text").toString(), "견적서 보내기");
        QCOMPARE(t.value("due").toString(), "2026-03-06");
        settle();
        QCOMPARE(shown(), QStringList{"견적서 보내기"});
        QCOMPARE(panel().open_button()->text(), "할 일 1");
        QCOMPARE(view().tab_button("todo")->text(), "투두리스트  (1)");
        // Blanks add nothing.
        panel().input->insert("   ");
        QTest::keyClick(panel().input, Qt::Key_Return);
        QCOMPARE(m_db->todo_list().size(), 1);
    }

    void rename_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Enter saves the trimmed text")
            << "  계약서 검토  " << int(Qt::Key_Return) << "계약서 검토" << true;
        QTest::newRow("leaving the field saves") << "계약서 검토" << 0 << "계약서 검토" << true;
        QTest::newRow("Esc keeps the old text") << "계약서 검토" << int(Qt::Key_Escape) << "초안" << false;
        QTest::newRow("blanks keep the old text") << "   " << int(Qt::Key_Return) << "초안" << false;
        QTest::newRow("the same text saves nothing") << "초안" << int(Qt::Key_Return) << "초안" << false;
    }
    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        open();
        const qint64 id = add("초안", "2026-03-06", true);
        panel();
        set_now(m_now.addSecs(300));  // a save would stamp 10:05
        QTest::mouseDClick(row("초안")->text_label(), Qt::LeftButton);
        QPointer<InlineEdit> edit = row("초안")->editor();
        QVERIFY(edit);
        QVERIFY(!row("초안")->text_label()->isVisibleTo(row("초안")));
        QTRY_VERIFY(edit->hasFocus());
        QCOMPARE(edit->selectedText(), "초안");
        QSignalSpy reported(edit.data(), &InlineEdit::done);
        edit->insert(typed);  // typed over the selected text
        if (key) QTest::keyClick(edit, Qt::Key(key));
        else panel().input->setFocus();
        // The focus lost after Enter or Esc reports nothing more.
        panel().input->setFocus();
        QCOMPARE(reported.size(), 1);
        settle();
        QTEST(stored(id).value("text").toString(), "text");
        QCOMPARE(stored(id).value("due").toString(), "2026-03-06");
        QCOMPARE(stored(id).value("star").toBool(), true);
        QVERIFY(!edit || !edit->isVisible());
        QFETCH(QString, text);
        QCOMPARE(shown(), QStringList{text});
        QFETCH(bool, saved);
        const QString stamp = [&] {
            QString s;
            // updated_at is not part of the to-do map: read the undo row of a copy.
            const QVariantMap row = m_db->todo_delete(id);
            s = row.value("updated_at").toString();
            m_db->todo_restore(row);
            return s;
        }();
        QCOMPARE(stamp, saved ? QString("2026-03-05 10:05") : QString("2026-03-05 10:00"));
    }

    // Renaming a to-do longer than its row shows the text's beginning, all selected.
    void renameShowsTheBeginning()
    {
        open();
        const QString text =
            QStringLiteral("킥오프 미팅 진행하고 회의록 정리해서 고객사 담당자와 내부 팀 전체에 공유하기");
        add(text, "", false);
        panel();
        QTest::mouseDClick(row(text)->text_label(), Qt::LeftButton);
        QPointer<InlineEdit> edit = row(text)->editor();
        QVERIFY(edit);
        QTRY_VERIFY(edit->hasFocus());
        QVERIFY(edit->fontMetrics().horizontalAdvance(text) > edit->width());
        QCOMPARE(edit->selectedText(), text);
        QCOMPARE(edit->cursorPositionAt(QPoint(2, edit->height() / 2)), 0);
        QTest::keyClick(edit, Qt::Key_Escape);  // closed before the window goes
    }

    // The page goes while a rename is open (the window is closed): the typed name is
    // kept, and nothing the page already let go of is touched on the way.
    void renameOpenWhenThePageGoes()
    {
        open();
        const qint64 id = add(QStringLiteral("회의록 정리"));
        panel();
        QTest::mouseDClick(row(QStringLiteral("회의록 정리"))->text_label(), Qt::LeftButton);
        QPointer<InlineEdit> edit = row(QStringLiteral("회의록 정리"))->editor();
        QVERIFY(edit);
        QTRY_VERIFY(edit->hasFocus());
        edit->setText(QStringLiteral("회의록 공유"));
        m_view.reset();
        QCOMPARE(stored(id).value("text").toString(), QStringLiteral("회의록 공유"));
    }

    // The page's own refresh (a step through the weeks, the secretary) leaves an
    // unchanged list as it stands, a rename being typed too; a to-do saved elsewhere or
    // a new day (the due labels) builds it again.
    void pageRefreshKeepsAnUnchangedList()
    {
        open();
        add(QStringLiteral("회의록 정리"), "2026-03-06");
        panel();
        QPointer<TodoRow> first = row(QStringLiteral("회의록 정리"));
        QVERIFY(first);
        QVERIFY(first->due_button()->text().contains(QStringLiteral("내일")));
        view().step(1);
        view().step(-1);
        QCOMPARE(row(QStringLiteral("회의록 정리")), first.data());
        QTest::mouseDClick(first->text_label(), Qt::LeftButton);
        QPointer<InlineEdit> edit = first->editor();
        QVERIFY(edit);
        QTRY_VERIFY(edit->hasFocus());
        edit->setText(QStringLiteral("회의록 공"));
        view().refresh();
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("회의록 공"));
        QTest::keyClick(edit, Qt::Key_Escape);
        QTRY_VERIFY(!edit);

        add(QStringLiteral("견적서 보내기"));
        view().refresh();
        QCOMPARE(shown(), (QStringList{QStringLiteral("회의록 정리"), QStringLiteral("견적서 보내기")}));
        set_now(QDateTime(QDate(2026, 3, 6), QTime(9, 0)));
        view().refresh();
        QVERIFY(row(QStringLiteral("회의록 정리"))->due_button()->text().contains(QStringLiteral("오늘")));
    }

    // The rows wait for the list to be seen: a page opened on another tab makes none,
    // yet counts them; the tab, when shown, holds what the store holds then, in order,
    // also when the to-dos changed while it stood hidden.
    void rowsAreMadeWhenTheListIsShown()
    {
        open();
        for (int i = 0; i < 30; ++i) add(QString("할 일 %1").arg(i, 2, 10, QChar('0')), "", i == 7);
        add("끝난 일", "", false, true);
        view();
        QCOMPARE(view().tab(), "overview");
        QCOMPARE(view().todo_panel->findChildren<TodoRow *>().size(), 0);
        QCOMPARE(view().todo_panel->open_button()->text(), "할 일 30");
        QCOMPARE(view().tab_button("todo")->text(), "투두리스트  (30)");

        view()._set_tab("todo");
        QTRY_COMPARE(shown().size(), 30);
        QCOMPARE(shown().first(), "할 일 07");
        QCOMPARE(shown().last(), "할 일 29");

        view()._set_tab("overview");
        add("숨은 동안 추가");
        view().activate();
        QCOMPARE(view().todo_panel->open_button()->text(), "할 일 31");
        view()._set_tab("todo");
        QTRY_COMPARE(shown().size(), 31);
        QCOMPARE(shown().last(), "숨은 동안 추가");
        QTRY_VERIFY(panel().rows().first()->check()->isVisible());
    }

    // A done to-do has no renaming.
    void doneRowsDoNotRename()
    {
        open();
        add("끝난 일", "", false, true);
        panel();
        panel().show_list(true);
        QTest::mouseDClick(panel().rows().value(0)->text_label(), Qt::LeftButton);
        QVERIFY(!panel().rows().value(0)->editor());
    }

    // Ticking done stamps the minute and moves the row; the toast's undo opens it again
    // with the stamp cleared.
    void doneAndUndo()
    {
        open();
        const qint64 id = add("세금계산서 발행");
        panel();
        QSignalSpy changed(&panel(), &TodoPanel::changed);
        set_now(QDateTime(QDate(2026, 3, 5), QTime(14, 30, 12)));
        row("세금계산서 발행")->check()->click();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(stored(id).value("done").toBool(), true);
        QCOMPARE(stored(id).value("done_at").toString(), "2026-03-05 14:30");
        QCOMPARE(view().toast->text(), "✔ '세금계산서 발행' 완료");
        QVERIFY(view().toast->has_undo());
        settle();
        QCOMPARE(shown(), QStringList());
        QCOMPARE(panel().done_button()->text(), "완료됨 1");
        QCOMPARE(view().tab_button("todo")->text(), "투두리스트");
        panel().show_list(true);
        QCOMPARE(shown(), QStringList{"세금계산서 발행"});
        QCOMPARE(panel().rows()[0]->done_label()->text(), "완료 03/05 14:30");
        QCOMPARE(panel().rows()[0]->text_label()->property("done").toBool(), true);

        view().toast->undo();
        QCOMPARE(stored(id).value("done").toBool(), false);
        QCOMPARE(stored(id).value("done_at").toString(), QString());
        settle();
        QCOMPARE(shown(), QStringList());
        panel().show_list(false);
        QCOMPARE(shown(), QStringList{"세금계산서 발행"});

        // Done again, then deleted: the undo of "done" finds nothing and does nothing.
        row("세금계산서 발행")->check()->click();
        settle();
        m_db->todo_delete(id);
        const int before = int(changed.size());
        view().toast->undo();
        QCOMPARE(changed.size(), before);
        QVERIFY(m_db->todo_list().isEmpty());
    }

    void starFlips()
    {
        open();
        add("a");
        const qint64 b = add("b");
        panel();
        row("b")->star_button()->click();
        QCOMPARE(stored(b).value("star").toBool(), true);
        settle();
        QCOMPARE(shown(), (QStringList{"b", "a"}));
        QCOMPARE(row("b")->star_button()->text(), "★");
        QCOMPARE(row("b")->star_button()->property("on").toBool(), true);
        QCOMPARE(row("a")->star_button()->text(), "☆");
    }

    // The undo puts the to-do back under its id and at its old place.
    void deleteAndUndo()
    {
        open();
        add("첫째");
        const qint64 mid = add("둘째", "2026-03-09");
        add("셋째");
        panel();
        const QVariantMap before = stored(mid);
        row("둘째")->delete_button()->click();
        QCOMPARE(view().toast->text(), "할 일 '둘째'을(를) 삭제했습니다.");
        QVERIFY(stored(mid).isEmpty());
        settle();
        QCOMPARE(shown(), (QStringList{"첫째", "셋째"}));
        view().toast->undo();
        QCOMPARE(view().toast->text(), "되돌렸습니다.");
        QVERIFY(!view().toast->has_undo());
        QCOMPARE(stored(mid), before);
        QCOMPARE(texts(m_db->todo_list()), (QStringList{"첫째", "둘째", "셋째"}));
        settle();
        QCOMPARE(shown(), (QStringList{"둘째", "첫째", "셋째"}));
    }

    // Clearing takes every done to-do in one step; the undo brings them all back done,
    // with their done times, ids and places.
    void clearDoneAndUndo()
    {
        open();
        set_now(QDateTime(QDate(2026, 3, 4), QTime(9, 15)));
        const qint64 a = add("어제 끝낸 일", "", false, true);
        add("남은 일");
        set_now(QDateTime(QDate(2026, 3, 5), QTime(8, 40)));
        const qint64 c = add("오늘 끝낸 일", "", true, true);
        set_now(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
        const QList<QVariantMap> before = m_db->todo_list();
        panel();
        QVERIFY(!panel().clear_button()->isVisibleTo(&panel()));
        panel().show_list(true);
        QVERIFY(panel().clear_button()->isVisibleTo(&panel()));
        QCOMPARE(shown(), (QStringList{"오늘 끝낸 일", "어제 끝낸 일"}));  // latest first
        panel().clear_button()->click();
        QCOMPARE(view().toast->text(), "완료한 할 일 2개를 비웠습니다.");
        QCOMPARE(texts(m_db->todo_list()), QStringList{"남은 일"});
        settle();
        QVERIFY(!panel().clear_button()->isVisibleTo(&panel()));
        QCOMPARE(panel().rows().size(), 0);
        view().toast->undo();
        QCOMPARE(m_db->todo_list(), before);
        QCOMPARE(stored(a).value("done_at").toString(), "2026-03-04 09:15");
        QCOMPARE(stored(c).value("done_at").toString(), "2026-03-05 08:40");
        settle();
        QCOMPARE(shown(), (QStringList{"오늘 끝낸 일", "어제 끝낸 일"}));
    }

    void emptyLists()
    {
        open();
        panel();
        auto hint = [this] {
            const auto labels = panel().list_area()->widget()->findChildren<QLabel *>("EmptyHint");
            return labels.isEmpty() ? QString() : labels[0]->text();
        };
        QCOMPARE(hint(), "할 일이 없습니다 🎉\n위 칸에 적고 Enter를 누르면 추가됩니다.");
        panel().show_list(true);
        QCOMPARE(hint(), "완료한 할 일이 없습니다.");
    }

    // The to-do tab focuses the add line; to-do texts are never markup.
    void tabFocusAndPlainText()
    {
        open();
        add("<b>굵게</b> & 그대로");
        view()._set_tab("overview");
        view()._set_tab("todo");
        QTRY_VERIFY(panel().input->hasFocus());
        QCOMPARE(panel().rows()[0]->text_label()->textFormat(), Qt::PlainText);
        save_shot(view().grab().toImage(), "todo_panel.png");
    }

    // The box's mark sits on the text's first line, for a short and a wrapped text.
    void checkOnTheFirstLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << "견적 보내기";
        QTest::newRow("wrapped")
            << QString("주식회사 한빛소프트웨어 모바일 앱 리뉴얼 2차 견적과 계약서 초안 검토 후 회신하기 ").repeated(3);
    }
    void checkOnTheFirstLine()
    {
        QFETCH(QString, text);
        open();
        add(text, "2026-03-05");
        panel();
        QApplication::processEvents();
        TodoRow *row = panel().rows().value(0);
        QVERIFY(row);
        QCheckBox *box = row->check();
        QStyleOptionButton opt;
        opt.initFrom(box);
        const QRect mark = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
        const int markMid = box->mapTo(row, mark.center()).y();
        QLabel *label = row->text_label();
        const int lineMid =
            label->mapTo(row, QPoint(0, label->contentsRect().top())).y() + label->fontMetrics().height() / 2;
        QVERIFY2(std::abs(markMid - lineMid) <= 2,
                 qPrintable(QString("mark at %1, line at %2").arg(markMid).arg(lineMid)));
    }
};

QTEST_MAIN(TestTodoPanel)
#include "test_todo_panel.moc"
