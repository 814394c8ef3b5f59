// The world-model fill: catalog, cleaning, the dialog and the application.
#include "base/store/db.h"
#include "base/world/entity_payload.h"
#include "ui/records/form_view.h"
#include "ui/records/world_fill_dialog.h"
#include "db_testutil.h"
#include <QCheckBox>
#include <QLineEdit>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

using namespace world_fill;

namespace {

ai_ops::WorldFillPlan plan_with(const QMap<QString, ai_ops::WorldField> &fields,
                                const QList<ai_ops::NewEntity> &news = {}, const QString &title = {})
{
    ai_ops::WorldFillPlan p;
    p.title = title;
    p.fields = fields;
    p.new_entities = news;
    return p;
}

QStringList lines_of(const QString &text) { return text.split('\n'); }

}  // namespace

class TestWorldFill : public StoreTest {
    Q_OBJECT

private slots:
    void init() { open_store("quenlay.db"); }
    void cleanup() { close_store(); }

    void catalogLinesAndEntries()
    {
        Database &db = *m_db;
        const qint64 who = db.wm_save("wm_items", {{"kind", "who"},
                                                   {"name", "김대리"},
                                                   {"icon", ""},
                                                   {"value", "010-1234"},
                                                   {"description", "첫 줄\n둘째 줄"}});
        const qint64 old = db.wm_save("wm_items", {{"kind", "when"}, {"name", "옛 일정"}});
        const qint64 file = db.wm_save("wm_items", {{"kind", "what"},
                                                    {"name", "견적서"},
                                                    {"icon", "📄"},
                                                    {"path", "/tmp/견적서.pdf"},
                                                    {"value", QString(70, 'v')}});
        const qint64 skill =
            db.wm_save("wm_skills", {{"name", "디자인"}, {"level", 3}, {"max_level", 10}, {"kind", "skill"}});
        const qint64 agent = db.wm_save("wm_skills", {{"name", "리서처"}, {"kind", "agent"}, {"description", "조사"}});
        const qint64 quest =
            db.wm_save("wm_quests",
                       {{"name", "부스 설치"}, {"group_name", "팝업"}, {"status", "진행중"}, {"purpose", "오픈 준비"}});

        const Catalog cat = build_catalog(db);
        const QString I = "I" + QString::number(who), F = "I" + QString::number(file);
        const QString S = "S" + QString::number(skill), A = "S" + QString::number(agent);
        const QString Q = "Q" + QString::number(quest);
        QCOMPARE(
            lines_of(cat.text),
            (QStringList{I + " | 아이템·인물/조직(who) | 김대리 | 값: 010-1234 | 첫 줄 둘째 줄",
                         F + " | 아이템·아이템(what) | 견적서 | 값: " + QString(60, 'v') + "… | 파일: /tmp/견적서.pdf",
                         S + " | 스킬 Lv.3/10 | 디자인", A + " | 에이전트 | 리서처 | 조사",
                         Q + " | 퀘스트(할 일)·진행중 | 부스 설치 | 프로젝트: 팝업 | 목적: 오픈 준비"}));
        QVERIFY(!cat.entries.contains("I" + QString::number(old)));
        QCOMPARE(cat.entries.size(), 5);
        QCOMPARE(cat.entries.value(I).label, QStringLiteral("👤 김대리 · 010-1234"));
        QCOMPARE(cat.entries.value(I).type, QStringLiteral("아이템"));
        QCOMPARE(cat.entries.value(F).label, "📄 견적서 · " + QString(30, 'v') + "…");
        QCOMPARE(cat.entries.value(S).label, QStringLiteral("⚡ 디자인"));
        QCOMPARE(cat.entries.value(A).label, QStringLiteral("🤖 리서처"));
        QCOMPARE(cat.entries.value(A).type, QStringLiteral("에이전트"));
        QCOMPARE(cat.entries.value(A).payload.value("type").toString(), QStringLiteral("agent"));
        QCOMPARE(cat.entries.value(Q).label, QStringLiteral("📜 부스 설치"));
        QCOMPARE(cat.entries.value(Q).payload, quest_payload(db.wm_get("wm_quests", quest)));
    }

    void catalogTextStopsAt600Lines()
    {
        for (int i = 0; i < 700; ++i)
            m_db->wm_save("wm_skills", {{"name", QString("스킬%1").arg(i)}, {"kind", "skill"}});
        const Catalog cat = build_catalog(*m_db);
        QCOMPARE(lines_of(cat.text).size(), CATALOG_LIMIT);
        QCOMPARE(cat.entries.size(), 700);
        const QString late = "S" + QString::number(m_db->wm_list("wm_skills").at(649).value("id").toLongLong());
        QVERIFY(!cat.text.contains(late + " |"));
        ai_ops::WorldFillPlan p = plan_with({{"how", {{late.toLower()}, {}}}});
        clean_result(p, cat.entries);
        QCOMPARE(p.fields.value("how").refs, QStringList{late});
    }

