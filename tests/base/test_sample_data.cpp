// The guide's starting data without the guide: the categories as stored, every
// sample row, its dates, and the removal of what carries the sample marker.
#include <QtTest>
#include "base/core/clock.h"
#include "base/help/sample_data.h"
#include "base/store/db.h"
#include "db_testutil.h"

// Installs the starting categories and the sample into a fresh store and compares the rows read
// back with literal values, then removes the sample and counts what is left. Each test gets its
// own file and a clock fixed at 9 March 2026, because the sample's dates are worked out from
// today. A test that needs another day must set it before it installs. The removal tests rest on
// the row counts that sampleRows pins down.
class TestSampleData : public QObject {
    Q_OBJECT
    std::unique_ptr<TempData> m_data;
    // Opened on a path from m_data, so it has to close first. Members are destroyed in reverse
    // order, and being declared after m_data gives that order even without cleanup.
    std::unique_ptr<Database> m_db;

    // The day is captured by value, since the clock goes on calling the function after this
    // reference is gone.
    void setToday(const QDate &day)
    {
        clock_::set_now([day] { return QDateTime(day, QTime(9, 30)); });
    }

private slots:
    void init()
    {
        m_data = std::make_unique<TempData>();
        m_db = std::make_unique<Database>(m_data->file("five_w2h.db"));
        setToday(QDate(2026, 3, 9));
    }
    void cleanup()
    {
        // The clock is shared by the whole program, so the fixed day is taken out here and not
        // left for whatever runs next. The store is then released before the data it lies in.
        clock_::set_now({});
        m_db.reset();
        m_data.reset();
    }

    // The categories as written, and the map install_templates gives back.
    void templatesStored()
    {
        // A category of the user's own, saved under a name that install_templates also brings.
        const qint64 mine = m_db->save_template({{"name", QStringLiteral("개인")}});
        const QMap<QString, qint64> ids = install_templates(*m_db);
        // QMap sorts its keys, so this is the order of the names and not the order in which they
        // were stored.
        QCOMPARE(ids.keys(), QStringList({"개인", "아이디어·메모", "의뢰·견적", "회의록"}));
        // The existing category is kept under its id and not doubled, which makes the total below
        // 4: this one and three new ones.
        QCOMPARE(ids.value("개인"), mine);
        QCOMPARE(install_templates(*m_db), ids);  // a second run adds nothing
        QCOMPARE(count(*m_db, "templates"), 4);

        const QVariantMap q = template_named(*m_db, QStringLiteral("의뢰·견적"));
        QCOMPARE(q.value("color").toString(), QStringLiteral("#6366F1"));
        QCOMPARE(q.value("description").toString(), QStringLiteral("고객 의뢰를 받아 범위·일정·금액을 정리"));
        QCOMPARE(q.value("extra_fields").toStringList(), QStringList({"고객 연락처", "견적 금액", "계약 상태"}));
        const QVariantMap h = q.value("hints").toMap();
        // All seven hints are present; the order is again the map's sorting, not that of the form.
        QCOMPARE(h.keys(), QStringList({"how", "how_much", "what", "when", "where", "who", "why"}));
        QCOMPARE(h.value("who").toString(), QStringLiteral("고객 (회사·담당자)"));
        QCOMPARE(h.value("how_much").toString(), QStringLiteral("견적 금액·예상 작업 시간"));
        const QVariantMap m = template_named(*m_db, QStringLiteral("회의록"));
        QCOMPARE(m.value("hints").toMap().value("how").toString(), QStringLiteral("결정 사항과 다음 할 일"));
        QCOMPARE(m.value("extra_fields").toStringList(), QStringList({"결정 사항", "다음 미팅"}));
        const QVariantMap i = template_named(*m_db, QStringLiteral("아이디어·메모"));
        QCOMPARE(i.value("color").toString(), QStringLiteral("#F59E0B"));
        QVERIFY(i.value("extra_fields").toStringList().isEmpty());
        QCOMPARE(i.value("sort_order").toLongLong(), qint64(4));
    }

