// The AI quest designer on its own: what it sends, the tree it makes of a canned
// answer, the edits that decide what comes back, attachments and stopping.
#include "base/net/cloud.h"
#include "ui/ai/quest_ai.h"
#include "base/store/db.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "base/core/worker.h"
#include "ai_testutil.h"
#include "fakes/fake_messages_api.h"
#include "fakes/fake_prompts.h"
#include "testutil.h"
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

const char *ANSWER = R"({"reply": "세 단계로 나눴어요.", "quests": [
  {"group": " 리뉴얼 ", "name": " 시안 만들기 ", "purpose": "방향 잡기", "description": "<b>두 안</b>",
   "objectives": [{"text": "시안", "goal": 2}, {"text": "  ", "goal": 1}], "skill_ids": [1, 99], "fee": 1500000},
  {"group": "리뉴얼", "name": "   ", "purpose": "", "description": "", "objectives": [], "skill_ids": [], "fee": 0},
  {"group": "리뉴얼", "name": "수정 반영", "purpose": "", "description": "", "objectives": [], "skill_ids": [], "fee": 0},
  {"group": "기타", "name": "회의", "purpose": "", "description": "", "objectives": [], "skill_ids": [], "fee": -5},
  {"group": "", "name": "정리", "purpose": "", "description": "", "objectives": [], "skill_ids": [99], "fee": 0}]})";

QStringList names(const QVariantList &quests)
{
    QStringList out;
    for (const QVariant &q : quests) out << q.toMap()["group"].toString() + "/" + q.toMap()["name"].toString();
    return out;
}

}  // namespace

class TestQuestAI : public AiDialogTest {
    Q_OBJECT
    std::unique_ptr<Database> m_db;

    // A dialog that asked for the canned answer and shows it.
    std::unique_ptr<QuestAIDialog> answered(const char *answer = ANSWER)
    {
        m_api->push(FakeMessagesApi::message(QString::fromUtf8(answer)));
        auto d = std::make_unique<QuestAIDialog>(*m_db, *m_settings);
        d->input()->setPlainText("쇼핑몰 리뉴얼 의뢰");
        d->split();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!d->busy() && d->split_button()->isEnabled(), 20000); }();
        return d;
    }