    void cleaning()
    {
        Entries e;
        e.insert("I1", {"a", "아이템", {}});
        e.insert("S2", {"b", "스킬", {}});
        QList<ai_ops::NewEntity> news;
        news << ai_ops::NewEntity{"item", "who", "who", "  ", "", ""};
        for (int i = 0; i < 10; ++i) news << ai_ops::NewEntity{"skill", "none", "how", QString("n%1").arg(i), "", ""};
        ai_ops::WorldFillPlan p =
            plan_with({{"who", {{" i1 ", "I1", "X9", "s2"}, "  보충  "}}, {"how", {{"I1"}, ""}}}, news);
        p.fields.remove("when");
        clean_result(p, e);
        QCOMPARE(p.fields.size(), 7);
        QCOMPARE(p.fields.value("who").refs, (QStringList{"I1", "S2"}));
        QCOMPARE(p.fields.value("who").text, QStringLiteral("보충"));
        QCOMPARE(p.fields.value("how").refs, QStringList{"I1"});
        QVERIFY(p.fields.value("when").refs.isEmpty());
        QCOMPARE(p.new_entities.size(), 8);
        QCOMPARE(p.new_entities.first().name, QStringLiteral("n0"));
        QCOMPARE(p.new_entities.last().name, QStringLiteral("n7"));
    }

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
        QCOMPARE(acts.size(), title_empty ? 4 : 3);
        const FillAction &text = acts.at(title_empty ? 2 : 1);
        QCOMPARE(text.kind, FillAction::Text);
        QCOMPARE(text.key, QStringLiteral("when"));
        QCOMPARE(text.text, QStringLiteral("11월 둘째 주"));
        QCOMPARE(acts.last().kind, FillAction::New);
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
        form.load({{"who", "김대리"}});
        Entries e;
        e.insert(
            "I1",
            {"👤 김대리", "아이템",
             QVariantMap{{"type", "item"}, {"target", "who"}, {"text", "김대리"}, {"name", "김대리"}, {"path", ""}}});
        ai_ops::WorldFillPlan p = plan_with({}, {ai_ops::NewEntity{"item", "none", "when", "달력", "", ""},
                                                 ai_ops::NewEntity{"quest", "", "what", "부스 설치", "", "오픈 준비"},
                                                 ai_ops::NewEntity{"skill", "", "zzz", "용접", "", "금속"}});
        clean_result(p, e);
        const QList<FillAction> acts = {
            {FillAction::Ref, "who", "I1", {}, -1}, {FillAction::Text, "how", {}, "첫째\n\n  둘째  \n첫째", -1},
            {FillAction::New, {}, {}, {}, 0},       {FillAction::New, {}, {}, {}, 1},
            {FillAction::New, {}, {}, {}, 2},
        };
        const auto [placed, created] = apply_fill(form, *m_db, p, e, acts, true);
        QCOMPARE(placed, 5);
        QCOMPARE(created, 3);
        QCOMPARE(form.field_edit("who")->toPlainText(), QStringLiteral("김대리"));  // already there
        QCOMPARE(form.field_edit("how")->toPlainText(), QStringLiteral("첫째\n둘째"));
        QCOMPARE(form.field_edit("when")->toPlainText(), QStringLiteral("달력"));
        // A field that is no 5W2H key lands in "what".
        QCOMPARE(form.field_edit("what")->toPlainText(), QStringLiteral("부스 설치\n용접"));
        QCOMPARE(form.title_edit()->text(), QStringLiteral("부스 설치"));
        QCOMPARE(form.field_edit("why")->toPlainText(), QStringLiteral("오픈 준비"));

        const Rows items = m_db->wm_list("wm_items");
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.at(0).value("kind").toString(), QStringLiteral("what"));
        QCOMPARE(items.at(0).value("icon").toString(), KIND_ICON.value("what"));
        const Rows quests = m_db->wm_list("wm_quests");
        QCOMPARE(quests.at(0).value("purpose").toString(), QStringLiteral("오픈 준비"));
        QCOMPARE(quests.at(0).value("status").toString(), QStringLiteral("대기"));
        const Rows skills = m_db->wm_list("wm_skills");
        QCOMPARE(skills.at(0).value("icon").toString(), QStringLiteral("⚡"));
        QCOMPARE(skills.at(0).value("kind").toString(), QStringLiteral("skill"));
        QCOMPARE(skills.at(0).value("level").toInt(), 1);
        QCOMPARE(skills.at(0).value("max_level").toInt(), 10);

        // Every drop that changed the form is one undo step.
        QVERIFY(form.history_size() >= 4);
    }

    // The store refuses the third of five new entries (a full disk): none is kept and
    // the form is as it was, so trying again makes nothing twice.
    void refusedThirdEntryKeepsNone()
    {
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
        const auto [placed, created] = apply_fill(form, *m_db, p, {}, acts, false);
        QCOMPARE(placed, 1);
        QCOMPARE(created, 1);
        QCOMPARE(form.title_edit()->text(), QStringLiteral("새 제목"));
        QCOMPARE(form.history_size(), 0);  // the title is no external step
        QCOMPARE(form.field_edit("who")->toPlainText(), QString());
        QCOMPARE(m_db->wm_list("wm_items").size(), 1);
    }
};

QTEST_MAIN(TestWorldFill)
#include "test_world_fill.moc"
