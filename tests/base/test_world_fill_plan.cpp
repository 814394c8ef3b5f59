// The world-model fill without a window: the catalog sent to Claude, the cleaning of
// its plan, and what the kept choices write to the store and hand to the form.
#include "base/ai/world_fill.h"
#include "base/core/errors.h"
#include "base/store/db.h"
#include "base/world/entity_payload.h"
#include "db_testutil.h"
#include "world_fill_testutil.h"
#include <QtTest>

using namespace world_fill;

namespace {

QStringList lines_of(const QString &text) { return text.split('\n'); }

// The form's steps as "title: text" or "field ← type: text".
QStringList steps_of(const Fill &f)
{
    QStringList out;
    for (const FormStep &s : f.steps)
        out << (s.kind == FormStep::SetTitle
                    ? "title: " + s.text
                    : s.field + " ← " + s.payload.value("type").toString() + ": " + s.payload.value("text").toString());
    return out;
}

}  // namespace

class TestWorldFillPlan : public StoreTest {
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

    // What each kept choice becomes: the form's steps in the actions' order, the counts,
    // and the entries written. A reference to nothing, a key that is no 5W2H key and a
    // proposal's place out of range are left out without a word.
    void preparing_data()
    {
        QTest::addColumn<QList<FillAction>>("actions");
        QTest::addColumn<bool>("insert_new");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("placed");
        QTest::addColumn<int>("created");
        const FillAction ref{FillAction::Ref, "who", "I1", {}, -1};
        const FillAction lines{FillAction::Text, "how", {}, "첫째\n\n  둘째  \n첫째", -1};
        const FillAction when{FillAction::New, {}, {}, {}, 0}, quest{FillAction::New, {}, {}, {}, 1},
            skill{FillAction::New, {}, {}, {}, 2};
        QTest::newRow("every kind, in order")
            << QList<FillAction>{ref, lines, when, quest, skill} << true
            << QStringList{"who ← item: 김대리", "how ← text: 첫째",  "how ← text: 둘째",
                           "how ← text: 첫째",   "when ← item: 달력", "what ← quest: 부스 설치",
                           "what ← skill: 용접"}
            << 5 << 3;
        QTest::newRow("new entries kept off the form")
            << QList<FillAction>{{FillAction::Title, {}, {}, "새 제목", -1}, when, skill} << false
            << QStringList{"title: 새 제목"} << 1 << 2;
        QTest::newRow("names nothing")
            << QList<FillAction>{{FillAction::Ref, "who", "I9", {}, -1},
                                 {FillAction::Ref, "nope", "I1", {}, -1},
                                 {FillAction::Text, "nope", {}, "x", -1},
                                 {FillAction::New, {}, {}, {}, 3},
                                 {FillAction::New, {}, {}, {}, -1}}
            << true << QStringList{} << 0 << 0;
        QTest::newRow("blank text still one placement")
            << QList<FillAction>{{FillAction::Text, "why", {}, " \n ", -1}} << true << QStringList{} << 1 << 0;
    }
    void preparing()
    {
        QFETCH(QList<FillAction>, actions);
        QFETCH(bool, insert_new);
        QFETCH(QStringList, steps);
        QFETCH(int, placed);
        QFETCH(int, created);
        const Entries e = person_entry();
        const ai_ops::WorldFillPlan p = three_proposals(e);
        const Fill fill = prepare_fill(*m_db, p, e, actions, insert_new);
        QCOMPARE(steps_of(fill), steps);
        QCOMPARE(fill.placed, placed);
        QCOMPARE(fill.created, created);
        QCOMPARE(m_db->row_count("wm_items") + m_db->row_count("wm_skills") + m_db->row_count("wm_quests"), created);
        // A step's payload is the stored row's, read back.
        for (const FormStep &s : fill.steps)
            if (s.kind == FormStep::Drop && s.payload.value("type") == "quest")
                QCOMPARE(s.payload, quest_payload(m_db->wm_list("wm_quests").at(0)));
    }

    // The rows a proposal becomes: an item of no known kind takes its field's kind (or
    // "what"), a skill starts at level 1 of 10, a quest waits with its description as purpose.
    void newEntryRows()
    {
        ai_ops::WorldFillPlan p = plan_with({}, {ai_ops::NewEntity{"item", "none", "when", "달력", "", ""},
                                                 ai_ops::NewEntity{"item", "none", "where", "성수동", "2층", "후보"},
                                                 ai_ops::NewEntity{"quest", "", "what", "부스 설치", "", "오픈 준비"},
                                                 ai_ops::NewEntity{"skill", "", "how", "용접", "", "금속"}});
        QList<FillAction> acts;
        for (int i = 0; i < 4; ++i) acts << FillAction{FillAction::New, {}, {}, {}, i};
        prepare_fill(*m_db, p, {}, acts);
        const Rows items = m_db->wm_list("wm_items");
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).value("kind").toString(), QStringLiteral("what"));
        QCOMPARE(items.at(0).value("icon").toString(), KIND_ICON.value("what"));
        QCOMPARE(items.at(1).value("kind").toString(), QStringLiteral("where"));
        QCOMPARE(items.at(1).value("value").toString(), QStringLiteral("2층"));
        QCOMPARE(items.at(1).value("description").toString(), QStringLiteral("후보"));
        const Rows quests = m_db->wm_list("wm_quests");
        QCOMPARE(quests.at(0).value("purpose").toString(), QStringLiteral("오픈 준비"));
        QCOMPARE(quests.at(0).value("status").toString(), QStringLiteral("대기"));
        const Rows skills = m_db->wm_list("wm_skills");
        QCOMPARE(skills.at(0).value("icon").toString(), QStringLiteral("⚡"));
        QCOMPARE(skills.at(0).value("kind").toString(), QStringLiteral("skill"));
        QCOMPARE(skills.at(0).value("level").toInt(), 1);
        QCOMPARE(skills.at(0).value("max_level").toInt(), 10);
        QCOMPARE(skills.at(0).value("description").toString(), QStringLiteral("금속"));
    }

    // The store refuses the third of five new entries (a full disk): none is kept and no
    // step reaches the form, so trying again makes nothing twice.
    void refusedThirdEntryKeepsNone()
    {
        refuse_items_after(*m_db, 2);
        QList<ai_ops::NewEntity> news;
        QList<FillAction> acts{{FillAction::Title, {}, {}, "제목", -1}};
        for (int i = 0; i < 5; ++i) {
            news << ai_ops::NewEntity{"item", "what", "what", QString("항목%1").arg(i), "", ""};
            acts << FillAction{FillAction::New, {}, {}, {}, i};
        }
        ai_ops::WorldFillPlan p = plan_with({}, news);
        clean_result(p, {});
        QVERIFY_THROWS_EXCEPTION(DatabaseError, prepare_fill(*m_db, p, {}, acts));
        QCOMPARE(m_db->row_count("wm_items"), 0);
        m_db->exec("DROP TRIGGER refuse");
        const Fill fill = prepare_fill(*m_db, p, {}, acts);
        QCOMPARE(fill.created, 5);
        QCOMPARE(fill.steps.size(), 6);
        QCOMPARE(m_db->row_count("wm_items"), 5);
    }
};

QTEST_GUILESS_MAIN(TestWorldFillPlan)
#include "test_world_fill_plan.moc"
