// The two outward forms of an agent definition and the installed agent file.
#include <QtTest>
#include <QTemporaryDir>
#include "base/agents/agents.h"

namespace {
ojson agent(const QString &name, const QString &desc = "d", const QString &prompt = "p")
{
    ojson a = ojson::object();
    a["name"] = name.toStdString();
    a["title"] = "t";
    a["description"] = desc.toStdString();
    a["tools"] = ojson::array();
    a["model"] = "inherit";
    a["prompt"] = prompt.toStdString();
    a["record_id"] = 7;
    return a;
}
QByteArray read(const QString &p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

class TestAgentFiles : public QObject {
    Q_OBJECT
private slots:
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::newRow("two letters") << "ab" << true;
        QTest::newRow("trailing hyphen") << "ab-" << true;
        QTest::newRow("63 chars") << QString(63, 'a') << true;
        QTest::newRow("64 chars") << QString(64, 'a') << false;
        QTest::newRow("upper case") << "Ab" << false;
        QTest::newRow("leading hyphen") << "-ab" << false;
        QTest::newRow("underscore") << "a_b" << false;
        QTest::newRow("path") << "../x" << false;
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
        QVERIFY(agents::validate(agent("Bad", "", "")).startsWith("이름은"));
        QCOMPARE(agents::validate(agent("ok", " ", "")), QString("설명(언제 이 에이전트를 쓰는지)을 입력하세요."));
        QCOMPARE(agents::validate(agent("ok", "d", "\n")), QString("지시문(시스템 프롬프트)을 입력하세요."));
    }

    void markdownAndCliJson()
    {
        ojson a = agent("rep", "say \"hi\"\nnow\\\x01", "  body\n\n");
        QCOMPARE(agents::to_markdown(a),
                 QString("---\nname: rep\ndescription: \"say \\\"hi\\\"\\nnow\\\\\\u0001\"\n---\n\nbody\n"));
        QCOMPARE(json::dump_line(agents::to_cli_json(a)),
                 QByteArray("{\"rep\": {\"description\": \"say \\\"hi\\\"\\nnow\\\\\\u0001\", \"prompt\": \"  body\\n\\n\"}}"));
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
        agents::install(agent("rep", "d", "two"), dir.path());
        QVERIFY(read(p).endsWith("\n\ntwo\n"));
    }

    void hostileNamesNeverReachAPath()
    {
        QTemporaryDir dir;
        for (const char *bad : {"../../escape", "a/b", "..", ""}) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, agents::install(agent(bad), dir.path()));
        }
        QVERIFY(!QFileInfo::exists(dir.filePath(".claude")));
    }

    void linksOutOfTheFolderAreRefused()
    {
        QTemporaryDir dir, outside;
        QVERIFY(QDir().mkpath(dir.filePath(".claude")));
        QVERIFY(QFile::link(outside.path(), dir.filePath(".claude/agents")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, agents::install(agent("rep"), dir.path()));
        QVERIFY(QDir(outside.path()).isEmpty());

        QTemporaryDir d2;
        QVERIFY(QDir().mkpath(d2.filePath(".claude/agents")));
        QVERIFY(QFile::link(outside.filePath("x.md"), d2.filePath(".claude/agents/rep.md")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, agents::install(agent("rep"), d2.path()));
        QVERIFY(!QFileInfo::exists(outside.filePath("x.md")));
    }
};

QTEST_GUILESS_MAIN(TestAgentFiles)
#include "test_agent_files.moc"
