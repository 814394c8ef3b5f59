// The Claude Code pane against a scripted stand-in of the command line: the
// command line of each turn, the stream-json output as screen text, items blocks
// handed to the sink, the prompt it writes, stopping, failures, drops, and the
// main window's hooks (agent lookup, item registration, experience per turn).
#include "base/agents/agents.h"
#include "base/store/db.h"
#include "base/world/entity_payload.h"
#include "base/core/errors.h"
#include "ui/common/clipboard_ui.h"
#include "ui/common/safe_browser.h"
#include "ui/common/ui_text.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "ui/workspace/claude_pane.h"
#include "ui/workspace/editor_pane.h"
#include "ui/workspace/editor_tab.h"
#include "ui/common/code_editor.h"
#include "ui/workspace/work_page.h"
#include "claude_host.h"
#include "fake_prompts.h"
#include "testutil.h"
#include "window_testutil.h"
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QtTest>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextFrame>
#include <QScrollBar>
#include <csignal>
#include <memory>
#include <unistd.h>

using namespace claude_code;

namespace {

const QString FAKE = QStringLiteral(QUENLAY_FIXTURES "/../fakes/fake_claude.sh");

QString init_event(const QString &sid)
{
    return QStringLiteral(R"({"type":"system","subtype":"init","session_id":"%1","tools":["Read"]})").arg(sid);
}
QString result_event(const QString &sid, bool error = false, double cost = 0.0123, int turns = 2,
                     const QString &text = QStringLiteral("끝"))
{
    return QString::fromUtf8(json::dump_line(ojson{{"type", "result"},
                                                   {"subtype", error ? "error_during_execution" : "success"},
                                                   {"is_error", error},
                                                   {"num_turns", turns},
                                                   {"total_cost_usd", cost},
                                                   {"session_id", sid.toStdString()},
                                                   {"result", text.toStdString()}}));
}
QString assistant_text(const QString &text)
{
    return QString::fromUtf8(json::dump_line(
        ojson{{"type", "assistant"},
              {"message", {{"content", ojson::array({{{"type", "text"}, {"text", text.toStdString()}}})}}}}));
}
QString tool_use(const QString &name, const ojson &input)
{
    return QString::fromUtf8(json::dump_line(ojson{
        {"type", "assistant"},
        {"message",
         {{"content", ojson::array({{{"type", "tool_use"}, {"name", name.toStdString()}, {"input", input}}})}}}}));
}

QVariantMap web_agent()
{
    return {{"name", "web-reader"},
            {"title", "웹 읽기"},
            {"description", "웹을 읽어 요약할 때"},
            {"tools", QStringList{"Read", "WebSearch", "WebFetch"}},
            {"model", "inherit"},
            {"prompt", "당신은 웹을 읽습니다.\n"},
            {"record_id", 7}};
}

// A process id is gone, or only a zombie waiting for its parent is left.
bool process_gone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray s = stat.readAll();
    const qsizetype close = s.lastIndexOf(')');
    return close > 0 && s.size() > close + 2 && (s[close + 2] == 'Z' || s[close + 2] == 'X');
}

}  // namespace

class TestClaudePane : public QObject {
    Q_OBJECT
    std::unique_ptr<TempData> m_data;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<FakePrompts> m_prompts;
    std::unique_ptr<EditorPane> m_editor;
    std::unique_ptr<ClaudePane> m_pane;
    QString m_out;

    void script(const QStringList &lines) { write_all(m_data->file("script.txt"), lines.join('\n').toUtf8() + "\n"); }
    // One turn with the input text; true when it finished.
    bool turn(const QString &text, int ms = 30000)
    {
        m_pane->input()->setPlainText(text);
        QSignalSpy spy(m_pane.get(), &ClaudePane::turnFinished);
        m_pane->send();
        return spy.wait(ms) || spy.count() > 0;
    }
    QStringList args() const
    {
        QStringList out = QString::fromUtf8(read_all(m_out + ".args")).split(QChar(0));
        if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
        return out;
    }
    QString sent() const { return QString::fromUtf8(read_all(m_out + ".stdin")); }
    QString last_chunk() const { return m_pane->chunks().isEmpty() ? QString() : m_pane->chunks().last(); }
    void make_pane()
    {
        m_pane.reset();
        m_pane = std::make_unique<ClaudePane>(*m_settings, m_editor.get());
        m_pane->set_cwd(m_data->path(), false);
    }

private slots:
    void initTestCase() { theme::apply(*qApp, "light"); }
    void init()
    {
        m_data = std::make_unique<TempData>();
        m_settings = std::make_unique<Settings>(m_data->file("settings.json"));
        m_settings->set("claude_path", FAKE.toStdString());
        m_prompts = std::make_unique<FakePrompts>();
        m_out = m_data->file("fake");
        qputenv("FAKE_CLAUDE_OUT", m_out.toUtf8());
        qputenv("FAKE_CLAUDE_SCRIPT", m_data->file("script.txt").toUtf8());
        m_editor = std::make_unique<EditorPane>();
        make_pane();
    }
    void cleanup()
    {
        m_pane.reset();
        m_editor.reset();
        m_prompts.reset();
        m_settings.reset();
        m_data.reset();
    }

    void building()
    {
        QCOMPARE(m_pane->objectName(), QString("WorkPane"));
        QCOMPARE(m_pane->status_label()->text(), QString("● 대기"));
        QVERIFY(!m_pane->stop_button()->isEnabled());
        QVERIFY(m_pane->missing_strip()->isHidden());
        QCOMPARE(m_pane->permission_box()->currentData().toString(), QString("acceptEdits"));
        QVERIFY(m_pane->conversation_markdown().startsWith("### Claude Code\n"));
        QVERIFY(m_pane->send_open_file()->isChecked());
        QCOMPARE(m_pane->cwd_label()->toolTip(),
                 ui_text::plain_tip("작업 폴더: " + QDir::toNativeSeparators(m_data->path())));

        // An unknown permission is replaced and written back; a choice is stored.
        m_settings->set("claude_permission", "bypassPermissions");
        make_pane();
        QCOMPARE(m_pane->permission_box()->currentData().toString(), QString("acceptEdits"));
        QCOMPARE(m_settings->get_str("claude_permission"), QString("acceptEdits"));
        m_pane->permission_box()->setCurrentIndex(0);
        emit m_pane->permission_box()->activated(0);
        QCOMPARE(m_settings->get_str("claude_permission"), QString("plan"));

        // Without a program: the strip, the installation steps, and a send that keeps the input.
        m_settings->set("claude_path", m_data->file("nowhere/claude").toStdString());
        EnvGuard env;
        env.set("PATH", m_data->file("empty-path").toUtf8());
        env.set("HOME", m_data->path().toUtf8());
        make_pane();
        QVERIFY(!m_pane->missing_strip()->isHidden());
        QVERIFY(m_pane->conversation_markdown().startsWith("### Claude Code를 찾을 수 없습니다"));
        QVERIFY(m_pane->conversation_markdown().contains(INSTALL_COMMAND));
        m_pane->input()->setPlainText("안녕");
        m_pane->send();
        QCOMPARE(m_prompts->last().title, QString("Claude Code"));
        QVERIFY(m_prompts->last().text.startsWith("Claude Code CLI를 찾을 수 없습니다.\n"));
        QCOMPARE(m_pane->input()->toPlainText(), QString("안녕"));
        QVERIFY(m_pane->chunks().isEmpty());
    }

