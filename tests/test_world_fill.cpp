// The world-model fill on screen: the dialog's rows and the kept choices on the form.
#include "base/store/db.h"
#include "ui/records/form_view.h"
#include "ui/records/world_fill_dialog.h"
#include "db_testutil.h"
#include "world_fill_testutil.h"
#include <QCheckBox>
#include <QLineEdit>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

using namespace world_fill;

// Follows a world-model fill from plan to result. WorldFillDialog turns the plan into grouped,
// tickable rows and selected() reads them back as FillAction entries; apply_fill then writes such
// a list to a FormView and the store, returning how many were placed and created. The apply tests
// write their actions by hand, so neither half depends on the other here. Plans built with new
// entities go through clean_result before use, and a New action points into the plan's list by
// index.
class TestWorldFill : public StoreTest {
    Q_OBJECT

private slots:
    // Runs before each test and each data row, and the row counts below hold only if the store
    // starts without entries.
    void init() { open_store("quenlay.db"); }
    void cleanup() { close_store(); }

    void dialogRows_data()
    {
        QTest::addColumn<bool>("title_empty");
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("blank title: title group")
            << true << QStringList{"제목", "누가 (WHO)", "언제 (WHEN)", "세계모델에 새로 등록 (제안)"};
        QTest::newRow("title on the form: none")
            << false << QStringList{"누가 (WHO)", "언제 (WHEN)", "세계모델에 새로 등록 (제안)"};
    }
    void dialogRows()
    {
        QFETCH(bool, title_empty);
        QFETCH(QStringList, groups);
        Entries e;
        e.insert("I1", {"👤 김대리", "아이템", {{"text", "김대리"}}});
        // One proposal refers to a known entry by its id, one is free text, and the two new
        // entities differ in their target: "where" is a known field, "x" is not, so its row ends
        // in a bare arrow.
        ai_ops::WorldFillPlan p =
            plan_with({{"who", {{"I1"}, ""}}, {"when", {{}, "11월 첫 주"}}},
                      {ai_ops::NewEntity{"item", "none", "where", "성수동 매장", "월세 300", "후보"},
                       ai_ops::NewEntity{"quest", "", "x", "현장 답사", "", ""}},
                      "팝업 오픈");
        clean_result(p, e);
        WorldFillDialog dlg(p, e, title_empty);
        QTreeWidget *t = dlg.tree();
        QStringList seen;
        for (int i = 0; i < t->topLevelItemCount(); ++i) seen << t->topLevelItem(i)->text(0);
        QCOMPARE(seen, groups);
        QVERIFY(!dlg.chk_insert_new->isHidden());
        // The new entries are the last group in both data rows, so they are found from the end.
        // The groups before them shift by one when the title group is there.
        QTreeWidgetItem *news = t->topLevelItem(t->topLevelItemCount() - 1);
        QCOMPARE(news->child(0)->text(0), QStringLiteral("[아이템] 성수동 매장 · 월세 300   → 어디서 (WHERE)"));
        QCOMPARE(news->child(1)->text(0), QStringLiteral("[퀘스트] 현장 답사   → "));
        QTreeWidgetItem *who = t->topLevelItem(title_empty ? 1 : 0);
        QCOMPARE(who->child(0)->text(0), QStringLiteral("👤 김대리    [아이템]"));
        QVERIFY(!(who->child(0)->flags() & Qt::ItemIsEditable));

        // Edited text counts; an unticked row is left out.
        QTreeWidgetItem *when = t->topLevelItem(title_empty ? 2 : 1);
        when->child(0)->setText(0, "  11월 둘째 주 ");
        news->child(1)->setCheckState(0, Qt::Unchecked);
        const QList<FillAction> acts = dlg.selected();
        // Ticked rows left: who, when and the first new entry make 3; a blank form title adds the
        // title row, making 4. The unticked quest is not counted.
        QCOMPARE(acts.size(), title_empty ? 4 : 3);
        const FillAction &text = acts.at(title_empty ? 2 : 1);
        QCOMPARE(text.kind, FillAction::Text);
        QCOMPARE(text.key, QStringLiteral("when"));
        QCOMPARE(text.text, QStringLiteral("11월 둘째 주"));
        QCOMPARE(acts.last().kind, FillAction::New);
        // The index counts in the plan's list of new entities, not in the rows that were ticked.
        QCOMPARE(acts.last().index, 0);
    }

    void dialogWithoutNewEntitiesHidesTheBox()
    {
        WorldFillDialog dlg(plan_with({{"who", {{}, "누군가"}}}), {}, false);
        QVERIFY(dlg.chk_insert_new->isHidden());
    }