    // Every sample row as stored.
    void sampleRows()
    {
        // Called without install_templates before it: the category looked up below is there
        // because install_sample brings the categories itself.
        install_sample(*m_db);
        const auto recs = m_db->records();
        QCOMPARE(recs.size(), 1);
        const QVariantMap r = recs[0];
        QCOMPARE(r.value("template_id").toLongLong(),
                 template_named(*m_db, QStringLiteral("의뢰·견적")).value("id").toLongLong());
        QCOMPARE(r.value("title").toString(), QStringLiteral("[샘플] A사 상세페이지 제작 의뢰"));
        QCOMPARE(r.value("status").toString(), QStringLiteral("진행중"));
        QCOMPARE(r.value("priority").toString(), QStringLiteral("높음"));
        QCOMPARE(r.value("tags").toString(), QStringLiteral("샘플, 외주"));
        QCOMPARE(r.value("author").toString(), QString());
        QCOMPARE(r.value("who").toString(), QStringLiteral("A사 마케팅팀 김담당"));
        QCOMPARE(r.value("how_much").toString(), QStringLiteral("150만 원 · 약 20시간"));
        // Pairs of label and value in a fixed order. The category offers three extra fields, but
        // the sample fills only two and leaves out the contact.
        QCOMPARE(r.value("extra").toList(),
                 QVariantList({QVariantList{"견적 금액", "1,500,000원"}, QVariantList{"계약 상태", "계약 완료"}}));
        QCOMPARE(r.value("notes").toString(),
                 QStringLiteral("샘플 데이터입니다. 정보 창(F1)에서 한 번에 지울 수 있습니다."));

        const auto quests = m_db->wm_list("wm_quests");
        QCOMPARE(quests.size(), 3);
        QStringList names;
        for (const QVariantMap &q : quests) {
            names << q.value("name").toString();
            QCOMPARE(q.value("group_name").toString(), QStringLiteral("[샘플] A사 상세페이지"));
            QCOMPARE(q.value("status").toString(), QStringLiteral("대기"));
            QCOMPARE(q.value("objectives").toList().size(), 1);
            QCOMPARE(q.value("objectives").toList()[0].toMap().value("cur").toInt(), 0);
            // Only the delivery quest carries a fee, the same 1,500,000 as in the record's extra
            // field; the other two must have 0.
            QCOMPARE(q.value("fee").toLongLong(), qint64(q.value("name").toString().contains("납품") ? 1500000 : 0));
        }
        QCOMPARE(names, QStringList({"요구사항 정리하기", "시안 2개 만들기", "최종 파일 납품하기"}));
        const QVariantMap o = quests[1].value("objectives").toList()[0].toMap();
        QCOMPARE(o.value("text").toString(), QStringLiteral("시안"));
        // The second quest asks for two drafts, so its goal is 2 while its count starts at 0.
        QCOMPARE(o.value("goal").toInt(), 2);

        const auto items = m_db->wm_list("wm_items");
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].value("kind").toString(), QStringLiteral("who"));
        // Compared by code point because the icon is two emoji held together by a zero-width
        // joiner. Losing the joiner would be hard to see in a string but shows up here.
        QCOMPARE(items[0].value("icon").toString().toUcs4(), QList<uint>({0x1F9D1, 0x200D, 0x1F4BC}));
        QCOMPARE(items[0].value("value").toString(), QStringLiteral("마케팅팀 · 010-0000-0000"));
        QCOMPARE(items[1].value("name").toString(), QStringLiteral("[샘플] A사 강남 사무실"));
        QCOMPARE(items[1].value("path").toString(), QString());

        const auto evs = m_db->ev_list();
        QCOMPARE(evs.size(), 1);
        const QVariantMap e = evs[0];
        // Times are numbers of hours, so the meeting runs from 14.0 to 15.0.
        QCOMPARE(e.value("start").toDouble(), 14.0);
        QCOMPARE(e.value("end").toDouble(), 15.0);
        QCOMPARE(e.value("all_day").toBool(), false);
        QCOMPARE(e.value("kind").toString(), QStringLiteral("work"));
        QCOMPARE(e.value("rep").toString(), QStringLiteral("none"));
        QCOMPARE(e.value("title").toString(), QStringLiteral("[샘플] A사 시안 미팅"));
        // The same text as the name of the second item above; the event refers to the place by
        // name.
        QCOMPARE(e.value("place").toString(), QStringLiteral("[샘플] A사 강남 사무실"));
    }

    // Tomorrow and the delivery date ten days after installing, across month and year ends.
    void dates_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("eventDate");
        QTest::addColumn<QString>("when");
        // From 30 January, tomorrow is the 31st and ten days on is 9 February. The event stores an
        // ISO date, while the record's text writes month and day without leading zeros.
        QTest::newRow("30 January") << QDate(2026, 1, 30) << "2026-01-31"
                                    << "시안 1/31 미팅 · 최종 납품 2/9";
        QTest::newRow("31 December") << QDate(2025, 12, 31) << "2026-01-01"
                                     << "시안 1/1 미팅 · 최종 납품 1/10";
        // 2028 has a 29 February, so ten days after the 28th is 9 March; in a common year it would
        // be the 10th.
        QTest::newRow("leap February") << QDate(2028, 2, 28) << "2028-02-29"
                                       << "시안 2/29 미팅 · 최종 납품 3/9";
    }
    void dates()
    {
        QFETCH(QDate, today);
        QFETCH(QString, eventDate);
        QFETCH(QString, when);
        // Replaces the day set by init, and has to come before install_sample, which writes the
        // dates into the rows.
        setToday(today);
        install_sample(*m_db);
        QCOMPARE(m_db->ev_list().value(0).value("date").toString(), eventDate);
        QCOMPARE(m_db->records().value(0).value("when").toString(), when);
    }

    // Removal takes the sample and whatever the user marked the same way, nothing else.
    void removal_data()
    {
        QTest::addColumn<bool>("userRows");
        QTest::addColumn<int>("removed");
        // One record, three quests, two items and one event. The categories are not removed and
        // not counted.
        QTest::newRow("fresh sample") << false << 7;
        // The seven sample rows and the four added below, one of each kind.
        QTest::newRow("with rows the user marked") << true << 11;
    }
    void removal()
    {
        QFETCH(bool, userRows);
        QFETCH(int, removed);
        install_sample(*m_db);
        // The marker stands inside the title and not at its start, so this record must survive;
        // the event below tests the same.
        const qint64 plain = m_db->save_record({{"title", QStringLiteral("실제 의뢰 [샘플] 참고")}});
        m_db->wm_save("wm_items", {{"kind", "what"}, {"name", QStringLiteral("견적서 양식")}});
        m_db->ev_save({{"date", "2026-03-20"}, {"title", QStringLiteral("고객 통화 [샘플]")}});
        m_db->wm_save("wm_quests", {{"group_name", QStringLiteral("B사")}, {"name", QStringLiteral("로고 만들기")}});
        // Transactions are left alone even when their project starts with the marker.
        m_db->tx_save({{"date", "2026-03-10"},
                       {"kind", QStringLiteral("수입")},
                       {"amount", 1500000},
                       {"category", QStringLiteral("납품")},
                       {"project", SAMPLE + "A사 상세페이지"}});
        if (userRows) {
            // A quest is recognised by its group: its own name carries no marker, yet it has to
            // go.
            m_db->wm_save("wm_quests", {{"group_name", QStringLiteral("[샘플] A사 상세페이지")},
                                        {"name", QStringLiteral("내가 더한 일")}});
            // No blank follows the bracket here, and the record is still taken as marked.
            m_db->save_record({{"title", QStringLiteral("[샘플]내 연습 기록")}});
            m_db->wm_save("wm_items", {{"kind", "who"}, {"name", QStringLiteral("[샘플] 연습 고객")}});
            m_db->ev_save({{"date", "2026-03-21"}, {"title", QStringLiteral("[샘플] 연습 일정")}});
        }
        QCOMPARE(remove_sample(*m_db), removed);

        // What is left is exactly the unmarked row of each kind, with the record checked by id.
        QCOMPARE(m_db->records().size(), 1);
        QCOMPARE(m_db->records()[0].value("id").toLongLong(), plain);
        QCOMPARE(count(*m_db, "wm_items"), 1);
        QCOMPARE(count(*m_db, "events"), 1);
        QCOMPARE(m_db->wm_list("wm_quests").size(), 1);
        QCOMPARE(m_db->wm_list("wm_quests")[0].value("name").toString(), QStringLiteral("로고 만들기"));
        // The three categories that came with the sample stay, as the user may go on working with
        // them.
        QCOMPARE(count(*m_db, "templates"), 3);
        QCOMPARE(count(*m_db, "transactions"), 1);
        QVERIFY(!has_sample(*m_db));
        QCOMPARE(remove_sample(*m_db), 0);
    }

    // Only the record decides has_sample; renamed, the rest of the sample stays removable.
    void renamedRecord()
    {
        install_sample(*m_db);
        QVERIFY(has_sample(*m_db));
        QVariantMap r = m_db->records()[0];
        r.insert("title", QStringLiteral("A사 상세페이지 제작 의뢰 (실제)"));
        // The row still carries its id, so this changes the stored record and adds none; the count
        // at the end stays 1.
        m_db->save_record(r);
        QVERIFY(!has_sample(*m_db));
        // Three quests, two items and one event. The renamed record has lost the marker and is now
        // kept like one of the user's own.
        QCOMPARE(remove_sample(*m_db), 6);
        QCOMPARE(m_db->records().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSampleData)
#include "test_sample_data.moc"
