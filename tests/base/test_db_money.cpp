// Store: the cash balance always equals the sum of the transactions' effects;
// quest rewards and delivery payments happen at most once and whole.
#include <QtTest>
#include "base/store/db.h"
#include "base/core/errors.h"
#include "base/core/clock.h"
#include "base/core/finance.h"
#include <limits>
#include "db_testutil.h"
#include <memory>

namespace {
// Works the balance out from the listed rows alone, without reading the stored cash, so the two
// can be compared. Only 수입 adds; any other kind subtracts. Income of 10000 and an expense of 3000
// give 7000.
qint64 sum_of_effects(Database &db)
{
    qint64 s = 0;
    for (const auto &t : db.tx_list())
        s += t["kind"].toString() == "수입" ? t["amount"].toLongLong() : -t["amount"].toLongLong();
    return s;
}
// The map carries no "id", so tx_save books a new row; a caller that wants an edit adds the id
// itself. The amount is a QVariant so that tests can also pass text, fractions and infinity.
QVariantMap tx(const QString &kind, const QVariant &amount, const QString &date = "2026-03-10",
               const QString &category = {}, const QString &project = {})
{
    return {{"date", date},         {"kind", kind},       {"amount", amount},
            {"category", category}, {"project", project}, {"memo", ""}};
}
}  // namespace

// Qt Test runs each private slot as a test, feeds it the rows of the slot with the same name plus
// _data, and calls init and cleanup around every row. No row therefore sees transactions booked by
// another.
class TestDbMoney : public StoreTest {
    Q_OBJECT
private slots:
    void init()
    {
        open_store();
        // The clock is pinned because adjust_cash takes no date: adjustmentBooksTransaction
        // expects its row to be dated 2026-03-15.
        clock_::set_now([] { return QDateTime(QDate(2026, 3, 15), QTime(10, 20)); });
    }
    void cleanup() { close_store(); }

