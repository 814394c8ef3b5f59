// The quest panel's list: the first tab, the grouped tree, inline entry of quests and
// groups, renaming, dragging, the AI designer's batch with its undo, delete and undo.
#include <QtTest>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include "ui/ai/quest_ai.h"
#include "base/world/entity_payload.h"
#include "quest_testutil.h"
#include <sqlite3.h>

namespace {

// keyClick sends press and release straight to the widget, so whatever the key triggers directly
// has run when this returns. Work that the panel defers has not, and needs settle() or a QTRY
// macro.
void press(QWidget *w, Qt::Key key) { QTest::keyClick(w, key); }

// Types into the open row editor and finishes it with `key`.
void type_and(QLineEdit *editor, const QString &text, Qt::Key key)
{
    // QVERIFY returns from the function it stands in, so a null editor is recorded as a failure
    // here while the calling test goes on with its next line.
    QVERIFY(editor);
    // Replaces whatever the editor was opened with, so callers pass the complete new text, not an
    // addition to it.
    editor->setText(text);
    QTest::keyClick(editor, key);
}

// Finds a menu entry by the text before its tab, since the shortcut is part of the action's text:
// "이름 바꾸기" matches "이름 바꾸기\tF2". The label has to match that part exactly; otherwise the result is
// null.
QAction *action_named(QMenu *menu, const QString &label)
{
    for (QAction *a : menu->actions())
        if (a->text().section('\t', 0, 0) == label) return a;
    return nullptr;
}

}  // namespace

// QtTest runs the private slots as tests and pairs each X() with the table from X_data(). Expected
// counts and messages are absolute, such as "A (1)" or the empty tab's text, so each test relies
// on starting without quests from an earlier one.
class TestQuestPanel : public QuestTest {
    Q_OBJECT