    void applying()
    {
        FormView form;
        // "who" already holds the name that the Ref action will bring, to show that a repeat is
        // not written twice.
        form.load({{"who", "김대리"}});
        const Entries e = person_entry();
        const ai_ops::WorldFillPlan p = three_proposals(e);
        // Only New actions use the last value, the index; the others carry -1. The "how" text has
        // an empty line, padding and a repeated line, and just two trimmed lines come out of it.
        const QList<FillAction> acts = {
            {FillAction::Ref, "who", "I1", {}, -1}, {FillAction::Text, "how", {}, "첫째\n\n  둘째  \n첫째", -1},
            {FillAction::New, {}, {}, {}, 0},       {FillAction::New, {}, {}, {}, 1},
            {FillAction::New, {}, {}, {}, 2},
        };
        const auto [placed, created] = apply_fill(form, *m_db, p, e, acts, true);
        // All five actions count as placed, even the Ref whose text was already there; the three
        // New ones are the created entries.
        QCOMPARE(placed, 5);
        QCOMPARE(created, 3);
        QCOMPARE(form.field_edit("who")->toPlainText(), QStringLiteral("김대리"));  // already there
        QCOMPARE(form.field_edit("how")->toPlainText(), QStringLiteral("첫째\n둘째"));
        QCOMPARE(form.field_edit("when")->toPlainText(), QStringLiteral("달력"));
        // A field that is no 5W2H key lands in "what".
        QCOMPARE(form.field_edit("what")->toPlainText(), QStringLiteral("부스 설치\n용접"));
        // No Title action is in the list, so the title gets filled as a by-product of the other
        // actions.
        QCOMPARE(form.title_edit()->text(), QStringLiteral("부스 설치"));
        QCOMPARE(form.field_edit("why")->toPlainText(), QStringLiteral("오픈 준비"));

        // Every drop that changed the form is one undo step.
        QVERIFY(form.history_size() >= 4);
    }

    // The store refuses the third of five new entries (a full disk): none is kept and
    // the form is as it was, so trying again makes nothing twice.
    void refusedThirdEntryKeepsNone()
    {
        // Two inserts pass and the third fails, so there is something to roll back when the
        // exception comes.
        refuse_items_after(*m_db, 2);
        FormView form;
        form.load({});
        QList<ai_ops::NewEntity> news;
        QList<FillAction> acts;
        for (int i = 0; i < 5; ++i) {
            news << ai_ops::NewEntity{"item", "what", "what", QString("항목%1").arg(i), "", ""};
            acts << FillAction{FillAction::New, {}, {}, {}, i};
        }
        ai_ops::WorldFillPlan p = plan_with({}, news);
        clean_result(p, {});
        QVERIFY_THROWS_EXCEPTION(DatabaseError, apply_fill(form, *m_db, p, {}, acts, true));
        QCOMPARE(m_db->row_count("wm_items"), 0);
        QCOMPARE(form.field_edit("what")->toPlainText(), QString());
        // The same form, plan and actions go in again. Exactly five rows afterwards means that the
        // failed attempt left nothing behind and did not use up the plan.
        m_db->exec("DROP TRIGGER refuse");
        const auto [placed, created] = apply_fill(form, *m_db, p, {}, acts, true);
        QCOMPARE(created, 5);
        QCOMPARE(m_db->row_count("wm_items"), 5);
    }

    void newEntriesWithoutPlacing()
    {
        FormView form;
        form.load({});
        ai_ops::WorldFillPlan p = plan_with({}, {ai_ops::NewEntity{"item", "who", "who", "박과장", "", ""}}, "제목안");
        clean_result(p, {});
        const QList<FillAction> acts = {{FillAction::Title, {}, {}, "새 제목", -1}, {FillAction::New, {}, {}, {}, 0}};
        // With false as the last argument a new entry is stored but not written to its field, so
        // the one thing placed is the title. Its text comes from the action, not from the plan's
        // own title.
        const auto [placed, created] = apply_fill(form, *m_db, p, {}, acts, false);
        QCOMPARE(placed, 1);
        QCOMPARE(created, 1);
        QCOMPARE(form.title_edit()->text(), QStringLiteral("새 제목"));
        QCOMPARE(form.history_size(), 0);  // the title is no external step
        QCOMPARE(form.field_edit("who")->toPlainText(), QString());
        QCOMPARE(m_db->wm_list("wm_items").size(), 1);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output must be included below it,
// or the meta-object would be missing at link time.
QTEST_MAIN(TestWorldFill)
#include "test_world_fill.moc"
