// The agent dialog: what it shows of a definition, what OK lets through, the
// preview and copy of the agent file, and the AI refinement against the loopback
// Messages API (draft applied, missing key, failure, closing while it runs).
#include "base/net/cloud.h"
#include "base/agents/agents.h"
#include "ui/ai/agent_dialog.h"
#include "base/ai/claude_client.h"
#include "ai_testutil.h"
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

namespace {

QVariantMap record()
{
    return {{"id", 12},
            {"title", "주간 보고"},
            {"what", "- 매주 금요일 보고서 작성"},
            {"how", "- 자료 모으기\n• 정리하기"},
            {"why", "팀 공유"}};
}

QStringList checked_tools(const AgentDialog &d)
{
    QStringList out;
    for (QCheckBox *b : d.tool_boxes())
        if (b->isChecked()) out << b->property("tool").toString();
    return out;
}

QString draft_answer(const QString &name, const QStringList &tools)
{
    ojson t = ojson::array();
    for (const QString &s : tools) t.push_back(s.toStdString());
    return QString::fromUtf8(json::dump_line(ojson{{"name", name.toStdString()},
                                                   {"description", "보고서를 쓸 때"},
                                                   {"tools", t},
                                                   {"prompt", "당신은 보고서 작성자입니다."}}));
}

}  // namespace

class TestAgentDialog : public AiDialogTest {
    Q_OBJECT
private slots:
    void init()
    {
        open_ai();
        m_settings->update(ojson{{"ai_mode", "own_key"}, {"anthropic_api_key", "sk-ant-api03-T"}});
    }
    void cleanup() { close_ai(); }

    void convert_mode_shows_the_definition()
    {
        ojson a = agents::template_agent(record());
        a["tools"] = ojson::array({"Read", "Bash"});
        a["model"] = "opus";
        a["extra_member"] = "kept";
        AgentDialog d(a, record(), {"고객사"}, m_settings.get());
        QCOMPARE(d.windowTitle(), QString("에이전트로 변환"));
        QVERIFY(d.refine_button());
        QCOMPARE(d.ok_button()->text(), QString("스킬창에 등록"));
        QCOMPARE(d.name_edit()->text(), QString("workflow-agent-12"));
        QCOMPARE(d.title_edit()->text(), QString("주간 보고"));
        QCOMPARE(d.model_box()->currentData().toString(), QString("opus"));
        QVERIFY(!d.all_tools()->isChecked());
        QCOMPARE(checked_tools(d), (QStringList{"Read", "Bash"}));
        QCOMPARE(d.tool_boxes().size(), 9);
        QCOMPARE(d.tool_boxes().at(5)->text(), QString("명령 실행(Bash)  (Bash)"));
        QVERIFY(d.busy_bar()->isHidden());

        // The collected definition keeps the given members' order and the others.
        d.title_edit()->setText("  ");
        d.description_edit()->setText("  주간 보고를 쓸 때  ");
        const ojson c = d.collect();
        QCOMPARE(QString::fromStdString(c["title"]), QString("workflow-agent-12"));
        QCOMPARE(QString::fromStdString(c["description"]), QString("주간 보고를 쓸 때"));
        QCOMPARE(c["record_id"], ojson(12));
        QCOMPARE(c["extra_member"], ojson("kept"));
        std::vector<std::string> keys;
        for (auto it = c.begin(); it != c.end(); ++it) keys.push_back(it.key());
        QCOMPARE(keys, (std::vector<std::string>{"name", "title", "description", "tools", "model", "prompt",
                                                 "record_id", "extra_member"}));

        // The preview follows the fields when its tab is shown.
        d.name_edit()->setText("");
        d.tabs()->setCurrentIndex(1);
        QCOMPARE(d.preview()->toPlainText(), QString("(에이전트 ID를 입력하세요)"));
        d.name_edit()->setText("weekly");
        d.tabs()->setCurrentIndex(0);
        QCOMPARE(d.preview()->toPlainText(), agents::to_markdown(d.collect()));
        d.copy_button()->click();
        QCOMPARE(QApplication::clipboard()->text(), agents::to_markdown(d.collect()));
    }