    // Waits until the deferred steps after an editor closed have run.
    void settle()
    {
        // One pass can post events that only a later pass delivers, hence several. This does not
        // wait for a timer to come due, so results that may take longer are awaited with QTRY
        // macros. It mainly serves checks that nothing happened, which have no condition to wait
        // for.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }

private slots:
    // QtTest calls init() and cleanup() around each test function and also around each data row,
    // so every row gets its own panel and its own "first" rebuild.
    void init() { open_panel(); }
    void cleanup() { close_panel(); }

    // Tab 0 is waiting, 1 in progress, 2 done. The rows fix the precedence: in progress if it has
    // a quest, else waiting, else done, and in progress again when nothing is stored.
    void firstTabFollowsTheStore_data()
    {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<int>("tab");
        QTest::newRow("none stays in progress") << QStringList{} << 1;
        QTest::newRow("only waiting") << QStringList{"대기"} << 0;
        QTest::newRow("only done") << QStringList{"완료"} << 2;
        // The done quest is stored first, so a choice by store order would give 2 instead of 0.
        QTest::newRow("waiting before done") << QStringList{"완료", "대기"} << 0;
        QTest::newRow("in progress kept") << QStringList{"대기", "진행중"} << 1;
    }
    void firstTabFollowsTheStore()
    {
        QFETCH(QStringList, statuses);
        QFETCH(int, tab);
        for (const QString &s : statuses) quest("일 " + s, s);
        m_panel->refresh();
        QCOMPARE(m_panel->status_idx, tab);
        QVERIFY(m_panel->tabs()->button(tab)->isChecked());
        if (statuses.isEmpty()) {
            QCOMPARE(top_texts(), QStringList{"'진행 중' 퀘스트가 없습니다 · 아래 [＋ 하위 항목]으로 추가"});
            // Without any flags the message row can be neither selected nor dragged nor edited
            // like a quest.
            QCOMPARE(top(0).flags(), Qt::NoItemFlags);
        }
        // Only the first rebuild picks the tab.
        m_panel->_select_tab(2);
        // With only a waiting quest, picking the tab again would jump back to 0; staying on 2
        // shows that a later refresh respects the user's choice.
        m_panel->refresh();
        QCOMPARE(m_panel->status_idx, 2);
    }

    // The empty tab's message is longer than the tree is wide: its row wraps it whole.
    void emptyTabMessageWraps()
    {
        m_wm->open("quest");
        QVERIFY(drain_posted());  // the tree laid out at its width
        const QModelIndex msg = top(0);
        QCOMPARE(msg.flags(), Qt::NoItemFlags);
        const QString text = msg.data().toString();
        QVERIFY(text.endsWith("아래 [＋ 하위 항목]으로 추가"));
        const QRect r = tree()->visualRect(msg);
        const QFontMetrics fm(tree()->font());
        // Guards the height check below: if the text fitted on one line, that check would pass
        // without any wrapping.
        QVERIFY(fm.horizontalAdvance(text) > r.width());  // one line could not hold it
        QVERIFY(r.right() <= tree()->viewport()->width());
        // The 10000 is just ample height, so boundingRect wraps at the row's real width and
        // returns the height the whole text needs. On failure the row's actual height is printed.
        QVERIFY2(r.height() >= fm.boundingRect(QRect(0, 0, r.width(), 10000), Qt::TextWordWrap, text).height(),
                 qPrintable(QString::number(r.height())));
    }

    // B is stored before A, so the expected order can't come from the order of saving. The waiting
    // quest in A is left out of "A (1)" because counts cover the shown tab only.
    void groupsInCodePointOrderWithOtherLast()
    {
        quest("b1", "진행중", "B");
        quest("a1", "진행중", "A");
        quest("k1", "진행중", "가");
        quest("none", "진행중");
        // A quest stored under the literal name "기타" shares the row with the one that has no
        // group, which makes "기타 (2)". Of its objectives 2 of 2 is reached and 0 of 1 is not,
        // hence the (1/2) in its label.
        const qint64 named = quest("<b>기타</b>", "진행중", "기타",
                                   {{"purpose", "<i>왜</i>"},
                                    {"objectives", QVariantList{QVariantMap{{"text", "x"}, {"cur", 2}, {"goal", 2}},
                                                                QVariantMap{{"text", "y"}, {"cur", 0}, {"goal", 1}}}}});
        quest("waiting", "대기", "A");
        m_panel->refresh();
        QCOMPARE(top_texts(), (QStringList{"A (1)", "B (1)", "가 (1)", "기타 (2)"}));
        const QModelIndex other = top(3);
        // The row's group value is the empty string, not its visible label, so code that stores a
        // group must read GROUP_ROLE and not the text.
        QCOMPARE(other.data(GROUP_ROLE).toString(), QString());
        QVERIFY(tree()->isExpanded(other));
        const QModelIndex r = row_of(named);
        QCOMPARE(r.data().toString(), QString("▶  <b>기타</b>  (1/2)"));
        // The quest "none" was saved just before, so its id is one lower. It has no objectives and
        // therefore shows no count at all, not (0/0).
        QCOMPARE(row_of(named - 1).data().toString(), QString("▶  none"));
        QVERIFY(r.flags() & Qt::ItemIsDragEnabled);
        // Name and purpose reach the tool tip as text, never as markup.
        QVERIFY(r.data(Qt::ToolTipRole).toString().contains("&lt;b&gt;기타&lt;/b&gt;\n&lt;i&gt;왜&lt;/i&gt;"));
    }

    // The progress counts objectives as stored, however odd the stored list is.
    void progressCountsStoredObjectives_data()
    {
        QTest::addColumn<QString>("objectives");
        QTest::addColumn<QString>("label");
        QTest::newRow("reached and not") << R"([{"text":"a","cur":2,"goal":2},{"text":"b","cur":1,"goal":3}])"
                                         << "▶  q  (1/2)";
        QTest::newRow("past the goal") << R"([{"text":"a","cur":5,"goal":2}])" << "▶  q  (1/1)";
        // A missing goal counts as 1 and a missing cur as 0: "a" with cur 1 is reached, "b" is
        // not, giving 1/2.
        QTest::newRow("no goal is one") << R"([{"text":"a","cur":1},{"text":"b"}])" << "▶  q  (1/2)";
        // An entry that is no object still counts towards the total but can't be reached, so the 3
        // and the finished "a" give 1/2.
        QTest::newRow("entry no object") << R"([3,{"text":"a","cur":1,"goal":1}])" << "▶  q  (1/2)";
        QTest::newRow("empty list") << "[]" << "▶  q";
        // Valid JSON that is not an array is treated like an empty list: the row stays and just
        // drops its count.
        QTest::newRow("no list") << R"({"text":"a"})" << "▶  q";
        QTest::newRow("no JSON") << "not json" << "▶  q";
    }
    void progressCountsStoredObjectives()
    {
        QFETCH(QString, objectives);
        QFETCH(QString, label);
        const qint64 id = quest("q");
        sqlite3_stmt *st = nullptr;
        // The text is bound straight into the column, so even content that is no JSON reaches the
        // panel exactly as written in the table above.
        QCOMPARE(sqlite3_prepare_v2(m_db->conn(), "UPDATE wm_quests SET objectives = ? WHERE id = ?", -1, &st, nullptr),
                 SQLITE_OK);
        const QByteArray text = objectives.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, and the explicit length
        // means no terminator is looked for.
        sqlite3_bind_text(st, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, id);
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        m_panel->refresh();
        // Odd objectives must not cost the quest its row; checked first so that a missing row is
        // told apart from a wrong label.
        QVERIFY(row_of(id).isValid());
        QCOMPARE(row_of(id).data().toString(), label);
    }

    // Whether a group still holds quests, of any status; no group and "기타" are one group.
    void groupHasQuests_data()
    {
        QTest::addColumn<QString>("stored");  // the one quest's group
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("has");
        QTest::newRow("same") << "A" << "A" << true;
        QTest::newRow("other group") << "A" << "B" << false;
        QTest::newRow("none asked none") << "" << "" << true;
        QTest::newRow("none asked 기타") << "" << "기타" << true;
        QTest::newRow("기타 asked none") << "기타" << "" << true;
        QTest::newRow("none asked A") << "" << "A" << false;
        QTest::newRow("A asked none") << "A" << "" << false;
    }
    void groupHasQuests()
    {
        QFETCH(QString, stored);
        QFETCH(QString, asked);
        QFETCH(bool, has);
        // Asked before anything is stored, so each name must give false, including the empty one
        // and "기타".
        QVERIFY(!m_panel->group_has_quests(asked));
        // The quest is done and the test does no refresh afterwards, so the answer can't depend on
        // what the list currently shows.
        quest("q", "완료", stored);
        QCOMPARE(m_panel->group_has_quests(asked), has);
    }

    void searchKeepsMatchingNames()
    {
        quest("Logo 시안", "진행중", "A");
        quest("회의", "진행중", "A");
        m_panel->refresh();
        // The surrounding blanks and the case are ignored: "  logo " finds "Logo 시안".
        m_panel->search()->setText("  logo ");
        // The search waits for a pause in the typing, then filters.
        QCOMPARE(top_texts(), QStringList{"A (2)"});
        // Polls while running the event loop, which lets the delayed filter fire. The count in the
        // group row follows the matches, so A falls from 2 to 1.
        QTRY_COMPARE(top_texts(), QStringList{"A (1)"});
        QCOMPARE(rows()->index(0, 0, top(0)).data().toString(), QString("▶  Logo 시안"));
        m_panel->search()->setText("없는 말");
        // Filters at once instead of waiting for the pause in typing.
        m_panel->apply_search();
        QCOMPARE(top_texts(), QStringList{"검색 결과가 없습니다"});
    }

    // A search, and a read, reset the list once and make no row one by one; the current
    // quest stays chosen while it is kept, and the pane lets it go when it is not.
    void aSearchResetsTheListOnce()
    {
        quest("Logo 시안", "진행중", "A");
        const qint64 b = quest("logo 회의", "진행중", "B");
        quest("메모", "진행중", "B");
        m_panel->refresh();
        tree()->setCurrentIndex(row_of(b));
        QCOMPARE(m_panel->current_id, std::optional<qint64>(b));
        // The spies are created after the first refresh, so they count only the resets made from
        // here on.
        QSignalSpy resets(rows(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(rows(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(rows(), &QAbstractItemModel::rowsRemoved);
        m_panel->search()->setText("LOGO");
        // The test runs no event loop between the typing and the check below, so the delayed
        // search can't add a second reset to the count.
        m_panel->apply_search();
        QCOMPARE(resets.size(), 1);
        QCOMPARE(top_texts(), (QStringList{"A (1)", "B (1)"}));
        QVERIFY(tree()->isExpanded(top(0)) && tree()->isExpanded(top(1)));
        // A model reset invalidates all earlier indexes, so the row is looked up again by quest id
        // instead of comparing with a kept index.
        QCOMPARE(tree()->currentIndex(), row_of(b));
        m_panel->refresh();
        QCOMPARE(resets.size(), 2);
        QCOMPARE(tree()->currentIndex(), row_of(b));
        QCOMPARE(details()->title_label()->text(), QString("logo 회의"));
        m_panel->search()->setText("메모");
        m_panel->apply_search();
        QCOMPARE(resets.size(), 3);
        // "메모" filters out the chosen quest, and with it go both the current id and the details
        // shown for it.
        QVERIFY(!m_panel->current_id);
        QCOMPARE(details()->title_label()->text(), QString("퀘스트를 선택하세요"));
        // Both sizes are at least zero, so a sum of 0 means that neither signal was ever sent.
        QCOMPARE(inserted.size() + removed.size(), 0);
    }

    // A group row left empty above the row being typed goes, and the typed row keeps its
    // place and its editor.
    void anEmptyGroupAboveTheTypedRowGoes()
    {
        m_panel->refresh();
        m_panel->add_child_inline();
        QCOMPARE(top_texts(), QStringList{"기타 (0)"});
        m_panel->add_group_inline();  // the first row's editor closes as the focus moves
        settle();
        // A single top row with empty text is the new group being typed; the "기타 (0)" row must be
        // gone, as it lost its only, never stored, child.
        QTRY_COMPARE(top_texts(), QStringList{QString()});
        QCOMPARE(tree()->editing_row(), top(0));
        QCOMPARE(top(0).data(EDIT_ROLE).toString(), QString("new_group"));
        type_and(open_editor(), "신규", Qt::Key_Return);
        // Once the group is named, the editor moves on to a first quest beneath it. A valid parent
        // is the sign that this step has happened, since a group row has none.
        QTRY_VERIFY(tree()->editing_row().parent().isValid());
        QCOMPARE(top_texts(), QStringList{"신규 (0)"});
        QCOMPARE(tree()->editing_row().parent(), top(0));
    }

    // Many quests: the same groups, counts and matches as a handful would give.
    void manyQuestsListAndFilter()
    {
        {
            // One transaction for all 3000 inserts avoids a commit for each. It is committed and
            // its scope closed before the panel reads.
            Transaction tx(*m_db);
            for (int i = 0; i < 3000; ++i)
                quest(QStringLiteral("퀘스트 %1").arg(i), "진행중",
                      i % 3 ? QStringLiteral("G%1").arg(i % 7) : QString());
            tx.commit();
        }
        m_panel->refresh();
        QStringList expect;
        for (int g = 0; g < 7; ++g) {
            int n = 0;
            // Adds 1 when i is no multiple of 3 and falls into group g. That gives 286 for G0 to
            // G4 and 285 for G5 and G6, 2000 in all; the 1000 multiples of 3 have no group.
            for (int i = 0; i < 3000; ++i) n += i % 3 && i % 7 == g;
            expect << QStringLiteral("G%1 (%2)").arg(g).arg(n);
        }
        expect << QStringLiteral("기타 (1000)");
        QCOMPARE(top_texts(), expect);
        // Rows 0 to 6 are G0 to G6, so 7 is the last row, "기타". Quest 0 is its first child because
        // 0 is a multiple of 3.
        QCOMPARE(rows()->index(0, 0, top(7)).data().toString(), QString("▶  퀘스트 0"));
        m_panel->search()->setText("퀘스트 299");
        m_panel->apply_search();
        int kept = 0;
        // Matches are spread over several groups, so the children of all top rows are summed.
        for (int i = 0; i < top_count(); ++i) kept += rows()->rowCount(top(i));
        QCOMPARE(kept, 11);  // 299 and 2990-2999
    }

    void aClosedPanelHoldsNoRows()
    {
        const qint64 id = quest("로고", "진행중", "A");
        m_wm->open("quest");
        tree()->setCurrentIndex(row_of(id));
        QCOMPARE(m_panel->current_id, std::optional<qint64>(id));
        m_wm->close(m_panel);
        // Closing empties the model, so the choice of quest has to outlive its row for the
        // reopened list to select it again.
        QCOMPARE(top_count(), 0);
        m_wm->open("quest");
        QCOMPARE(top_texts(), QStringList{"A (1)"});
        QCOMPARE(tree()->currentIndex(), row_of(id));  // the shown quest stays chosen
    }

    // Insert on an empty tab, Esc at once, then a typed series ending with Esc.
    void inlineEntryRoad()
    {
        m_panel->refresh();
        press(tree(), Qt::Key_Insert);
        // The group row is made just to hold the typed row, which is not counted until it is
        // stored.
        QCOMPARE(top_texts(), QStringList{"기타 (0)"});
        QVERIFY(open_editor());
        QCOMPARE(tree()->editing_row().data(EDIT_ROLE).toString(), QString("new"));
        press(open_editor(), Qt::Key_Escape);
        settle();
        // Cancelling also removes the group row that was made for the entry, so the tab is empty
        // again and its message returns.
        QCOMPARE(top_texts(), QStringList{"'진행 중' 퀘스트가 없습니다 · 아래 [＋ 하위 항목]으로 추가"});

        press(tree(), Qt::Key_Insert);
        type_and(open_editor(), "  ", Qt::Key_Return);  // blanks store nothing
        settle();
        QVERIFY(m_db->wm_list("wm_quests").isEmpty());

        press(tree(), Qt::Key_Insert);
        type_and(open_editor(), " 자료 조사 ", Qt::Key_Return);
        QTRY_COMPARE(m_db->wm_list("wm_quests").size(), 1);
        settle();
        const QVariantMap q = m_db->wm_list("wm_quests").first();
        QCOMPARE(q["name"].toString(), QString("자료 조사"));
        // Typed under the "기타" row, the quest gets an empty group name, not that label.
        QCOMPARE(q["group_name"].toString(), QString());
        QCOMPARE(q["status"].toString(), QString("진행중"));
        QCOMPARE(top_texts(), QStringList{"기타 (1)"});
        QCOMPARE(*m_panel->current_id, q["id"].toLongLong());
        QCOMPARE(details()->title_label()->text(), QString("자료 조사"));
        // The next empty row is open under the same group.
        const QModelIndex next = tree()->editing_row();
        QVERIFY(next.isValid() && next.parent() == top(0));
        QCOMPARE(next.data(EDIT_ROLE).toString(), QString("new"));

        type_and(open_editor(), "초안 쓰기", Qt::Key_Return);
        QTRY_COMPARE(m_db->wm_list("wm_quests").size(), 2);
        settle();
        // Storing the second quest opened a third empty row; Esc drops it and ends the series.
        press(open_editor(), Qt::Key_Escape);
        settle();
        QVERIFY(!tree()->editing_row().isValid());
        QCOMPARE(top_texts(), QStringList{"기타 (2)"});
        // Counts the children themselves, as the label "(2)" would not reveal a leftover typing
        // row.
        QCOMPARE(rows()->rowCount(top(0)), 2);
    }

    // A quest typed on the done tab is stored as done, without the reward flow.
    void typedOnDoneTabIsDoneWithoutRewards()
    {
        // The only stored quest is done, so the first refresh opens the done tab, and the typed
        // quest takes its status from there.
        quest("old", "완료");
        m_panel->refresh();
        QCOMPARE(m_panel->status_idx, 2);
        m_panel->add_child_inline();
        type_and(open_editor(), "끝난 일", Qt::Key_Return);
        QTRY_COMPARE(m_db->wm_list("wm_quests").size(), 2);
        const QVariantMap q = m_db->wm_list("wm_quests").last();
        QCOMPARE(q["status"].toString(), QString("완료"));
        QCOMPARE(q["rewarded_at"].toString(), QString());
        // No prompt, no celebration and an empty rewarded_at together show that typing on this tab
        // differs from completing a quest.
        QVERIFY(m_prompts->asked.isEmpty());
        QVERIFY(!current_celebration());
    }

    void newGroupRoad()
    {
        quest("a1", "진행중", "A");
        m_panel->refresh();
        m_panel->add_group_button()->click();
        QCOMPARE(tree()->editing_row().data(EDIT_ROLE).toString(), QString("new_group"));
        type_and(open_editor(), "신규", Qt::Key_Return);
        QTRY_VERIFY(tree()->editing_row().parent().isValid());
        // The new group exists only in the tree so far. A group is stored solely as the group_name
        // of its quests, so Esc on the first quest makes it vanish again.
        QCOMPARE(top_texts(), (QStringList{"A (1)", "신규 (0)"}));
        QCOMPARE(tree()->editing_row().parent().data(GROUP_ROLE).toString(), QString("신규"));
        press(open_editor(), Qt::Key_Escape);
        settle();
        QCOMPARE(top_texts(), QStringList{"A (1)"});
        QCOMPARE(m_db->wm_list("wm_quests").size(), 1);

        // With a first quest the group stays.
        m_panel->add_group_inline();
        type_and(open_editor(), "신규", Qt::Key_Return);
        QTRY_VERIFY(tree()->editing_row().parent().isValid());
        type_and(open_editor(), "첫 일", Qt::Key_Return);
        QTRY_COMPARE(m_db->wm_list("wm_quests").size(), 2);
        settle();
        press(open_editor(), Qt::Key_Escape);
        settle();
        QCOMPARE(top_texts(), (QStringList{"A (1)", "신규 (1)"}));
        QCOMPARE(m_db->wm_list("wm_quests").last()["group_name"].toString(), QString("신규"));
    }

    void newRowsGoUnderTheCurrentGroup_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("button") << "button";
        QTest::newRow("Insert") << "insert";
        QTest::newRow("menu") << "menu";
    }
    void newRowsGoUnderTheCurrentGroup()
    {
        QFETCH(QString, way);
        const qint64 a = quest("a1", "진행중", "A");
        quest("b1", "진행중", "B");
        // The current row decides the group: with a1 chosen, new rows must go under A and not
        // under B.
        select(a);
        if (way == "button") {
            m_panel->add_child_button()->click();
        } else if (way == "insert") {
            press(tree(), Qt::Key_Insert);
        } else {
            // The caller owns the menu that menu_for returns, so it is held in a unique_ptr.
            std::unique_ptr<QMenu> menu(tree()->menu_for(row_of(a)));
            action_named(menu.get(), "같은 그룹에 하위 항목 추가")->trigger();
        }
        const QModelIndex row = tree()->editing_row();
        QVERIFY(row.isValid() && row.parent().isValid());
        QCOMPARE(row.parent().data(GROUP_ROLE).toString(), QString("A"));
        // The detail pane keeps its quest during entry.
        QCOMPARE(details()->title_label()->text(), QString("a1"));
    }

    void menusOfRows()
    {
        const qint64 a = quest("a1", "진행중", "A");
        m_panel->refresh();
        std::unique_ptr<QMenu> onQuest(tree()->menu_for(row_of(a)));
        QStringList texts;
        for (QAction *act : onQuest->actions()) texts << (act->isSeparator() ? "-" : act->text());
        // Pins the order, the separator and the shortcut hints as well as the labels.
        QCOMPARE(texts, (QStringList{"표에 넣기", "이름 바꾸기\tF2", "같은 그룹에 하위 항목 추가\tInsert",
                                     "자세히 수정…", "-", "삭제"}));
        action_named(onQuest.get(), "표에 넣기")->trigger();
        QCOMPARE(hub().inserted.size(), 1);
        QCOMPARE(hub().inserted.first()["name"].toString(), QString("a1"));

        std::unique_ptr<QMenu> onGroup(tree()->menu_for(top(0)));
        QCOMPARE(onGroup->actions().size(), 2);
        QCOMPARE(onGroup->actions().at(0)->text(), QString("하위 항목 추가\tInsert"));
        QCOMPARE(onGroup->actions().at(1)->text(), QString("그룹 이름 바꾸기\tF2"));
        // Asking for the menu of a row also makes that row current, so actions that work on the
        // current row hit the clicked one.
        QCOMPARE(tree()->currentIndex(), top(0));

        // Deleted directly in the store without a refresh, so the tree still has the row while its
        // quest is gone.
        m_db->wm_delete("wm_quests", a);  // gone elsewhere: the row does nothing
        tree()->setCurrentIndex(row_of(a));
        tree()->_dbl(row_of(a));
        // Still the one insertion made through the menu above; the double click added none.
        QCOMPARE(hub().inserted.size(), 1);
        QVERIFY(!tree()->drag_payload());
    }

    void renameQuestInPlace()
    {
        const qint64 a = quest("로고", "진행중", "A",
                               {{"objectives", QVariantList{QVariantMap{{"text", "x"}, {"cur", 0}, {"goal", 1}}}}});
        select(a);
        const QString stamp = stored(a)["updated_at"].toString();
        press(tree(), Qt::Key_F2);
        // The editor starts with the bare name, not with the label's arrow and "(0/1)".
        QCOMPARE(open_editor()->text(), QString("로고"));
        press(open_editor(), Qt::Key_Escape);
        settle();
        QTRY_COMPARE(row_of(a).data().toString(), QString("▶  로고  (0/1)"));

        tree()->setCurrentIndex(row_of(a));
        press(tree(), Qt::Key_F2);
        press(open_editor(), Qt::Key_Return);  // the same name: nothing stored
        settle();
        QTRY_COMPARE(row_of(a).data().toString(), QString("▶  로고  (0/1)"));
        // An unchanged updated_at shows that confirming the same name did not write to the quest.
        QCOMPARE(stored(a)["updated_at"].toString(), stamp);
        // EDIT_ROLE is set only while a row is being edited; a leftover value would keep marking
        // this row as an entry row.
        QVERIFY(!row_of(a).data(EDIT_ROLE).isValid());

        tree()->setCurrentIndex(row_of(a));
        press(tree(), Qt::Key_F2);
        type_and(open_editor(), " 로고 v2 ", Qt::Key_Return);
        QTRY_COMPARE(stored(a)["name"].toString(), QString("로고 v2"));
        settle();
        QCOMPARE(row_of(a).data().toString(), QString("▶  로고 v2  (0/1)"));
    }

    void renameGroupAcrossStatusesMerges()
    {
        // Only quest 2 is on the shown tab, yet renaming the group has to reach the waiting and
        // the done quest too.
        const QList<qint64> ids{quest("1", "대기", "A"), quest("2", "진행중", "A"), quest("3", "완료", "A")};
        const qint64 b = quest("4", "진행중", "B");
        m_panel->refresh();
        const QModelIndex groupA = top(0);
        m_panel->rename_inline(groupA);
        QCOMPARE(open_editor()->text(), QString("A"));
        type_and(open_editor(), "B", Qt::Key_Return);
        QTRY_COMPARE(stored(ids.at(0))["group_name"].toString(), QString("B"));
        for (qint64 id : ids) QCOMPARE(stored(id)["group_name"].toString(), QString("B"));
        QCOMPARE(stored(b)["group_name"].toString(), QString("B"));
        settle();
        // The two groups merge into one row. It counts 2 and 4; quests 1 and 3 are in B as well,
        // but on other tabs.
        QCOMPARE(top_texts(), QStringList{"B (2)"});
    }

    // A rename refused at any quest of the group renames none of them.
    void refusedGroupRenameRenamesNone()
    {
        const QList<qint64> ids{quest("1", "대기", "A"), quest("2", "진행중", "A"), quest("3", "완료", "A")};
        m_panel->refresh();
        // The trigger refuses only quest "3", so others may already have been updated. ABORT takes
        // back just the failing statement; if quests are updated one by one, only a rollback
        // around them all keeps the group whole.
        m_db->exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF group_name ON wm_quests WHEN NEW.name = '3' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        m_panel->rename_inline(top(0));
        type_and(open_editor(), "B", Qt::Key_Return);
        QTRY_COMPARE(m_prompts->boxes().size(), 1);
        // Only the first line of the message is fixed; what follows the line break is left open.
        QVERIFY(m_prompts->last().text.startsWith("그룹 이름을 바꾸지 못했습니다.\n"));
        m_db->exec("DROP TRIGGER refuse");
        for (qint64 id : ids) QCOMPARE(stored(id)["group_name"].toString(), QString("A"));
        settle();
        QCOMPARE(top_texts(), QStringList{"A (1)"});
    }

    void otherRowCannotBeRenamed()
    {
        quest("none");
        m_panel->refresh();
        // "기타" stands for having no group, so there is no stored name to change. Neither F2 nor
        // the menu entry may open an editor.
        const QModelIndex other = top(0);
        tree()->setCurrentIndex(other);
        press(tree(), Qt::Key_F2);
        QVERIFY(!tree()->editing_row().isValid());
        std::unique_ptr<QMenu> menu(tree()->menu_for(other));
        action_named(menu.get(), "그룹 이름 바꾸기")->trigger();
        QVERIFY(!tree()->editing_row().isValid());
    }

    void dragCarriesTheQuest()
    {
        const qint64 a = quest("로고", "진행중", "A", {{"purpose", "브랜드"}});
        m_panel->refresh();
        tree()->setCurrentIndex(top(0));
        // A group row has no payload, so begin_drag() must stop before it shows any drop hint.
        QVERIFY(!tree()->drag_payload());
        tree()->begin_drag();
        QVERIFY(hub().hints.isEmpty());

        tree()->setCurrentIndex(row_of(a));
        const auto p = tree()->drag_payload();
        QVERIFY(p);
        QCOMPARE((*p)["type"].toString(), QString("quest"));
        QCOMPARE((*p)["target"].toString(), QString("what"));
        QCOMPARE((*p)["name"].toString(), QString("로고"));
        QCOMPARE((*p)["purpose"].toString(), QString("브랜드"));
        tree()->begin_drag();  // the offscreen drag ends at once; the hint is shown and cleared
        // The hint repeats the payload's target, and the empty one after it clears the display
        // once the drag is over.
        QCOMPARE(hub().hints, (QStringList{"what", ""}));

        tree()->_dbl(top(0));  // a group row only folds
        QVERIFY(hub().inserted.isEmpty());
        tree()->_dbl(row_of(a));
        QCOMPARE(hub().inserted.size(), 1);
        QCOMPARE(hub().inserted.first(), quest_payload(stored(a)));
    }

    void aiDesignerBatchWithUndo()
    {
        quest("old", "완료");
        m_panel->refresh();
        QCOMPARE(m_panel->status_idx, 2);
        QString preselected;
        // Takes the place of running a dialog: the returned value is what the panel gets as the
        // dialog's result. Any dialog other than the designer is rejected.
        m_prompts->on_exec = [&preselected](QDialog &d) {
            auto *ai = qobject_cast<QuestAIDialog *>(&d);
            if (!ai) return int(QDialog::Rejected);
            preselected = ai->selected_status();
            ai_ops::QuestPlan plan;
            // The plan holds blanks around texts, a goal of 0 and a quest without a group, so the
            // checks below show how each is stored.
            plan.quests = {{"리뉴얼", "시안", " 방향 ", " 두 안 ", {{"시안 2개", 2}, {"검토", 0}}, {}, 1500000},
                           {"리뉴얼", "수정", "", "", {}, {}, 0},
                           {"", "정리", "", "", {}, {}, 0}};
            ai->show_plan(plan);
            // Overrides the preselected status, so the batch must follow the box and not the tab
            // the panel is on.
            ai->status_box()->setCurrentIndex(ai->status_box()->findData("진행중"));
            ai->take();
            return ai->result();
        };
        m_panel->ai_button()->click();
        // Opened from the done tab, the designer still starts with waiting.
        QCOMPARE(preselected, QString("대기"));
        const Rows rows = m_db->wm_list("wm_quests", {{"status", "진행중"}});
        QCOMPARE(rows.size(), 3);
        const QVariantMap first = rows.first();
        QCOMPARE(first["name"].toString(), QString("시안"));
        QCOMPARE(first["group_name"].toString(), QString("리뉴얼"));
        QCOMPARE(first["purpose"].toString(), QString("방향"));
        QCOMPARE(first["description"].toString(), QString("두 안"));
        QCOMPARE(first["fee"].toLongLong(), 1500000);
        const QVariantList objs = first["objectives"].toList();
        QCOMPARE(objs.size(), 2);
        QCOMPARE(objs.at(0).toMap()["cur"].toLongLong(), 0);
        QCOMPARE(objs.at(0).toMap()["goal"].toLongLong(), 2);
        QCOMPARE(objs.at(1).toMap()["goal"].toLongLong(), 1);  // a planned goal of 0
        // The panel moves from the done tab to the one that received the batch, then selects the
        // first new quest there.
        QCOMPARE(m_panel->status_idx, 1);
        QCOMPARE(*m_panel->current_id, first["id"].toLongLong());
        QCOMPARE(tree()->currentIndex(), row_of(first["id"].toLongLong()));
        QCOMPARE(hub().undo_message, QString("✨ AI가 만든 퀘스트 3개를 넣었습니다"));
        QCOMPARE(hub().undo_ms, 8000);

        hub().undo();
        // Undo removes the three quests of the batch and leaves "old". The panel stays on the in
        // progress tab, which is empty now.
        QCOMPARE(m_db->wm_list("wm_quests").size(), 1);
        QVERIFY(!m_panel->current_id);
        QCOMPARE(top_texts(), QStringList{"'진행 중' 퀘스트가 없습니다 · 아래 [＋ 하위 항목]으로 추가"});
    }

    void aiDesignerClosedAddsNothing()
    {
        m_panel->refresh();
        m_panel->add_with_ai();  // the fake rejects the dialog
        QVERIFY(m_db->wm_list("wm_quests").isEmpty());
        QVERIFY(hub().undo_message.isEmpty());
    }

    void deleteWithUndoBringsTheRowBack()
    {
        // A real skill is saved first so that the quest carries a link which undo has to restore
        // too.
        const qint64 s = m_db->wm_save("wm_skills", {{"name", "디자인"}});
        const qint64 a = quest("로고", "진행중", "A",
                               {{"objectives", QVariantList{QVariantMap{{"text", "x"}, {"cur", 1}, {"goal", 3}}}},
                                {"skill_ids", QVariantList{s}},
                                {"fee", 300000}});
        select(a);
        const QVariantMap before = stored(a);
        // Refusing comes first: the quest must survive a No before the same action is confirmed
        // with Yes.
        m_prompts->answers = {QMessageBox::No};
        m_panel->_act("delete");
        QVERIFY(!stored(a).isEmpty());

        m_prompts->answers = {QMessageBox::Yes};
        m_panel->_act("delete");
        QCOMPARE(m_prompts->last().title, QString("삭제"));
        QCOMPARE(m_prompts->last().text, QString("'로고'을(를) 삭제할까요?"));
        QVERIFY(stored(a).isEmpty());
        QVERIFY(!m_panel->current_id);
        QCOMPARE(details()->title_label()->text(), QString("퀘스트를 선택하세요"));
        hub().undo();
        // Compares the complete row, found by its old id, so undo has to bring back the id, the
        // objectives, the skills and updated_at, not just the name.
        QCOMPARE(stored(a), before);
        QVERIFY(row_of(a).isValid());
    }
};

// Supplies main() with an application object for the widgets. The moc include below is needed
// because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(TestQuestPanel)
#include "test_quest_panel.moc"