    // Each step: "in N", "out N", "edit K in|out N" (K = index of a saved
    // transaction), "del K", "undo" (restore the last deletion), "undo again",
    // "set N" (adjust_cash), "pay" (a quest's delivery fee of 30000), "pay again".
    void balanceInvariant_data()
    {
        // Column names and types here must match the QFETCH lines of the test, which looks the
        // values up by name at run time.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<qint64>("cash");
        QTest::newRow("income and expense") << QStringList{"in 10000", "out 3000"} << qint64(7000);
        QTest::newRow("negative amount stored positive") << QStringList{"in -5000"} << qint64(5000);
        // An edit has to take back the old effect before applying the new one: 10000 - 10000 -
        // 3000 = -3000. Applying only the new one would leave 7000.
        QTest::newRow("edit income to expense") << QStringList{"in 10000", "edit 0 out 3000"} << qint64(-3000);
        QTest::newRow("delete and restore") << QStringList{"in 10000", "out 2500", "del 1", "undo"} << qint64(7500);
        // The second undo passes the same map while the row is already back, so it must change
        // nothing; counting it again would give 20000.
        QTest::newRow("restore twice") << QStringList{"in 10000", "del 0", "undo", "undo again"} << qint64(10000);
        // Each "set" books only the difference: 1000 + 9000 = 10000, then 10000 - 6000 = 4000.
        QTest::newRow("adjust up and down") << QStringList{"in 1000", "set 10000", "set 4000"} << qint64(4000);
        QTest::newRow("adjust to same books nothing") << QStringList{"in 1000", "set 1000"} << qint64(1000);
        QTest::newRow("payment once") << QStringList{"out 500", "pay", "pay again"} << qint64(29500);
        // A deleted payment opens its quest for booking again.
        QTest::newRow("payment deleted, booked anew")
            << QStringList{"pay", "del 0", "pay", "pay again"} << qint64(30000);
        // The fraction is dropped, not rounded, which would give 100.
        QTest::newRow("fraction cut") << QStringList{"in 99.9"} << qint64(99);
    }
    void balanceInvariant()
    {
        QFETCH(QStringList, steps);
        QFETCH(qint64, cash);
        // Ids that "edit K" and "del K" refer to, in booking order. Only "in", "out" and a
        // successful "pay" add one; the row booked by "set" is not counted in K.
        QList<qint64> ids;
        // Keeps the map of the last deletion even after it is restored, which is what lets "undo
        // again" replay it.
        QVariantMap lastUndo;
        const qint64 quest = m_db->wm_save("wm_quests", {{"name", "납품"}, {"group_name", "웹"}, {"fee", 30000}});
        for (const QString &s : steps) {
            const QStringList w = s.split(' ');
            if (w[0] == "in" || w[0] == "out") {
                // A dot in the step selects a double, so the store gets a real fraction; whole
                // numbers go in as qint64.
                const QVariant amount = w[1].contains('.') ? QVariant(w[1].toDouble()) : QVariant(w[1].toLongLong());
                ids << m_db->tx_save(tx(w[0] == "in" ? "수입" : "지출", amount));
            } else if (w[0] == "edit") {
                auto t = tx(w[2] == "in" ? "수입" : "지출", w[3].toLongLong());
                t["id"] = ids[w[1].toInt()];
                m_db->tx_save(t);
            } else if (w[0] == "del") {
                lastUndo = m_db->tx_delete(ids[w[1].toInt()]);
                QVERIFY(!lastUndo.isEmpty());
            } else if (w[0] == "undo") {
                m_db->tx_restore(lastUndo);
            } else if (w[0] == "set") {
                // Read before the call, since adjust_cash changes the balance. It returns the
                // signed difference: going from 10000 to 4000 gives -6000.
                const qint64 before = m_db->cash();
                QCOMPARE(m_db->adjust_cash(w[1].toLongLong()), w[1].toLongLong() - before);
            } else if (w[0] == "pay") {
                const qint64 id = m_db->quest_record_payment(quest, tx("수입", 30000, "2026-03-15", "납품 대금", "웹"),
                                                             "2026-03-15 10:20");
                // "pay" splits into one word and "pay again" into two. A repeated payment returns
                // 0 instead of an id, and nothing is added to ids.
                if (w.size() == 1) {
                    QVERIFY(id > 0);
                    ids << id;
                } else QCOMPARE(id, 0);
            }
            // Checked after every step, so a mismatch stops the row at the step that caused it and
            // cannot be cancelled out by a later one.
            QCOMPARE(m_db->cash(), sum_of_effects(*m_db));
        }
        // The check in the loop would still pass if a step were ignored in both the cash and the
        // rows; the expected total catches that.
        QCOMPARE(m_db->cash(), cash);
    }

    void newStoreHasNoCashKeyUntilFirstTransaction()
    {
        // An invalid QVariant means the key is absent, which differs from a stored 0. The first
        // save creates it, starting from zero: 0 - 1200 = -1200.
        QVERIFY(!m_db->get_meta("cash").isValid());
        m_db->tx_save(tx("지출", 1200));
        QCOMPARE(m_db->get_meta("cash").toString(), QString("-1200"));
    }

    void adjustmentBooksTransaction()
    {
        m_db->tx_save(tx("수입", 10000));
        QCOMPARE(m_db->adjust_cash(4000), -6000);
        // The list is newest first, and the adjustment's date of 2026-03-15 lies after the
        // 2026-03-10 that tx() fills in, so a limit of 1 returns the adjustment. On an empty list
        // value(0) gives an empty map, and the comparisons fail without a crash.
        const auto t = m_db->tx_list(1).value(0);
        QCOMPARE(t["kind"].toString(), QString("지출"));
        // The amount is stored positive although the change was -6000; the kind carries the sign.
        QCOMPARE(t["amount"].toLongLong(), 6000);
        QCOMPARE(t["category"].toString(), QString("잔액 조정"));
        QCOMPARE(t["memo"].toString(), QString("보유 현금 직접 설정"));
        QCOMPARE(t["date"].toString(), QString("2026-03-15"));
        // Setting the balance it already has returns 0 and books no row, so the count below stays
        // at 2.
        QCOMPARE(m_db->adjust_cash(4000), 0);
        QCOMPARE(m_db->tx_list().size(), 2);
    }

