// The Claude Code command line without the pane: finding the program, the
// arguments of a turn, standard output cut into lines, and the stream-json
// events read into the chunks the conversation shows.
#include "base/workspace/claude_command.h"
#include "base/workspace/claude_stream.h"
#include "base/workspace/stream_reader.h"
#include "testutil.h"
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace claude_code;

namespace {

const QString FAKE = QStringLiteral(QUENLAY_FIXTURES "/../fakes/fake_claude.sh");

QByteArray result_event(const QString &sid, bool error = false, double cost = 0.0123, int turns = 2,
                        const QString &text = QStringLiteral("끝"))
{
    return json::dump_line(ojson{{"type", "result"},
                                 {"subtype", error ? "error_during_execution" : "success"},
                                 {"is_error", error},
                                 {"num_turns", turns},
                                 {"total_cost_usd", cost},
                                 {"session_id", sid.toStdString()},
                                 {"result", text.toStdString()}});
}
QByteArray assistant_text(const QString &text)
{
    return json::dump_line(
        ojson{{"type", "assistant"},
              {"message", {{"content", ojson::array({{{"type", "text"}, {"text", text.toStdString()}}})}}}});
}
QByteArray tool_use(const QString &name, const ojson &input)
{
    return json::dump_line(
        ojson{{"type", "assistant"},
              {"message",
               {{"content", ojson::array({{{"type", "tool_use"}, {"name", name.toStdString()}, {"input", input}}})}}}});
}

// The chunks a turn of these lines shows.
QStringList read_turn(StreamDecoder &d, const QList<QByteArray> &lines, const QString &cwd = QStringLiteral("/w"))
{
    d.begin_turn(cwd);
    QStringList out;
    for (const QByteArray &l : lines)
        if (const std::optional<QString> chunk = d.read_line(l)) out << *chunk;
    return out;
}

// What the reader thread hands back for these writes and a finish, up to its end:
// the chunks the decoder makes of its events, a dropped line as "<dropped N>".
std::optional<QStringList> read_through(StreamReader &r, StreamDecoder &d, const QList<QByteArray> &writes)
{
    QSignalSpy ready(&r, &StreamReader::ready);
    d.begin_turn(QStringLiteral("/w"));
    r.begin(QStringLiteral("/w"));
    for (const QByteArray &w : writes) r.feed(w);
    r.finish();
    QStringList out;
    for (;;) {
        const std::optional<StreamReader::Item> item = r.next();
        if (!item) {
            if (!ready.wait(30000)) return std::nullopt;
            continue;
        }
        if (item->kind == StreamReader::Item::Kind::End) return out;
        if (item->kind == StreamReader::Item::Kind::Dropped) out << QStringLiteral("<dropped %1>").arg(item->dropped);
        else if (const std::optional<QString> chunk = d.apply(item->event)) out << *chunk;
    }
}

// The same output read a line at a time on this thread, as the pane once did.
QStringList read_whole(const QList<QByteArray> &writes)
{
    StreamDecoder d;
    QByteArray all;
    for (const QByteArray &w : writes) all += w;
    QList<QByteArray> lines = all.split('\n');
    return read_turn(d, lines);
}

}  // namespace

class TestClaudeCode : public QObject {
    Q_OBJECT
    std::unique_ptr<TempData> m_data;

private slots:
    void init() { m_data = std::make_unique<TempData>(); }
    void cleanup() { m_data.reset(); }