    void edit_mode_and_unknown_model()
    {
        ojson a = agents::template_agent(record());
        a["model"] = "gpt";
        AgentDialog d(a, std::nullopt);
        QCOMPARE(d.windowTitle(), QString("에이전트 편집"));
        QVERIFY(!d.refine_button());
        QCOMPARE(d.ok_button()->text(), QString("저장"));
        QCOMPARE(d.note()->text(), QString("스킬창에 등록된 에이전트의 정의를 수정합니다."));
        QCOMPARE(d.model_box()->currentIndex(), 0);
        QVERIFY(d.all_tools()->isChecked());
        for (QCheckBox *b : d.tool_boxes()) QVERIFY(!b->isEnabled());
        d.all_tools()->setChecked(false);
        for (QCheckBox *b : d.tool_boxes()) QVERIFY(b->isEnabled());
    }

    void ok_checks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("all_tools");
        QTest::addColumn<QString>("message");
        const QString idMsg = "이름은 영문 소문자·숫자·하이픈(-)만, 2~63자로 입력하세요. 예) weekly-report-agent";
        QTest::newRow("capital") << "Weekly"
                                 << "d"
                                 << "p" << true << idMsg;
        QTest::newRow("leading hyphen") << "-weekly"
                                        << "d"
                                        << "p" << true << idMsg;
        QTest::newRow("64 characters") << QString(64, 'a') << "d"
                                       << "p" << true << idMsg;
        QTest::newRow("no description") << "ab"
                                        << " "
                                        << "p" << true << "설명(언제 이 에이전트를 쓰는지)을 입력하세요.";
        QTest::newRow("no prompt") << "ab"
                                   << "d"
                                   << "  \n"
                                   << true << "지시문(시스템 프롬프트)을 입력하세요.";
        QTest::newRow("no tool chosen") << "ab"
                                        << "d"
                                        << "p" << false << "도구를 하나 이상 고르거나 '모든 도구'를 선택하세요.";
        QTest::newRow("two letters pass") << "ab"
                                          << "d"
                                          << "p" << true << QString();
    }
    void ok_checks()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QString, prompt);
        QFETCH(bool, all_tools);
        QFETCH(QString, message);
        const ojson given = agents::template_agent(record());
        AgentDialog d(given, record(), {}, m_settings.get());
        d.name_edit()->setText(name);
        d.description_edit()->setText(description);
        d.prompt_edit()->setPlainText(prompt);
        d.all_tools()->setChecked(all_tools);
        d.show();
        d.ok_button()->click();
        if (message.isEmpty()) {
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QCOMPARE(d.agent, d.collect());
            QVERIFY(m_prompts->asked.isEmpty());
        } else {
            QCOMPARE(m_prompts->last().title, QString("에이전트"));
            QCOMPARE(m_prompts->last().text, message);
            QVERIFY(d.isVisible());
            QCOMPARE(d.agent, given);
        }
    }

    void refinement_fills_the_fields_data()
    {
        QTest::addColumn<QString>("draft_name");
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QString>("id");
        QTest::newRow("punctuated name, two tools")
            << "Weekly Report!! Agent" << QStringList{"Read", "WebSearch"} << "weekly-report-agent";
        QTest::newRow("one-letter name, one tool") << "W" << QStringList{"Read"} << "workflow-agent-12";
    }
    void refinement_fills_the_fields()
    {
        QFETCH(QString, draft_name);
        QFETCH(QStringList, tools);
        QFETCH(QString, id);
        ojson given = agents::template_agent(record());
        given["tools"] = ojson::array({"Bash"});
        m_api->push(FakeMessagesApi::message(draft_answer(draft_name, tools)));
        AgentDialog d(given, record(), {"고객사"}, m_settings.get());
        d.title_edit()->setText("내 이름");
        d.refine();
        QVERIFY(d.refining());
        QVERIFY(!d.refine_button()->isEnabled());
        QVERIFY(!d.busy_bar()->isHidden());
        QCOMPARE(d.note()->text(), QString("Claude가 에이전트 정의를 작성하는 중…"));
        d.refine();  // a second press while it runs does nothing
        QTRY_VERIFY_WITH_TIMEOUT(!d.refining(), 20000);
        QCOMPARE(m_api->count(), 1);
        QVERIFY(m_api->last().body.contains("매주 금요일 보고서 작성"));
        QVERIFY(d.refine_button()->isEnabled());
        QVERIFY(d.busy_bar()->isHidden());
        QCOMPARE(d.name_edit()->text(), id);
        QCOMPARE(d.title_edit()->text(), QString("내 이름"));
        QCOMPARE(d.description_edit()->text(), QString("보고서를 쓸 때"));
        QCOMPARE(d.prompt_edit()->toPlainText(), QString("당신은 보고서 작성자입니다."));
        QCOMPARE(d.all_tools()->isChecked(), tools.isEmpty());
        QCOMPARE(checked_tools(d), tools);
        QCOMPARE(d.note()->text(), QString("Claude가 다듬은 결과입니다. 필요하면 직접 고친 뒤 등록하세요."));
        QCOMPARE(d.preview()->toPlainText(), agents::to_markdown(d.collect()));
        save_shot(d.grab().toImage(), QStringLiteral("agent_dialog_%1.png").arg(QTest::currentDataTag()));
    }

    // An answer field of the wrong type leaves the field as it was, and tools are
    // never widened: the agent stays restricted to Read.
    void refinement_keeps_what_the_answer_gives_wrongly_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("id");      // empty: unchanged
        QTest::addColumn<QString>("desc");    // empty: unchanged
        QTest::addColumn<QString>("prompt");  // empty: unchanged
        QTest::addColumn<QString>("note");
        const QString kept = QStringLiteral(
            "형식이 맞지 않아 쓸 수 없었습니다. 그 칸은 그대로 두었습니다. 필요하면 직접 고친 뒤 등록하세요.");
        QTest::newRow("text instead of a tool list")
            << R"({"name":"../../Evil Agent!!","description":123,"tools":"Read, Grep","prompt":["x"]})"
            << "evil-agent"
            << ""
            << ""
            << "Claude의 답 중 설명, 사용 도구, 지시문은(는) " + kept;
        QTest::newRow("tools we do not know")
            << R"({"name":5,"description":"새 설명","tools":["Shell","Everything"],"prompt":"새 지시문"})"
            << ""
            << "새 설명"
            << "새 지시문"
            << "Claude의 답 중 에이전트 ID, 사용 도구은(는) " + kept;
        QTest::newRow("a number among the tools")
            << R"({"name":"report","description":"d","tools":["Read",1],"prompt":"p"})"
            << "report"
            << "d"
            << "p"
            << "Claude의 답 중 사용 도구은(는) " + kept;
        // "No tools" from the model never becomes "every tool".
        QTest::newRow("an empty tool list")
            << R"({"name":"minutes","description":"회의록만 정리합니다","tools":[],"prompt":"회의록을 정리하세요."})"
            << "minutes"
            << "회의록만 정리합니다"
            << "회의록을 정리하세요."
            << "Claude가 다듬은 결과입니다. Claude는 도구가 필요 없다고 답했습니다. 사용 도구는 그대로 두었습니다. "
               "필요하면 직접 고친 뒤 등록하세요.";
        QTest::newRow("nothing usable")
            << R"({"name":null,"description":[],"tools":{"all":true},"prompt":7})"
            << ""
            << ""
            << ""
            << "Claude의 답을 쓸 수 없어 다듬지 못했습니다. 지금 내용을 그대로 쓰거나 직접 고칠 수 있습니다.";
    }
    void refinement_keeps_what_the_answer_gives_wrongly()
    {
        QFETCH(QString, answer);
        QFETCH(QString, id);
        QFETCH(QString, desc);
        QFETCH(QString, prompt);
        QFETCH(QString, note);
        ojson given = agents::template_agent(record());
        given["tools"] = ojson::array({"Read"});
        given["description"] = "원래 설명";
        m_api->push(FakeMessagesApi::message(answer));
        AgentDialog d(given, record(), {}, m_settings.get());
        const QString before = d.prompt_edit()->toPlainText();
        QVERIFY(!before.isEmpty());
        d.refine();
        QTRY_VERIFY_WITH_TIMEOUT(!d.refining(), 20000);
        QCOMPARE(d.name_edit()->text(), id.isEmpty() ? QString("workflow-agent-12") : id);
        QCOMPARE(d.description_edit()->text(), desc.isEmpty() ? QString("원래 설명") : desc);
        QCOMPARE(d.prompt_edit()->toPlainText(), prompt.isEmpty() ? before : prompt);
        QVERIFY(!d.all_tools()->isChecked());
        QCOMPARE(checked_tools(d), QStringList{"Read"});
        QCOMPARE(d.note()->text(), note);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        save_shot(d.grab().toImage(), QStringLiteral("agent_dialog_kept_%1.png").arg(QTest::currentDataTag()));
        if (QByteArray(QTest::currentDataTag()) == "nothing usable") {
            QCOMPARE(m_prompts->last().title, QString("AI로 다듬기"));
            QCOMPARE(m_prompts->last().text, ai_ops::UNUSABLE_ANSWER_MSG);
        } else {
            QVERIFY(m_prompts->asked.isEmpty());
        }
        // What leaves the dialog is still restricted to Read.
        QCOMPARE(d.collect()["tools"], ojson::array({"Read"}));
    }

    // A refinement is one step of each editor's undo.
    void refinement_is_undone_in_the_editor()
    {
        ojson given = agents::template_agent(record());
        given["description"] = "원래 설명";
        m_api->push(FakeMessagesApi::message(draft_answer("report-writer", {"Read"})));
        AgentDialog d(given, record(), {}, m_settings.get());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QString before = d.prompt_edit()->toPlainText();
        d.refine();
        QTRY_VERIFY_WITH_TIMEOUT(!d.refining(), 20000);
        QCOMPARE(d.prompt_edit()->toPlainText(), QString("당신은 보고서 작성자입니다."));
        d.prompt_edit()->setFocus();
        QTest::keyClick(d.prompt_edit(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(d.prompt_edit()->toPlainText(), before);
        QTest::keyClick(d.prompt_edit(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(d.prompt_edit()->toPlainText(), QString("당신은 보고서 작성자입니다."));
        d.description_edit()->setFocus();
        QTest::keyClick(d.description_edit(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(d.description_edit()->text(), QString("원래 설명"));
    }

    void refinement_without_key_or_failing()
    {
        m_settings->update(ojson{{"ai_mode", "credits"}, {"cloud_token", ""}});
        AgentDialog d(agents::template_agent(record()), record(), {}, m_settings.get());
        d.refine();
        QCOMPARE(m_prompts->last().kind, QString("choose"));
        QCOMPARE(m_prompts->last().title, QString("AI 설정 필요"));
        // Credits are on; only this PC's account is missing: the step that makes it.
        QCOMPARE(m_prompts->last().text, NO_CLAUDE_KEY + "\n" + cloud::MSG_NO_ACCOUNT);
        QVERIFY(!d.refining());
        QCOMPARE(m_api->count(), 0);

        m_settings->update(ojson{{"ai_mode", "own_key"}, {"anthropic_api_key", "sk-ant-api03-T"}});
        m_api->push(FakeMessagesApi::error(500, "overloaded", "api_error"));
        m_api->push(FakeMessagesApi::error(500, "overloaded", "api_error"));
        m_api->push(FakeMessagesApi::error(500, "overloaded", "api_error"));
        const QString before = d.prompt_edit()->toPlainText();
        m_prompts->clear();
        d.refine();
        QTRY_VERIFY_WITH_TIMEOUT(!d.refining(), 30000);
        QCOMPARE(d.note()->text(),
                 QString("AI로 다듬지 못했습니다. 기본 변환 내용을 그대로 쓰거나 직접 고칠 수 있습니다."));
        QCOMPARE(m_prompts->last().title, QString("AI로 다듬기"));
        QCOMPARE(d.prompt_edit()->toPlainText(), before);
    }

    void closing_during_refinement_drops_the_answer()
    {
        FakeReply slow = FakeMessagesApi::message(draft_answer("late-agent", {}));
        slow.delay_ms = 800;
        m_api->push(slow);
        const ojson given = agents::template_agent(record());
        AgentDialog d(given, record(), {}, m_settings.get());
        d.show();
        d.refine();
        QVERIFY(d.refining());
        d.reject();
        QTRY_VERIFY_WITH_TIMEOUT(Worker::alive().isEmpty(), 20000);
        QVERIFY(drain_posted());  // whatever the late answer posted has run
        QCOMPARE(d.name_edit()->text(), QString("workflow-agent-12"));
        QCOMPARE(d.note()->text(), QString("Claude가 에이전트 정의를 작성하는 중…"));
        QVERIFY(m_prompts->asked.isEmpty());
        QCOMPARE(d.agent, given);
    }
};

QTEST_MAIN(TestAgentDialog)
#include "test_agent_dialog.moc"
