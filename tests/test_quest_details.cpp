// The quest panel's detail pane and the quest dialog: the status cycle, objectives,
// the completion question, rewards and the delivery payment that happen once only,
// and the dialog's checks.
#include <QtTest>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include "ui/world/quest_details.h"
#include "ui/world/quest_dialog.h"
#include "quest_testutil.h"

namespace {

// Makes an objective list from (cur, goal) pairs. The texts are numbered from 1, so objs({{1, 3},
// {0, 1}}) gives "목표 1" at 1/3 and "목표 2" at 0/1. objectivesEditedInPlace depends on this
// numbering when it passes "목표 1" as the unchanged text of index 0.
QVariantList objs(std::initializer_list<std::pair<qint64, qint64>> counts)
{
    QVariantList out;
    int i = 0;
    for (const auto &[cur, goal] : counts)
        out << QVariantMap{{"text", QStringLiteral("목표 %1").arg(++i)}, {"cur", cur}, {"goal", goal}};
    return out;
}

// The "－" and "＋" buttons of objective row i.
QPushButton *bump_button(QWidget *rows, int i, const QString &label)
{
    // The search stops at direct children so that i follows the order of the rows themselves.
    // Hidden frames are skipped because a rebuilt list can still hold its old frames for a while.
    // isHidden() reads the widget's own flag, so this also works while the panel window is not
    // open.
    const QList<QFrame *> frames = rows->findChildren<QFrame *>("QuestObj", Qt::FindDirectChildrenOnly);
    QList<QFrame *> shown;
    for (QFrame *f : frames)
        if (!f->isHidden()) shown << f;
    // The row must exist, since at(i) has no fallback for an index past the end. The label must
    // match the full-width "－" or "＋" exactly: an ASCII sign finds nothing and gives null, which
    // the callers would click on without a check.
    for (QPushButton *b : shown.at(i)->findChildren<QPushButton *>())
        if (b->text() == label) return b;
    return nullptr;
}

}  // namespace

// Most tests take the same path: quest() stores a row, select() makes it the current one, a click
// or a direct slot call acts on it through details() or m_panel, and stored() reads the row back
// from the database. Checking the stored row rather than the widgets proves that the change was
// really written. m_prompts answers the message boxes and dialogs that would otherwise block, and
// records them for the checks.
class TestQuestDetails : public QuestTest {
    Q_OBJECT

    qint64 skill(const QString &name, qint64 exp = 0, qint64 level = 1, qint64 max_level = 10)
    {
        // Saves a skill and returns its row id, the value that goes into a quest's skill_ids. The
        // defaults leave room for a reward of 50 without a level-up, so tests that need a level-up
        // or a capped skill pass their own numbers.
        return m_db->wm_save("wm_skills", {{"name", name}, {"exp", exp}, {"level", level}, {"max_level", max_level}});
    }
    // Reads the bookings from the store on each call, so its size before and after a step tells
    // whether that step booked anything.
    Rows txs() const { return m_db->tx_list(); }

    // Runs the quest dialog from `open` with `fill` making the edits, then pressing 저장.
    void with_dialog(const std::function<void(QuestDialog &)> &fill)
    {
        // The handler takes `fill` by value because it outlives this call: it stays installed and
        // runs for each later dialog, as editingToDoneAsksAndNoDropsEverything needs for its two
        // edits. What `fill` itself captures by reference must still be alive then.
        m_prompts->on_exec = [fill](QDialog &d) {
            auto *qd = qobject_cast<QuestDialog *>(&d);
            // A dialog of another type is turned down, so it cannot be mistaken for a saved quest.
            if (!qd) return int(QDialog::Rejected);
            fill(*qd);
            // Going through the real button runs the dialog's own checks. If they refuse the
            // input, result() is still Rejected and the panel sees a cancelled dialog.
            qd->save_button()->click();
            return qd->result();
        };
    }

private slots:
    // Qt Test calls init() and cleanup() around every test function and around every data row, so
    // no row sees the quests of the one before. refusedRewardKeepsTheStatus counts on that when it
    // expects exactly one stored quest in each of its rows.
    void init() { open_panel(); }
    void cleanup() { close_panel(); }

    void emptyState()
    {
        m_panel->refresh();
        QCOMPARE(details()->title_label()->text(), QString("퀘스트를 선택하세요"));
        QCOMPARE(details()->meta_label()->text(),
                 QString("왼쪽 아래 [＋ 하위 항목]으로 바로 추가하고, 계획표에 끌어다 쓰세요."));
        // isHidden() is asked instead of isVisible(), because children of a window that is not
        // open are never visible and the check would then pass for a button that was not hidden.
        for (QPushButton *b : details()->action_buttons()) QVERIFY(b->isHidden());
        QVERIFY(details()->objective_field()->isHidden());
        QVERIFY(details()->reward_label()->isHidden());
        QVERIFY(details()->paid_button()->isHidden());
        m_panel->_act("status");  // nothing shown: nothing happens
        QVERIFY(m_prompts->asked.isEmpty());
    }

