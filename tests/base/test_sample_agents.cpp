// Sample agents and the record-to-agent conversion they are built on.
#include <QtTest>
#include <QRegularExpression>
#include "base/agents/agents.h"
#include "base/agents/sample_agents.h"
#include "db_testutil.h"

using sample_agents::SAMPLES;

namespace {
// The order matters: install_twice compares the list install_samples returns with this one as it
// stands. Positions 2 and 4 are the two samples install_fills_gaps takes away and expects back by
// title.
const QStringList TITLES = {"회의록 정리",         "주간 업무 보고서 작성",
                            "문서 교정·다듬기",    "데이터 분석 리포트",
                            "리서치 브리프",       "업무 메일·공문 초안",
                            "학습 노트 요약·퀴즈", "계약서 검토 체크리스트",
                            "코드 리뷰",           "Pain Point 기반 사업 아이템 탐색",
                            "기능명세서 작성"};

// Parses the definition out of the stored row, so the checks see what was saved and not what build
// handed over.
ojson def_of(const QVariantMap &skill) { return json::parse(skill.value("agent_json").toString()); }
}  // namespace

// The tests go from the conversion alone, through every sample as built, to samples installed in a
// store. Qt Test runs init and cleanup around each test, and the counts of 11 and 13 hold only if
// the store starts without records or agents.
class TestSampleAgents : public StoreTest {
    Q_OBJECT
    Rows agents() const { return m_db->wm_list("wm_skills", {{"kind", "agent"}}); }
private slots:
    void init() { open_store(); }
    void cleanup() { close_store(); }

