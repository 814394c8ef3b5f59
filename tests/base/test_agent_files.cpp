// The two outward forms of an agent definition and the installed agent file.
#include <QtTest>
#include <QTemporaryDir>
#include "base/agents/agents.h"
#include "base/core/json.h"

namespace {
// Builds a definition whose defaults pass agents::validate, so a test spoils just the member it is
// about and any message comes from that one.
ojson agent(const QString &name, const QString &desc = "d", const QString &prompt = "p")
{
    ojson a = ojson::object();
    a["name"] = name.toStdString();
    a["title"] = "t";
    a["description"] = desc.toStdString();
    // An empty list here and "inherit" below put no tools or model line into the two forms that
    // markdownAndCliJson compares.
    a["tools"] = ojson::array();
    a["model"] = "inherit";
    a["prompt"] = prompt.toStdString();
    a["record_id"] = 7;
    return a;
}
// A file that can't be opened yields a marker instead of empty bytes, so a failed comparison tells
// a missing file from an empty one.
QByteArray read(const QString &p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
}  // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data. Tests that install
// files make their own temporary folders, so they share no state and need no order.
class TestAgentFiles : public QObject {
    Q_OBJECT
private slots:
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::newRow("two letters") << "ab" << true;
        QTest::newRow("trailing hyphen") << "ab-" << true;
        // The length limit lies between this row and the next: 63 characters pass, 64 fail.
        QTest::newRow("63 chars") << QString(63, 'a') << true;
        QTest::newRow("64 chars") << QString(64, 'a') << false;
        QTest::newRow("upper case") << "Ab" << false;
        QTest::newRow("leading hyphen") << "-ab" << false;
        QTest::newRow("underscore") << "a_b" << false;
        QTest::newRow("path") << "../x" << false;
        // In a regular expression, $ also matches just before a final line break, so a check
        // ending in $ would let this name through.
        QTest::newRow("line end") << "ab\n" << false;
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QCOMPARE(agents::validate(agent(name)).isEmpty(), ok);
    }

    void validateOrder()
    {
        // With all three members bad, the name is reported first. The next two lines fix the rest
        // of the order, description before prompt, and show that a lone space or line break counts
        // as empty.
        QVERIFY(agents::validate(agent("Bad", "", "")).startsWith("이름은"));
        QCOMPARE(agents::validate(agent("ok", " ", "")), QString("설명(언제 이 에이전트를 쓰는지)을 입력하세요."));
        QCOMPARE(agents::validate(agent("ok", "d", "\n")), QString("지시문(시스템 프롬프트)을 입력하세요."));
    }

