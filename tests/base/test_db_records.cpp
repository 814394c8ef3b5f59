// Store: categories and records — saving, search, delete and restore.
#include <QtTest>
#include "base/store/db.h"
#include "base/store/db_sums.h"
#include "base/core/errors.h"
#include "base/core/clock.h"
#include "db_testutil.h"
#include <memory>

namespace {
// Builds `extra` in the shape record() returns: a list of two-element lists, which keeps the given
// order where a QVariantMap would sort by key. The inner QVariant() matters: streaming a bare
// QVariantList would append its two strings separately instead of one nested pair.
QVariantList pairs(std::initializer_list<std::pair<QString, QString>> l)
{
    QVariantList out;
    for (const auto &p : l) out << QVariant(QVariantList{p.first, p.second});
    return out;
}
QStringList titles(const Rows &rows)
{
    QStringList out;
    for (const auto &r : rows) out << r["title"].toString();
    return out;
}
// Same name as the overload above, so one expected list can check both records() and
// record_list().
QStringList titles(const QVector<RecordListRow> &rows)
{
    QStringList out;
    for (const auto &r : rows) out << r.title;
    return out;
}
}  // namespace

// Each test saves through m_db and reads back through record(), records(), record_list() or plain
// SQL. Tests that compare stamps or depend on them set the clock first, because the store writes
// the time to the minute.
class TestDbRecords : public StoreTest {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and again for each data row. The tests count on
    // an empty store: search() saves the same six records for each row and compares the complete
    // result.
    void init() { open_store(); }
    void cleanup() { close_store(); }

    void saveDefaultsAndStamps()
    {
        clock_::set_now([] { return QDateTime(QDate(2026, 2, 1), QTime(9, 0)); });
        // `form_only` is no field of a record. The save has to accept the map and drop the key,
        // which the contains() check below confirms.
        const qint64 id = m_db->save_record({{"title", "로고 의뢰"}, {"who", "김 대표"}, {"form_only", 1}});
        auto r = m_db->record(id);
        QCOMPARE(r["status"].toString(), QString("초안"));
        QCOMPARE(r["priority"].toString(), QString("보통"));
        QCOMPARE(r["who"].toString(), QString("김 대표"));
        QCOMPARE(r["how_much"].toString(), QString(""));
        // A record without a category reads back as an invalid variant here, while its list row
        // gives 0 (see listRowFields).
        QVERIFY(!r["template_id"].isValid());
        QCOMPARE(r["created_at"].toString(), QString("2026-02-01 09:00"));
        QCOMPARE(r["extra"].toList(), QVariantList());
        QVERIFY(!r.contains("form_only"));
        clock_::set_now([] { return QDateTime(QDate(2026, 2, 3), QTime(14, 5)); });
        r["title"] = "로고 의뢰 (수정)";
        // The map from record() carries its id, so this save updates the row and returns the same
        // id. With the clock two days on, created_at must stay at 1 February and only updated_at
        // move.
        QCOMPARE(m_db->save_record(r), id);
        r = m_db->record(id);
        QCOMPARE(r["created_at"].toString(), QString("2026-02-01 09:00"));
        QCOMPARE(r["updated_at"].toString(), QString("2026-02-03 14:05"));
    }

    void extraKeepsOrder()
    {
        // The key "A" sorts before the Korean keys, so finding it last proves that the order of
        // entry survived. Its empty value must be kept too.
        const auto extra = pairs({{"납기", "3월"}, {"계약금", "30%"}, {"A", ""}});
        const qint64 id = m_db->save_record({{"title", "t"}, {"extra", extra}});
        QCOMPARE(m_db->record(id)["extra"].toList(), extra);
        // The column holds one JSON object, written in entry order with a space after each comma
        // and colon and with Korean text unescaped. A QJsonObject would sort its keys and put "A"
        // first.
        QCOMPARE(scalar(m_db->conn(), "SELECT extra FROM records").toString(),
                 QString("{\"납기\": \"3월\", \"계약금\": \"30%\", \"A\": \"\"}"));
    }