    void slugify_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("slug");
        QTest::newRow("korean only") << "주간 보고"
                                     << "fb";
        // Letters that could form a slug are still refused when there are only two; the fallback
        // is taken, as for a title with no usable letter.
        QTest::newRow("two letters") << "ab"
                                     << "fb";
        QTest::newRow("words") << "Weekly Report: Team #2"
                               << "weekly-report-team-2";
        QTest::newRow("mixed") << "--회의록 Minutes--"
                               << "minutes";
        QTest::newRow("70 letters cut at 50") << QString(70, 'X') << QString(50, 'x');
        // The slug would be 49 letters, a hyphen and "b", 51 characters. The cut at 50 comes after
        // hyphens are trimmed from the ends, so the new last hyphen stays.
        QTest::newRow("cut leaves hyphen") << QString(49, 'a') + " b" << QString(49, 'a') + "-";
    }
    void slugify()
    {
        QFETCH(QString, title);
        QFETCH(QString, slug);
        QCOMPARE(agents::slugify(title, "fb"), slug);
    }

    void template_conversion()
    {
        // Each field carries an awkward case: a blank first line and a bullet in what, two kinds
        // of bullet around an empty line in how, and an extra pair whose value is only blanks.
        QVariantMap rec{{"id", 7},
                        {"title", "주간 보고"},
                        {"what", "\n  - 보고서 작성\n둘째 줄"},
                        {"how", "- 자료 모으기\n\n• 정리하기\n"},
                        {"how_much", "1쪽"},
                        {"extra", QVariantList{QVariantList{"고객", "A사"}, QVariantList{"빈칸", "  "}}}};
        ojson a = agents::template_agent(rec);
        QCOMPARE(QString::fromStdString(a["name"]), QString("workflow-agent-7"));
        // Only the first line of what that has text is used, without its bullet; the second line
        // is dropped.
        QCOMPARE(QString::fromStdString(a["description"]),
                 QString("'주간 보고' 업무 워크플로우를 수행합니다. (보고서 작성)"));
        const QString prompt = QString::fromStdString(a["prompt"]);
        QVERIFY(prompt.startsWith("당신은 \"주간 보고\" 업무를"));
        // The steps lose their own bullets and are numbered 1 and 2; the empty line between them
        // uses up no number.
        QVERIFY(prompt.contains("## 작업 절차 (How)\n1. 자료 모으기\n2. 정리하기\n\n## 기준·한도 (How much)\n1쪽\n"));
        QVERIFY(prompt.contains("## 참고 정보\n- 고객: A사\n\n## 작업 원칙"));
        // A value of blanks counts as empty and takes its label with it. The record has no why, so
        // that heading is left out too.
        QVERIFY(!prompt.contains("빈칸"));
        QVERIFY(!prompt.contains("(Why)"));
        QCOMPARE(a["record_id"].get<qint64>(), 7);
        QVERIFY(a["tools"].empty());
        QCOMPARE(QString::fromStdString(a["model"]), QString("inherit"));

        // Without an id the name gets no number at its end, and record_id is null, not 0.
        rec.remove("id");
        a = agents::template_agent(rec);
        QCOMPARE(QString::fromStdString(a["name"]), QString("workflow-agent"));
        QVERIFY(a["record_id"].is_null());
    }

    void samples_are_well_formed()
    {
        QCOMPARE(SAMPLES().size(), 11);
        // Two to 63 characters, the first a letter or digit.
        static const QRegularExpression name_re("^[a-z0-9][a-z0-9-]{1,62}$");
        for (const auto &s : SAMPLES()) {
            QVERIFY2(name_re.match(s.name).hasMatch(), qPrintable(s.name));
            QVERIFY(!s.tools.isEmpty());
            const auto [rec, agent] = sample_agents::build(s);
            QCOMPARE(rec["status"].toString(), QString("완료"));
            QCOMPARE(rec["tags"].toString(), QString("샘플, 에이전트"));
            const QString prompt = QString::fromStdString(agent["prompt"]);
            const int rules = prompt.indexOf("## 작업 원칙");
            const int form = prompt.indexOf("\n\n## 결과물 형식\n");
            // indexOf gives -1 for a missing heading, so these two comparisons prove both that the
            // headings exist and that the rules come first.
            QVERIFY2(rules > 0 && form > rules, qPrintable(s.name));
            QVERIFY(prompt.endsWith(s.output));
            // Unlike template_agent, a sample's description joins the whole of what with when.
            QCOMPARE(QString::fromStdString(agent["description"]),
                     rec["what"].toString() + " (사용 시점: " + rec["when"].toString() + ")");
            QCOMPARE(QString::fromStdString(agent["model"]), QString("inherit"));
            QCOMPARE(agent["tools"].size(), size_t(s.tools.size()));
            // what install and every turn check again
            QCOMPARE(agents::validate(agent), QString());
        }
    }

    void install_twice()
    {
        const QStringList added = sample_agents::install_samples(*m_db);
        QCOMPARE(added, TITLES);
        const Rows recs = m_db->records();
        QCOMPARE(recs.size(), 11);
        for (const QVariantMap &r : recs) {
            QCOMPARE(r["status"].toString(), QString("완료"));
            QCOMPARE(r["tags"].toString(), QString("샘플, 에이전트"));
        }
        const Rows skills = agents();
        QCOMPARE(skills.size(), 11);
        for (const QVariantMap &sk : skills) {
            QCOMPARE(sk["group_name"].toString(), QString("에이전트"));
            QCOMPARE(sk["icon"].toString(), QString("🤖"));
            const ojson def = def_of(sk);
            // The link to the record is kept twice, in the row and inside the definition; both
            // must name the same record, whose title is the agent's name.
            QCOMPARE(def["record_id"].get<qint64>(), sk["record_id"].toLongLong());
            QCOMPARE(m_db->record(sk["record_id"].toLongLong())["title"].toString(), sk["name"].toString());
            QVERIFY(!sk["agent_json"].toString().contains("\\u"));
        }
        QCOMPARE(sample_agents::install_samples(*m_db), QStringList());
        QCOMPARE(m_db->records().size(), 11);
        QCOMPARE(agents().size(), 11);
    }

    // A deleted sample comes back alone with a new record; a renamed id, a broken
    // definition and the `only` list do not disturb the rest.
    void install_fills_gaps()
    {
        sample_agents::install_samples(*m_db);
        const Rows skills = agents();
        // Only the agent is deleted; its record stays behind and counts in the total of 13 below.
        m_db->wm_delete("wm_skills", skills.at(2)["id"].toLongLong());  // doc-proofreader
        QVariantMap renamed = skills.at(4);                             // research-brief
        ojson def = def_of(renamed);
        // Only the name inside the definition changes, the row keeps its title. The sample then
        // counts as missing, so it is this inner name that install_samples looks for.
        def["name"] = "my-research";
        renamed["agent_json"] = json::dump_line_text(def);
        m_db->wm_save("wm_skills", renamed);
        m_db->wm_save("wm_skills", {{"name", "망가짐"}, {"kind", "agent"}, {"agent_json", "{not json"}});

        // The deleted sample is missing as well at this point, but the list keeps it out of this
        // run.
        QCOMPARE(sample_agents::install_samples(*m_db, QStringList{"research-brief"}), QStringList{"리서치 브리프"});
        QCOMPARE(sample_agents::install_samples(*m_db), QStringList{"문서 교정·다듬기"});
        // 11 records from the first install and one new record for each of the two samples put
        // back.
        QCOMPARE(m_db->records().size(), 13);
        QCOMPARE(sample_agents::install_samples(*m_db), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSampleAgents)
#include "test_sample_agents.moc"