    // Tools and model go into the agent file's header and Claude Code's arguments as
    // stored: a line break would add header lines, so only the listed names pass.
    void headerMembers_data()
    {
        // Kept as JSON text so a row can also hold a wrong type, such as a number in place of a
        // list or a name.
        QTest::addColumn<QByteArray>("tools");  // JSON
        QTest::addColumn<QByteArray>("model");  // JSON
        QTest::addColumn<QString>("problem");   // start of the message, empty when fit
        QTest::newRow("listed") << QByteArray(R"(["Read", "WebFetch"])") << QByteArray(R"("haiku")") << "";
        QTest::newRow("no model") << QByteArray("[]") << QByteArray("null") << "";
        QTest::newRow("empty model") << QByteArray("[]") << QByteArray(R"("")") << "";
        // In the raw string \n is a JSON escape, so parsing gives a real line break inside the
        // tool name. The message shows it escaped again, which keeps the message on one line.
        QTest::newRow("tool with a model line")
            << QByteArray(R"(["Read\nmodel: opus"])") << QByteArray(R"("inherit")") << "도구 \"Read\\nmodel: opus\"";
        QTest::newRow("unknown tool") << QByteArray(R"(["Read", "Task"])") << QByteArray(R"("inherit")")
                                      << "도구 \"Task\"";
        QTest::newRow("lower-case tool") << QByteArray(R"(["read"])") << QByteArray(R"("inherit")") << "도구 \"read\"";
        QTest::newRow("tool not text") << QByteArray("[3]") << QByteArray(R"("inherit")") << "도구 3";
        QTest::newRow("tools not a list") << QByteArray(R"("Read")") << QByteArray(R"("inherit")") << "사용 도구 목록";
        QTest::newRow("model with a line")
            << QByteArray("[]") << QByteArray(R"("opus\ntools: Bash")") << "모델 \"opus\\ntools: Bash\"";
        QTest::newRow("unknown model") << QByteArray("[]") << QByteArray(R"("gpt")") << "모델 \"gpt\"";
        QTest::newRow("model not text") << QByteArray("[]") << QByteArray("1") << "모델 1";
    }
    void headerMembers()
    {
        QFETCH(QByteArray, tools);
        QFETCH(QByteArray, model);
        QFETCH(QString, problem);
        ojson a = agent("rep");
        a["tools"] = json::parse(tools);
        a["model"] = json::parse(model);
        const QString checked = agents::header_problem(a);
        // Name, description and prompt are fit here, so validate has to return the very text of
        // header_problem, or nothing when both accept.
        QCOMPARE(agents::validate(a), checked);
        QTemporaryDir dir;
        if (problem.isEmpty()) {
            QCOMPARE(checked, QString());
            QVERIFY(QFileInfo::exists(agents::install(a, dir.path())));
            return;
        }
        QVERIFY2(checked.startsWith(problem), qPrintable(checked));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, agents::install(a, dir.path()));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, agents::agent_file_path(a, dir.path()));
        // The refusal has to come before any folder is made, so not even .claude may be left
        // behind.
        QVERIFY(!QFileInfo::exists(dir.filePath(".claude")));
        // the ID comes first, as the dialog checks it
        a["name"] = "Bad";
        QVERIFY(agents::header_problem(a).startsWith("이름은"));
    }

    void markdownAndCliJson()
    {
        // The description holds a quote, a line break, a backslash and a control character. Both
        // forms escape it as a JSON string, which keeps it on one header line. The prompt is
        // trimmed in the Markdown but passed unchanged in the JSON.
        ojson a = agent("rep", "say \"hi\"\nnow\\\x01", "  body\n\n");
        QCOMPARE(agents::to_markdown(a),
                 QString("---\nname: rep\ndescription: \"say \\\"hi\\\"\\nnow\\\\\\u0001\"\n---\n\nbody\n"));
        QCOMPARE(
            json::dump_line(agents::to_cli_json(a)),
            QByteArray(
                "{\"rep\": {\"description\": \"say \\\"hi\\\"\\nnow\\\\\\u0001\", \"prompt\": \"  body\\n\\n\"}}"));
        a["tools"] = ojson::array({"Read", "Bash"});
        a["model"] = "opus";
        QCOMPARE(agents::to_markdown(a).section('\n', 3, 4), QString("tools: Read, Bash\nmodel: opus"));
        const ojson cli = agents::to_cli_json(a)["rep"];
        QCOMPARE(QString::fromStdString(cli["model"].get<std::string>()), QString("opus"));
        QCOMPARE(cli["tools"].size(), size_t(2));
    }

    void installWritesAndReplaces()
    {
        QTemporaryDir dir;
        const QString p = agents::install(agent("rep", "d", "one"), dir.path());
        QCOMPARE(p, dir.filePath(".claude/agents/rep.md"));
        QVERIFY(read(p).endsWith("\n\none\n"));
        // The same name maps to the same path, so the second install must replace the first text
        // without an error.
        agents::install(agent("rep", "d", "two"), dir.path());
        QVERIFY(read(p).endsWith("\n\ntwo\n"));
    }

    void hostileNamesNeverReachAPath()
    {
        QTemporaryDir dir;
        // Joined as .claude/agents/<name>.md, "../../escape" would land in the project folder
        // itself as escape.md.
        for (const char *bad : {"../../escape", "a/b", "..", ""}) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, agents::install(agent(bad), dir.path()));
        }
        QVERIFY(!QFileInfo::exists(dir.filePath(".claude")));
    }

    void linksOutOfTheFolderAreRefused()
    {
        QTemporaryDir dir, outside;
        QVERIFY(QDir().mkpath(dir.filePath(".claude")));
        // The link stands where install would put its files, so following it would write rep.md
        // into the outside folder.
        QVERIFY(QFile::link(outside.path(), dir.filePath(".claude/agents")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, agents::install(agent("rep"), dir.path()));
        QVERIFY(QDir(outside.path()).isEmpty());

        // A .claude that points outside: refused before anything is made there.
        QTemporaryDir d1;
        QVERIFY(QFile::link(outside.path(), d1.filePath(".claude")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, agents::install(agent("rep"), d1.path()));
        // Hidden entries are listed too, so a leftover whose name starts with a dot would also
        // fail the test.
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

        QTemporaryDir d2;
        QVERIFY(QDir().mkpath(d2.filePath(".claude/agents")));
        // The link's target doesn't exist, so QFileInfo::exists reports false for the link
        // although opening it for writing would create x.md outside.
        QVERIFY(QFile::link(outside.filePath("x.md"), d2.filePath(".claude/agents/rep.md")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, agents::install(agent("rep"), d2.path()));
        QVERIFY(!QFileInfo::exists(outside.filePath("x.md")));
    }
};

QTEST_GUILESS_MAIN(TestAgentFiles)
#include "test_agent_files.moc"
