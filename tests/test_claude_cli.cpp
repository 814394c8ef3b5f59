// The Claude Code pane with the real Claude Code command line (npm, the version
// scripts/claude_cli.sh pins), talking to the loopback Messages API through
// ANTHROPIC_BASE_URL: turns with and without an attached agent, the items block
// of an answer, and the session resumed on the next message.
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "ui/workspace/claude_pane.h"
#include "ui/workspace/editor_pane.h"
#include "fakes/fake_messages_api.h"
#include "claude_host.h"
#include "fake_prompts.h"
#include "testutil.h"
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

QString cli_path()
{
    const QString env = qEnvironmentVariable("QUENLAY_CLAUDE_CLI");
    if (!env.isEmpty()) return env;
    return QStringLiteral(QUENLAY_CLAUDE_CLI_DIR "/node_modules/.bin/claude");
}

const QString ANSWER =
    QStringLiteral("폴더를 등록했습니다.\n<5w2h-items>\n[{\"kind\": \"what\", \"name\": \"작업 폴더\", "
                   "\"path\": \"/tmp\", \"value\": \"\", \"description\": \"테스트\"}]\n</5w2h-items>");

QString all_text(const ojson &j) { return QString::fromUtf8(json::dump_line(j)); }

}  // namespace

class TestClaudeCli : public QObject {
    Q_OBJECT
    std::unique_ptr<TempData> m_data;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<FakePrompts> m_prompts;
    std::unique_ptr<FakeMessagesApi> m_api;
    std::unique_ptr<EditorPane> m_editor;
    std::unique_ptr<ClaudePane> m_pane;
    QList<QVariantList> m_sunk;

    bool turn(const QString &text)
    {
        m_pane->input()->setPlainText(text);
        QSignalSpy spy(m_pane.get(), &ClaudePane::turnFinished);
        m_pane->send();
        return spy.wait(180000) || spy.count() > 0;
    }
    // The last Messages API request the command line made.
    ojson last_body() const { return m_api->last().json(); }
    QString report() const { return QStringLiteral("\nchunks:\n") + m_pane->chunks().join(QStringLiteral("\n---\n")); }

private slots:
    void initTestCase()
    {
        if (!QFileInfo(cli_path()).isExecutable())
            QSKIP(qPrintable("The real Claude Code command line is not installed at " + cli_path()
                             + " (npm unreachable or not run): run scripts/claude_cli.sh to install it."));
        theme::apply(*qApp, "light");
        m_data = std::make_unique<TempData>();
        m_settings = std::make_unique<Settings>(m_data->file("settings.json"));
        m_settings->set("claude_path", cli_path().toStdString());
        m_prompts = std::make_unique<FakePrompts>();
        m_api = std::make_unique<FakeMessagesApi>();
        m_api->default_text = ANSWER;
        // The command line reads these; its sessions and settings stay in the test's folder.
        qputenv("ANTHROPIC_BASE_URL", m_api->base_url().toUtf8());
        qputenv("ANTHROPIC_API_KEY", "sk-ant-api03-test");
        qputenv("CLAUDE_CONFIG_DIR", m_data->file("claude-config").toUtf8());
        qputenv("HOME", m_data->path().toUtf8());
        qputenv("DISABLE_AUTOUPDATER", "1");
        qputenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        qunsetenv("ANTHROPIC_AUTH_TOKEN");
        QDir().mkpath(m_data->file("work"));
        m_editor = std::make_unique<EditorPane>();
        m_pane = std::make_unique<ClaudePane>(*m_settings, m_editor.get());
        m_pane->set_cwd(m_data->file("work"), false);
        m_pane->item_sink = [this](const QVariantList &items) {
            m_sunk << items;
            return QList<QPair<QString, QString>>{{QStringLiteral("✅"), QStringLiteral("등록됨")}};
        };
    }
    void cleanupTestCase()
    {
        m_pane.reset();
        m_editor.reset();
        m_api.reset();
        m_prompts.reset();
        m_settings.reset();
        m_data.reset();
    }

