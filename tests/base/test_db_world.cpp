// Store: items, skills and quests; experience, rewards and their stamps.
#include <QtTest>
#include "base/store/db.h"
#include "base/core/errors.h"
#include "base/core/clock.h"
#include "db_testutil.h"
#include <memory>

class TestDbWorld : public StoreTest {
    Q_OBJECT
    qint64 skill(qint64 level, qint64 exp, qint64 max_level = 10, const QString &name = "번역")
    {
        return m_db->wm_save("wm_skills", {{"name", name}, {"level", level}, {"exp", exp}, {"max_level", max_level}});
    }
private slots:
    void init() { open_store(); }
    void cleanup() { close_store(); }

    void experience_data()
    {
        QTest::addColumn<qint64>("level");
        QTest::addColumn<qint64>("exp");
        QTest::addColumn<qint64>("maxLevel");
        QTest::addColumn<qint64>("xp");
        QTest::addColumn<qint64>("newLevel");
        QTest::addColumn<qint64>("newExp");
        QTest::newRow("one level up") << 1LL << 90LL << 10LL << 20LL << 2LL << 10LL;
        QTest::newRow("two levels") << 1LL << 0LL << 10LL << 250LL << 3LL << 50LL;
        QTest::newRow("cap drops rest") << 9LL << 90LL << 10LL << 50LL << 10LL << 0LL;
        QTest::newRow("at cap") << 10LL << 0LL << 10LL << 10LL << 10LL << 0LL;
        QTest::newRow("above cap") << 12LL << 40LL << 10LL << 10LL << 12LL << 0LL;
        QTest::newRow("exactly 100") << 4LL << 0LL << 10LL << 100LL << 5LL << 0LL;
        QTest::newRow("below a level") << 4LL << 10LL << 10LL << 10LL << 4LL << 20LL;
    }
    void experience()
    {
        QFETCH(qint64, level);
        QFETCH(qint64, exp);
        QFETCH(qint64, maxLevel);
        QFETCH(qint64, xp);
        QFETCH(qint64, newLevel);
        QFETCH(qint64, newExp);
        const qint64 id = skill(level, exp, maxLevel);
        const QVariantMap g = m_db->skill_gain(id, xp);
        QCOMPARE(g["name"].toString(), QString("번역"));
        QCOMPARE(g["old_level"].toLongLong(), level);
        QCOMPARE(g["level"].toLongLong(), newLevel);
        QCOMPARE(g["exp"].toLongLong(), newExp);
        QCOMPARE(g["gained"].toLongLong(), xp);
        const auto row = m_db->wm_get("wm_skills", id);
        QCOMPARE(row["level"].toLongLong(), newLevel);
        QCOMPARE(row["exp"].toLongLong(), newExp);
    }

    void gainOfMissingSkillWritesNothing()
    {
        QVERIFY(m_db->skill_gain(0, 10).isEmpty());
        QVERIFY(m_db->skill_gain(42, 10).isEmpty());
        QCOMPARE(m_db->wm_list("wm_skills").size(), 0);
    }