    void choosing_the_program()
    {
        m_settings->set("claude_path", m_data->file("nowhere").toStdString());
        EnvGuard env;
        env.set("PATH", m_data->file("empty-path").toUtf8());
        env.set("HOME", m_data->path().toUtf8());
        make_pane();
        m_pane->refind(false);
        QCOMPARE(m_prompts->last().title, QString("Claude Code"));
        QVERIFY(m_prompts->last().text.startsWith("아직 찾지 못했습니다.\n"));
        QVERIFY(m_prompts->last().text.endsWith("\n\n" + INSTALL_COMMAND));
        m_prompts->on_open = [](const FakePrompts::Asked &a) {
            return a.title == QString("Claude Code 실행 파일 선택") ? QStringList{FAKE} : QStringList{};
        };
        auto *choose = m_pane->missing_strip()->findChildren<QPushButton *>().last();
        QCOMPARE(choose->text(), QString("경로 지정…"));
        m_prompts->clear();
        choose->click();
        const QString chosen = QDir::toNativeSeparators(QDir::cleanPath(FAKE));
        QCOMPARE(m_settings->get_str("claude_path"), chosen);
        QCOMPARE(m_pane->program(), std::optional<QString>(chosen));
        QVERIFY(m_pane->missing_strip()->isHidden());
        QCOMPARE(m_prompts->titles(), QStringList{"Claude Code 실행 파일 선택"});
        QVERIFY(m_pane->conversation_markdown().startsWith("### Claude Code\n"));
    }

    // The command line of a turn per setting; resumed only in the same folder.
    void arguments_data()
    {
        QTest::addColumn<bool>("sink");
        QTest::addColumn<bool>("with_agent");
        QTest::addColumn<bool>("second_turn");
        QTest::addColumn<bool>("root_change");
        QTest::addColumn<QStringList>("tail");
        const QStringList base{"-p", "--output-format", "stream-json", "--verbose", "--permission-mode", "acceptEdits"};
        QTest::newRow("none") << false << false << false << false << base;
        QTest::newRow("sink") << true << false << false << false
                              << (base + QStringList{"--append-system-prompt", ITEM_PROMPT()});
        QTest::newRow("sink + agent, resumed")
            << true << true << true << false
            << (base
                + QStringList{"--append-system-prompt", ITEM_PROMPT(), "--agents", "<file>", "--agent", "web-reader",
                              "--allowedTools", "WebSearch,WebFetch", "--resume", "sess-1"});
        QTest::newRow("agent without web tools")
            << false << true << false << false << (base + QStringList{"--agents", "<file>", "--agent", "web-reader"});
        QTest::newRow("resume") << false << false << true << false << (base + QStringList{"--resume", "sess-1"});
        QTest::newRow("after a root change") << false << false << true << true << base;
    }
    void arguments()
    {
        QFETCH(bool, sink);
        QFETCH(bool, with_agent);
        QFETCH(bool, second_turn);
        QFETCH(bool, root_change);
        QFETCH(QStringList, tail);
        if (sink) m_pane->item_sink = [](const QVariantList &) { return QList<QPair<QString, QString>>{}; };
        QVariantMap agent = web_agent();
        if (!sink) agent["tools"] = QStringList{"Read", "Grep"};
        if (with_agent) QVERIFY(m_pane->attach_agent(agent, "웹 읽기"));
        script({init_event("sess-1"), result_event("sess-1")});
        QVERIFY(turn("첫 요청"));
        if (second_turn) {
            if (root_change) {
                const QString other = m_data->file("other");
                QDir().mkpath(other);
                const int before = m_pane->chunks().size();
                m_pane->set_cwd(other, true);
                QCOMPARE(m_pane->chunks().size(), before + 1);
                QVERIFY(last_chunk().contains("(으)로 바뀌어 새 대화로 시작합니다."));
            }
            QVERIFY(turn("다음 요청"));
        }
        QStringList got = args();
        const qsizetype at = got.indexOf("--agents");
        if (at >= 0) {
            // The agents file lives in a private folder for the turn and is gone after it.
            const QString file = got[at + 1];
            got[at + 1] = "<file>";
            QCOMPARE(QString::fromUtf8(read_all(m_out + ".agents_dir_mode")).trimmed(), QString("700"));
            QCOMPARE(json::parse(read_all(m_out + ".agents")), agents::to_cli_json(json::from_variant(agent)));
            QVERIFY(!QFileInfo::exists(file));
            QVERIFY(!QFileInfo::exists(QFileInfo(file).absolutePath()));
        }
        QCOMPARE(got, tail);
        QCOMPARE(QString::fromUtf8(read_all(m_out + ".cwd")).trimmed(),
                 QFileInfo(root_change ? m_data->file("other") : m_data->path()).canonicalFilePath());
    }

    void root_change_without_session_adds_no_note()
    {
        m_pane->set_cwd(m_data->file("x"), true);
        QVERIFY(m_pane->chunks().isEmpty());
        QCOMPARE(m_pane->cwd(), m_data->file("x"));
    }

    // A session id that is not letters, digits and "-" never reaches the command line.
    void odd_session_id_is_dropped()
    {
        script({init_event("--dangerous x"), result_event("a b;c")});
        QVERIFY(turn("하나"));
        QVERIFY(m_pane->session_id().isEmpty());
        script({result_event("")});
        QVERIFY(turn("둘"));
        QVERIFY(!args().contains("--resume"));
    }