    void plain_turn_then_resumed()
    {
        QVERIFY(m_pane->program());
        QVERIFY2(turn(QStringLiteral("첫 번째 요청입니다")), qPrintable(report()));
        QVERIFY2(m_api->count() >= 1, qPrintable(report()));
        const QString sid = m_pane->session_id();
        QVERIFY2(valid_session(sid), qPrintable(report()));
        QVERIFY(!m_pane->last_arguments().contains("--resume"));
        QVERIFY(all_text(last_body()).contains("첫 번째 요청입니다"));
        QVERIFY(all_text(last_body()).contains("5w2h-items"));  // the items prompt went along
        QCOMPARE(m_sunk.size(), 1);
        QCOMPARE(m_sunk[0].first().toMap().value("name").toString(), QString("작업 폴더"));
        const QStringList &c = m_pane->chunks();
        QVERIFY2(c.size() >= 3, qPrintable(report()));
        QVERIFY2(c.at(1).startsWith("폴더를 등록했습니다.")
                     && c.at(1).endsWith("📦 **아이템창 자동 등록**\n\n- ✅ 등록됨"),
                 qPrintable(report()));
        QVERIFY2(c.last().startsWith("*완료 · 1턴 · $"), qPrintable(report()));
        QVERIFY(!m_pane->conversation_markdown().contains("<5w2h-items>"));

        const int before = m_api->count();
        QVERIFY2(turn(QStringLiteral("두 번째 요청입니다")), qPrintable(report()));
        const QStringList args = m_pane->last_arguments();
        QCOMPARE(args.at(args.indexOf("--resume") + 1), sid);
        QVERIFY(m_api->count() > before);
        const QString body = all_text(last_body());
        QVERIFY2(body.contains("첫 번째 요청입니다") && body.contains("두 번째 요청입니다"),
                 qPrintable(body.left(2000)));
        QVERIFY2(m_pane->chunks().last().startsWith("*완료"), qPrintable(report()));
        QCOMPARE(m_pane->session_id(), sid);
    }

    void agent_turns()
    {
        const QVariantMap agent{{"name", "web-reader"},
                                {"title", "웹 읽기"},
                                {"description", "웹 페이지를 읽고 요약할 때 쓰는 에이전트"},
                                {"tools", QStringList{"Read", "WebSearch"}},
                                {"model", "inherit"},
                                {"prompt", "당신은 AGENT-PROMPT-MARK 웹 요약 담당입니다."}};
        QVERIFY(m_pane->attach_agent(agent, "웹 읽기"));
        QVERIFY(m_pane->session_id().isEmpty());
        QVERIFY2(turn(QStringLiteral("에이전트로 요약해줘")), qPrintable(report()));
        const QStringList args = m_pane->last_arguments();
        QCOMPARE(args.at(args.indexOf("--agent") + 1), QString("web-reader"));
        QCOMPARE(args.at(args.indexOf("--allowedTools") + 1), QString("WebSearch"));
        QVERIFY(!args.contains("--resume"));
        const ojson body = last_body();
        QVERIFY2(all_text(body.value("system", ojson())).contains("AGENT-PROMPT-MARK"),
                 qPrintable(all_text(body).left(3000)));
        QStringList tools;
        for (const ojson &t : body.value("tools", ojson::array()))
            if (t.is_object()) tools << QString::fromStdString(t.value("name", ""));
        QVERIFY2(tools.contains("Read") && !tools.contains("Bash") && !tools.contains("Write"),
                 qPrintable(tools.join(',')));
        QVERIFY(m_pane->turn_ok == false);  // cleared after the signal
        QVERIFY2(m_pane->chunks().last().startsWith("*완료"), qPrintable(report()));

        const QString sid = m_pane->session_id();
        QVERIFY(!sid.isEmpty());
        QVERIFY2(turn(QStringLiteral("이어서 해줘")), qPrintable(report()));
        const QStringList again = m_pane->last_arguments();
        QCOMPARE(again.at(again.indexOf("--resume") + 1), sid);
        QVERIFY(all_text(last_body()).contains("에이전트로 요약해줘"));
        QVERIFY2(m_pane->chunks().last().startsWith("*완료"), qPrintable(report()));
    }