private slots:
    void init()
    {
        open_ai();
        m_db = std::make_unique<Database>(m_data->file("five_w2h.db"));
        m_settings->update(ojson{{"ai_mode", "own_key"}, {"anthropic_api_key", "sk-ant-api03-T"}});
        m_db->wm_save("wm_skills", {{"name", "번역"}, {"description", QString(200, 'd')}});
    }
    void cleanup()
    {
        m_db.reset();
        close_ai();
    }

    void nothing_to_send()
    {
        QuestAIDialog d(*m_db, *m_settings);
        d.input()->setPlainText("   \n ");
        d.split();
        QCOMPARE(d.status_label()->text(), QString("내용을 적거나 파일을 첨부하세요."));
        QCOMPARE(m_api->count(), 0);

        m_settings->update(ojson{{"ai_mode", "credits"}, {"cloud_token", ""}});
        int opened = 0;
        QuestAIDialog e(*m_db, *m_settings, [&opened] { ++opened; });
        e.input()->setPlainText("의뢰");
        m_prompts->on_choose = [](const FakePrompts::Asked &) { return 0; };
        e.split();
        QCOMPARE(m_prompts->last().title, QString("AI 설정 필요"));
        // Credits are on; only this PC's account is missing: the step that makes it.
        QVERIFY(m_prompts->last().text.endsWith(cloud::MSG_NO_ACCOUNT));
        QCOMPARE(opened, 1);
        QCOMPARE(m_api->count(), 0);
    }

    // Only the 150 newest unfinished quests go out; finished ones never do.
    void context_sent()
    {
        for (int i = 1; i <= 200; ++i)
            m_db->wm_save("wm_quests",
                          {{"group_name", i % 2 ? "나" : "가"}, {"name", QString::asprintf("퀘스트 %03d", i)}});
        m_db->wm_save("wm_quests", {{"group_name", "끝난 일"}, {"name", "완료된 퀘스트"}, {"status", "완료"}});
        auto d = answered();
        const QuestAIDialog::Context ctx = d->context();
        QCOMPARE(ctx.groups, (QStringList{"가", "끝난 일", "나"}));
        QCOMPARE(ctx.existing.size(), size_t(150));
        QCOMPARE(QString::fromStdString(ctx.existing[0]["name"]), QString("퀘스트 051"));
        QCOMPARE(QString::fromStdString(ctx.skills[0]["description"]).size(), 120);
        const QByteArray sent = m_api->last().body;
        QVERIFY(sent.contains("퀘스트 051") && sent.contains("퀘스트 200"));
        QVERIFY(!sent.contains("퀘스트 050") && !sent.contains("완료된 퀘스트"));
        QVERIFY(sent.contains("쇼핑몰 리뉴얼 의뢰"));
    }

    void tree_from_answer()
    {
        auto d = answered();
        QCOMPARE(d->reply_label()->text(), QString("💬 세 단계로 나눴어요."));
        QTreeWidget *t = d->tree();
        QCOMPARE(t->topLevelItemCount(), 3);  // 리뉴얼, 기타 (named so), 기타 (no group)
        QTreeWidgetItem *g = t->topLevelItem(0);
        QCOMPARE(g->text(0), QString("리뉴얼"));
        QVERIFY(g->font(0).bold());
        QVERIFY(!(g->flags() & Qt::ItemIsSelectable));
        QCOMPARE(g->childCount(), 2);
        QTreeWidgetItem *q = g->child(0);
        QCOMPARE(q->text(0), QString("시안 만들기"));
        QCOMPARE(q->text(1), QString("목표 1 · 📘 1 · 💼 1,500,000원"));
        QVERIFY(q->toolTip(0).startsWith(
            "<b>시안 만들기</b><br>목적: 방향 잡기<br>· 시안 (×2)<br>스킬: 번역<br>납품 대금 1,500,000원"));
        QVERIFY(q->toolTip(0).endsWith("&lt;b&gt;두 안&lt;/b&gt;"));
        QCOMPARE(t->topLevelItem(1)->text(0), QString("기타"));
        QCOMPARE(t->topLevelItem(1)->child(0)->text(1), QString());  // a negative fee shows none
        QCOMPARE(t->topLevelItem(2)->text(0), QString("기타"));
        QCOMPARE(d->summary_label()->text(), QString("4개 선택"));
        QVERIFY(d->take_button()->isEnabled());
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        save_shot(d->grab().toImage(), "quest_ai.png");

        const QVariantList kept = d->kept_quests();
        QCOMPARE(names(kept), (QStringList{"리뉴얼/시안 만들기", "리뉴얼/수정 반영", "/회의", "/정리"}));
        const QVariantMap first = kept.at(0).toMap();
        QCOMPARE(first["skill_ids"].toList(), QVariantList{1});
        QCOMPARE(first["fee"].toLongLong(), 1500000);
        QCOMPARE(first["objectives"].toList().size(), 1);
        QCOMPARE(kept.at(2).toMap()["fee"].toLongLong(), 0);
        QCOMPARE(kept.at(3).toMap()["skill_ids"].toList(), QVariantList());
    }

    // Fees the program refuses elsewhere never come back ticked, and one name in one
    // group is offered once; each left-out is told.
    void fees_and_repeats_data()
    {
        QTest::addColumn<QString>("quests");  // the answer's quest list
        QTest::addColumn<int>("rows");        // quest rows shown
        QTest::addColumn<int>("ticked");      // of them ticked
        QTest::addColumn<QString>("summary"); // the first row's second column
        QTest::addColumn<QString>("status");
        const QString q = R"({"group":"리뉴얼","name":"%1","fee":%2})";
        const QString bad = "대금이 잘못된 제안 1개는 대금을 빼고 체크를 풀어 두었습니다.";
        QTest::newRow("fee past the limit") << q.arg("시안", "2000000000000") << 1 << 0 << "⚠ 대금 뺌" << bad;
        QTest::newRow("fee at the largest integer")
            << q.arg("시안", "9223372036854775807") << 1 << 0 << "⚠ 대금 뺌" << bad;
        QTest::newRow("fee past the largest integer")
            << q.arg("시안", "18446744073709551615") << 1 << 0 << "⚠ 대금 뺌" << bad;
        QTest::newRow("fee as text") << q.arg("시안", "\"300000\"") << 1 << 0 << "⚠ 대금 뺌" << bad;
        QTest::newRow("fee a fraction") << q.arg("시안", "1500.5") << 1 << 0 << "⚠ 대금 뺌" << bad;
        QTest::newRow("fee at the limit")
            << q.arg("시안", "1000000000000") << 1 << 1 << "💼 1,000,000,000,000원" << QString();
        QTest::newRow("two of one name") << q.arg("시안", "100") + "," + q.arg(" 시안 ", "200") << 1 << 1
                                         << "💼 100원" << "같은 이름으로 겹친 제안 1개는 하나로 합쳤습니다.";
        QTest::newRow("a name already open") << q.arg("진행 중", "0") + "," + q.arg("시안", "0") << 1 << 1 << ""
                                             << "이미 진행 중인 같은 이름의 퀘스트 1개는 뺐습니다.";
    }
    void fees_and_repeats()
    {
        QFETCH(QString, quests);
        QFETCH(int, rows);
        QFETCH(int, ticked);
        QFETCH(QString, summary);
        QFETCH(QString, status);
        m_db->wm_save("wm_quests", {{"group_name", "리뉴얼"}, {"name", "진행 중"}});
        m_db->wm_save("wm_quests", {{"group_name", "리뉴얼"}, {"name", "시안"}, {"status", "완료"}});
        const QByteArray answer = (R"({"reply":"","quests":[)" + quests + "]}").toUtf8();
        auto d = answered(answer.constData());
        QTreeWidget *t = d->tree();
        QCOMPARE(t->topLevelItemCount(), 1);
        QTreeWidgetItem *g = t->topLevelItem(0);
        QCOMPARE(g->childCount(), rows);
        QCOMPARE(g->child(0)->text(0), QString("시안"));
        QCOMPARE(g->child(0)->text(1), summary);
        const QVariantList kept = d->kept_quests();
        QCOMPARE(kept.size(), ticked);
        QCOMPARE(d->status_label()->text(), status);
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        save_shot(d->grab().toImage(), QStringLiteral("quest_ai_%1.png").arg(QTest::currentDataTag()));
        // Ticked by hand, it comes back without the fee it could not take.
        g->child(0)->setCheckState(0, Qt::Checked);
        for (const QVariant &v : d->kept_quests()) QVERIFY(v.toMap()["fee"].toLongLong() <= 1000000000000);
    }

    void edits_decide_what_comes_back()
    {
        auto d = answered();
        QTreeWidget *t = d->tree();
        QTreeWidgetItem *renewal = t->topLevelItem(0);
        renewal->setText(0, " 기타 ");        // renamed to "기타": no group
        renewal->child(1)->setText(0, "  ");  // renamed blank: left out
        t->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
        QCOMPARE(t->topLevelItem(2)->child(0)->checkState(0), Qt::Unchecked);
        QCOMPARE(d->summary_label()->text(), QString("2개 선택"));
        QCOMPARE(names(d->kept_quests()), (QStringList{"/시안 만들기", "/회의"}));

        renewal->child(0)->setCheckState(0, Qt::Unchecked);
        QCOMPARE(renewal->checkState(0), Qt::PartiallyChecked);
        t->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        QCOMPARE(d->summary_label()->text(), QString("0개 선택"));
        QVERIFY(!d->take_button()->isEnabled());
        d->take();
        QCOMPARE(d->result(), int(QDialog::Rejected));

        t->topLevelItem(1)->child(0)->setCheckState(0, Qt::Checked);
        d->status_box()->setCurrentIndex(1);
        d->take_button()->click();
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(names(d->quests()), QStringList{"/회의"});
        QCOMPARE(d->selected_status(), QString("진행중"));
    }

    void empty_answer()
    {
        auto d = answered();
        QVERIFY(d->take_button()->isEnabled());
        d->input()->setPlainText("다시");
        m_api->push(FakeMessagesApi::message(R"({"reply": "나눌 일이 없어요.", "quests": []})"));
        d->split();
        QTRY_VERIFY_WITH_TIMEOUT(!d->busy(), 20000);
        QCOMPARE(d->tree()->topLevelItemCount(), 0);
        QCOMPARE(d->summary_label()->text(), QString());
        QVERIFY(!d->take_button()->isEnabled());
        QCOMPARE(d->reply_label()->text(), QString("💬 나눌 일이 없어요."));
    }

    void failure_keeps_everything()
    {
        auto d = answered();
        m_api->push(FakeMessagesApi::error(529, "Overloaded", "overloaded_error"));
        d->split();
        QTRY_VERIFY_WITH_TIMEOUT(!d->busy() && d->split_button()->isEnabled(), 20000);
        QVERIFY(d->status_label()->text().startsWith("만들지 못했습니다. "));
        QCOMPARE(d->tree()->topLevelItemCount(), 3);
        QCOMPARE(d->input()->toPlainText(), QString("쇼핑몰 리뉴얼 의뢰"));
    }

    void initial_status_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("waiting") << "대기"
                                 << "대기";
        QTest::newRow("running") << "진행중"
                                 << "진행중";
        QTest::newRow("done falls back") << "완료"
                                         << "대기";
    }
    void initial_status()
    {
        QFETCH(QString, given);
        QFETCH(QString, chosen);
        QuestAIDialog d(*m_db, *m_settings, {}, given);
        QCOMPARE(d.selected_status(), chosen);
    }

    void attachments()
    {
        QDir(m_data->path()).mkpath("docs");
        const QString path = m_data->file("docs/의뢰서.txt");
        write_all(path, "상세페이지 5장");
        write_all(m_data->file("docs/bin.exe"), QByteArray("MZ\0\1\2", 5));
        QuestAIDialog d(*m_db, *m_settings);
        m_prompts->on_open = [&](const FakePrompts::Asked &) { return QStringList{path}; };
        for (QPushButton *b : d.findChildren<QPushButton *>())
            if (b->text() == "＋ 파일 첨부") b->click();
        QCOMPARE(m_prompts->last().title, QString("파일 첨부"));
        d.add_files({m_data->file("docs/./의뢰서.txt"), m_data->file("docs/bin.exe")});
        QCOMPARE(d.attachments().size(), 1);
        QCOMPARE(d.chips().size(), 1);
        QCOMPARE(d.chips().at(0)->text(), QString("📎 의뢰서.txt  ×"));
        QVERIFY2(d.status_label()->text().startsWith("첨부하지 못했습니다: bin.exe ("),
                 qPrintable(d.status_label()->text()));

        // Files alone are enough to ask; they travel with the request.
        m_api->push(FakeMessagesApi::message(R"({"reply": "", "quests": []})"));
        d.split();
        QTRY_VERIFY_WITH_TIMEOUT(!d.busy(), 20000);
        QVERIFY(m_api->last().body.contains("상세페이지 5장"));
        QCOMPARE(d.reply_label()->text(), QString());

        d.chips().at(0)->click();
        QCOMPARE(d.attachments().size(), 0);
        QCOMPARE(d.chips().size(), 0);
    }

    // A stopped or closed request shows nothing; the dialog hands back nothing.
    void stop_and_close()
    {
        FakeReply slow = FakeMessagesApi::message(QString::fromUtf8(ANSWER));
        slow.delay_ms = 1500;
        m_api->push(slow);
        QuestAIDialog d(*m_db, *m_settings);
        d.input()->setPlainText("의뢰");
        d.split();
        QVERIFY(d.busy());
        QVERIFY(!d.split_button()->isEnabled());
        QVERIFY(!d.stop_button()->isHidden());
        QVERIFY(d.status_label()->text().startsWith("Claude가 퀘스트를 나누는 중…  0초"));
        d.stop();
        QCOMPARE(d.status_label()->text(), QString("중지했습니다."));
        QVERIFY(d.split_button()->isEnabled());
        QVERIFY(d.stop_button()->isHidden());

        m_api->push(slow);
        d.split();
        QVERIFY(d.busy());
        d.reject();
        QTRY_VERIFY_WITH_TIMEOUT(Worker::alive().isEmpty(), 20000);
        QVERIFY(drain_posted());  // whatever the late answer posted has run
        QCOMPARE(d.tree()->topLevelItemCount(), 0);
        QVERIFY(d.quests().isEmpty());
        QCOMPARE(m_prompts->asked.size(), 0);
    }
};

QTEST_MAIN(TestQuestAI)
#include "test_quest_ai.moc"