    void statusButtonTexts_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QVariantList>("objectives");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip");
        QTest::newRow("waiting") << "대기" << objs({{1, 1}}) << "시작하기"
                                 << "";
        // An empty objective list does not count as "all reached": the button keeps the plain text
        // without the trophy.
        QTest::newRow("no objectives") << "진행중" << QVariantList() << "완료하기"
                                       << "";
        QTest::newRow("one of two") << "진행중" << objs({{1, 1}, {0, 2}}) << "완료하기"
                                    << "";
        // An objective above its goal, here 7/5, counts as reached just like one exactly at its
        // goal.
        QTest::newRow("all reached") << "진행중" << objs({{1, 1}, {7, 5}}) << "🏆 완료하고 보상 받기"
                                     << "";
        // For a done quest the objectives no longer matter. The one here stands at 0/1 and the
        // button still offers to reopen, with a tip that the reward is not paid twice.
        QTest::newRow("done") << "완료" << objs({{0, 1}}) << "다시 진행"
                              << "보상은 한 번만 지급됩니다";
    }
    void statusButtonTexts()
    {
        QFETCH(QString, status);
        QFETCH(QVariantList, objectives);
        QFETCH(QString, text);
        QFETCH(QString, tip);
        const qint64 id = quest("일", status, "A", {{"objectives", objectives}});
        select(id);
        QCOMPARE(details()->status_button()->text(), text);
        QCOMPARE(details()->status_button()->toolTip(), tip);
        // In QUEST_STATUSES the first part is the stored status and the second the text shown for
        // it. The entry is picked by the panel's tab index, so the check also ties the open tab to
        // the quest's status.
        QCOMPARE(details()->meta_label()->text(), "A  ·  " + QUEST_STATUSES.at(m_panel->status_idx).second);
    }

    // 대기 → 진행중 → 완료 → 진행중, each move to the new status's tab with the quest selected.
    void statusCycle()
    {
        // This quest has no objectives and no fee, so no question comes between a click and the
        // status change.
        const qint64 id = quest("일", "대기");
        select(id);
        // Four clicks go once round the loop and into it again, which shows that a done quest
        // reopens as 진행중 and that 대기 is not reached a second time.
        const QStringList expected{"진행중", "완료", "진행중", "완료"};
        for (const QString &st : expected) {
            details()->status_button()->click();
            QCOMPARE(stored(id)["status"].toString(), st);
            QCOMPARE(QUEST_STATUSES.at(m_panel->status_idx).first, st);
            // The index is looked up anew after each click, because the quest has moved to another
            // tab and the tree's rows have changed.
            QCOMPARE(tree()->currentIndex(), row_of(id));
            QCOMPARE(*m_panel->current_id, id);
        }
    }

    // The rule behind the rows is to step by one first and then clamp to 0..goal. So 7/5 with "－"
    // becomes 6 and is clamped to 5, and -3/5 with "＋" becomes -2 and is clamped to 0. Clamping
    // before the step would give 4 and 1 instead.
    void objectiveBumps_data()
    {
        QTest::addColumn<qint64>("cur");
        QTest::addColumn<qint64>("goal");
        QTest::addColumn<QString>("button");
        QTest::addColumn<qint64>("after");
        QTest::newRow("plus at the goal") << 2LL << 2LL << "＋" << 2LL;
        QTest::newRow("minus at zero") << 0LL << 3LL << "－" << 0LL;
        QTest::newRow("plus above the goal") << 7LL << 5LL << "＋" << 5LL;
        QTest::newRow("minus above the goal") << 7LL << 5LL << "－" << 5LL;
        QTest::newRow("plus below zero") << -3LL << 5LL << "＋" << 0LL;
        QTest::newRow("minus below zero") << -3LL << 5LL << "－" << 0LL;
        QTest::newRow("plus") << 1LL << 3LL << "＋" << 2LL;
        QTest::newRow("minus") << 1LL << 3LL << "－" << 0LL;
    }
    void objectiveBumps()
    {
        QFETCH(qint64, cur);
        QFETCH(qint64, goal);
        QFETCH(QString, button);
        QFETCH(qint64, after);
        // The objective under test is the second one. The first, at 9/9, is there to show that a
        // bump changes its own row and no other.
        const qint64 id = quest("일", "진행중", {}, {{"objectives", objs({{9, 9}, {cur, goal}})}});
        select(id);
        bump_button(details()->objective_rows(), 1, button)->click();
        const QVariantMap o = stored(id)["objectives"].toList().at(1).toMap();
        QCOMPARE(o["cur"].toLongLong(), after);
        QCOMPARE(o["goal"].toLongLong(), goal);
        QCOMPARE(stored(id)["objectives"].toList().at(0).toMap()["cur"].toLongLong(), 9);
    }

    // A store that refuses every write (a read-only data folder, a full disk): each
    // failure is told in the panel's own box, the stored quest and the typed text
    // stay, and nothing escapes the slot into the event loop.
    void questPanelTellsAFailedWrite_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("says");
        QTest::newRow("objective ＋") << "plus"
                                      << "목표 진행을 저장하지 못했습니다.";
        QTest::newRow("objective －") << "minus"
                                      << "목표 진행을 저장하지 못했습니다.";
        QTest::newRow("objective added") << "add"
                                         << "목표를 추가하지 못했습니다.";
        QTest::newRow("objective renamed") << "rename"
                                           << "목표를 저장하지 못했습니다.";
        QTest::newRow("objective removed") << "remove"
                                           << "목표를 삭제하지 못했습니다.";
        QTest::newRow("purpose typed") << "purpose"
                                       << "퀘스트를 저장하지 못했습니다.";
        QTest::newRow("status button") << "status"
                                       << "퀘스트 상태를 바꾸지 못했습니다.";
    }
    void questPanelTellsAFailedWrite()
    {
        QFETCH(QString, how);
        QFETCH(QString, says);
        // At 1/3 both buttons have something to write, 1 to 2 or 1 to 0; at either end of the
        // range a bump might leave nothing to save and no failure to tell. The status is 대기 so
        // that the status button moves to 진행중, a step without the completion question, which would
        // add a second box.
        const QVariantList objectives{QVariantMap{{"text", "시안"}, {"cur", 1}, {"goal", 3}}};
        const qint64 id = quest("로고", "대기", {}, {{"objectives", objectives}});
        select(id);
        const QVariantMap before = stored(id);
        // From here every write is refused by SQLite itself.
        m_db->exec("PRAGMA query_only = ON");
        // Clears what was recorded so far, so that the count of boxes below covers the refused
        // write alone.
        m_prompts->clear();

        QWidget *rows = details()->objective_rows();
        if (how == "plus" || how == "minus") {
            bump_button(rows, 0, how == "plus" ? "＋" : "－")->click();
        } else if (how == "add") {
            details()->objective_field()->setText("새 목표");
            // Return is what commits this field. After a refused write the text must still be
            // there to try again, whereas objectivesEditedInPlace expects the field to be empty
            // after a successful one.
            QTest::keyClick(details()->objective_field(), Qt::Key_Return);
            QCOMPARE(details()->objective_field()->text(), QString("새 목표"));
        } else if (how == "rename" || how == "remove") {
            // Renaming and removing share one path: the row's own line edit is committed, and an
            // empty text means that the objective goes.
            auto *text =
                rows->findChildren<QFrame *>("QuestObj", Qt::FindDirectChildrenOnly).first()->findChild<QLineEdit *>();
            text->setText(how == "rename" ? "고친 목표" : "");
            // setText() does not emit editingFinished, and no focus change takes place here, so
            // the signal is sent by hand.
            emit text->editingFinished();
        } else if (how == "purpose") {
            details()->purpose_field()->setText("왜 하는지");
            emit details()->purpose_field()->editingFinished();
        } else if (how == "status") {
            details()->status_button()->click();
        }

        QCOMPARE(m_prompts->boxes().size(), 1);
        const FakePrompts::Asked box = m_prompts->last();
        QCOMPARE(box.title, QString("퀘스트"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        // The box has the panel's sentence on its first line and the reason given by the store
        // below it.
        QVERIFY2(box.text.startsWith(says + "\n"), qPrintable(box.text));
        QVERIFY2(box.text.contains("읽기 전용"), qPrintable(box.text));  // the store's own words
        m_db->exec("PRAGMA query_only = OFF");
        QCOMPARE(stored(id), before);
    }

    // The message belongs to the moment when the last goal is reached. It must not come back for a
    // click that changes nothing, nor for a quest that is already done.
    void reachingTheLastGoalSaysSo()
    {
        const qint64 id = quest("로고", "진행중", {}, {{"objectives", objs({{1, 1}, {1, 2}})}});
        select(id);
        // The second objective goes from 1/2 to 2/2 while the first is already at 1/1, so this
        // single click completes the set.
        bump_button(details()->objective_rows(), 1, "＋")->click();
        QCOMPARE(hub().status, QString("🎯 '로고' 목표를 모두 달성했습니다 — [완료하고 보상 받기]를 누르세요"));
        QCOMPARE(hub().status_ms, 5000);
        QCOMPARE(details()->status_button()->text(), QString("🏆 완료하고 보상 받기"));
        hub().status.clear();
        // At 2/2 the value is clamped and stays as it is, so the goals are not reached anew and
        // the cleared status must remain empty.
        bump_button(details()->objective_rows(), 1, "＋")->click();
        QVERIFY(hub().status.isEmpty());

        // Here the click does reach the only goal, 0/1 to 1/1, but in a done quest there is
        // nothing left to complete, so the hint to press the button would be out of place.
        const qint64 done = quest("끝", "완료", {}, {{"objectives", objs({{0, 1}})}});
        select(done);
        bump_button(details()->objective_rows(), 0, "＋")->click();
        QVERIFY(hub().status.isEmpty());
    }

    void objectivesEditedInPlace()
    {
        const qint64 id = quest("일", "진행중", {}, {{"objectives", objs({{1, 3}, {0, 1}})}});
        select(id);
        details()->objective_field()->setText("  새 목표 ");
        QTest::keyClick(details()->objective_field(), Qt::Key_Return);
        QCOMPARE(stored(id)["objectives"].toList().size(), 3);
        // A typed objective is trimmed and starts at 0/1, so one "＋" is enough to reach it.
        QCOMPARE(stored(id)["objectives"].toList().at(2).toMap(),
                 (QVariantMap{{"text", "새 목표"}, {"cur", 0}, {"goal", 1}}));
        QVERIFY(details()->objective_field()->text().isEmpty());

        const QString stamp = stored(id)["updated_at"].toString();
        details()->_edit_objective(id, 0, "목표 1");  // the same text: nothing at all
        QCOMPARE(stored(id)["updated_at"].toString(), stamp);
        // A rename touches the text alone; the progress of 1/3 has to survive it.
        details()->_edit_objective(id, 0, "고친 목표");
        QCOMPARE(stored(id)["objectives"].toList().at(0).toMap(),
                 (QVariantMap{{"text", "고친 목표"}, {"cur", 1}, {"goal", 3}}));
        // An empty text removes the objective, taking the list from three to two.
        details()->_edit_objective(id, 1, QString());
        QCOMPARE(stored(id)["objectives"].toList().size(), 2);
        // Index 5 is past the end of the two objectives left. Both the edit and the bump must
        // ignore such an index instead of reading beyond the list or adding to it.
        details()->_edit_objective(id, 5, "past the end");
        details()->_bump(stored(id), 5, 1);
        QCOMPARE(stored(id)["objectives"].toList().size(), 2);
        // Replaced row frames can outlive the rebuild until the event loop has run, so the number
        // of frames is polled rather than compared at once.
        QTRY_COMPARE(details()->objective_rows()->findChildren<QFrame *>("QuestObj", Qt::FindDirectChildrenOnly).size(),
                     2);
    }

    // An objective longer than its field shows its beginning in the detail pane.
    void objectiveFieldsShowTheirBeginning()
    {
        const QString longText =
            QStringLiteral("킥오프 미팅 진행하고 회의록을 고객사 담당자에게 공유하기 — 다음 주 화요일까지 꼭");
        const qint64 id = quest("일", "진행중", {},
                                {{"objectives", QVariantList{QVariantMap{{"text", longText}, {"cur", 0}, {"goal", 1}}}},
                                 {"purpose", longText}});
        // The panel is opened and given a fixed size because the fields have no meaningful widths
        // before they are laid out.
        m_wm->open("quest");
        m_panel->resize(680, 470);
        tree()->setCurrentIndex(row_of(id));
        QTRY_VERIFY(details()->objective_rows()->findChild<QLineEdit *>());
        QVERIFY(drain_posted());  // the fields laid out at their widths
        for (QLineEdit *e : {details()->objective_rows()->findChild<QLineEdit *>(), details()->purpose_field()}) {
            // First makes sure that the text really is wider than the field, since a text that
            // fits would pass the next check whatever the scroll position. The character at the
            // left edge must then be number 0; a line edit scrolled to the end of its text would
            // report a later one.
            QVERIFY(e->fontMetrics().horizontalAdvance(e->text()) > e->width());
            QCOMPARE(e->cursorPositionAt(QPoint(0, e->height() / 2)), 0);
        }
    }

    void descriptionIsSavedWhenAnotherRowBecomesCurrent()
    {
        const qint64 a = quest("a", "진행중", "A");
        const qint64 b = quest("b", "진행중", "A");
        select(a);
        // Nothing is written yet at this point: the description has no editingFinished signal to
        // send and waits to be flushed, unlike the purpose two lines below.
        details()->description()->setPlainText("  메모  ");
        details()->purpose_field()->setText(" 목적 ");
        emit details()->purpose_field()->editingFinished();
        // The change of row triggers the save, and the pending text must go to the quest being
        // left, not to the one becoming current. That is why b's description is checked as well.
        // Both texts arrive trimmed.
        tree()->setCurrentIndex(row_of(b));
        QCOMPARE(stored(a)["description"].toString(), QString("메모"));
        QCOMPARE(stored(a)["purpose"].toString(), QString("목적"));
        QCOMPARE(stored(b)["description"].toString(), QString());
        QCOMPARE(details()->title_label()->text(), QString("b"));
    }

    void completionQuestionListsAtMostSix()
    {
        QVariantList many;
        // Eight objectives at 0/2 are two more than the question lists, so the cut after the sixth
        // can be seen.
        for (int i = 1; i <= 8; ++i)
            many << QVariantMap{{"text", QStringLiteral("할 일 %1").arg(i)}, {"cur", 0}, {"goal", 2}};
        const qint64 id = quest("큰 일", "진행중", {}, {{"objectives", many}});
        select(id);
        m_prompts->answers = {QMessageBox::No};
        details()->status_button()->click();
        QCOMPARE(m_prompts->last().title, QString("퀘스트 완료"));
        const QString text = m_prompts->last().text;
        // The headline counts all eight unreached objectives, although only six are listed below
        // it; the number must be taken before the list is cut.
        QVERIFY(text.startsWith("아직 달성하지 않은 목표가 8개 있습니다.\n\n·  할 일 1  (0/2)\n"));
        QCOMPARE(text.count("·  "), 6);
        QVERIFY(text.contains("할 일 6") && !text.contains("할 일 7"));
        QVERIFY(text.endsWith("\n\n그래도 완료할까요?"));
        // Answering No leaves the quest in progress, and without a completion there is no banner
        // either.
        QCOMPARE(stored(id)["status"].toString(), QString("진행중"));
        QVERIFY(!current_celebration());
    }

    void firstCompletionRewardsEachSkillOnce()
    {
        // With 90 points the reward of 50 makes 140. Level 1 uses up 100 of them, so the skill
        // ends at level 2 with 40, the numbers checked after the click.
        const qint64 s1 = skill("번역", 90);
        const qint64 s2 = skill("교정", 0, 10, 10);  // at its cap: still shows its points
        // No skill has the id 999. It is passed over in the reward label and in the banner without
        // stopping the rewards of the other two.
        const qint64 id = quest("납품", "진행중", {}, {{"skill_ids", QVariantList{s1, s2, 999}}});
        select(id);
        QCOMPARE(details()->reward_label()->text(), QString("🎁 완료 보상  ·  📘 번역 +50 EXP  ·  📘 교정 +50 EXP"));
        details()->status_button()->click();
        QCOMPARE(banner_text(), QString("납품\n📘 번역 +50 EXP  ⬆ Lv.2   📘 교정 +50 EXP"));
        QCOMPARE(m_db->wm_get("wm_skills", s1)["level"].toLongLong(), 2);
        QCOMPARE(m_db->wm_get("wm_skills", s1)["exp"].toLongLong(), 40);
        QCOMPARE(m_db->wm_get("wm_skills", s2)["level"].toLongLong(), 10);
        // This stamp marks the reward as given, and it stays on the quest when the quest is
        // reopened.
        QCOMPARE(stored(id)["rewarded_at"].toString(), QString("2026-06-01 10:30"));
        QVERIFY(m_prompts->asked.isEmpty());  // no fee, no unreached objective: no question

        // Reopened and completed again: the banner has the name alone, no experience.
        details()->status_button()->click();
        QCOMPARE(details()->status_button()->text(), QString("완료하기"));
        // The first banner is removed so that the text read next can only belong to the second
        // completion.
        delete current_celebration();
        details()->status_button()->click();
        QCOMPARE(banner_text(), QString("납품"));
        QCOMPARE(m_db->wm_get("wm_skills", s1)["exp"].toLongLong(), 40);
        // Once the stamp is set, the label speaks of a reward received instead of one to come.
        QVERIFY(details()->reward_label()->text().startsWith("🎁 받은 보상  ·  "));

        // A stale copy saved over the stamped quest, then another completion.
        QVariantMap stale = stored(id);
        // The copy claims that no reward was given, and it is both saved and handed directly to
        // the panel's methods. The points must stay at 40 all the same, so the once-only rule
        // cannot rest on the map a caller passes in.
        stale["rewarded_at"] = "";
        stale["status"] = "진행중";
        m_db->wm_save("wm_quests", stale);
        m_panel->_after_status(stale, "완료");
        m_panel->_give_rewards(stale);
        QCOMPARE(m_db->wm_get("wm_skills", s1)["exp"].toLongLong(), 40);
        QCOMPARE(m_db->wm_get("wm_skills", s1)["level"].toLongLong(), 2);
    }

    // A completion whose reward is refused (a skill's points cannot be written) leaves
    // the quest as it was, whether completed by the status button, by the dialog or
    // added as done: no quest stands done without its reward.
    void refusedRewardKeepsTheStatus_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("says");
        QTest::newRow("status button") << "button"
                                       << "퀘스트 상태를 바꾸지 못했습니다.";
        QTest::newRow("dialog edit") << "edit"
                                     << "퀘스트를 저장하지 못했습니다.";
        QTest::newRow("dialog add") << "add"
                                    << "퀘스트를 저장하지 못했습니다.";
    }
    void refusedRewardKeepsTheStatus()
    {
        QFETCH(QString, how);
        QFETCH(QString, says);
        const qint64 s = skill("번역");
        const qint64 id = quest("납품", "진행중", {}, {{"skill_ids", QVariantList{s}}, {"fee", 1000}});
        select(id);
        const QVariantMap before = stored(id);
        // The trigger refuses changes to a skill's points and nothing else, so the quest's own row
        // can still be written. The failure thus comes in the middle of the completion, and the
        // status can only stay as it was if both writes are undone together.
        m_db->exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF exp ON wm_skills BEGIN SELECT RAISE(ABORT, 'refused'); "
                   "END");
        m_prompts->clear();
        if (how == "button") {
            details()->status_button()->click();
        } else {
            with_dialog([&](QuestDialog &d) {
                // A new quest needs a name, or the dialog's own check would refuse it before
                // anything reached the store. When editing, the stored name is kept.
                if (how == "add") d.name_edit()->setText("새 일");
                d.status_box()->setCurrentIndex(d.status_box()->findData("완료"));
                // Ticking the skills makes sure that a quest added as done has a reward to give
                // and so runs into the trigger.
                for (int i = 0; i < d.skills()->count(); ++i) d.skills()->item(i)->setCheckState(Qt::Checked);
            });
            how == "add" ? m_panel->more_button()->click() : m_panel->_act("edit");
        }
        QCOMPARE(m_prompts->boxes().size(), 1);  // the failure only: no fee question
        QCOMPARE(m_prompts->last().title, QString("퀘스트"));
        QVERIFY2(m_prompts->last().text.startsWith(says + "\n"), qPrintable(m_prompts->last().text));
        m_db->exec("DROP TRIGGER refuse");
        // The whole row is compared, so a half-made change such as a new status or a reward stamp
        // would show up.
        QCOMPARE(stored(id), before);
        // For the "add" row this proves that the new quest did not stay behind when its reward was
        // refused.
        QCOMPARE(m_db->wm_list("wm_quests").size(), 1);
        QCOMPARE(m_db->wm_get("wm_skills", s)["exp"].toLongLong(), 0);
        QVERIFY(txs().isEmpty());
        QVERIFY(!current_celebration());
    }

    // The fee's question comes once the completion and its reward are stored together:
    // a program ended at the question keeps both, and the paid button asks again.
    void feeQuestionFollowsTheStoredCompletion()
    {
        const qint64 s = skill("번역");
        const qint64 id = quest("납품", "진행중", {}, {{"skill_ids", QVariantList{s}}, {"fee", 1000}});
        select(id);
        QVariantMap atQuestion;
        // Starts at -1, a value the store does not give here, so that the test fails if the
        // question is never asked.
        qint64 expAtQuestion = -1;
        // The handler runs while the question is open and reads the store at that very moment.
        // Reading it after the click could not tell whether the completion was written before or
        // after the question.
        m_prompts->on_ask = [&](const FakePrompts::Asked &) {
            atQuestion = stored(id);
            expAtQuestion = m_db->wm_get("wm_skills", s)["exp"].toLongLong();
            return QMessageBox::No;
        };
        details()->status_button()->click();
        QCOMPARE(m_prompts->titles(), QStringList{"납품 대금"});
        QCOMPARE(atQuestion["status"].toString(), QString("완료"));
        QCOMPARE(atQuestion["rewarded_at"].toString(), QString("2026-06-01 10:30"));
        QCOMPARE(expAtQuestion, 50);
        // Builds the panel again from the store, as a new start of the program would. The unpaid
        // fee must then be offered again from the stored quest alone.
        reopen_panel();
        select(id);
        QVERIFY(!details()->paid_button()->isHidden());
    }

    void skillPanelRefreshedWhenOpen()
    {
        // Replaces the skill window with one that counts its refreshes. The panel reaches it
        // through the window manager under the key "skill", the same key used to open it here.
        struct Counting : GameWindow {
            using GameWindow::GameWindow;
            int refreshed = 0;
            void refresh() override { ++refreshed; }
        };
        auto *skills = new Counting("스킬", "K", m_wm, m_host.get());
        m_wm->register_window("skill", skills, QPoint(0, 0));
        m_wm->open("skill");
        // Taken after the window is opened, because opening may itself refresh it. From here on
        // the completion has to add exactly one.
        const int before = skills->refreshed;
        const qint64 id = quest("일", "진행중", {}, {{"skill_ids", QVariantList{skill("번역")}}});
        select(id);
        details()->status_button()->click();
        QCOMPARE(skills->refreshed, before + 1);
    }

    // The fee is asked about at completion and booked once, whole, as income.
    void deliveryFeeBookedExactlyOnce()
    {
        const qint64 id = quest("홈페이지", "진행중", "리뉴얼", {{"fee", 1500000}});
        select(id);
        QCOMPARE(details()->reward_label()->text(), QString("💼 납품 대금  1,500,000 원  ·  미수령"));
        QVERIFY(!details()->reward_label()->isHidden());
        // The one queued answer goes to the fee question. The quest has no objectives, so no
        // completion question comes first and uses it up.
        m_prompts->answers = {QMessageBox::Yes};
        details()->status_button()->click();
        QCOMPARE(m_prompts->last().title, QString("납품 대금"));
        QCOMPARE(m_prompts->last().text,
                 QString("'홈페이지' 납품 대금 1,500,000 원을 실제로 받았나요?\n\n"
                         "[예] 오늘 날짜로 재무에 '납품 대금' 수입으로 기록합니다.\n"
                         "[아니요] 기록하지 않습니다. 받은 뒤 퀘스트 창의 [💼 수령 기록]을 누르세요."));
        QCOMPARE(txs().size(), 1);
        const QVariantMap tx = txs().first();
        // The booking has the day alone, while the quest's paid_at, checked below, keeps the
        // minute as well. The quest's group becomes the project of the booking, and its name goes
        // into the memo.
        QCOMPARE(tx["date"].toString(), QString("2026-06-01"));
        QCOMPARE(tx["kind"].toString(), QString("수입"));
        QCOMPARE(tx["amount"].toLongLong(), 1500000);
        QCOMPARE(tx["category"].toString(), QString("납품 대금"));
        QCOMPARE(tx["project"].toString(), QString("리뉴얼"));
        QCOMPARE(tx["memo"].toString(), QString("납품: 홈페이지"));
        QCOMPARE(m_db->cash(), 1500000);
        QCOMPARE(stored(id)["paid_at"].toString(), QString("2026-06-01 10:30"));
        QCOMPARE(banner_text(), QString("홈페이지\n💼 납품 대금 +1,500,000 원 기록"));
        // The finance change is announced once per booking, so this count also shows when a later
        // attempt books nothing.
        QCOMPARE(hub().finance_changes, 1);
        QCOMPARE(hub().status, QString("💼 납품 대금 1,500,000 원을 재무에 수입으로 기록했습니다"));
        QVERIFY(details()->paid_button()->isHidden());
        QCOMPARE(details()->reward_label()->text(), QString("💼 납품 대금  1,500,000 원  ·  수령 2026-06-01"));

        // Called again, with the map read before the booking, and after a stale save:
        // nothing more is booked and nothing more is asked.
        QVariantMap stale = stored(id);
        // From here the map looks unpaid although the stored quest is not. It is tried in four
        // ways: booked directly, rewarded with No, rewarded with Yes, and saved over the quest
        // before a new completion.
        stale["paid_at"] = "";
        const int asked = m_prompts->asked.size();
        // The return value tells whether a booking was made; for a quest already paid it must be
        // false.
        QVERIFY(!m_panel->_record_payment(stale, false));
        m_panel->_give_rewards(stale);
        QCOMPARE(m_prompts->asked.size(), asked + 1);  // the question, answered by default (No)
        m_prompts->answers = {QMessageBox::Yes};
        m_panel->_give_rewards(stale);
        stale["status"] = "진행중";
        m_db->wm_save("wm_quests", stale);
        // Two answers of Yes are queued so that each question this completion might ask is met
        // with consent. Even then there must be one booking, and the cash stays at 1,500,000
        // rather than 3,000,000.
        m_prompts->answers = {QMessageBox::Yes, QMessageBox::Yes};
        details()->status_button()->click();
        QCOMPARE(txs().size(), 1);
        QCOMPARE(m_db->cash(), 1500000);
        QCOMPARE(hub().finance_changes, 1);
    }

    void declinedFeeWaitsForThePaidButton()
    {
        const qint64 id = quest("번역", "진행중", {}, {{"fee", 50000}});
        select(id);
        m_prompts->answers = {QMessageBox::No};
        details()->status_button()->click();
        QVERIFY(txs().isEmpty());
        // A declined fee leaves the banner with the name alone, since it reports what was booked
        // and not what is owed.
        QCOMPARE(banner_text(), QString("번역"));
        QVERIFY(!details()->paid_button()->isHidden());

        // The button asks under its own title and with its own text. No books nothing here too and
        // leaves the button in place for the next try.
        m_prompts->answers = {QMessageBox::No};
        details()->paid_button()->click();
        QCOMPARE(m_prompts->last().title, QString("대금 수령 기록"));
        QCOMPARE(
            m_prompts->last().text,
            QString("'번역' 납품 대금 50,000 원을 받았나요?\n오늘 날짜로 재무에 '납품 대금' 수입으로 기록합니다."));
        QVERIFY(txs().isEmpty());

        m_prompts->answers = {QMessageBox::Yes};
        details()->paid_button()->click();
        QCOMPARE(txs().size(), 1);
        QVERIFY(details()->paid_button()->isHidden());
        QCOMPARE(details()->reward_label()->text(), QString("💼 납품 대금  50,000 원  ·  수령 2026-06-01"));
        m_prompts->answers = {QMessageBox::Yes};
        // The action is called directly because its button is hidden by now. With Yes ready as the
        // answer, it must still not book the fee a second time.
        m_panel->_act("paid");
        QCOMPARE(txs().size(), 1);
    }

    // Deleting the booked payment (as the dashboard does) gives the quest its button back.
    void deletedPaymentBringsThePaidButtonBack()
    {
        // Stored as done from the start, so the fee is unpaid without the completion question
        // having been asked.
        const qint64 id = quest("번역", "완료", {}, {{"fee", 50000}});
        select(id);
        m_prompts->answers = {QMessageBox::Yes};
        details()->paid_button()->click();
        QVERIFY(details()->paid_button()->isHidden());
        // Deleting the booking has to clear the quest's payment mark too, or the fee could not be
        // recorded again. The deletion does not go through the panel, so the refresh below is what
        // makes the button appear.
        m_db->tx_delete(txs().first()["id"].toLongLong());
        m_panel->refresh();
        QVERIFY(!details()->paid_button()->isHidden());
        QCOMPARE(details()->reward_label()->text(), QString("💼 납품 대금  50,000 원  ·  미수령"));
        m_prompts->answers = {QMessageBox::Yes};
        details()->paid_button()->click();
        QCOMPARE(txs().size(), 1);
        // One fee and not two: the deletion took the first 50,000 out of the cash before the
        // second booking put it back.
        QCOMPARE(m_db->cash(), 50000);
    }

    void rewardBoxShowsOnlyWhatThereIs()
    {
        const qint64 plain = quest("plain");
        select(plain);
        QVERIFY(details()->reward_label()->isHidden());
        const qint64 gone = quest("gone", "진행중", {}, {{"skill_ids", QVariantList{999}}});
        select(gone);
        QCOMPARE(details()->reward_label()->text(), QString());  // a missing skill is left out
        // The payment time is in the stored row, but the label shows its date part alone:
        // "2026-05-02 11:00" becomes "2026-05-02".
        const qint64 paid = quest("paid", "완료", {}, {{"fee", 1000}, {"paid_at", "2026-05-02 11:00"}});
        select(paid);
        QVERIFY(details()->paid_button()->isHidden());
        QCOMPARE(details()->reward_label()->text(), QString("💼 납품 대금  1,000 원  ·  수령 2026-05-02"));
    }

    // ---- the quest dialog

    void dialogFee_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("fee");  // -1: refused
        // 만 is ten thousand, so "50만" is 500,000. The next row shows that commas and a trailing 원
        // are accepted as well.
        QTest::newRow("50만") << true << "50만" << 500000LL;
        QTest::newRow("with commas and 원") << true << "1,500,000원" << 1500000LL;
        // A ticked delivery needs a fee above zero. A zero is refused like a negative, unreadable
        // or empty entry, because in the stored quest 0 means that there is no fee.
        QTest::newRow("zero") << true << "0" << -1LL;
        QTest::newRow("negative") << true << "-5" << -1LL;
        QTest::newRow("letters") << true << "abc" << -1LL;
        QTest::newRow("empty") << true << "" << -1LL;
        // Without the tick the typed number is ignored and 0 is stored, so clearing the box is
        // enough to drop a fee.
        QTest::newRow("not ticked") << false << "300000" << 0LL;
    }
    void dialogFee()
    {
        QFETCH(bool, ticked);
        QFETCH(QString, typed);
        QFETCH(qint64, fee);
        QuestDialog d({{"status", "대기"}, {"objectives", QVariantList()}}, {}, {});
        d.name_edit()->setText("일");
        d.delivery_box()->setChecked(ticked);
        QCOMPARE(d.fee_edit()->isEnabled(), ticked);
        // setText() also works on a disabled field, which is how the unticked row gets its
        // leftover number.
        d.fee_edit()->setText(typed);
        d._ok();
        if (fee < 0) {
            // A refused _ok() returns without closing the dialog, so result() keeps its initial
            // value, which equals Rejected. The focus goes to the field that has to be corrected.
            QCOMPARE(d.result(), int(QDialog::Rejected));
            QCOMPARE(d.focusWidget(), d.fee_edit());
        } else {
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QCOMPARE(d.q["fee"].toLongLong(), fee);
        }
    }

    void dialogChecksAndObjectives()
    {
        // The id makes this an edit, which shows in the window title. The name of two blanks
        // passes into the dialog and is refused only when it is saved.
        const QVariantMap given{{"id", 7},
                                {"status", "진행중"},
                                {"rewarded_at", "2026-05-01 09:15:33"},
                                {"paid_at", "2026-05-02 10:20:00"},
                                {"fee", 1500000},
                                {"name", "  "},
                                {"objectives", QVariantList()}};
        QuestDialog d(given, {"A", "B"}, {});
        QCOMPARE(d.windowTitle(), QString("퀘스트 수정"));
        QCOMPARE(d.fee_edit()->text(), QString("1,500,000"));
        QVERIFY(d.delivery_box()->isChecked());
        QCOMPARE(d.status_box()->currentData().toString(), QString("진행중"));
        // Stamps are shown to the minute, 09:15:33 as 09:15, while the value in the map keeps its
        // seconds.
        QCOMPARE(
            d.reward_hint()->text(),
            QString("완료하면 체크한 스킬마다 +50 EXP  (지급됨 2026-05-01 09:15 — 다시 완료해도 또 지급되지 않음)"));
        QCOMPARE(d.paid_hint()->text(), QString("수령 기록됨 (2026-05-02 10:20)"));
        QCOMPARE(d.skills()->count(), 1);
        QCOMPARE(d.skills()->item(0)->text(), QString("등록된 스킬이 없습니다 (K 스킬창에서 추가)"));
        // The row that says there are no skills has no flags, so it can be neither selected nor
        // ticked, and it adds nothing to skill_ids below.
        QCOMPARE(d.skills()->item(0)->flags(), Qt::NoItemFlags);

        d._ok();  // a blank name
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(d.focusWidget(), d.name_edit());

        d.name_edit()->setText(" 새 일 ");
        d.group_box()->setCurrentText(" 새 그룹 ");
        // One row for each rule. A blank text drops the row even with numbers in it. In "a" the
        // unreadable cur becomes 0 and the goal of 0 is raised to 1. In "b" the blanks are trimmed
        // and 7 above the goal of 5 is kept as typed. In "c" the "+2" reads as 2 and the
        // unreadable goal becomes 1.
        const QList<QStringList> rows{{"  ", "1", "1"}, {"a", "x", "0"}, {"b", " 7 ", "5"}, {"c", "+2", "x"}};
        for (const QStringList &r : rows) {
            d.add_objective_row();
            for (int c = 0; c < 3; ++c) d.objectives()->item(d.objectives()->rowCount() - 1, c)->setText(r.at(c));
        }
        // The same dialog is saved again after its earlier refusal, so a refusal must leave it
        // usable.
        d._ok();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.q["name"].toString(), QString("새 일"));
        QCOMPARE(d.q["group_name"].toString(), QString("새 그룹"));
        QCOMPARE(d.q["objectives"].toList(), (QVariantList{QVariantMap{{"text", "a"}, {"cur", 0}, {"goal", 1}},
                                                           QVariantMap{{"text", "b"}, {"cur", 7}, {"goal", 5}},
                                                           QVariantMap{{"text", "c"}, {"cur", 2}, {"goal", 1}}}));
        QCOMPARE(d.q["skill_ids"].toList(), QVariantList());
        QCOMPARE(d.q["rewarded_at"].toString(), QString("2026-05-01 09:15:33"));  // passed through
        QCOMPARE(d.q["id"].toLongLong(), 7);
    }

    void dialogOffersSkills()
    {
        const qint64 s1 = skill("번역");
        // This skill has its own icon. The first one was saved without any and is listed with "⚡".
        const qint64 s2 = m_db->wm_save("wm_skills", {{"name", "코딩"}, {"icon", "💻"}, {"level", 3}});
        QuestDialog d({{"status", "대기"}, {"skill_ids", QVariantList{s2}}}, {}, m_db->wm_list("wm_skills"));
        QCOMPARE(d.windowTitle(), QString("퀘스트 추가"));
        QCOMPARE(d.skills()->item(0)->text(), QString("⚡  번역  (Lv.1)"));
        QCOMPARE(d.skills()->item(1)->text(), QString("💻  코딩  (Lv.3)"));
        QCOMPARE(d.skills()->item(0)->checkState(), Qt::Unchecked);
        QCOMPARE(d.skills()->item(1)->checkState(), Qt::Checked);
        d.skills()->item(0)->setCheckState(Qt::Checked);
        d.name_edit()->setText("일");
        d._ok();
        // The ids come out in the order of the list, not in the order of ticking: s2 was ticked
        // from the start and s1 added later.
        QCOMPARE(d.q["skill_ids"].toList(), (QVariantList{s1, s2}));
    }

    // Nine objectives and many skills: both lists show whole rows and scroll for the
    // rest, the row buttons stand under the table, and long texts show their beginning.
    void dialogShowsWholeRows()
    {
        const QString longText =
            QStringLiteral("킥오프 미팅 진행하고 회의록을 고객사 담당자에게 공유하기 — 다음 주 화요일까지");
        QVariantList objectives;
        for (int i = 0; i < 9; ++i) objectives << QVariantMap{{"text", longText}, {"cur", 0}, {"goal", 3}};
        for (int i = 0; i < 8; ++i)
            skill(QStringLiteral("아주 긴 이름을 가진 스킬 %1 — 사용자 경험 설계와 프로토타이핑").arg(i));
        QuestDialog d({{"status", "진행중"}, {"name", longText}, {"purpose", longText}, {"objectives", objectives}}, {},
                      m_db->wm_list("wm_skills"));
        // The heights and positions below are real only once the dialog is on screen and laid out.
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTableWidget *t = d.objectives();
        QCOMPARE(t->rowCount(), 9);
        const int row = t->verticalHeader()->defaultSectionSize();
        // The viewport must be an exact multiple of the row height; any remainder would show as a
        // row cut in half at the bottom.
        QCOMPARE(t->viewport()->height(), QuestDialog::OBJECTIVE_ROWS * row);
        QListWidget *skills = d.skills();
        // The long skill names must not bring up a horizontal scroll bar, which would take its
        // height from the last visible row.
        QVERIFY(!skills->horizontalScrollBar()->isVisible());
        // The list's spacing at the top and bottom is taken off first, so that what remains is
        // whole rows only.
        QCOMPARE(skills->viewport()->height() - 2 * skills->spacing(),
                 QuestDialog::SKILL_ROWS * skills->sizeHintForRow(0));
        for (QPushButton *b : d.findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("목표 추가") || b->text() == QStringLiteral("선택 삭제"))
                QVERIFY2(b->mapTo(&d, QPoint()).x() >= t->mapTo(&d, QPoint()).x(), qPrintable(b->text()));
        for (QLineEdit *e : {d.name_edit(), d.purpose_edit()})
            QCOMPARE(e->cursorPositionAt(QPoint(0, e->height() / 2)), 0);
    }

    // "⋯" on the done tab: the dialog preselects 완료 and saving rewards at once.
    void addedAsDoneIsRewardedAtOnce()
    {
        // The sole quest is a done one, so after the refresh the panel stands on the done tab,
        // index 2, from which the dialog takes its preselected status.
        quest("old", "완료");
        m_panel->refresh();
        QCOMPARE(m_panel->status_idx, 2);
        const qint64 s1 = skill("번역"), s2 = skill("교정");
        QString preselected;
        with_dialog([&preselected](QuestDialog &d) {
            preselected = d.status_box()->currentData().toString();
            d.name_edit()->setText("바로 끝난 일");
            d.group_box()->setCurrentText("새 그룹");
            d.add_objective_row();
            // The new objective keeps the values of a fresh row and is not reached. A quest in
            // progress would raise the completion question here, but one added as done must not.
            d.objectives()->item(0, 0)->setText("안 된 목표");
            for (int i = 0; i < d.skills()->count(); ++i) d.skills()->item(i)->setCheckState(Qt::Checked);
        });
        m_panel->more_button()->click();
        QCOMPARE(preselected, QString("완료"));
        const QVariantMap q = m_db->wm_list("wm_quests").last();
        QCOMPARE(q["name"].toString(), QString("바로 끝난 일"));
        // Fifty points do not fill level 1, so the banner checked below has no level-up mark.
        QCOMPARE(m_db->wm_get("wm_skills", s1)["exp"].toLongLong(), 50);
        QCOMPARE(m_db->wm_get("wm_skills", s2)["exp"].toLongLong(), 50);
        QCOMPARE(banner_text(), QString("바로 끝난 일\n📘 번역 +50 EXP   📘 교정 +50 EXP"));
        // No question about the unreached objective.
        QVERIFY(!m_prompts->titles().contains("퀘스트 완료"));
        // The panel has to move to the quest just added, not stay on the one that was there
        // before.
        QCOMPARE(*m_panel->current_id, q["id"].toLongLong());
        QCOMPARE(tree()->currentIndex(), row_of(q["id"].toLongLong()));
        QVERIFY(top_texts().contains("새 그룹 (1)"));
    }

    void editingToDoneAsksAndNoDropsEverything()
    {
        const qint64 id = quest("일", "진행중", "A", {{"objectives", objs({{0, 2}})}});
        select(id);
        const QVariantMap before = stored(id);
        with_dialog([](QuestDialog &d) {
            d.name_edit()->setText("바뀐 이름");
            d.status_box()->setCurrentIndex(d.status_box()->findData("완료"));
        });
        // The completion question comes after the dialog was accepted. No therefore has to discard
        // the whole edit, the new name included, and not just the status.
        m_prompts->answers = {QMessageBox::No};
        m_panel->_act("edit");
        QCOMPARE(m_prompts->last().title, QString("퀘스트 완료"));
        QCOMPARE(stored(id), before);

        m_prompts->answers = {QMessageBox::Yes};
        // The handler from with_dialog is still installed and makes the same edits again; this
        // time Yes lets them through.
        m_panel->_act("edit");
        QCOMPARE(stored(id)["name"].toString(), QString("바뀐 이름"));
        QCOMPARE(stored(id)["status"].toString(), QString("완료"));
        // The reward stamp is set even though the quest has no skill to reward.
        QVERIFY(!stored(id)["rewarded_at"].toString().isEmpty());
        QCOMPARE(m_panel->status_idx, 2);
        QCOMPARE(banner_text(), QString("바뀐 이름"));
    }

    void inlineTextCommitsOnlyChanges()
    {
        InlineText t;
        QSignalSpy spy(&t, &InlineText::committed);
        // set_text() loads a text and makes it the one to compare with, so a flush right after it
        // commits nothing. setPlainText() below changes the text without moving that mark, as
        // typing would.
        t.set_text("처음");
        t.flush();
        QCOMPARE(spy.count(), 0);
        t.setPlainText("바뀜");
        t.flush();
        // The second flush must stay silent, because the first one made "바뀜" the committed text.
        t.flush();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toString(), QString("바뀜"));
    }

    // In the panel's own 680 × 470 px, every objective row keeps its height and its
    // buttons their 22 px however many there are; the pane scrolls instead.
    void objectiveRowsStayWhole_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("five") << 5;
        QTest::newRow("nine") << 9;
    }
    void objectiveRowsStayWhole()
    {
        QFETCH(int, count);
        QVariantList list;
        for (int i = 0; i < count; ++i)
            list << QVariantMap{
                {"text", QStringLiteral("목표 %1 — 아주 긴 설명이 붙은 목표").arg(i + 1)}, {"cur", 0}, {"goal", 3}};
        const qint64 id = quest("목표가 많은 퀘스트", "진행중", "그룹", {{"objectives", list}});
        m_wm->open("quest");
        m_panel->resize(680, 470);
        tree()->setCurrentIndex(row_of(id));
        QTRY_VERIFY(details()->objective_rows()->findChild<QFrame *>("QuestObj")->isVisible());
        QVERIFY(drain_posted());  // every row laid out
        QList<QFrame *> rows;
        for (QFrame *f : details()->objective_rows()->findChildren<QFrame *>("QuestObj"))
            if (!f->isHidden()) rows << f;
        QCOMPARE(rows.size(), count);
        for (QFrame *row : rows) {
            // A layout short of room squeezes its rows below their minimum size hint and clips
            // them. Measuring against the hint instead of a fixed number keeps the check valid
            // with other fonts.
            QVERIFY2(row->height() >= row->minimumSizeHint().height(), qPrintable(QString::number(row->height())));
            for (QPushButton *b : row->findChildren<QPushButton *>()) QCOMPARE(b->height(), 22);
            auto *edit = row->findChild<QLineEdit *>();
            QVERIFY2(edit->height() >= edit->minimumSizeHint().height(),
                     qPrintable(QStringLiteral("%1 < %2 (row %3)")
                                    .arg(edit->height())
                                    .arg(edit->minimumSizeHint().height())
                                    .arg(row->height())));
        }
        QVERIFY(details()->description()->height() >= details()->description()->minimumHeight());
        QVERIFY(details()->status_button()->isVisible());
        // The last row can be scrolled into view and clicked.
        QScrollArea *scroll = details()->detail_scroll();
        scroll->ensureWidgetVisible(rows.last());
        QVERIFY(drain_posted());
        // The row's rectangle is moved into viewport coordinates, and contains() asks for all of
        // it, so a row that is partly in view does not pass.
        const QRect inView(rows.last()->mapTo(scroll->viewport(), QPoint(0, 0)), rows.last()->size());
        QVERIFY(scroll->viewport()->rect().contains(inView));
        // The click goes to the last row and the stored value must rise from 0 to 1, which ties
        // the row on display to the right objective.
        bump_button(details()->objective_rows(), count - 1, "＋")->click();
        QCOMPARE(stored(id)["objectives"].toList().last().toMap()["cur"].toInt(), 1);
    }

    void emptyStateTextsWrap()
    {
        m_wm->open("quest");
        m_panel->resize(680, 470);
        QVERIFY(drain_posted());  // laid out at the new size
        QLabel *meta = details()->meta_label();
        QVERIFY(meta->wordWrap());
        // heightForWidth() gives the height the wrapped text needs at the label's present width;
        // anything less would cut off its last line.
        QVERIFY(meta->height() >= meta->heightForWidth(meta->width()));
        // The panel is open here, so isVisible() is a real test of the block itself.
        QVERIFY(!details()->objective_rows()->isVisible());  // no empty objective block
    }

    // The panel and the dialog as a user sees them (saved when QUENLAY_SHOTS is set).
    void screens()
    {
        // The sample quest has every part filled in, so the pictures show the purpose,
        // description, fee, skill and both a reached and an unreached objective.
        const qint64 s = skill("번역");
        const qint64 id = quest("홈페이지 시안 만들기", "진행중", "리뉴얼",
                                {{"purpose", "브랜드 방향 잡기"},
                                 {"description", "두 가지 안을 준비합니다."},
                                 {"fee", 1500000},
                                 {"skill_ids", QVariantList{s}},
                                 {"objectives", objs({{1, 2}, {1, 1}})}});
        quest("회의록 정리", "진행중");
        m_wm->open("quest");
        tree()->setCurrentIndex(row_of(id));
        QVERIFY(m_panel->isVisible());
        QTRY_VERIFY(details()->objective_rows()->findChild<QFrame *>("QuestObj")->isVisible());
        QVERIFY(drain_posted());  // the layouts settled before the grab
        save_shot(m_panel->grab().toImage(), "quest_panel.png");
        QuestDialog d(stored(id), m_db->wm_groups("wm_quests"), m_db->wm_list("wm_skills"));
        d.show();
        QVERIFY(drain_posted());
        save_shot(d.grab().toImage(), "quest_dialog.png");
        QCOMPARE(d.objectives()->rowCount(), 2);
    }

    // The bare rule behind the status button, tested without a panel: 진행중 follows both 대기 and 완료,
    // so the cycle has no way back to 대기.
    void nextStatusCycle()
    {
        QCOMPARE(quest_details::next_status("대기"), QString("진행중"));
        QCOMPARE(quest_details::next_status("진행중"), QString("완료"));
        QCOMPARE(quest_details::next_status("완료"), QString("진행중"));
    }
};

// QTEST_MAIN supplies main() with an application object, which the widgets need. The .moc file has
// to be included after the class because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(TestQuestDetails)
#include "test_quest_details.moc"