    // The command line runs each Bash command in a session of its own; "■ 중지"
    // ends it all the same, and what the command detached with a cleared
    // environment; so does the end of the program itself by SIGKILL.
    void stop_ends_its_bash_commands_data()
    {
        QTest::addColumn<QString>("command");  // %1: the file for the process id of what it leaves running
        QTest::addColumn<bool>("kill_program");
        const QString own = QStringLiteral("sh -c 'echo $$ > %1; exec tail -f /dev/null'");
        QTest::newRow("a session of its own") << own << false;
        QTest::newRow("env -i setsid -f")
            << QStringLiteral("env -i setsid -f sh -c 'echo $$ > %1; exec sleep 300'; exec sleep 300") << false;
        QTest::newRow("(env -i setsid … &)")
            << QStringLiteral("(env -i setsid sh -c 'echo $$ > %1; exec sleep 300' &); exec sleep 300") << false;
        QTest::newRow("SIGKILL of the program") << own << true;
    }
    void stop_ends_its_bash_commands()
    {
        QFETCH(QString, command);
        QFETCH(bool, kill_program);
        m_pane->detach_agent();
        m_pane->new_chat();
        // Bash allowed in the user's settings, as a user who trusts it would have it.
        write_all(m_data->file("claude-config/settings.json"), R"({"permissions": {"allow": ["Bash"]}})");
        const QString pidFile = m_data->file("bash.pid");
        QFile::remove(pidFile);
        const std::string line = command.arg(pidFile).toStdString();
        m_api->set_handler([line](const RecordedRequest &req) -> FakeReply {
            if (req.path.endsWith("/count_tokens")) return FakeReply::json(200, ojson{{"input_tokens", 12}});
            const ojson body = req.json();
            const bool stream = body.is_object() && body.value("stream", false);
            if (!req.body.contains("BASH-STOP-MARK") || req.body.contains("tool_result"))
                return stream ? FakeMessagesApi::stream({QStringLiteral("done")}) : FakeMessagesApi::message("done");
            auto event = [](const ojson &e) {
                return "event: " + QByteArray::fromStdString(e.value("type", "")) + "\r\ndata: " + json::dump_line(e)
                       + "\r\n\r\n";
            };
            QByteArray sse;
            sse += event({{"type", "message_start"},
                          {"message",
                           {{"id", "msg_bash"},
                            {"type", "message"},
                            {"role", "assistant"},
                            {"model", "claude-sonnet-5-5"},
                            {"content", ojson::array()},
                            {"stop_reason", nullptr},
                            {"stop_sequence", nullptr},
                            {"usage", {{"input_tokens", 1}, {"output_tokens", 1}}}}}});
            sse +=
                event({{"type", "content_block_start"},
                       {"index", 0},
                       {"content_block",
                        {{"type", "tool_use"}, {"id", "toolu_bash"}, {"name", "Bash"}, {"input", ojson::object()}}}});
            sse += event({{"type", "content_block_delta"},
                          {"index", 0},
                          {"delta",
                           {{"type", "input_json_delta"},
                            {"partial_json",
                             json::dump_line(ojson{{"command", line}, {"description", "wait"}}).toStdString()}}}});
            sse += event({{"type", "content_block_stop"}, {"index", 0}});
            sse += event({{"type", "message_delta"},
                          {"delta", {{"stop_reason", "tool_use"}, {"stop_sequence", nullptr}}},
                          {"usage", {{"output_tokens", 1}}}});
            sse += event({{"type", "message_stop"}});
            FakeReply r = FakeReply::text(200, sse, "text/event-stream");
            return r;
        });
        const QString text = QStringLiteral("BASH-STOP-MARK 기다려줘");
        QProcess host;
        QSignalSpy spy(m_pane.get(), &ClaudePane::turnFinished);
        qint64 keeper = 0;
        if (kill_program) {
            // A copy of the program around the pane, in the same folder and settings.
            m_pane->set_cwd(m_data->path(), false);
            keeper = claude_host::start(host, m_data->path(), text);
            QVERIFY(keeper > 0);
        } else {
            m_pane->input()->setPlainText(text);
            m_pane->send();
            QVERIFY(m_pane->busy());
            keeper = m_pane->process_id();
        }
        QTRY_VERIFY2_WITH_TIMEOUT(!read_all(pidFile).trimmed().isEmpty(), qPrintable(report()), 120000);
        const pid_t bash = static_cast<pid_t>(read_all(pidFile).trimmed().toLongLong());
        QVERIFY(bash > 0);
        QVERIFY(::getsid(bash) != ::getsid(static_cast<pid_t>(keeper)));  // it detached, as said
        const QList<qint64> cli = claude_host::children_of(keeper);
        QVERIFY(!cli.isEmpty());
        if (kill_program) {
            QCOMPARE(::kill(pid_t(host.processId()), SIGKILL), 0);
            QVERIFY(host.waitForFinished(10000));
        } else {
            m_pane->stop();
            QVERIFY(spy.wait(30000) || spy.count() > 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(claude_host::reaped(bash), 10000);
        for (qint64 pid : cli) QTRY_VERIFY_WITH_TIMEOUT(claude_host::reaped(pid), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(claude_host::zombie_children().isEmpty(), 10000);
    }

    // A key the service refuses: the command line's retries show as they happen, in
    // one note, and the end says the key was refused (not that a login is missing).
    // Last, for it leaves the fake refusing.
    void refusedKeyShowsRetriesThenSaysSo()
    {
        m_pane->detach_agent();
        m_pane->new_chat();
        m_api->set_handler([](const RecordedRequest &req) -> FakeReply {
            if (req.path.endsWith("/count_tokens")) return FakeReply::json(200, ojson{{"input_tokens", 12}});
            return FakeMessagesApi::error(401, QStringLiteral("invalid x-api-key"));
        });
        // Two retries instead of ten keep the turn short; the events are the same.
        qputenv("CLAUDE_CODE_MAX_RETRIES", "2");
        const auto restore = qScopeGuard([] { qunsetenv("CLAUDE_CODE_MAX_RETRIES"); });
        m_pane->input()->setPlainText(QStringLiteral("거부될 요청입니다"));
        QSignalSpy spy(m_pane.get(), &ClaudePane::turnFinished);
        m_pane->send();
        QTRY_VERIFY2_WITH_TIMEOUT(m_pane->chunks().last().startsWith(claude_code::RETRY_MARK), qPrintable(report()),
                                  120000);
        QVERIFY(m_pane->busy());
        QVERIFY2(m_pane->chunks().last().contains("API 키가 거부되어"), qPrintable(report()));
        QVERIFY(spy.wait(120000) || spy.count() > 0);
        const QStringList c = m_pane->chunks();
        int notes = 0;
        for (const QString &chunk : c) notes += chunk.startsWith(claude_code::RETRY_MARK);
        QVERIFY2(notes == 1, qPrintable(report()));
        QVERIFY2(std::any_of(c.cbegin(), c.cend(), [](const QString &x) { return x.contains("(2/2회째"); }),
                 qPrintable(report()));
        QVERIFY2(c.last().startsWith("⚠️ **AI 서비스가 Claude Code의 API 키(환경 변수 ANTHROPIC_API_KEY)를 "
                                     "거부했습니다"),
                 qPrintable(report()));
        QVERIFY(!m_pane->conversation_markdown().contains("Claude 로그인이 필요합니다"));
        QVERIFY(!spy.first().first().toBool());
    }

private:
    static bool valid_session(const QString &sid) { return claude_code::valid_session_id(sid); }
};

int main(int argc, char **argv)
{
    if (claude_host::wanted()) return claude_host::run(argc, argv);
    QApplication app(argc, argv);
    TestClaudeCli t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_claude_cli.moc"