    void badAmountsWriteNothing_data()
    {
        QTest::addColumn<QVariant>("amount");
        QTest::newRow("separators") << QVariant("5,000");
        QTest::newRow("words") << QVariant("오천");
        // Infinity is a valid double, so a check that the value is numeric would let it through,
        // yet it has no whole-number value.
        QTest::newRow("infinite") << QVariant(qInf());
    }
    void badAmountsWriteNothing()
    {
        QFETCH(QVariant, amount);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->tx_save(tx("수입", amount)));
        QCOMPARE(m_db->tx_list().size(), 0);
        QCOMPARE(m_db->cash(), 0);
    }

    // An amount above 1조 원 is refused before anything is written, and so is a change
    // that would carry the balance past what it can hold (a row of an old store).
    void limitAndRangeRefused()
    {
        const qint64 huge = Q_INT64_C(5000000000000000000);
        // One such amount still fits a qint64, but two add up to 10^19, past its maximum of about
        // 9.22 * 10^18. Both tries must be refused in the same way.
        for (int i = 0; i < 2; ++i) {
            try {
                m_db->tx_save(tx("지출", huge));
                QFAIL("a huge expense was booked");
            } catch (const DatabaseError &e) {
                // The text is compared because a DatabaseError alone would not show that the limit
                // was the reason.
                QCOMPARE(e.message(), won_limit_text());
            }
        }
        QCOMPARE(m_db->tx_list().size(), 0);
        QCOMPARE(m_db->cash(), 0);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->tx_save(tx("수입", WON_LIMIT + 1)));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->adjust_cash(WON_LIMIT + 1));
        // The limit itself is allowed; WON_LIMIT + 1 above is the first amount refused.
        m_db->tx_save(tx("수입", WON_LIMIT));
        QCOMPARE(m_db->cash(), WON_LIMIT);

        // An old store's balance near the top: one more income would wrap.
        const qint64 top = std::numeric_limits<qint64>::max() - 10;
        // Writes the balance directly, as no permitted amount could reach it. The UPDATE needs the
        // 'cash' key to exist, which the save above ensures. From here on the cash no longer
        // matches the rows, so only exact values are compared.
        QVERIFY(
            run_sql_file(m_db->path(), "UPDATE meta SET value = '" + QByteArray::number(top) + "' WHERE key = 'cash'"));
        // The amount is well within the limit, but top + 100 would land 90 past the maximum.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->tx_save(tx("수입", 100)));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->adjust_cash(std::numeric_limits<qint64>::min()));
        QCOMPARE(m_db->cash(), top);
        QCOMPARE(m_db->tx_list().size(), 1);
        // An expense moves away from the edge and is accepted, so the limit applies to a single
        // amount and not to the balance.
        const qint64 out = m_db->tx_save(tx("지출", 100));
        QCOMPARE(m_db->cash(), top - 100);
        // Its undo row comes back whole, or not at all.
        const QVariantMap row = m_db->tx_delete(out);
        QVERIFY(run_sql_file(m_db->path(), "UPDATE meta SET value = '"
                                               + QByteArray::number(std::numeric_limits<qint64>::min() + 50)
                                               + "' WHERE key = 'cash'"));
        // Restoring the expense would take 100 from a balance only 50 above the minimum. The row
        // must stay absent too, or it would be listed without its effect on the cash.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->tx_restore(row));
        QVERIFY(m_db->tx_get(out).isEmpty());
    }

    void editOfVanishedTransactionFails()
    {
        const qint64 id = m_db->tx_save(tx("수입", 100));
        m_db->tx_delete(id);
        auto t = tx("수입", 900);
        t["id"] = id;
        // An id that no longer exists must fail and not turn into a new booking. Deleting it
        // again, below, is no error and gives an empty map.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->tx_save(t));
        QCOMPARE(m_db->cash(), 0);
        QVERIFY(m_db->tx_get(id).isEmpty());
        QVERIFY(m_db->tx_delete(id).isEmpty());
    }

    void listOrderAndLimit()
    {
        m_db->tx_save(tx("수입", 1, "2026-01-02"));
        m_db->tx_save(tx("수입", 2, "2026-01-05"));
        m_db->tx_save(tx("수입", 3, "2026-01-02"));
        QList<qint64> amounts;
        for (const auto &t : m_db->tx_list(0)) amounts << t["amount"].toLongLong();
        // Newest date first, and within one date the later booking first, so 3 comes before 1. A
        // limit of 0 lists everything.
        QCOMPARE(amounts, (QList<qint64>{2, 3, 1}));
        QCOMPARE(m_db->tx_list(2).size(), 2);
    }

    // The plain rows the dashboard's list holds are the maps the store gives, field by
    // field, in the same order: every kind of row, and rows only an older build or an
    // outside write could leave (a negative or zero amount, NULL texts, any kind).
    void plainRowsEqualTheMaps_data()
    {
        QTest::addColumn<QString>("values");  // an SQL row: date, kind, amount, category, project, memo, updated_at
        QTest::newRow("income") << "'2026-03-01', '수입', 50000, '용역', '웹', '선금', '2026-03-01 09:00'";
        QTest::newRow("expense") << "'2026-03-02', '지출', 4500, '식비', '', '점심', '2026-03-02 12:00'";
        QTest::newRow("transfer") << "'2026-03-03', '지출', 1000000, '이체', '', '저축 계좌로', NULL";
        QTest::newRow("refund") << "'2026-03-04', '수입', 12000, '환불', '앱', '부품 반품', '2026-03-04 18:30'";
        QTest::newRow("cash adjustment") << "'2026-03-05', '지출', 6000, '잔액 조정', '', '보유 현금 직접 설정', NULL";
        QTest::newRow("empty memo") << "'2026-03-06', '지출', 300, '교통', '웹', '', '2026-03-06 08:00'";
        QTest::newRow("long memo") << QStringLiteral("'2026-03-07', '지출', 77, '기타', '', '%1', NULL")
                                          .arg(QString(QStringLiteral("아주 긴 메모 ")).repeated(400));
        QTest::newRow("negative amount") << "'2026-03-08', '지출', -2500, '식비', '', '옛 기록', NULL";
        QTest::newRow("zero amount") << "'2026-03-09', '수입', 0, '', '', '', NULL";
        QTest::newRow("largest amounts") << "'2026-03-10', '수입', 9223372036854775807, '', '', '', NULL";
        // This value has no positive counterpart in a qint64, so code that flips its sign would
        // overflow.
        QTest::newRow("smallest amount") << "'2026-03-10', '지출', -9223372036854775808, '', '', '', NULL";
        QTest::newRow("NULL texts") << "'2026-03-11', '지출', 10, NULL, NULL, NULL, NULL";
        QTest::newRow("any kind, markup") << "'2026-03-12', '기타', 10, '<b>분류</b>', '\"P\"', '한 줄\n두 줄', NULL";
        QTest::newRow("same date, two ids") << "'2026-03-01', '지출', 1, '식비', '', '같은 날', NULL";
    }
    void plainRowsEqualTheMaps()
    {
        QFETCH(QString, values);
        // Beside a few rows saved the usual way, so the order is checked too.
        m_db->tx_save(tx("수입", 10000, "2026-03-01", "용역", "웹"));
        m_db->tx_save(tx("지출", 2500, "2026-02-28", "식비"));
        // Plain SQL keeps the values as written; tx_save would, for example, store a negative
        // amount as positive.
        m_db->exec(QStringLiteral("INSERT INTO transactions (date, kind, amount, category, project, memo, updated_at)"
                                  " VALUES (%1)")
                       .arg(values));
        m_db->tx_save(tx("지출", 700, "2026-03-20"));
        // The store holds four rows here: 0 reads all of them, 2 cuts the list short, and 12 asks
        // for more than there are.
        for (const int limit : {0, 2, 12}) {
            const Rows maps = m_db->tx_list(limit);
            const TxRows rows = m_db->tx_rows(limit);
            QCOMPARE(rows.size(), maps.size());
            for (int i = 0; i < rows.size(); ++i) {
                QCOMPARE(rows[i].map(), maps[i]);
                QCOMPARE(rows[i].map(), m_db->tx_get(rows[i].id));
            }
        }
    }

    // A reader holding every transaction reads again only what was written since, and
    // ends with the list a full read gives, whatever wrote: the store's own saves,
    // edits, deletions and undos, outside SQL, a write rolled back, a restore.
    void changedRowsReadAgain_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("partial");  // read by id, not whole
        QTest::newRow("nothing") << QStringList{} << true;
        QTest::newRow("booking, newest") << QStringList{"in 2026-03-30"} << true;
        QTest::newRow("booking, in the middle, same date as others") << QStringList{"out 2026-03-05"} << true;
        QTest::newRow("booking, oldest") << QStringList{"in 2020-01-01"} << true;
        QTest::newRow("edit moves a row") << QStringList{"edit 0 2019-12-31", "edit 5 2026-04-01"} << true;
        QTest::newRow("delete and undo") << QStringList{"del 3", "undo", "del 7"} << true;
        QTest::newRow("cash set") << QStringList{"set 123"} << true;
        QTest::newRow("outside SQL") << QStringList{"sql INSERT INTO transactions (date, kind, amount) VALUES"
                                                    " ('2026-03-05', '지출', -5)",
                                                    "sql UPDATE transactions SET date = '2026-03-06' WHERE id = 2",
                                                    "sql DELETE FROM transactions WHERE id = 4"}
                                     << true;
        QTest::newRow("rolled back") << QStringList{"failed save"} << true;
        // UTF-16 and UTF-8 order these dates differently: U+1F600 begins with the unit D83D, below
        // FF21, but is the higher code point. A merge that compares QStrings by code unit would
        // not match a list sorted by UTF-8 bytes.
        QTest::newRow("dates beyond one plane")
            << QStringList{"sql INSERT INTO transactions (date, kind, amount) VALUES ('2026-03-05\U0001F600', '지출', 1),"
                           " ('2026-03-05\uFF21', '지출', 2), ('2026-03-05', '지출', 3)"}
            << true;
        // With 70 new rows against ten held ones, the whole list is expected to be read again, so
        // no row is shared.
        QTest::newRow("many") << QStringList(70, "in 2026-03-07") << false;
        QTest::newRow("restore") << QStringList{"in 2026-03-30", "restore"} << false;
    }
    void changedRowsReadAgain()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, partial);
        QList<qint64> ids;
        // Ten rows over only four dates, so several share a date and their order depends on the
        // id.
        for (int i = 0; i < 10; ++i)
            ids << m_db->tx_save(tx(i % 2 ? "수입" : "지출", 100 * i, QString("2026-03-%1").arg(i % 4 + 1, 2, 10, QChar('0'))));
        const QString backup = m_dir->file("copy.db");
        // Copies the store while it holds just these ten rows; the "restore" step later returns to
        // this state.
        m_db->exec(QStringLiteral("VACUUM INTO '%1'").arg(backup));
        const TxRows before = m_db->tx_rows();
        // Taken with no write after the read above, so the version describes exactly the rows in
        // before. A write in between would be missed by the later partial read.
        const quint64 since = m_db->tx_version();
        QVariantMap undo;
        for (const QString &step : steps) {
            const QStringList w = step.split(' ');
            if (w[0] == "in" || w[0] == "out") ids << m_db->tx_save(tx(w[0] == "in" ? "수입" : "지출", 5, w[1]));
            else if (w[0] == "edit") {
                QVariantMap t = m_db->tx_get(ids[w[1].toInt()]);
                t["date"] = w[2];
                m_db->tx_save(t);
            } else if (w[0] == "del") undo = m_db->tx_delete(ids[w[1].toInt()]);
            else if (w[0] == "undo") m_db->tx_restore(undo);
            else if (w[0] == "set") m_db->adjust_cash(w[1].toLongLong());
            else if (w[0] == "sql") m_db->exec(step.mid(4));
            else if (w[0] == "failed save") {
                // The row is written, then the cash's range fails it: all of it is rolled back.
                m_db->set_cash(std::numeric_limits<qint64>::max());
                QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->tx_save(tx("수입", 10, "2026-03-02")));
            } else if (w[0] == "restore") m_db->restore_from(backup);
        }
        const TxRows again = m_db->tx_rows(before, since);
        const TxRows whole = m_db->tx_rows();
        QCOMPARE(again.size(), whole.size());
        for (int i = 0; i < whole.size(); ++i) QCOMPARE(again[i].map(), whole[i].map());
        // The rows nobody wrote are the reader's own, not read again.
        int shared = 0;
        // Equal text would prove nothing, since a row read again has the same date. The same
        // buffer address shows that the QString is shared with before, which stays alive here so
        // its addresses cannot be reused.
        for (const TxRow &r : again)
            for (const TxRow &b : before)
                if (r.id == b.id && r.date.constData() == b.date.constData()) ++shared;
        // One shared row is enough for a partial read; a whole read must share none.
        QCOMPARE(shared > 0, partial);
    }

    void totals()
    {
        m_db->tx_save(tx("지출", 3000, "2026-03-01", "식비", "웹"));
        m_db->tx_save(tx("지출", 2000, "2026-03-02"));
        m_db->tx_save(tx("지출", 500, "2026-03-03", "미분류"));
        m_db->tx_save(tx("지출", 9000, "2026-03-04", "잔액 조정"));
        m_db->tx_save(tx("수입", 40000, "2026-03-05", "납품 대금", "웹"));
        m_db->tx_save(tx("수입", 7000, "2026-01-09", "잔액 조정"));
        m_db->tx_save(tx("지출", 100, "2026-02-09", "교통", "앱"));
        const auto months = m_db->tx_monthly({"2026-03", "2026-04", "2026-01"});
        QCOMPARE(months.size(), 3);
        QCOMPARE(months[0].month, QString("2026-03"));
        QCOMPARE(months[0].income, 40000);
        // 3000 + 2000 + 500; the 9000 booked as 잔액 조정 is left out, as is the 7000 of income in
        // January.
        QCOMPARE(months[0].expense, 5500);
        // A month without transactions still gets an entry with zeros, and the result keeps the
        // order asked for, not calendar order.
        QCOMPARE(months[1].income + months[1].expense, 0);
        QCOMPARE(months[2].income, 0);
        const auto cats = m_db->tx_by_category("2026-03");
        QCOMPARE(cats.size(), 2);
        QCOMPARE(cats[0], qMakePair(QString("식비"), qint64(3000)));
        // The expense without a category is counted under 미분류: 2000 + 500 = 2500. The larger sum
        // comes first.
        QCOMPARE(cats[1], qMakePair(QString("미분류"), qint64(2500)));
        QCOMPARE(m_db->tx_by_category("2026-03", "수입").value(0).second, 40000);
        const auto proj = m_db->tx_by_project();
        QCOMPARE(proj.keys(), (QStringList{"앱", "웹"}));
        QCOMPARE(proj["앱"]["수입"], 0);
        QCOMPARE(proj["앱"]["지출"], 100);
        QCOMPARE(proj["웹"]["수입"], 40000);
        // Distinct and sorted, without the blank category. 잔액 조정 is listed here although the
        // totals skip it.
        QCOMPARE(m_db->tx_values("category"), (QStringList{"교통", "납품 대금", "미분류", "식비", "잔액 조정"}));
        QCOMPARE(m_db->tx_values("project"), (QStringList{"앱", "웹"}));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, m_db->tx_values("memo; DROP TABLE x"));
    }

    void paymentIsWhole()
    {
        const qint64 q = m_db->wm_save("wm_quests", {{"name", "로고"}, {"fee", 50000}});
        // A transaction that cannot be saved must leave no stamp behind.
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 m_db->quest_record_payment(q, {{"amount", "5,000"}}, "2026-03-15 10:20"));
        QCOMPARE(m_db->wm_get("wm_quests", q)["paid_at"].toString(), QString());
        QCOMPARE(m_db->cash(), 0);
        QCOMPARE(m_db->tx_list().size(), 0);
        // An unknown quest returns 0 without throwing and books nothing; the final balance of
        // exactly 50000 confirms that this 1 was not added.
        QCOMPARE(m_db->quest_record_payment(999, tx("수입", 1), "x"), 0);
        const qint64 id = m_db->quest_record_payment(q, tx("수입", 50000), "2026-03-15 10:20");
        QVERIFY(id > 0);
        QCOMPARE(m_db->wm_get("wm_quests", q)["paid_at"].toString(), QString("2026-03-15 10:20"));
        QCOMPARE(m_db->cash(), 50000);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestDbMoney)
#include "test_db_money.moc"