    void extraWithEscapesAndForeignValues()
    {
        // Quote, backslash, line break and tab all need escaping in JSON, and the quote stands in
        // a key as well. "z" before "a" checks the order once more.
        const auto extra = pairs({{"따옴표 \"q\"", "C:\\작업\n둘째 줄"}, {"z", "1"}, {"a", "탭\t"}});
        const qint64 id = m_db->save_record({{"title", "t"}, {"extra", extra}});
        QCOMPARE(m_db->record(id)["extra"].toList(), extra);
        // Values that are not text (not written by the store) read as their JSON text.
        run_sql_file(m_db->path(), "UPDATE records SET extra = '{\"n\": 5, \"b\": true, \"s\": \"x\"}';");
        QCOMPARE(m_db->record(id)["extra"].toList(), pairs({{"n", "5"}, {"b", "true"}, {"s", "x"}}));
        // An empty column reads as no pairs, but text that is neither empty nor valid JSON makes
        // record() throw instead of passing for an empty list.
        run_sql_file(m_db->path(), "UPDATE records SET extra = '';");
        QCOMPARE(m_db->record(id)["extra"].toList(), QVariantList());
        run_sql_file(m_db->path(), "UPDATE records SET extra = '{broken';");
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->record(id));
    }

    void saveToVanishedRowFails()
    {
        const qint64 id = m_db->save_record({{"title", "a"}});
        m_db->delete_record(id);
        // An id in the map means update. When that row is gone the save throws; it does not fall
        // back to inserting the record anew, so the table stays empty.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->save_record({{"id", id}, {"title", "b"}}));
        QCOMPARE(m_db->records().size(), 0);
    }

    void unknownCategoryRefused()
    {
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->save_record({{"title", "x"}, {"template_id", 99}}));
        QCOMPARE(m_db->records().size(), 0);
    }

    void newestFirst()
    {
        clock_::set_now([] { return QDateTime(QDate(2026, 1, 1), QTime(10, 0)); });
        m_db->save_record({{"title", "first"}});
        m_db->save_record({{"title", "second"}});  // same minute: higher id first
        clock_::set_now([] { return QDateTime(QDate(2026, 1, 1), QTime(9, 0)); });
        // This record has the highest id but the earliest stamp, and is expected last: the time
        // decides first, and the id only breaks ties within a minute.
        m_db->save_record({{"title", "older"}});
        QCOMPARE(titles(m_db->records()), (QStringList{"second", "first", "older"}));
    }

    // Expected titles stand newest first, the reverse of the order in which search() saves them.
    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ascii case") << "abc" << QStringList{"ABC 로고"};
        QTest::newRow("korean substring") << "웹사이" << QStringList{"웹사이트 개편"};
        // SQLite's LIKE ignores case for ASCII letters only. So "abc" finds "ABC", while "é" and
        // "É" count as different letters.
        QTest::newRow("accent keeps case") << "é" << QStringList{"Café 메뉴"};
        QTest::newRow("accent other case") << "É" << QStringList{};
        const QStringList all{"경로 메모", "파일 v5_final", "계약 30% 선금", "Café 메뉴", "웹사이트 개편", "ABC 로고"};
        // "%" and "_" are LIKE's own wildcards; `extra` holds at least "{}".
        QTest::newRow("percent finds all") << "%" << all;
        QTest::newRow("underscore finds all") << "_" << all;
        // "_" stands for exactly one character, so "5_" finds "v5_final" by its title and the
        // other record by "5x" in `how`. Taken literally, the underscore would miss the second.
        QTest::newRow("5 and one character") << "5_" << QStringList{"경로 메모", "파일 v5_final"};
        QTest::newRow("30 then anything then 금") << "30%금" << QStringList{"계약 30% 선금"};
        QTest::newRow("backslash literal") << "C:\\" << QStringList{"경로 메모"};
        // Names of extra fields are searched as well as values: the "ABC 로고" record has this field
        // with an empty value, so only the name can match.
        QTest::newRow("extra field name") << "납기일" << QStringList{"웹사이트 개편", "ABC 로고"};
        QTest::newRow("extra field value") << "다음 주" << QStringList{"웹사이트 개편"};
        QTest::newRow("5W2H column") << "부산" << QStringList{"Café 메뉴"};
        QTest::newRow("tags") << "긴급" << QStringList{"ABC 로고"};
        QTest::newRow("no match") << "없는말" << QStringList{};
        QTest::newRow("empty selects all") << "" << QStringList{"경로 메모", "파일 v5_final", "계약 30% 선금",
                                                                "Café 메뉴", "웹사이트 개편", "ABC 로고"};
    }
    void search()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        m_db->save_record({{"title", "ABC 로고"}, {"tags", "긴급"}, {"extra", pairs({{"납기일", ""}})}});
        m_db->save_record({{"title", "웹사이트 개편"}, {"extra", pairs({{"납기일", "다음 주"}})}});
        m_db->save_record({{"title", "Café 메뉴"}, {"where", "부산"}});
        m_db->save_record({{"title", "계약 30% 선금"}});
        m_db->save_record({{"title", "파일 v5_final"}, {"notes", "v5x 아님"}});
        m_db->save_record({{"title", "경로 메모"}, {"notes", "C:\\work"}, {"how", "5x"}});
        // Category 0 and an empty status mean no filter, which leaves the search text alone to
        // choose the rows. Both calls must agree in content and order.
        QCOMPARE(titles(m_db->records(0, {}, search)), expected);
        QCOMPARE(titles(m_db->record_list(0, {}, search)), expected);
    }

    void filters()
    {
        const qint64 a = m_db->save_template({{"name", "디자인"}});
        const qint64 b = m_db->save_template({{"name", "번역"}});
        const qint64 r1 = m_db->save_record({{"title", "1"}, {"template_id", a}, {"status", "진행"}});
        const qint64 r2 = m_db->save_record({{"title", "2"}, {"template_id", a}});
        const qint64 r3 = m_db->save_record({{"title", "3"}, {"template_id", b}, {"status", "진행"}});
        // r2 has no status given and gets the default, so the category alone finds 2 and 1, the
        // status alone 3 and 1, and both together only 1.
        QCOMPARE(titles(m_db->records(a)), (QStringList{"2", "1"}));
        QCOMPARE(titles(m_db->records(0, "진행")), (QStringList{"3", "1"}));
        QCOMPARE(titles(m_db->records(a, "진행", "1")), (QStringList{"1"}));
        // The list rows take the same filters in the same order.
        QCOMPARE(titles(m_db->record_list(a)), (QStringList{"2", "1"}));
        QCOMPARE(titles(m_db->record_list(0, "진행")), (QStringList{"3", "1"}));
        QCOMPARE(titles(m_db->record_list(a, "진행", "1")), (QStringList{"1"}));
        // One saved record's row under the same filters: there exactly when the list holds it.
        for (const qint64 tid : {qint64(0), a, b})
            for (const QString &status : {QString(), QStringLiteral("진행")})
                for (const QString &search : {QString(), QStringLiteral("1")}) {
                    const QVector<RecordListRow> listed = m_db->record_list(tid, status, search);
                    // 999 belongs to no record, so its lookup must come back empty under each of
                    // the twelve filter combinations.
                    for (const qint64 id : {r1, r2, r3, qint64(999)}) {
                        const auto one = store::record_list_row(*m_db, id, tid, status, search);
                        const auto it = std::find_if(listed.begin(), listed.end(),
                                                     [id](const RecordListRow &r) { return r.id == id; });
                        // Presence is compared first, since `it` may be dereferenced only when the
                        // list holds the id. QCOMPARE leaves the function on failure, so the next
                        // line is not reached with a mismatch.
                        QCOMPARE(one.has_value(), it != listed.end());
                        if (one) QCOMPARE(one->title, it->title);
                    }
                }
        QCOMPARE(m_db->template_usage(a), 2);
        // Two records still use this category, so deleting it is refused and both categories
        // remain.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->delete_template(a));
        QCOMPARE(m_db->templates().size(), 2);
    }

    void listRowFields()
    {
        clock_::set_now([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6)); });
        const qint64 a = m_db->save_template({{"name", "디자인"}});
        const QString longWhat = QString(250, QChar(0xAC00));  // 가…: characters, not bytes
        const qint64 r1 = m_db->save_record(
            {{"title", "분류 있음"}, {"template_id", a}, {"what", longWhat}, {"status", "완료"}, {"priority", "높음"}});
        const qint64 r2 = m_db->save_record({{"title", ""}});
        const QVector<RecordListRow> rows = m_db->record_list();
        QCOMPARE(rows.size(), 2);
        // Both records carry the same minute, so the higher id comes first: r2, then r1.
        QCOMPARE(rows[0].id, r2);
        QCOMPARE(rows[0].template_id, 0);
        QCOMPARE(rows[0].what, QString());
        QCOMPARE(rows[1].id, r1);
        QCOMPARE(rows[1].template_id, a);
        // `what` is cut to 200 characters for the list. This letter takes three bytes in UTF-8, so
        // a cut at 200 bytes would leave only 66 whole letters.
        QCOMPARE(rows[1].what, longWhat.left(200));
        QCOMPARE(rows[1].status, QStringLiteral("완료"));
        QCOMPARE(rows[1].priority, QStringLiteral("높음"));
        QCOMPARE(rows[1].updated_at, QStringLiteral("2026-03-04 05:06"));
    }

    void templateOrderAndUpdate()
    {
        const qint64 first = m_db->save_template({{"name", "가"}});
        QCOMPARE(m_db->templates()[0]["sort_order"].toLongLong(), 1);
        m_db->save_template({{"name", "나"}, {"sort_order", 5}});
        const qint64 third = m_db->save_template(
            {{"name", "다"}, {"hints", QVariantMap{{"who", "의뢰인"}}}, {"extra_fields", QStringList{"납기", "예산"}}});
        auto rows = m_db->templates();
        // A category saved without sort_order goes after the highest one in use: 5 + 1 = 6, not
        // the row count plus one, which would be 3.
        QCOMPARE(rows[2]["sort_order"].toLongLong(), 6);
        QCOMPARE(rows[2]["color"].toString(), QString("#4A5568"));
        QCOMPARE(rows[2]["extra_fields"].toStringList(), (QStringList{"납기", "예산"}));
        QCOMPARE(rows[2]["hints"].toMap()["who"].toString(), QString("의뢰인"));
        // An update changes the name but ignores the sort_order passed with it: 99 is given and 1
        // stays.
        m_db->save_template({{"id", first}, {"name", "가2"}, {"sort_order", 99}});
        QCOMPARE(m_db->templates()[0]["name"].toString(), QString("가2"));
        QCOMPARE(m_db->templates()[0]["sort_order"].toLongLong(), 1);
        // Category names are unique, so a second "가2" is refused.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->save_template({{"name", "가2"}}));
        m_db->delete_template(third);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->save_template({{"id", third}, {"name", "사라짐"}}));
    }

    // Hints are stored in the fields' order, keys the form does not know after them.
    void hintsKeepTheFieldsOrder()
    {
        m_db->save_template(
            {{"name", "가"},
             {"hints", QVariantMap{{"how_much", "예산"}, {"what", "범위"}, {"who", "고객"}, {"zz", "x"}, {"aa", 3}}}});
        // The QVariantMap hands its keys over sorted: aa, how_much, what, who, zz. The stored text
        // starts with who, what, how_much and then lists aa and zz; the number 3 has become the
        // text "3".
        QCOMPARE(scalar(m_db->conn(), "SELECT hints FROM templates").toString(),
                 QString(R"({"who": "고객", "what": "범위", "how_much": "예산", "aa": "3", "zz": "x"})"));
    }

    void deleteRestoreRoundTrip()
    {
        clock_::set_now([] { return QDateTime(QDate(2026, 4, 1), QTime(11, 11)); });
        const qint64 t = m_db->save_template({{"name", "디자인"}});
        const qint64 id = m_db->save_record(
            {{"title", "복원 대상"}, {"template_id", t}, {"why", "이유"}, {"extra", pairs({{"b", "2"}, {"a", "1"}})}});
        const auto before = m_db->record(id);
        // A day passes before the delete, so a restore that stamped the record anew would fail the
        // comparison with `before`.
        clock_::set_now([] { return QDateTime(QDate(2026, 4, 2), QTime(12, 0)); });
        const auto undo = m_db->delete_record(id);
        // The undo map is the raw table row: it uses the column name `w_why` where record() says
        // `why`, and holds `extra` as its JSON text instead of a list of pairs.
        QCOMPARE(undo["w_why"].toString(), QString("이유"));
        QCOMPARE(undo["extra"].toString(), QString("{\"b\": \"2\", \"a\": \"1\"}"));
        QVERIFY(m_db->record(id).isEmpty());
        m_db->save_record({{"title", "새 기록"}});  // takes a new id, never the deleted one
        m_db->record_restore(undo);
        QCOMPARE(m_db->record(id), before);
        // A second restore of the same row changes nothing, even after an edit.
        auto edited = before;
        edited["title"] = "수정됨";
        m_db->save_record(edited);
        m_db->record_restore(undo);
        QCOMPARE(m_db->record(id)["title"].toString(), QString("수정됨"));
        // Deleting an unknown id gives an empty map, and restoring an empty map does nothing. A
        // caller can therefore pass on the result of any delete unchecked. The count of 2 is the
        // restored record and the new one.
        QVERIFY(m_db->delete_record(12345).isEmpty());
        m_db->record_restore({});
        QCOMPARE(m_db->records().size(), 2);
    }

    // The record's category was deleted while the undo was on offer.
    void restoreAfterItsCategoryIsGone()
    {
        const qint64 t = m_db->save_template({{"name", "없어질 분류"}});
        const qint64 id = m_db->save_record({{"title", "남을 기록"}, {"template_id", t}, {"what", "내용"}});
        const auto undo = m_db->delete_record(id);
        // Possible only because the record went first; a category in use cannot be deleted. The
        // undo map still names its id, so the restore has to leave the category empty to bring the
        // record back.
        m_db->delete_template(t);
        m_db->record_restore(undo);
        const auto back = m_db->record(id);
        QCOMPARE(back["title"].toString(), QString("남을 기록"));
        QCOMPARE(back["what"].toString(), QString("내용"));
        QVERIFY(back["template_id"].isNull());
        QCOMPARE(back["created_at"], undo["created_at"]);
    }
};

// Provides main() with a QCoreApplication, so the test needs no display. The .moc include after it
// is required because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestDbRecords)
#include "test_db_records.moc"