    void events_to_text_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("chunks");  // the chunks after the user's
        const QString cwd = QStringLiteral("<cwd>");
        QTest::newRow("text with tildes") << QStringList{assistant_text("약 ~3일 ~ 5일"), result_event("s")}
                                          << QStringList{"약 \\~3일 \\~ 5일", "*완료 · 2턴 · $0.012 (누적 $0.012)*"};
        QTest::newRow("blank text is skipped") << QStringList{assistant_text("  \n "), result_event("s", false, 0, 1)}
                                               << QStringList{"*완료 · 1턴 · $0.000 (누적 $0.000)*"};
        QTest::newRow("tool lines")
            << QStringList{tool_use("Read", {{"file_path", "<cwd>/src/main.cpp"}}),
                           tool_use("Bash", {{"command", "echo `a`\nls " + std::string(100, 'x')}}),
                           tool_use("Glob", {{"pattern", "**/*.md"}}), tool_use("Mystery", ojson::object()),
                           tool_use("Task", {{"description", "찾기"}, {"prompt", "..."}})}
            << QStringList{QStringLiteral("📖 **Read** `src/main.cpp`"),
                           QStringLiteral("💻 **Bash** `echo 'a' ls ") + QString(87 - 12, 'x') + QStringLiteral("…`"),
                           QStringLiteral("🔎 **Glob** `**/*.md`"), QStringLiteral("🔧 **Mystery**"),
                           QStringLiteral("🤖 **Task** `찾기`")};
        QTest::newRow("tool error, first only")
            << QStringList{R"J({"type":"user","message":{"content":[{"type":"tool_result","is_error":false,"content":"ok"},{"type":"tool_result","is_error":true,"content":[{"type":"text","text":"파일이\n없음"},{"type":"text","text":"(ENOENT)"}]},{"type":"tool_result","is_error":true,"content":"두 번째"}]}})J"}
            << QStringList{QStringLiteral("⛔ *파일이 없음 (ENOENT)*")};
        QTest::newRow("error result")
            << QStringList{result_event("s", true, 0.5, 3, "Invalid API key · Please run /login")}
            << QStringList{claude_error_md("Invalid API key · Please run /login", std::nullopt)};
        QTest::newRow("junk lines are skipped")
            << QStringList{"not json", "[1,2]", "{\"type\":\"unknown\"}", "", assistant_text("좋아요")}
            << QStringList{"좋아요"};
        // A line cut between writes, inside a Korean character, and a last line without its line feed.
        QTest::newRow("split writes")
            << QStringList{"@raw "
                           "{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"\\xEC\\x95",
                           "@sleep 0.2", "@raw \\x88\\xEB\\x85\\x95\"}]}}\\n{\"type\":\"result\",\"is_error\":false,",
                           "@sleep 0.2", "@raw \"num_turns\":1,\"total_cost_usd\":1.5}"}
            << QStringList{"안녕", "*완료 · 1턴 · $1.500 (누적 $1.500)*"};
        // One line in many writes; many lines, a blank one, bad JSON and bad UTF-8 in one.
        const QString answer = assistant_text("조각난 한 줄");
        QStringList pieces;
        for (qsizetype at = 0; at < answer.size(); at += 9) pieces << "@raw " + answer.mid(at, 9) << "@sleep 0.02";
        QTest::newRow("a line in many writes") << pieces + QStringList{"@raw \\n", result_event("s", false, 0, 1)}
                                               << QStringList{"조각난 한 줄", "*완료 · 1턴 · $0.000 (누적 $0.000)*"};
        QTest::newRow("many lines in one write")
            << QStringList{"@raw " + assistant_text("하나") + "\\n\\n" + "{\"type\":\"assistant\",\\n"
                           + assistant_text("둘").replace("둘", "\\xEB\\x91") + "\\n" + tool_use("Grep", {{"pattern", "x"}})
                           + "\\n" + result_event("s", false, 0, 1)}
            << QStringList{"하나", QString::fromUtf8("\xEB\x91"), "🔎 **Grep** `x`",
                           "*완료 · 1턴 · $0.000 (누적 $0.000)*"};
        Q_UNUSED(cwd);
    }
    void events_to_text()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, chunks);
        for (QString &l : lines) l.replace("<cwd>", m_data->path());
        script(lines);
        QVERIFY(turn("요청"));
        QCOMPARE(m_pane->chunks().mid(1), chunks);
        QVERIFY(!m_pane->conversation_markdown().contains("작업 중"));
        QCOMPARE(m_pane->status_label()->text(), QString("● 대기"));
    }

    void cost_adds_up_and_new_chat_resets()
    {
        script({init_event("s1"), result_event("s1", false, 0.25, 1)});
        QVERIFY(turn("하나"));
        QVERIFY(turn("둘"));
        QCOMPARE(last_chunk(), QString("*완료 · 1턴 · $0.250 (누적 $0.500)*"));
        QVERIFY(qFuzzyCompare(m_pane->total_cost(), 0.5));
        m_pane->new_chat();
        QVERIFY(m_pane->chunks().isEmpty());
        QCOMPARE(m_pane->total_cost(), 0.0);
        QVERIFY(m_pane->session_id().isEmpty());
    }

    void items_blocks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QList<QVariantList>>("calls");
        QTest::addColumn<QString>("report");
        const QString head = QStringLiteral("📦 **아이템창 자동 등록**\n\n");
        QTest::newRow("object with items")
            << QStringLiteral("등록했어요.\n<5w2h-items>\n```json\n{\"items\": [{\"kind\": \"what\", \"name\": \"A\"}, "
                              "{\"kind\": \"who\", \"name\": \"B\"}]}\n```\n</5w2h-items>")
            << QList<QVariantList>{{QVariantMap{{"kind", "what"}, {"name", "A"}},
                                    QVariantMap{{"kind", "who"}, {"name", "B"}}}}
            << head + "- ✅ A\n- ✅ B";
        QTest::newRow("one object, then a list")
            << QStringLiteral("<5w2h-items>{\"kind\": \"where\", \"name\": \"사무실\"}</5w2h-items>\n중간\n"
                              "<5w2h-items>\n[{\"kind\": \"who\", \"name\": \"C\"}]\n</5w2h-items>")
            << QList<QVariantList>{{QVariantMap{{"kind", "where"}, {"name", "사무실"}}},
                                   {QVariantMap{{"kind", "who"}, {"name", "C"}}}}
            << head + "- ✅ 사무실\n- ✅ C";
        QTest::newRow("not JSON") << QStringLiteral("<5w2h-items>\n이건 목록이 아님\n</5w2h-items>")
                                  << QList<QVariantList>{}
                                  << head + "- ⚠️ 등록 목록을 해석하지 못했습니다";
        QTest::newRow("nothing handled") << QStringLiteral("<5w2h-items>\n[]\n</5w2h-items>")
                                         << QList<QVariantList>{QVariantList{}} << head + "- 등록할 항목이 없었습니다";
        QTest::newRow("a number") << QStringLiteral("<5w2h-items>42</5w2h-items>")
                                  << QList<QVariantList>{QVariantList{}} << head + "- 등록할 항목이 없었습니다";
    }
    void items_blocks()
    {
        QFETCH(QString, answer);
        QFETCH(QList<QVariantList>, calls);
        QFETCH(QString, report);
        QList<QVariantList> got;
        m_pane->item_sink = [&got](const QVariantList &items) {
            got << items;
            QList<QPair<QString, QString>> out;
            for (const QVariant &v : items) out << qMakePair(QString("✅"), v.toMap().value("name").toString());
            return out;
        };
        script({assistant_text(answer), result_event("s")});
        QVERIFY(turn("등록해줘"));
        QCOMPARE(got, calls);
        const QString chunk = m_pane->chunks().at(1);
        QVERIFY2(chunk.endsWith(report), qPrintable(chunk));
        QVERIFY(!m_pane->conversation_markdown().contains("5w2h-items"));
        m_pane->resize(460, 760);
        save_shot(m_pane->grab().toImage(), QStringLiteral("claude_pane_items_%1.png").arg(QTest::currentDataTag()));
    }

    void items_without_sink_stay_and_sink_errors_show()
    {
        const QString answer = QStringLiteral("<5w2h-items>[{\"name\": \"A\"}]</5w2h-items>");
        script({assistant_text(answer), result_event("s")});
        QVERIFY(turn("하나"));
        QCOMPARE(m_pane->chunks().at(1), answer);
        QVERIFY(!args().contains("--append-system-prompt"));

        m_pane->item_sink = [](const QVariantList &) -> QList<QPair<QString, QString>> {
            throw DatabaseError(QStringLiteral("저장소가 잠겨 있습니다"));
        };
        QVERIFY(turn("둘"));
        QVERIFY2(m_pane->chunks().at(4).endsWith(
                     "- ⚠️ 등록 중 오류: DatabaseError: 저장소가 잠겨 있습니다"),
                 qPrintable(m_pane->chunks().at(4)));
    }

    // While the sink asks its question, more output and the process's end wait for it.
    void sink_question_holds_the_turn()
    {
        QSignalSpy finished(m_pane.get(), &ClaudePane::turnFinished);
        int seen_during = -1;
        bool ended_during = false;
        m_pane->item_sink = [&](const QVariantList &) {
            // The nested loop of a modal question, open until the rest of the output
            // and the program's end have come in.
            const QList<QProcess *> procs = m_pane->findChildren<QProcess *>();
            const QPointer<QProcess> proc = procs.isEmpty() ? nullptr : procs.last();
            ended_during =
                proc && QTest::qWaitFor([&] { return !proc || proc->state() == QProcess::NotRunning; }, 30000);
            seen_during = finished.count();
            return QList<QPair<QString, QString>>{{"✅", "A"}};
        };
        script({assistant_text("<5w2h-items>[{\"name\": \"A\"}]</5w2h-items>"), assistant_text("이어서"),
                result_event("s")});
        m_pane->input()->setPlainText("등록");
        m_pane->send();
        QVERIFY(finished.wait(30000));
        QVERIFY(ended_during);
        QCOMPARE(seen_during, 0);
        QCOMPARE(m_pane->chunks().size(), 4);
        QVERIFY(m_pane->chunks().at(1).endsWith("- ✅ A"));
        QCOMPARE(m_pane->chunks().at(2), QString("이어서"));
        QVERIFY(m_pane->chunks().at(3).startsWith("*완료"));
    }

    void prompt_with_file_selection_and_attachments()
    {
        const QString file = m_data->file("notes.txt");
        write_all(file, QString(10000, QChar(0xAC00)).toUtf8());
        auto *tab = qobject_cast<EditorTab *>(m_editor->open_file(file));
        QVERIFY(tab);
        tab->editor->selectAll();
        const QString attached = m_data->file("plan.md");
        write_all(attached, "x");
        m_pane->add_attachments({attached, attached});
        QCOMPARE(m_pane->attachments(), QStringList{attached});
        QCOMPARE(m_pane->attachment_chips().size(), 1);
        QCOMPARE(m_pane->attachment_chips().first()->text(), QString("📎 plan.md  ×"));
        QVERIFY(m_pane->attachment_chips().first()->toolTip().contains(QDir::toNativeSeparators(attached)
                                                                       + "\n눌러서 첨부 취소"));
        script({result_event("s")});
        QVERIFY(turn("  고쳐줘  "));
        const QString expected = "[현재 편집기에 열린 파일: " + QDir::toNativeSeparators(file)
                                 + "]\n[선택한 부분]\n```\n" + QString(6000, QChar(0xAC00))
                                 + "\n```\n\n고쳐줘\n\n[첨부 파일 — 필요하면 읽어서 참고하세요]\n- "
                                 + QDir::toNativeSeparators(attached);
        QCOMPARE(sent(), expected);
        QCOMPARE(m_pane->chunks().first(), QString("**🙋 나**\n\n고쳐줘\n\n*📄 notes.txt*\n\n*📎 plan.md*"));
        QVERIFY(m_pane->attachments().isEmpty());
        QVERIFY(m_pane->input()->toPlainText().isEmpty());

        // Without the open file, and an empty input with an attachment.
        m_pane->send_open_file()->setChecked(false);
        m_pane->add_attachments({attached});
        QVERIFY(turn(""));
        QCOMPARE(sent(), "첨부한 파일을 확인해줘\n\n[첨부 파일 — 필요하면 읽어서 참고하세요]\n- "
                             + QDir::toNativeSeparators(attached));
    }

    // The real command line runs each shell command in a session of its own; a
    // command that starts something and ends leaves it to whoever adopts it.
    void stop_ends_the_whole_group()
    {
        qputenv("FAKE_CLAUDE_CHILD", m_data->file("child.pid").toUtf8());
        qputenv("FAKE_CLAUDE_DETACHED", m_data->file("detached.pid").toUtf8());
        script({init_event("s"), assistant_text("시작"), "@child", "@detach", "@hang"});
        QSignalSpy finished(m_pane.get(), &ClaudePane::turnFinished);
        m_pane->input()->setPlainText("오래 걸리는 일");
        m_pane->send();
        QVERIFY(m_pane->busy());
        QCOMPARE(m_pane->status_label()->text(), QString("● 작업 중…"));
        QVERIFY(m_pane->stop_button()->isEnabled());
        QVERIFY(!m_pane->send_button()->isEnabled());
        QVERIFY(m_pane->conversation_markdown().endsWith("*⏳ 작업 중…*"));
        QTRY_VERIFY_WITH_TIMEOUT(!read_all(m_data->file("child.pid")).trimmed().isEmpty(), 30000);
        const qint64 child = read_all(m_data->file("child.pid")).trimmed().toLongLong();
        const qint64 main = m_pane->process_id();
        QVERIFY(child > 0 && main > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!read_all(m_data->file("detached.pid")).trimmed().isEmpty(), 30000);
        const qint64 detached = read_all(m_data->file("detached.pid")).trimmed().toLongLong();
        QVERIFY(detached > 0);
        QVERIFY(::getsid(static_cast<pid_t>(detached)) != ::getsid(static_cast<pid_t>(main)));
        // Busy: no new turn, chat, agent or detach.
        m_pane->new_chat();
        QVERIFY(!m_pane->chunks().isEmpty());
        QVERIFY(!m_pane->attach_agent(web_agent(), "x"));
        QCOMPARE(m_prompts->last().text, QString("Claude Code 작업이 끝난 뒤에 연결하세요."));
        QCOMPARE(m_prompts->last().title, QString("에이전트"));

        m_pane->stop();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!m_pane->busy());
        QVERIFY(m_pane->chunks().contains("*■ 사용자가 중지했습니다.*"));
        QVERIFY(!m_pane->turn_ok);
        QTRY_VERIFY_WITH_TIMEOUT(process_gone(child), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(process_gone(main), 10000);
        // Ended and reaped, not a zombie left under the program.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(detached)), 10000);
        qunsetenv("FAKE_CLAUDE_CHILD");
        qunsetenv("FAKE_CLAUDE_DETACHED");
    }

    // Commands that clear their environment and leave the session while their
    // parent ends at once: handed to the turn, they end with ■ 중지 and are reaped.
    void stop_ends_what_detached_data()
    {
        QTest::addColumn<QString>("command");  // %1: the file for its process id
        QTest::newRow("env -i setsid -f") << QString("env -i setsid -f sh -c 'echo $$ > \"$0\"; exec sleep 300' '%1'");
        QTest::newRow("(env -i setsid … &)")
            << QString("(env -i setsid sh -c 'echo $$ > \"$0\"; exec sleep 300' '%1' &)");
    }
    void stop_ends_what_detached()
    {
        QFETCH(QString, command);
        const QString pidFile = m_data->file("escaped.pid");
        script({init_event("s"), "@sh " + command.arg(pidFile), "@hang"});
        QSignalSpy finished(m_pane.get(), &ClaudePane::turnFinished);
        m_pane->input()->setPlainText("떼어 놓고 기다려");
        m_pane->send();
        QTRY_VERIFY_WITH_TIMEOUT(!read_all(pidFile).trimmed().isEmpty(), 30000);
        const qint64 escaped = read_all(pidFile).trimmed().toLongLong();
        QVERIFY(escaped > 0);
        // Neither the turn's session nor its mark finds it.
        QVERIFY(::getsid(pid_t(escaped)) != ::getsid(pid_t(m_pane->process_id())));
        QVERIFY(!read_all(QString("/proc/%1/environ").arg(escaped)).contains("QUENLAY_TREE"));
        m_pane->stop();
        QVERIFY(finished.wait(30000) || finished.count() == 1);
        QTRY_VERIFY_WITH_TIMEOUT(claude_host::reaped(escaped), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(claude_host::zombie_children().isEmpty(), 10000);
    }

    // No child is left for the program to reap: after stops, and after a file
    // opened with the desktop's program during a turn (the opener is started
    // detached, as the desktop services start it, and its parent ends at once).
    void no_zombie_children_data()
    {
        QTest::addColumn<int>("stops");
        QTest::addColumn<bool>("open");
        QTest::newRow("three stops") << 3 << false;
        QTest::newRow("an open during a turn") << 1 << true;
    }
    void no_zombie_children()
    {
        QFETCH(int, stops);
        QFETCH(bool, open);
        const QString detached = m_data->file("detached.pid");
        qputenv("FAKE_CLAUDE_CHILD", m_data->file("child.pid").toUtf8());
        qputenv("FAKE_CLAUDE_DETACHED", detached.toUtf8());
        for (int i = 0; i < stops; ++i) {
            QFile::remove(detached);
            script({init_event("s"), "@child", "@detach", "@hang"});
            QSignalSpy finished(m_pane.get(), &ClaudePane::turnFinished);
            m_pane->input()->setPlainText("일");
            m_pane->send();
            QTRY_VERIFY_WITH_TIMEOUT(!read_all(detached).trimmed().isEmpty(), 30000);
            if (open) {
                const QString opened = m_data->file("opened.pid");
                QVERIFY(QProcess::startDetached("sh", {"-c", "echo $$ > \"$0\"", opened}));
                QTRY_VERIFY_WITH_TIMEOUT(!read_all(opened).trimmed().isEmpty(), 10000);
                const qint64 opener = read_all(opened).trimmed().toLongLong();
                QTRY_VERIFY_WITH_TIMEOUT(claude_host::stat_of(opener).state == 0
                                             || (claude_host::stat_of(opener).state == 'Z'
                                                 && claude_host::stat_of(opener).ppid != ::getpid()),
                                         10000);
            }
            m_pane->stop();
            QVERIFY(finished.wait(30000) || finished.count() == 1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(claude_host::zombie_children().isEmpty(), 10000);
        qunsetenv("FAKE_CLAUDE_CHILD");
        qunsetenv("FAKE_CLAUDE_DETACHED");
    }

    // The program killed outright (SIGKILL, no quit of its own): the command line
    // and everything it started end with it.
    void sigkill_of_the_program_ends_the_turn()
    {
        const QString detached = m_data->file("detached.pid");
        const QString escaped = m_data->file("escaped.pid");
        const QString hostOut = m_data->file("host");
        script({init_event("s"), "@child", "@detach",
                "@sh env -i setsid -f sh -c 'echo $$ > \"$0\"; exec sleep 300' '" + escaped + "'", "@hang"});
        EnvGuard env;
        env.set("FAKE_CLAUDE_OUT", hostOut.toUtf8());
        env.set("FAKE_CLAUDE_CHILD", m_data->file("child.pid").toUtf8());
        env.set("FAKE_CLAUDE_DETACHED", detached.toUtf8());
        QProcess host;
        const qint64 keeper = claude_host::start(host, m_data->path(), "일");
        QVERIFY(keeper > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!read_all(escaped).trimmed().isEmpty() && !read_all(detached).trimmed().isEmpty(),
                                 30000);
        QList<qint64> tree{keeper, read_all(hostOut + ".pid").trimmed().toLongLong(),
                           read_all(m_data->file("child.pid")).trimmed().toLongLong(),
                           read_all(detached).trimmed().toLongLong(), read_all(escaped).trimmed().toLongLong()};
        for (qint64 pid : tree)
            QVERIFY2(pid > 0 && claude_host::stat_of(pid).state != 0, qPrintable(QString::number(pid)));
        QCOMPARE(::kill(pid_t(host.processId()), SIGKILL), 0);
        QVERIFY(host.waitForFinished(10000));
        for (qint64 pid : tree) QTRY_VERIFY2_WITH_TIMEOUT(process_gone(pid), qPrintable(QString::number(pid)), 10000);
    }

    // One answer event of 10 MB on one line: the view shows its beginning and its
    // size, the whole stays to be copied, and ■ 중지 ends the turn while it is shown.
    void huge_block_is_shown_bounded_data()
    {
        QTest::addColumn<bool>("blanks");
        QTest::addColumn<int>("before");  // answers of 1 KB ahead of it
        QTest::newRow("10 MB without blanks") << false << 0;
        QTest::newRow("10 MB with blanks") << true << 0;
        QTest::newRow("10 MB after a stream of 300 answers") << false << 300;
    }
    void huge_block_is_shown_bounded()
    {
        QFETCH(bool, blanks);
        QFETCH(int, before);
        const int size = 10 * 1024 * 1024;
        QStringList lines{init_event("s")};
        for (int i = 0; i < before; ++i) lines << assistant_text(QString("답 %1 ").arg(i) + QString(1000, u'나'));
        script(lines + QStringList{QString("@big %1%2").arg(size).arg(blanks ? " blanks" : ""), "@hang"});
        m_pane->resize(460, 760);
        m_pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
        QSignalSpy finished(m_pane.get(), &ClaudePane::turnFinished);
        m_pane->input()->setPlainText("길게");
        m_pane->send();
        QTRY_VERIFY_WITH_TIMEOUT(m_pane->chunks().size() == before + 2, 120000);
        QVERIFY(m_pane->busy());
        QCOMPARE(m_pane->chunks().last().size(), size);  // kept whole
        // Put in after what was shown, it shows what a view built whole from the same parts shows.
        {
            SafeBrowser whole;
            whole.setMarkdownParts(m_pane->view()->parts());
            QCOMPARE(m_pane->view()->shown_text(), whole.shown_text());
        }
        // The budget bounds the parts' text, the notes on top; the view adds its breaks
        // between parts (a few dozen characters each, more as many parts are shown as the
        // oldest dropped where the lines came in).
        const QList<MarkdownPart> parts = m_pane->view()->parts();
        qsizetype text = 0;
        for (const MarkdownPart &p : parts) text += p.text.size();
        QVERIFY2(text < SHOWN_TOTAL + 1000, qPrintable(QString::number(text)));
        const int count = m_pane->view()->document()->characterCount();
        QVERIFY2(count < SHOWN_TOTAL + SHOWN_TOTAL / 10, qPrintable(QString::number(count)));
        const QString shown = m_pane->conversation_markdown();
        QVERIFY(shown.contains(QString("이 블록은 10,485,760자로 길어 앞의 20,000자만 보여 줍니다.")));
        QVERIFY(shown.contains(m_pane->chunks().last().left(1000)));
        QVERIFY(shown.endsWith("*⏳ 작업 중…*"));
        if (before) QVERIFY(shown.startsWith("*✂️ 대화가 길어 앞의 "));
        // The rest is read by copying.
        auto *copy = m_pane->findChild<clipboard_ui::CopyButton *>();
        QVERIFY(copy);
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text().size(), m_pane->chunks().join("\n\n").size());
        save_shot(m_pane->grab().toImage(), QString("claude_pane_huge_%1.png").arg(blanks ? "blanks" : "line"));
        QTest::mouseClick(m_pane->stop_button(), Qt::LeftButton);
        QVERIFY(finished.wait(30000) || finished.count() == 1);
        QVERIFY(!m_pane->busy());
        QCOMPARE(m_pane->chunks().last(), QString("*■ 사용자가 중지했습니다.*"));
        QGuiApplication::clipboard()->clear();
    }

    // ■ 중지 ends the process; what it wrote before it ended is still read and shown
    // after the note, in order, none of it twice, and none of it in the next turn.
    void stop_shows_what_came_before_the_end_data()
    {
        QTest::addColumn<QStringList>("lines");
        QStringList flood{init_event("s"), assistant_text("앞")};
        for (int i = 0; i < 4000; ++i) flood << assistant_text(QString("뒤 %1 ").arg(i) + QString(1000, 'w'));
        QTest::newRow("a flood of lines") << flood + QStringList{"@hang"};
        QTest::newRow("a huge line")
            << QStringList{init_event("s"), assistant_text("앞"), "@big 20971520", assistant_text("뒤 0 "), "@hang"};
    }
    void stop_shows_what_came_before_the_end()
    {
        QFETCH(QStringList, lines);
        script(lines);
        QSignalSpy finished(m_pane.get(), &ClaudePane::turnFinished);
        m_pane->input()->setPlainText("많이");
        m_pane->send();
        QTRY_VERIFY_WITH_TIMEOUT(m_pane->chunks().contains("앞"), 60000);
        m_pane->stop();
        QVERIFY(finished.wait(30000) || finished.count() == 1);
        QVERIFY(!m_pane->busy());
        QVERIFY(!m_pane->turn_ok);
        const QStringList chunks = m_pane->chunks();
        QVERIFY(chunks.indexOf("*■ 사용자가 중지했습니다.*") > chunks.indexOf("앞"));
        // The flood's answers in the order written, each once, the note among them.
        int next = 0;
        for (const QString &c : chunks) {
            if (!c.startsWith("뒤 ")) continue;
            QCOMPARE(c.section(' ', 1, 1).toInt(), next);
            ++next;
        }
        // The next turn shows its own output alone.
        script({assistant_text("새 답"), result_event("s")});
        const qsizetype end = m_pane->chunks().size();
        QVERIFY(turn("다음"));
        QCOMPARE(m_pane->chunks().size(), end + 3);
        QCOMPARE(m_pane->chunks().at(end + 1), QString("새 답"));
        QVERIFY(m_pane->chunks().last().startsWith("*완료 · 2턴 · $0.012"));
    }

    // The oldest chunks leave the view once the whole is too long for it; each
    // chunk is cut on its own, a code fence closed before the note.
    void shown_text_is_bounded()
    {
        const QString fenced = "```\n" + QString(SHOWN_BLOCK + 500, 'y');
        const QString cut = shown_block(fenced);
        QVERIFY(cut.startsWith("```\nyyy"));
        QVERIFY(
            cut.contains(QString(SHOWN_BLOCK - 4, 'y')
                         + "\n```\n\n*✂️ 이 블록은 20,504자로 길어 앞의 20,000자만 보여 줍니다."));
        QCOMPARE(shown_block("짧은 글"), QString("짧은 글"));
        // A character of two halves is never split.
        const QString emoji = QString(SHOWN_BLOCK - 1, 'a') + QString::fromUtf8("😀") + "b";
        QVERIFY(shown_block(emoji).startsWith(QString(SHOWN_BLOCK - 1, 'a') + "\n\n*✂️"));

        QStringList lines;
        for (int i = 0; i < 30; ++i) lines << assistant_text(QString("%1 ").arg(i) + QString(15000, 'z'));
        lines << result_event("s");
        script(lines);
        QVERIFY(turn("많이"));
        QCOMPARE(m_pane->chunks().size(), 32);
        const QString shown = m_pane->conversation_markdown();
        QVERIFY(shown.size() < SHOWN_TOTAL + 1000);
        QVERIFY(shown.startsWith("*✂️ 대화가 길어 앞의 "));
        QVERIFY(shown.contains("*완료 · 2턴"));
        QVERIFY(shown.contains("29 zzz"));
        QVERIFY(!shown.contains("**🙋 나**"));
    }

    // A long stream of lines goes into the view part by part, its oldest parts
    // dropped by blocks behind the note: what it shows then is what a view built
    // whole from the same parts shows, and those are the conversation as rendered.
    void streamed_view_shows_as_built_whole()
    {
        QStringList lines;
        for (int i = 0; i < 400; ++i) {
            const QString body = i % 3 == 0 ? QString("```\ncode %1\n```").arg(i)
                                 : i % 3 == 1 ? QString("- 항목 %1\n- %2").arg(i).arg(QString(900, 'w'))
                                              : QString("답 %1 ").arg(i) + QString(1500, u'가');
            lines << assistant_text(body);
        }
        lines << result_event("s");
        script(lines);
        QVERIFY(turn("첫 질문"));
        QVERIFY(turn("둘째 질문"));  // a user's turn in its box between the streams
        SafeBrowser whole;
        whole.setMarkdownParts(m_pane->view()->parts());
        QCOMPARE(m_pane->view()->shown_text(), whole.shown_text());
        m_pane->resize(460, 760);
        m_pane->view()->verticalScrollBar()->setValue(0);  // the note and the oldest parts shown
        save_shot(m_pane->grab().toImage(), "claude_streamed.png");
        QStringList texts;
        for (const MarkdownPart &p : m_pane->view()->parts()) texts << p.text;
        QCOMPARE(texts.join("\n\n"), m_pane->conversation_markdown());
        QVERIFY(texts.first().startsWith("*✂️ 대화가 길어 앞의 "));
    }

    void quitting_during_a_turn_asks_once()
    {
        script({"@hang"});
        m_pane->input()->setPlainText("일");
        m_pane->send();
        QVERIFY(m_pane->busy());
        m_prompts->answers = {QMessageBox::No};
        QVERIFY(!m_pane->maybe_close());
        QVERIFY(m_pane->busy());
        m_prompts->answers = {QMessageBox::Yes};
        QVERIFY(m_pane->maybe_close());
        QCOMPARE(m_prompts->last().text, QString("Claude Code가 작업 중입니다. 중지하고 닫을까요?"));
        QVERIFY(!m_pane->busy());
        m_prompts->clear();
        QVERIFY(m_pane->maybe_close());
        QVERIFY(m_prompts->asked.isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("detail");
        QTest::newRow("no group, exit 1")
            << QStringList{"@stderr 무언가 잘못됨", "@exit 1"}
            << QString("Claude Code가 오류로 끝났습니다 (종료 코드 1). 아래 자세한 내용을 확인하세요.")
            << QString("무언가 잘못됨");
        QTest::newRow("limits") << QStringList{"@stderr API Error: 429 Too Many Requests", "@exit 1"}
                                << QString("Claude 사용 한도나 크레딧이 부족합니다. Claude 계정의 사용량·결제 상태를 "
                                           "확인한 뒤 잠시 후 다시 시도하세요.")
                                << QString("API Error: 429 Too Many Requests");
        QTest::newRow("connectors lines dropped")
            << QStringList{"@stderr MCP connectors are disabled here", "@stderr getaddrinfo ENOTFOUND api", "@exit 2"}
            << QString("인터넷에 연결할 수 없습니다. 네트워크 연결을 확인한 뒤 다시 시도하세요.")
            << QString("getaddrinfo ENOTFOUND api");
        QTest::newRow("only connectors lines")
            << QStringList{"@stderr connectors are disabled", "@exit 1"} << QString() << QString();
    }
    void failures()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, summary);
        QFETCH(QString, detail);
        script(lines);
        QVERIFY(turn("요청"));
        if (summary.isEmpty()) {
            QCOMPARE(m_pane->chunks().size(), 1);
            return;
        }
        QCOMPARE(last_chunk(), QString("⚠️ **" + summary + "**\n\n*자세히 (문의할 때 함께 보내 주세요)*\n\n```\n"
                                       + detail + "\n```"));
        QVERIFY(!m_pane->turn_ok);
    }

    // The command line's retries show while they happen, as one note that counts up;
    // a key the service turned away is told as that, not as a missing login.
    void retriesShownThenRefusedKey_data()
    {
        QTest::addColumn<QByteArray>("envKey");  // ANTHROPIC_API_KEY, or none
        QTest::addColumn<QString>("names");      // what the refusal names as the key's place
        QTest::newRow("key from the environment")
            << QByteArray("sk-ant-api03-REFUSED") << "환경 변수 ANTHROPIC_API_KEY";
        QTest::newRow("key from Claude Code's own settings") << QByteArray() << "Claude Code 설정의 키";
    }
    void retriesShownThenRefusedKey()
    {
        QFETCH(QByteArray, envKey);
        QFETCH(QString, names);
        const QByteArray savedKey = qgetenv("ANTHROPIC_API_KEY"), savedToken = qgetenv("ANTHROPIC_AUTH_TOKEN");
        qunsetenv("ANTHROPIC_AUTH_TOKEN");
        if (envKey.isEmpty()) qunsetenv("ANTHROPIC_API_KEY");
        else qputenv("ANTHROPIC_API_KEY", envKey);
        const auto restore = qScopeGuard([&] {
            auto put = [](const char *name, const QByteArray &value) {
                if (value.isEmpty()) qunsetenv(name);
                else qputenv(name, value);
            };
            put("ANTHROPIC_API_KEY", savedKey);
            put("ANTHROPIC_AUTH_TOKEN", savedToken);
        });
        const QString go = m_data->file("go");
        // The lines the real command line writes for a refused key.
        auto retry = [](int attempt, int delay) {
            return QStringLiteral(R"({"type":"system","subtype":"api_retry","attempt":%1,"max_retries":10,)"
                                  R"("retry_delay_ms":%2,"error_status":401,"error":"authentication_failed",)"
                                  R"("session_id":"s-401"})")
                .arg(attempt)
                .arg(delay);
        };
        script({init_event("s-401"), retry(1, 523), retry(2, 1096),
                "@sh while [ ! -e '" + go + "' ]; do sleep 0.05; done",
                R"({"type":"assistant","message":{"model":"<synthetic>","role":"assistant","content":[{"type":"text",)"
                R"("text":"Invalid API key · Fix external API key"}]},"error":"authentication_failed",)"
                R"("is_api_error_message":true,"api_error_status":401,"api_error_type":"authentication_error",)"
                R"("session_id":"s-401"})",
                R"({"type":"result","subtype":"success","is_error":true,"api_error_status":401,)"
                R"("api_error_type":"authentication_error","num_turns":1,"total_cost_usd":0,"session_id":"s-401",)"
                R"("result":"Invalid API key · Fix external API key"})",
                "@exit 1"});
        QSignalSpy spy(m_pane.get(), &ClaudePane::turnFinished);
        m_pane->input()->setPlainText(QStringLiteral("요청"));
        m_pane->send();
        QTRY_VERIFY_WITH_TIMEOUT(last_chunk().contains("2/10회째"), 20000);
        QVERIFY(m_pane->busy());
        QCOMPARE(m_pane->chunks().size(), 2);  // the request, and one note for both retries
        QCOMPARE(last_chunk(), claude_code::RETRY_MARK
                                   + "*API 키가 거부되어 Claude Code가 다시 시도하는 중입니다 (2/10회째, 1.1초 뒤). "
                                     "키가 잘못되었다면 ■ 중지를 누르고 키를 확인하세요.*");
        QVERIFY(m_pane->conversation_markdown().endsWith("*⏳ 작업 중…*"));
        write_all(go, "");
        QVERIFY(spy.wait(30000) || spy.count() > 0);
        const QStringList c = m_pane->chunks();
        QCOMPARE(c.size(), 3);  // the stand-in answer is not shown as Claude's
        QVERIFY2(c.last().startsWith("⚠️ **AI 서비스가 Claude Code의 API 키") && c.last().contains(names),
                 qPrintable(c.last()));
        QVERIFY(c.last().contains("(코드 401)"));
        QVERIFY(c.last().contains("```\nInvalid API key · Fix external API key\n```"));
        QVERIFY(!m_pane->conversation_markdown().contains("Claude 로그인이 필요합니다"));
        QVERIFY(spy.count() == 1 && !spy.first().first().toBool());
    }

    void program_that_cannot_start()
    {
        const QString notExec = m_data->file("claude-broken");
        write_all(notExec, "no program");
        m_settings->set("claude_path", notExec.toStdString());
        make_pane();
        QSignalSpy finished(m_pane.get(), &ClaudePane::turnFinished);
        m_pane->input()->setPlainText("요청");
        m_pane->send();
        QTRY_VERIFY_WITH_TIMEOUT(!m_pane->busy() && m_pane->chunks().size() == 2, 30000);
        QVERIFY(last_chunk().startsWith("⚠️ **Claude Code를 실행하지 못했습니다.**"));
        QVERIFY(last_chunk().endsWith("*자세히: " + QDir::toNativeSeparators(notExec) + "*"));
        QVERIFY(drain_posted());  // what the failed start posted has run
        QCOMPARE(finished.count(), 0);
        QVERIFY(m_pane->send_button()->isEnabled());
    }

    // Attaching an agent shows its chip and shortens the view: the view still follows
    // the end, and the next turn's output is in view.
    void viewFollowsTheEndAfterAnAgentIsAttached()
    {
        m_pane->resize(460, 600);
        m_pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
        QStringList lines;
        for (int i = 0; i < 40; ++i) lines << assistant_text(QStringLiteral("답변 줄 %1").arg(i));
        lines << result_event("s1");
        script(lines);
        QVERIFY(turn("길게 답해줘"));
        QScrollBar *bar = m_pane->view()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(m_pane->attach_agent(web_agent(), "웹 읽기"));
        QVERIFY(drain_posted());  // the chip is laid out and the view shortened
        QTRY_VERIFY(bar->maximum() - bar->value() <= 40);
        script({assistant_text("에이전트의 답"), result_event("s2")});
        QVERIFY(turn("다음"));
        QTRY_COMPARE(bar->value(), bar->maximum());
        // Scrolled up by the user, the view keeps its place.
        bar->setValue(0);
        script({assistant_text("하나 더"), result_event("s3")});
        QVERIFY(turn("또"));
        QVERIFY(drain_posted());  // the turn's last output laid out
        QCOMPARE(bar->value(), 0);
    }

    // A turn of the user stands in a tinted box of its own; code blocks get a background.
    void userTurnsAndCodeAreSetApart()
    {
        script({assistant_text("예시:\n\n```\nls -la\n```"), result_event("s1")});
        QVERIFY(turn("목록을 보여줘"));
        QTextDocument *doc = m_pane->view()->document();
        bool boxed = false, code = false;
        for (QTextFrame *f : doc->rootFrame()->childFrames())
            if (f->frameFormat().background().style() != Qt::NoBrush) {
                QTextCursor c = f->firstCursorPosition();
                c.setPosition(f->lastPosition(), QTextCursor::KeepAnchor);
                boxed = boxed || c.selectedText().contains(QStringLiteral("목록을 보여줘"));
                QVERIFY(!c.selectedText().contains(QStringLiteral("예시")));
            }
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            if (b.text() == QStringLiteral("ls -la")) code = b.blockFormat().background().style() != Qt::NoBrush;
        QVERIFY(boxed);
        QVERIFY(code);
    }

    void agents_attach_and_detach()
    {
        QVERIFY(m_pane->attach_agent(web_agent(), ""));
        QCOMPARE(m_pane->agent->value("title").toString(), QString("웹 읽기"));
        QCOMPARE(
            last_chunk(),
            QString(
                "🤖 **에이전트 '웹 읽기' 연결됨** (`web-reader` · 도구: Read, WebSearch, WebFetch)\n\n"
                "*웹을 읽어 요약할 때*\n\n이제 요청하면 이 에이전트의 지침대로 작업합니다."));
        QVERIFY(!m_pane->agent_chip()->isHidden());
        QCOMPARE(m_pane->agent_chip_text()->text(), QString("🤖  웹 읽기  ·  에이전트로 실행"));
        QVariantMap all = web_agent();
        all["tools"] = QStringList{};
        QVERIFY(m_pane->attach_agent(all, "전체"));
        QVERIFY(last_chunk().contains("도구: 모든 도구)"));
        m_pane->new_chat();
        QCOMPARE(m_pane->chunks(), QStringList{"🤖 **에이전트 '전체'** 로 새 대화를 시작합니다."});
        m_pane->agent_skill_id = 5;
        m_pane->resize(460, 760);
        save_shot(m_pane->grab().toImage(), QStringLiteral("claude_pane_agent.png"));
        m_pane->detach_agent();
        QVERIFY(!m_pane->agent);
        QCOMPARE(m_pane->agent_skill_id, std::optional<qint64>(5));
        QVERIFY(m_pane->agent_chip()->isHidden());
        QCOMPARE(last_chunk(), QString("*에이전트 '전체' 연결을 해제했습니다. 새 대화로 시작합니다.*"));
        const int n = m_pane->chunks().size();
        m_pane->detach_agent();
        QCOMPARE(m_pane->chunks().size(), n);
    }

    void typing_and_drops()
    {
        script({result_event("s")});
        QSignalSpy finished(m_pane.get(), &ClaudePane::turnFinished);
        m_pane->input()->setFocus();
        QTest::keyClicks(m_pane->input(), "ab");
        QTest::keyClick(m_pane->input(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(m_pane->input(), "c");
        QCOMPARE(m_pane->input()->toPlainText(), QString("ab\nc"));
        QTest::keyClick(m_pane->input(), Qt::Key_Return);
        QVERIFY(finished.wait(30000));
        QCOMPARE(m_pane->chunks().first(), QString("**🙋 나**\n\nab\nc"));

        // An agent skill dropped on the box attaches through the resolver.
        m_pane->agent_resolver = [](qint64 sid) -> std::optional<QPair<QVariantMap, QString>> {
            if (sid != 9) return std::nullopt;
            return QPair<QVariantMap, QString>{web_agent(), "스킬 이름"};
        };
        std::unique_ptr<QMimeData> agentData(
            make_mime({{"type", "agent"}, {"target", "how"}, {"text", "웹"}, {"name", "스킬 이름"}, {"skill_id", 9}}));
        m_pane->input()->insertFromMimeData(agentData.get());
        QCOMPARE(m_pane->agent->value("title").toString(), QString("스킬 이름"));
        QCOMPARE(m_pane->agent_skill_id, std::optional<qint64>(9));
        QCOMPARE(m_pane->input()->toPlainText(), QString());

        // A plain skill is typed in; an item whose file exists is attached.
        std::unique_ptr<QMimeData> skillData(make_mime({{"type", "skill"},
                                                        {"target", "how"},
                                                        {"text", "번역"},
                                                        {"name", "번역"},
                                                        {"description", "영한"},
                                                        {"skill_id", 3}}));
        m_pane->input()->insertFromMimeData(skillData.get());
        QCOMPARE(m_pane->input()->toPlainText(), QString("[스킬: 번역] 영한\n"));
        const QString file = m_data->file("계약서.pdf");
        write_all(file, "%PDF");
        std::unique_ptr<QMimeData> itemData(
            make_mime({{"type", "item"}, {"target", "what"}, {"text", "계약서"}, {"name", "계약서"}, {"path", file}}));
        m_pane->input()->insertFromMimeData(itemData.get());
        QCOMPARE(m_pane->attachments(), QStringList{file});
        QCOMPARE(m_pane->input()->toPlainText(), QString("[스킬: 번역] 영한\n"));

        // On the pane itself: files become attachments, an entry without a file is typed in.
        auto drop = [this](QMimeData *data) {
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_pane.get(), &enter);
            if (!enter.isAccepted()) return false;
            QDropEvent ev(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_pane.get(), &ev);
            return ev.isAccepted();
        };
        const QString folder = m_data->file("자료");
        QDir().mkpath(folder);
        QMimeData urls;
        urls.setUrls({QUrl::fromLocalFile(folder)});
        QVERIFY(drop(&urls));
        QCOMPARE(m_pane->attachments(), (QStringList{file, folder}));
        QCOMPARE(m_pane->attachment_chips().last()->text(), QString("📁 자료  ×"));
        std::unique_ptr<QMimeData> person(
            make_mime({{"type", "item"}, {"target", "who"}, {"text", "김 대리 (OO사)"}, {"name", "김 대리"}}));
        QVERIFY(drop(person.get()));
        QVERIFY(m_pane->input()->toPlainText().endsWith("김 대리 (OO사)\n"));
        QMimeData plain;
        plain.setText("그냥 글");
        QVERIFY(!drop(&plain));

        // A chip's click takes its attachment away.
        m_pane->attachment_chips().first()->click();
        QTRY_COMPARE(m_pane->attachment_chips().size(), 1);
        QCOMPARE(m_pane->attachments(), QStringList{folder});
    }
};

// The main window's wiring: an attached agent's successful turn earns its skill 20 points.
class TestClaudeWiring : public WindowTest {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(open_window());
        m_settings->set("claude_path", FAKE.toStdString());
        qputenv("FAKE_CLAUDE_OUT", m_data->file("fake").toUtf8());
        qputenv("FAKE_CLAUDE_SCRIPT", m_data->file("script.txt").toUtf8());
    }
    void cleanup() { close_window(); }

    void agent_turn_earns_experience()
    {
        QVERIFY(!m_win->findChild<WorkPage *>());  // built when first needed
        WorkPage *page = m_win->work();
        QCOMPARE(m_win->findChild<WorkPage *>(), page);
        ClaudePane *pane = page->claude;
        pane->refind(true);
        const qint64 sid =
            m_db->wm_save("wm_skills", {{"name", "웹 읽기"},
                                        {"kind", "agent"},
                                        {"agent_json", json::dump_line_text(json::from_variant(web_agent()))}});
        std::unique_ptr<QMimeData> data(
            make_mime({{"type", "agent"}, {"target", "how"}, {"text", "웹"}, {"name", "웹 읽기"}, {"skill_id", sid}}));
        pane->input()->insertFromMimeData(data.get());
        QCOMPARE(pane->agent_skill_id, std::optional<qint64>(sid));
        pane->set_cwd(m_data->path(), false);

        auto run = [&](bool error) {
            write_all(m_data->file("script.txt"), (result_event("s", error) + "\n").toUtf8());
            pane->input()->setPlainText("일해줘");
            QSignalSpy spy(pane, &ClaudePane::turnFinished);
            pane->send();
            return spy.wait(30000);
        };
        QVERIFY(run(true));
        QCOMPARE(m_db->wm_get("wm_skills", sid).value("exp").toLongLong(), 0);
        QVERIFY(run(false));
        QCOMPARE(m_db->wm_get("wm_skills", sid).value("exp").toLongLong(), 20);
        QVERIFY(!pane->turn_ok);
        // Detached: no points, though the skill id stays.
        pane->detach_agent();
        QVERIFY(run(false));
        QCOMPARE(m_db->wm_get("wm_skills", sid).value("exp").toLongLong(), 20);
    }
};

int main(int argc, char **argv)
{
    if (claude_host::wanted()) return claude_host::run(argc, argv);
    QApplication app(argc, argv);
    int status = 0;
    {
        TestClaudePane t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestClaudeWiring t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "test_claude_pane.moc"