    void saveDefaultsAndPartialUpdate()
    {
        clock_::set_now([] { return QDateTime(QDate(2026, 6, 1), QTime(8, 0)); });
        const qint64 q =
            m_db->wm_save("wm_quests", {{"name", "시안"}, {"objectives", QVariant()}, {"unknown", 1}, {"id", 0}});
        auto row = m_db->wm_get("wm_quests", q);
        QCOMPARE(row["status"].toString(), QString("대기"));
        QCOMPARE(row["fee"].toLongLong(), 0);
        QCOMPARE(row["objectives"].toList(), QVariantList());
        QCOMPARE(scalar(m_db->conn(), "SELECT objectives FROM wm_quests").toString(), QString("[]"));
        const qint64 s = m_db->wm_save("wm_skills", {{"name", "번역"}, {"description", "영한"}});
        auto sk = m_db->wm_get("wm_skills", s);
        QCOMPARE(sk["level"].toLongLong(), 1);
        QCOMPARE(sk["max_level"].toLongLong(), 10);
        QCOMPARE(sk["kind"].toString(), QString("skill"));
        clock_::set_now([] { return QDateTime(QDate(2026, 6, 2), QTime(9, 0)); });
        m_db->wm_save("wm_skills", {{"id", s}, {"name", "통역"}});
        auto after = m_db->wm_get("wm_skills", s);
        QCOMPARE(after["name"].toString(), QString("통역"));
        QCOMPARE(after["updated_at"].toString(), QString("2026-06-02 09:00"));
        after["name"] = sk["name"];
        after["updated_at"] = sk["updated_at"];
        QCOMPARE(after, sk);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->wm_save("wm_items", {{"name", "종류 없음"}}));
        QCOMPARE(m_db->wm_list("wm_items").size(), 0);
    }

    void listColumnsGivenAsText()
    {
        const qint64 q = m_db->wm_save("wm_quests", {{"name", "AI 제안"},
                                                     {"objectives", "[{\"text\": \"조사\", \"cur\": 0, \"goal\": 1}]"},
                                                     {"skill_ids", "[2, 3]"}});
        const auto row = m_db->wm_get("wm_quests", q);
        QCOMPARE(row["objectives"].toList().value(0).toMap()["text"].toString(), QString("조사"));
        QCOMPARE(row["skill_ids"].toList(), (QVariantList{qint64(2), qint64(3)}));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->wm_save("wm_quests", {{"id", q}, {"objectives", "목표 하나"}}));
        QCOMPARE(m_db->wm_get("wm_quests", q)["objectives"].toList().size(), 1);
    }

    void saveToVanishedRowFails()
    {
        const qint64 id = m_db->wm_save("wm_items", {{"kind", "what"}, {"name", "노트북"}});
        m_db->wm_delete("wm_items", id);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->wm_save("wm_items", {{"id", id}, {"name", "새 이름"}}));
        QCOMPARE(m_db->wm_list("wm_items").size(), 0);
    }

    void listFiltersAndGroups()
    {
        m_db->wm_save("wm_items", {{"kind", "who"}, {"name", "김"}});
        m_db->wm_save("wm_items", {{"kind", "what"}, {"name", "책"}, {"path", "/tmp/a.txt"}});
        m_db->wm_save("wm_items", {{"kind", "who"}, {"name", "이"}});
        QCOMPARE(m_db->wm_list("wm_items", {{"kind", "who"}}).size(), 2);
        QCOMPARE(m_db->wm_list("wm_items", {{"id", 1}}).size(), 3);  // not a writable column: ignored
        QCOMPARE(m_db->wm_list("wm_items", {{"kind", "who"}, {"name", "이"}}).size(), 1);
        QCOMPARE(m_db->wm_list("wm_items", {{"kind", "x' OR '1'='1"}}).size(), 0);
        m_db->wm_save("wm_skills", {{"name", "a"}, {"group_name", "편집"}});
        m_db->wm_save("wm_skills", {{"name", "b"}, {"group_name", ""}});
        m_db->wm_save("wm_skills", {{"name", "c"}, {"group_name", "개발"}});
        m_db->wm_save("wm_skills", {{"name", "d"}, {"group_name", "개발"}});
        QCOMPARE(m_db->wm_groups("wm_skills"), (QStringList{"개발", "편집"}));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, m_db->wm_groups("wm_items"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, m_db->wm_list("records"));
    }

    void agentOfRecord()
    {
        const qint64 rid = m_db->save_record({{"title", "에이전트 원본"}});
        m_db->wm_save("wm_skills", {{"name", "일반"}, {"record_id", rid}});
        const qint64 a = m_db->wm_save(
            "wm_skills",
            {{"name", "봇"}, {"kind", "agent"}, {"record_id", rid}, {"agent_json", "{\"name\": \"bot\"}"}});
        m_db->wm_save("wm_skills", {{"name", "봇2"}, {"kind", "agent"}, {"record_id", rid}});
        QCOMPARE(m_db->agent_of_record(rid)["id"].toLongLong(), a);
        QCOMPARE(m_db->agent_of_record(rid)["agent_json"].toString(), QString("{\"name\": \"bot\"}"));
        QVERIFY(m_db->agent_of_record(rid + 1).isEmpty());
    }

    void deleteRestoreRoundTrip()
    {
        const QVariantList objectives{QVariantMap{{"text", "초안"}, {"cur", 1}, {"goal", 3}}};
        const qint64 s = skill(1, 0);
        const qint64 q =
            m_db->wm_save("wm_quests", {{"name", "시안"}, {"objectives", objectives}, {"skill_ids", QVariantList{s}}});
        QCOMPARE(scalar(m_db->conn(), "SELECT objectives FROM wm_quests").toString(),
                 QString("[{\"text\": \"초안\", \"cur\": 1, \"goal\": 3}]"));
        const auto row = m_db->wm_get("wm_quests", q);
        m_db->wm_delete("wm_quests", q);
        QVERIFY(m_db->wm_get("wm_quests", q).isEmpty());
        m_db->wm_restore("wm_quests", row);
        QCOMPARE(m_db->wm_get("wm_quests", q), row);
        m_db->wm_save("wm_quests", {{"id", q}, {"name", "시안 2"}});
        m_db->wm_restore("wm_quests", row);  // already back: skipped
        QCOMPARE(m_db->wm_get("wm_quests", q)["name"].toString(), QString("시안 2"));
    }

    void rewardOnceAndWhole()
    {
        const qint64 a = skill(1, 90, 10, "가");
        const qint64 b = skill(2, 0, 10, "나");
        const qint64 gone = skill(1, 0, 10, "삭제됨");
        m_db->wm_delete("wm_skills", gone);
        const qint64 q =
            m_db->wm_save("wm_quests", {{"name", "완료할 퀘스트"}, {"skill_ids", QVariantList{a, gone, b}}});
        const Rows gains = m_db->quest_grant_rewards(q, {a, gone, b}, 50, "2026-06-01 10:00");
        QCOMPARE(gains.size(), 2);
        QCOMPARE(gains[0]["name"].toString(), QString("가"));
        QCOMPARE(gains[0]["level"].toLongLong(), 2);
        QCOMPARE(gains[1]["exp"].toLongLong(), 50);
        QCOMPARE(m_db->wm_get("wm_quests", q)["rewarded_at"].toString(), QString("2026-06-01 10:00"));
        QVERIFY(m_db->quest_grant_rewards(q, {a, b}, 50, "2026-06-01 10:01").isEmpty());
        QCOMPARE(m_db->wm_get("wm_skills", b)["exp"].toLongLong(), 50);
        QVERIFY(m_db->quest_grant_rewards(777, {a}, 50, "x").isEmpty());
        // No linked skill: still stamped.
        const qint64 q2 = m_db->wm_save("wm_quests", {{"name", "스킬 없음"}});
        QVERIFY(m_db->quest_grant_rewards(q2, {}, 50, "2026-06-01 11:00").isEmpty());
        QCOMPARE(m_db->wm_get("wm_quests", q2)["rewarded_at"].toString(), QString("2026-06-01 11:00"));
    }

    void failureRollsBackRewardAndPayment()
    {
        const qint64 s = skill(1, 0);
        const qint64 q = m_db->wm_save("wm_quests", {{"name", "q"}, {"fee", 1000}});
        // The stamp write fails after the gains and the booking were made.
        QVERIFY(run_sql_file(m_db->path(), "CREATE TRIGGER no_stamp BEFORE UPDATE OF rewarded_at, paid_at ON wm_quests "
                                           "BEGIN SELECT RAISE(ABORT, 'stamp refused'); END;"));
        try {
            m_db->quest_grant_rewards(q, {s}, 50, "2026-06-01 10:00");
            QFAIL("the stamp was written");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains("stamp refused"), qPrintable(e.message()));
        }
        QCOMPARE(m_db->wm_get("wm_skills", s)["exp"].toLongLong(), 0);
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError, m_db->quest_record_payment(q, {{"date", "2026-06-01"}, {"kind", "수입"}, {"amount", 1000}},
                                                      "2026-06-01 10:00"));
        QCOMPARE(m_db->tx_list().size(), 0);
        QCOMPARE(m_db->cash(), 0);
        QVERIFY(!m_db->get_meta("cash").isValid());
        QVERIFY(sqlite3_get_autocommit(m_db->conn()));
        run_sql_file(m_db->path(), "DROP TRIGGER no_stamp;");
        QCOMPARE(m_db->quest_grant_rewards(q, {s}, 50, "2026-06-01 10:05").size(), 1);
    }

    // A panel or dialog that read the quest before its reward or payment was
    // stamped and saves its copy afterwards must not reopen either.
    void staleCopyKeepsStamps()
    {
        const qint64 s = skill(1, 0);
        const qint64 q = m_db->wm_save("wm_quests", {{"name", "납품"}, {"fee", 20000}, {"skill_ids", QVariantList{s}}});
        QVariantMap stale = m_db->wm_get("wm_quests", q);
        QVERIFY(!m_db->quest_grant_rewards(q, {s}, 50, "2026-06-01 10:00").isEmpty());
        QVERIFY(m_db->quest_record_payment(q, {{"date", "2026-06-01"}, {"kind", "수입"}, {"amount", 20000}},
                                           "2026-06-01 10:00"));
        stale["status"] = "대기";
        stale["name"] = "납품 (수정)";
        m_db->wm_save("wm_quests", stale);
        const auto row = m_db->wm_get("wm_quests", q);
        QCOMPARE(row["name"].toString(), QString("납품 (수정)"));
        QCOMPARE(row["rewarded_at"].toString(), QString("2026-06-01 10:00"));
        QCOMPARE(row["paid_at"].toString(), QString("2026-06-01 10:00"));
        QVERIFY(m_db->quest_grant_rewards(q, {s}, 50, "2026-06-02 10:00").isEmpty());
        QCOMPARE(m_db->quest_record_payment(q, {{"date", "2026-06-02"}, {"kind", "수입"}, {"amount", 20000}}, "x"), 0);
        QCOMPARE(m_db->cash(), 20000);
        QCOMPARE(m_db->wm_get("wm_skills", s)["exp"].toLongLong(), 50);
    }

    // Deleting a booked delivery payment opens the quest for a new booking; its undo
    // stamps the quest again. Unrelated transactions leave the stamp alone.
    void deletedPaymentReopensTheQuest()
    {
        const QVariantMap tx{{"date", "2026-06-01"},
                             {"kind", "수입"},
                             {"amount", 20000},
                             {"category", "납품 대금"},
                             {"memo", "납품: 로고"}};
        const qint64 q = m_db->wm_save("wm_quests", {{"name", "로고"}, {"fee", 20000}});
        const qint64 other = m_db->tx_save(tx);  // same memo and amount, but not this quest's booking
        const qint64 t = m_db->quest_record_payment(q, tx, "2026-06-01 10:00");
        QVERIFY(t);
        m_db->tx_delete(other);
        QCOMPARE(m_db->wm_get("wm_quests", q)["paid_at"].toString(), QString("2026-06-01 10:00"));

        const QVariantMap undo = m_db->tx_delete(t);
        QCOMPARE(m_db->wm_get("wm_quests", q)["paid_at"].toString(), QString());
        QCOMPARE(m_db->cash(), 0);
        m_db->tx_restore(undo);
        QCOMPARE(m_db->wm_get("wm_quests", q)["paid_at"].toString(), QString("2026-06-01 10:00"));
        QCOMPARE(m_db->cash(), 20000);
        QCOMPARE(m_db->quest_record_payment(q, tx, "x"), 0);

        // Deleted again and booked anew: exactly one booking stands.
        m_db->tx_delete(t);
        const qint64 again = m_db->quest_record_payment(q, tx, "2026-06-03 09:00");
        QVERIFY(again && again != t);
        QCOMPARE(m_db->cash(), 20000);
        QCOMPARE(m_db->wm_get("wm_quests", q)["paid_at"].toString(), QString("2026-06-03 09:00"));
    }

    // A booking stored without the tie to its quest (an older data file) is matched by
    // the one paid quest whose fee and name it carries.
    void untiedPaymentMatchesByFeeAndName()
    {
        const qint64 q = m_db->wm_save("wm_quests", {{"name", "번역"}, {"fee", 5000}, {"paid_at", "2026-05-01 09:00"}});
        const qint64 t = m_db->tx_save({{"date", "2026-05-01"},
                                        {"kind", "수입"},
                                        {"amount", 5000},
                                        {"category", "납품 대금"},
                                        {"memo", "납품: 번역"}});
        m_db->tx_delete(t);
        QCOMPARE(m_db->wm_get("wm_quests", q)["paid_at"].toString(), QString());

        // Two such quests: which one was paid is unknown, so neither is touched.
        const qint64 a = m_db->wm_save("wm_quests", {{"name", "교정"}, {"fee", 7000}, {"paid_at", "2026-05-02 09:00"}});
        const qint64 b = m_db->wm_save("wm_quests", {{"name", "교정"}, {"fee", 7000}, {"paid_at", "2026-05-03 09:00"}});
        const qint64 t2 = m_db->tx_save({{"date", "2026-05-02"},
                                         {"kind", "수입"},
                                         {"amount", 7000},
                                         {"category", "납품 대금"},
                                         {"memo", "납품: 교정"}});
        m_db->tx_delete(t2);
        QCOMPARE(m_db->wm_get("wm_quests", a)["paid_at"].toString(), QString("2026-05-02 09:00"));
        QCOMPARE(m_db->wm_get("wm_quests", b)["paid_at"].toString(), QString("2026-05-03 09:00"));
    }

    // A status saved as one step with the reward it brings: a completion rewards the
    // saved skill list once, a reopening or a second completion gives nothing more, a
    // quest added as done is rewarded at once.
    void questStepRewardsWithItsStatus()
    {
        const qint64 a = skill(1, 90, 10, "가");
        const qint64 q = m_db->wm_save("wm_quests", {{"name", "시안"}, {"status", "진행중"}});
        QuestStep step =
            m_db->quest_step({{"id", q}, {"status", "완료"}, {"skill_ids", QVariantList{a}}}, 50, "2026-06-01 10:00");
        QCOMPARE(step.id, q);
        QVERIFY(step.completed && step.rewarded);
        QCOMPARE(step.gains.size(), 1);
        QCOMPARE(step.gains[0]["level"].toLongLong(), 2);
        QCOMPARE(m_db->wm_get("wm_quests", q)["rewarded_at"].toString(), QString("2026-06-01 10:00"));

        step = m_db->quest_step({{"id", q}, {"status", "완료"}, {"name", "시안 v2"}}, 50, "x");
        QVERIFY(!step.completed && !step.rewarded);  // already done: a plain save
        step = m_db->quest_step({{"id", q}, {"status", "진행중"}}, 50, "x");
        QVERIFY(!step.completed);
        step = m_db->quest_step({{"id", q}, {"status", "완료"}}, 50, "x");
        QVERIFY(step.completed && !step.rewarded && step.gains.isEmpty());
        QCOMPARE(m_db->wm_get("wm_skills", a)["exp"].toLongLong(), 40);

        step = m_db->quest_step({{"name", "바로 끝남"}, {"status", "완료"}, {"skill_ids", QVariantList{a}}}, 50,
                                "2026-06-01 11:00");
        QVERIFY(step.id != q && step.completed && step.rewarded);
        QCOMPARE(m_db->wm_get("wm_skills", a)["exp"].toLongLong(), 90);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->quest_step({{"id", 777}, {"status", "완료"}}, 50, "x"));
    }

    // A reward refused half-way (the skill's points, or the stamp after them) leaves
    // the quest in its old status: no completion stands without its reward.
    void questStepIsWholeOrNothing_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("added");  // a new quest saved as done, not a stored one completed
        QTest::newRow("skill refused") << "BEFORE UPDATE OF exp ON wm_skills" << false;
        QTest::newRow("stamp refused") << "BEFORE UPDATE OF rewarded_at ON wm_quests" << false;
        QTest::newRow("added, skill refused") << "BEFORE UPDATE OF exp ON wm_skills" << true;
    }
    void questStepIsWholeOrNothing()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, added);
        const qint64 a = skill(1, 0);
        const qint64 q =
            m_db->wm_save("wm_quests", {{"name", "시안"}, {"status", "진행중"}, {"skill_ids", QVariantList{a}}});
        const QVariantMap before = m_db->wm_get("wm_quests", q);
        m_db->exec("CREATE TEMP TRIGGER refuse " + trigger + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        const QVariantMap data = added
                                     ? QVariantMap{{"name", "새것"}, {"status", "완료"}, {"skill_ids", QVariantList{a}}}
                                     : QVariantMap{{"id", q}, {"status", "완료"}};
        try {
            m_db->quest_step(data, 50, "2026-06-01 10:00");
            QFAIL("the step was written");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains("refused"), qPrintable(e.message()));
        }
        QVERIFY(sqlite3_get_autocommit(m_db->conn()));
        m_db->exec("DROP TRIGGER refuse");
        QCOMPARE(m_db->wm_get("wm_quests", q), before);
        QCOMPARE(m_db->wm_list("wm_quests").size(), 1);
        QCOMPARE(m_db->wm_get("wm_skills", a)["exp"].toLongLong(), 0);
    }

    // A group renamed as one write: every quest of it in every status, joining a group
    // of that name; a refusal at any of its quests renames none.
    void groupRenameIsOneStep_data()
    {
        QTest::addColumn<int>("refused");  // the quest (1-based) whose update is refused; 0: none
        QTest::newRow("all moved") << 0;
        QTest::newRow("first refused") << 1;
        QTest::newRow("third refused") << 3;
    }
    void groupRenameIsOneStep()
    {
        QFETCH(int, refused);
        QList<qint64> ids;
        for (const char *status : {"대기", "진행중", "완료"})
            ids << m_db->wm_save(
                "wm_quests", {{"name", QString("q%1").arg(ids.size() + 1)}, {"group_name", "A"}, {"status", status}});
        const qint64 b = m_db->wm_save("wm_quests", {{"name", "other"}, {"group_name", "B"}});
        if (refused)
            m_db->exec(
                QString("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF group_name ON wm_quests WHEN NEW.name = 'q%1'"
                        " BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .arg(refused));
        if (refused) {
            QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->quest_rename_group("A", "B"));
            m_db->exec("DROP TRIGGER refuse");
        } else {
            QCOMPARE(m_db->quest_rename_group("A", "B"), 3);
        }
        for (const qint64 id : ids)
            QCOMPARE(m_db->wm_get("wm_quests", id)["group_name"].toString(), QString(refused ? "A" : "B"));
        QCOMPARE(m_db->wm_get("wm_quests", b)["group_name"].toString(), QString("B"));
        QCOMPARE(m_db->wm_groups("wm_quests"), refused ? QStringList({"A", "B"}) : QStringList{"B"});
    }
};

QTEST_GUILESS_MAIN(TestDbWorld)
#include "test_db_world.moc"
