// The self-test's report without a window: the store's counts, the components' checks
// and what a failing or missing check says.
#include <QtTest>
#include "base/core/errors.h"
#include "base/platform/paths.h"
#include "base/startup/selftest_report.h"
#include "base/store/db.h"
#include "db_testutil.h"
#include "testutil.h"

// Builds the self-test report twice, once from a provider made for a real store and once from a
// provider filled in by hand. The report asks the provider's functions for counts, theme and
// component checks, and writes each answer under a fixed key. A check that throws becomes text in
// the report and does not end it, so the remaining entries are still filled.
class TestSelftestReport : public QObject {
    Q_OBJECT

private slots:
    void fromAStore()
    {
        TempData d;
        Database db(d.file("five_w2h.db"));
        db.save_record({{"title", "하나"}});
        db.save_record({{"title", "둘"}});
        db.wm_save("wm_items", {{"kind", "who"}, {"name", "김대리"}});
        db.wm_save("wm_skills", {{"name", "디자인"}, {"kind", "skill"}});
        db.wm_save("wm_skills", {{"name", "리서처"}, {"kind", "agent"}});
        db.wm_save("wm_quests", {{"name", "부스 설치"}});
        db.tx_save({{"date", "2026-03-10"}, {"kind", "수입"}, {"amount", 1500000}, {"memo", ""}});
        const ojson r = startup::selftest_report(startup::selftest_provider(db));
        QStringList keys;
        // The keys are read in the order the report holds them, so the comparison below fixes
        // their order as well as their names.
        for (auto it = r.begin(); it != r.end(); ++it) keys << QString::fromStdString(it.key());
        QCOMPARE(keys, QStringList({"frozen", "data_dir", "icon", "records", "items", "skills", "agents", "quests",
                                    "cash", "theme", "anthropic", "docx", "xlsx"}));
        QCOMPARE(QString::fromStdString(r["data_dir"].get<std::string>()), paths::data_dir());
        QCOMPARE(r["records"].get<qint64>(), 2);
        QCOMPARE(r["items"].get<qint64>(), 1);
        QCOMPARE(r["skills"].get<qint64>(), 2);  // agents among them
        QCOMPARE(r["agents"].get<qint64>(), 1);
        QCOMPARE(r["quests"].get<qint64>(), 1);
        // The single income booked above, so cash is a sum of money and not a number of rows like
        // the entries before it.
        QCOMPARE(r["cash"].get<qint64>(), 1500000);
        QCOMPARE(r["theme"].get<std::string>(), std::string("light"));  // no window gave one
        QCOMPARE(r["docx"].get<std::string>(), std::string("ok"));
        QCOMPARE(r["xlsx"].get<std::string>(), std::string("ok"));
        const QString tls = QString::fromStdString(r["anthropic"].get<std::string>());
        // Either outcome passes, but a failure has to be of the AIError kind with its message
        // after it.
        QVERIFY2(tls == "ok" || tls.startsWith("AIError: "), qPrintable(tls));
    }

    // A check that fails says its error's kind and message; one this build lacks says so.
    void failingChecks()
    {
        TempData d;
        // Only three functions are set. The others stay empty, to show what the report writes
        // without them.
        startup::SelftestProvider p;
        p.theme_name = [] { return QStringLiteral("dark"); };
        p.check_anthropic = []() -> QString { throw FileError("열 수 없습니다"); };
        p.check_docx = []() -> QString { throw std::runtime_error("boom"); };
        const ojson r = startup::selftest_report(p);
        QCOMPARE(QString::fromStdString(r["anthropic"].get<std::string>()), QString("FileError: 열 수 없습니다"));
        // Only the end is compared: the message must come through, while the kind written before
        // it for a standard exception is left open.
        QVERIFY2(QString::fromStdString(r["docx"].get<std::string>()).endsWith("boom"),
                 r["docx"].get<std::string>().c_str());
        QCOMPARE(QString::fromStdString(r["xlsx"].get<std::string>()),
                 QString("MissingComponent: 이 빌드에 아직 포함되지 않았습니다."));
        // With no function to count records, the report gives 0 and keeps the key.
        QCOMPARE(r["records"].get<qint64>(), 0);
        QCOMPARE(r["theme"].get<std::string>(), std::string("dark"));
    }
};

QTEST_GUILESS_MAIN(TestSelftestReport)
#include "test_selftest_report.moc"