    void finding_the_program()
    {
        EnvGuard env;
        QDir().mkpath(m_data->file("bin"));
        QDir().mkpath(m_data->file("home/.local/bin"));
        env.set("HOME", m_data->file("home").toUtf8());
        env.set("PATH", m_data->file("bin").toUtf8());
        QVERIFY(!find_claude(QString()));
        QVERIFY(!find_claude(m_data->file("missing")));
        write_all(m_data->file("home/.local/bin/claude"), "#!/bin/sh\n");
        QCOMPARE(find_claude(QString()),
                 std::optional<QString>(QDir(m_data->file("home")).filePath(".local/bin/claude")));
        const QString onPath = m_data->file("bin/claude");
        write_all(onPath, "#!/bin/sh\n");
        QFile::setPermissions(onPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(find_claude(QString()), std::optional<QString>(onPath));
        QCOMPARE(find_claude(FAKE), std::optional<QString>(FAKE));
    }

    void arguments_data()
    {
        QTest::addColumn<bool>("sink");
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QString>("resume");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("none") << false << QStringList{} << QString() << QStringList{};
        QTest::newRow("sink") << true << QStringList{} << QString()
                              << QStringList{"--append-system-prompt", ITEM_PROMPT()};
        QTest::newRow("agent with web tools, resumed")
            << true << QStringList{"Read", "WebSearch", "WebFetch"} << QString("sess-1")
            << QStringList{
                   "--append-system-prompt", ITEM_PROMPT(),        "--agents", "/t/a.json", "--agent", "web-reader",
                   "--allowedTools",         "WebSearch,WebFetch", "--resume", "sess-1"};
        QTest::newRow("agent without web tools") << false << QStringList{"Read", "Grep"} << QString()
                                                 << QStringList{"--agents", "/t/a.json", "--agent", "web-reader"};
        QTest::newRow("resume") << false << QStringList{} << QString("sess-1") << QStringList{"--resume", "sess-1"};
    }
    void arguments()
    {
        QFETCH(bool, sink);
        QFETCH(QStringList, tools);
        QFETCH(QString, resume);
        QFETCH(QStringList, tail);
        TurnSetup s;
        s.permission = QStringLiteral("plan");
        s.item_prompt = sink;
        if (!tools.isEmpty()) {
            s.agents_file = QStringLiteral("/t/a.json");
            s.agent_name = QStringLiteral("web-reader");
            s.agent_tools = tools;
        }
        s.resume = resume;
        const QStringList head{"-p", "--output-format", "stream-json", "--verbose", "--permission-mode", "plan"};
        QCOMPARE(turn_arguments(s), head + tail);
    }

    void session_ids_and_folders()
    {
        QVERIFY(valid_session_id("0a1b-C2"));
        for (const char *bad : {"", "--dangerous x", "a b;c", "a/b", "ä"}) QVERIFY2(!valid_session_id(bad), bad);
        QVERIFY(!valid_session_id(QString(129, 'a')));
        QCOMPARE(same_folder_key("/w/a/../b/"), same_folder_key("/w/b"));
        QVERIFY(same_folder_key("/w/a") != same_folder_key("/w/b"));
    }

    void events_to_chunks_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QStringList>("chunks");
        QTest::newRow("text with tildes") << QList<QByteArray>{assistant_text("약 ~3일 ~ 5일"), result_event("s")}
                                          << QStringList{"약 \\~3일 \\~ 5일", "*완료 · 2턴 · $0.012 (누적 $0.012)*"};
        QTest::newRow("blank text is skipped")
            << QList<QByteArray>{assistant_text("  \n "), result_event("s", false, 0, 1)}
            << QStringList{"*완료 · 1턴 · $0.000 (누적 $0.000)*"};
        QTest::newRow("tool lines")
            << QList<QByteArray>{tool_use("Read", {{"file_path", "/w/src/main.cpp"}}),
                                 tool_use("Bash", {{"command", "echo `a`\nls " + std::string(100, 'x')}}),
                                 tool_use("Glob", {{"pattern", "**/*.md"}}),
                                 tool_use("Mystery", ojson::object()),
                                 tool_use("Write", {{"file_path", "/elsewhere/x.txt"}}),
                                 tool_use("Task", {{"description", "찾기"}, {"prompt", "..."}})}
            << QStringList{QStringLiteral("📖 **Read** `src/main.cpp`"),
                           QStringLiteral("💻 **Bash** `echo 'a' ls ") + QString(87 - 12, 'x') + QStringLiteral("…`"),
                           QStringLiteral("🔎 **Glob** `**/*.md`"),
                           QStringLiteral("🔧 **Mystery**"),
                           QStringLiteral("📝 **Write** `../elsewhere/x.txt`"),
                           QStringLiteral("🤖 **Task** `찾기`")};
        QTest::newRow("tool error, first only") << QList<
            QByteArray>{R"J({"type":"user","message":{"content":[{"type":"tool_result","is_error":false,"content":"ok"},{"type":"tool_result","is_error":true,"content":[{"type":"text","text":"파일이\n없음"},{"type":"text","text":"(ENOENT)"}]},{"type":"tool_result","is_error":true,"content":"두 번째"}]}})J"}
                                                << QStringList{QStringLiteral("⛔ *파일이 없음 (ENOENT)*")};
        QTest::newRow("error result")
            << QList<QByteArray>{result_event("s", true, 0.5, 3, "Invalid API key · Please run /login")}
            << QStringList{claude_error_md("Invalid API key · Please run /login", std::nullopt)};
        QTest::newRow("junk lines are skipped")
            << QList<QByteArray>{"not json",
                                 "[1,2]",
                                 "{\"type\":\"unknown\"}",
                                 "",
                                 "  \r",
                                 "{\"type\":\"assistant\"}",
                                 "{\"type\":\"user\",\"message\":{\"content\":\"x\"}}",
                                 assistant_text("좋아요")}
            << QStringList{"좋아요"};
    }
    void events_to_chunks()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QStringList, chunks);
        StreamDecoder d;
        QCOMPARE(read_turn(d, lines), chunks);
    }

    // The session, the cost and the outcome of each turn as the events tell them.
    void turns_keep_session_cost_and_outcome()
    {
        StreamDecoder d;
        QVERIFY(read_turn(d, {R"({"type":"system","subtype":"init","session_id":"s-1"})"}).isEmpty());
        QCOMPARE(d.session_id(), QString("s-1"));
        QVERIFY(!d.saw_result());
        QVERIFY(!d.ok());

        QCOMPARE(read_turn(d, {result_event("s-2", false, 0.25, 1)}),
                 QStringList{"*완료 · 1턴 · $0.250 (누적 $0.250)*"});
        QCOMPARE(d.session_id(), QString("s-2"));
        QVERIFY(d.saw_result());
        QVERIFY(d.ok());
        QCOMPARE(read_turn(d, {result_event("s-2", false, 0.25, 1)}),
                 QStringList{"*완료 · 1턴 · $0.250 (누적 $0.500)*"});

        // An odd id is never taken; an error result still counts its cost.
        read_turn(d, {R"({"type":"system","subtype":"init","session_id":"--x y"})", result_event("a b;c", true, 0.5)});
        QCOMPARE(d.session_id(), QString("s-2"));
        QVERIFY(d.saw_result());
        QVERIFY(!d.ok());
        QVERIFY(qFuzzyCompare(d.total_cost(), 1.0));

        // A new turn starts without a result; forgetting and resetting start a new chat.
        d.begin_turn("/w");
        QVERIFY(!d.saw_result());
        QVERIFY(!d.ok());
        d.forget_session();
        d.reset_cost();
        QVERIFY(d.session_id().isEmpty());
        QCOMPARE(d.total_cost(), 0.0);
    }

    void items_blocks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("blocks");
        QTest::addColumn<QString>("text");
        QTest::newRow("fenced object") << QStringLiteral(
            "등록했어요.\n<5w2h-items>\n```json\n{\"items\": []}\n```\n</5w2h-items>")
                                       << QStringList{"{\"items\": []}"} << QStringLiteral("등록했어요.\n");
        QTest::newRow("two blocks") << QStringLiteral("a<5w2h-items>[1]</5w2h-items>b<5w2h-items> [2] </5w2h-items>c")
                                    << QStringList{"[1]", "[2]"} << QStringLiteral("abc");
        QTest::newRow("unclosed stays") << QStringLiteral("a<5w2h-items>[1]") << QStringList{}
                                        << QStringLiteral("a<5w2h-items>[1]");
    }
    void items_blocks()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, blocks);
        QFETCH(QString, text);
        const ItemBlocks cut = cut_item_blocks(answer);
        QCOMPARE(cut.blocks, blocks);
        QCOMPARE(cut.text, text);
    }

    void block_lists()
    {
        const QVariantMap a{{"kind", "what"}, {"name", "A"}};
        QCOMPARE(block_items("{\"items\": [{\"kind\": \"what\", \"name\": \"A\"}]}"), std::optional<QVariantList>({a}));
        QCOMPARE(block_items("{\"kind\": \"what\", \"name\": \"A\"}"), std::optional<QVariantList>({a}));
        QCOMPARE(block_items("[{\"kind\": \"what\", \"name\": \"A\"}]"), std::optional<QVariantList>({a}));
        // An empty "items" makes the object itself the one request.
        QCOMPARE(block_items("{\"items\": []}"), std::optional<QVariantList>({QVariantMap{{"items", QVariantList{}}}}));
        QCOMPARE(block_items("42"), std::optional<QVariantList>(QVariantList{}));
        QCOMPARE(block_items("이건 목록이 아님"), std::nullopt);
    }

    // Blocks go to the report while it takes them; without one they stay in the text.
    void answers_with_items()
    {
        const QByteArray line = assistant_text("등록했어요.<5w2h-items>[{\"name\": \"A\"}]</5w2h-items>");
        StreamDecoder d;
        QCOMPARE(read_turn(d, {line}), QStringList{"등록했어요.<5w2h-items>[{\"name\": \"A\"}]</5w2h-items>"});
        QStringList seen;
        d.items = [&seen](const ItemBlocks &cut) -> std::optional<QString> {
            seen << cut.blocks;
            return QStringLiteral("📦 보고");
        };
        QCOMPARE(read_turn(d, {line}), QStringList{"등록했어요.\n\n📦 보고"});
        QCOMPARE(seen, QStringList{"[{\"name\": \"A\"}]"});
        d.items = [](const ItemBlocks &) -> std::optional<QString> { return std::nullopt; };
        QCOMPARE(read_turn(d, {line}), QStringList{"등록했어요.<5w2h-items>[{\"name\": \"A\"}]</5w2h-items>"});
        // Only blocks: the report alone.
        d.items = [](const ItemBlocks &) -> std::optional<QString> { return QStringLiteral("📦 보고"); };
        QCOMPARE(read_turn(d, {assistant_text("<5w2h-items>[]</5w2h-items>")}), QStringList{"📦 보고"});
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("chunk");
        const QString more = QStringLiteral("**\n\n*자세히 (문의할 때 함께 보내 주세요)*\n\n```\n");
        QTest::newRow("no group, exit 1") << QByteArray("무언가 잘못됨\n") << 1
                                          << "⚠️ **Claude Code가 오류로 끝났습니다 (종료 코드 1). 아래 자세한 내용을 "
                                             "확인하세요."
                                                 + more + "무언가 잘못됨\n```";
        QTest::newRow("connectors lines dropped")
            << QByteArray("MCP connectors are disabled here\ngetaddrinfo ENOTFOUND api\n") << 2
            << "⚠️ **인터넷에 연결할 수 없습니다. 네트워크 연결을 확인한 뒤 다시 "
               "시도하세요."
                   + more + "getaddrinfo ENOTFOUND api\n```";
        QTest::newRow("backticks inside keep the fence")
            << QByteArray("bad ``` fence") << 3
            << "⚠️ **Claude Code가 오류로 끝났습니다 (종료 코드 3). 아래 자세한 내용을 "
               "확인하세요.**\n\n"
               "*자세히 (문의할 때 함께 보내 주세요)*\n\n````\nbad ``` fence\n````";
        QTest::newRow("only connectors lines") << QByteArray("connectors are disabled\n") << 1 << QString();
        QTest::newRow("nothing") << QByteArray() << 0 << QString();
    }
    void failures()
    {
        QFETCH(QByteArray, err);
        QFETCH(int, code);
        QFETCH(QString, chunk);
        QCOMPARE(failure_chunk(err, code), chunk.isEmpty() ? std::nullopt : std::optional<QString>(chunk));
    }

    // Output cut anywhere comes back from the reader thread as the chunks the same
    // lines make read one by one, in their order; a line too long is said where it was.
    void reader_hands_back_lines_in_order_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<QStringList>("extra");  // what a reading on this thread cannot show
        const QByteArray a = assistant_text("첫째 ~답"), t = tool_use("Read", {{"file_path", "/w/a.txt"}}),
                         r = result_event("s", false, 0.5, 1);
        const QByteArray all = a + "\n" + t + "\n" + r + "\n";
        QTest::newRow("one write") << QList<QByteArray>{all} << QStringList{};
        QList<QByteArray> bytes;
        for (const char c : all) bytes << QByteArray(1, c);
        QTest::newRow("byte by byte, a character split") << bytes << QStringList{};
        QTest::newRow("a line in many writes, many lines in one")
            << QList<QByteArray>{a.left(5), a.mid(5, 7), a.mid(12) + "\n" + t + "\n" + r.left(3), r.mid(3) + "\n"}
            << QStringList{};
        QTest::newRow("a last line without its line feed") << QList<QByteArray>{a + "\n" + r} << QStringList{};
        QTest::newRow("blank lines, CR LF, bad UTF-8, bad JSON")
            << QList<QByteArray>{"\n  \r\n" + assistant_text("가").replace("가", "\xEA\xB0") + "\r\n",
                                 "{\"type\":\"assistant\",\n[1,2]\n" + t + "\n"}
            << QStringList{};
        QByteArray huge(LineBuffer::LINE_LIMIT + 10, 'q');
        QTest::newRow("a line past the limit")
            << QList<QByteArray>{a + "\n" + huge.left(LineBuffer::LINE_LIMIT / 2), huge, "\n" + r + "\n"}
            << QStringList{"<dropped 1>"};
    }
    void reader_hands_back_lines_in_order()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QStringList, extra);
        StreamReader reader;
        StreamDecoder d;
        const std::optional<QStringList> got = read_through(reader, d, writes);
        QVERIFY(got);
        QStringList want = read_whole(writes);
        if (!extra.isEmpty()) want.insert(1, extra.first());  // after the line before it
        QCOMPARE(*got, want);
        QVERIFY(d.saw_result() || !want.last().startsWith("*완료"));
    }

    // A new turn drops what the reader still holds of the last one, read or not.
    void reader_begins_each_turn_anew()
    {
        StreamReader reader;
        QList<QByteArray> many;
        for (int i = 0; i < 2000; ++i) many << assistant_text(QStringLiteral("옛 답 %1").arg(i)) + "\n";
        for (const QByteArray &w : many) reader.feed(w);
        reader.feed(assistant_text("끝나지 않은 줄").left(20));
        reader.cancel();
        StreamDecoder d;
        const std::optional<QStringList> got = read_through(reader, d, {assistant_text("새 답") + "\n"});
        QVERIFY(got);
        QCOMPARE(*got, QStringList{"새 답"});
    }

    // A line past the limit is dropped as it arrives and said once; the lines
    // around it are read.
    void line_buffer()
    {
        LineBuffer b;
        b.append("{\"a\":1}\n{\"b\"");
        QCOMPARE(b.next(), std::optional<QByteArray>("{\"a\":1}"));
        QCOMPARE(b.next(), std::nullopt);
        b.append(":2}\nrest");
        QCOMPARE(b.next(), std::optional<QByteArray>("{\"b\":2}"));
        QCOMPARE(b.take_rest(), QByteArray("rest"));
        const QByteArray piece(1024 * 1024, 'q');
        for (qsizetype n = 0; n <= LineBuffer::LINE_LIMIT; n += piece.size()) b.append(piece);
        b.append(piece + "\nnext\n");
        QCOMPARE(b.next(), std::optional<QByteArray>("next"));
        QCOMPARE(b.take_dropped(), 1);
        QCOMPARE(b.take_dropped(), 0);
        QCOMPARE(b.next(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestClaudeCode)
#include "test_claude_code.moc"
