// The version rules and the one request of the new-version check, against the vendor fake.
#include <QtTest>
#include "base/core/product.h"
#include "base/settings/settings.h"
#include "base/net/updates.h"
#include "fake_vendor.h"
#include "testutil.h"

// Each fetch test starts a fake server, names it in QUENLAY_SERVER and only then calls
// updates::fetch(). The outcome has three forms: a map when there is a version to offer, nothing
// when there is none or the server fails, and an exception when the answer has the wrong shape.
class TestUpdates : public QObject {
    Q_OBJECT

    static ojson answer(const char *latest, const char *url, const ojson &min = "", const ojson &notes = "")
    {
        ojson a{{"latest", latest}, {"download_url", url}};
        // A null leaves the key out of the answer, whereas the default empty string sends the key
        // with an empty text.
        if (!min.is_null()) a["min_supported"] = min;
        if (!notes.is_null()) a["notes"] = notes;
        return a;
    }

private slots:
    // QtTest calls init() and cleanup() around every test and every data row. The environment
    // belongs to the whole process, so an address left by one test would otherwise reach the next.
    void init() { qunsetenv("QUENLAY_SERVER"); }
    void cleanup() { qunsetenv("QUENLAY_SERVER"); }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("numbers");
        QTest::newRow("plain") << "1.0.0" << QList<qint64>{1, 0, 0};
        // A leading "v" is skipped, and parts that are not given count as 0.
        QTest::newRow("v prefix, short") << "v2.1" << QList<qint64>{2, 1, 0};
        // Reading stops at the suffix, so the 3 of "beta.3" does not get into the numbers.
        QTest::newRow("pre-release") << "1.10.0-beta.3" << QList<qint64>{1, 10, 0};
        QTest::newRow("fourth part") << "1.0.0.7" << QList<qint64>{1, 0, 0};
        QTest::newRow("empty") << "" << QList<qint64>{0, 0, 0};
        QTest::newRow("no digits") << "latest" << QList<qint64>{0, 0, 0};
        // A run of digits that does not fit qint64 stays at the largest value instead of wrapping
        // round, and the part after it is still read.
        QTest::newRow("too long a run") << "99999999999999999999999.1"
                                        << QList<qint64>{std::numeric_limits<qint64>::max(), 1, 0};
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, numbers);
        const updates::Triple t = updates::parse(text);
        QCOMPARE((QList<qint64>{t[0], t[1], t[2]}), numbers);
    }

    void newer_data()
    {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("expected");
        QTest::newRow("same") << "1.0.0"
                              << "1.0.0" << false;
        // The fourth part is dropped in parsing, so both sides are 1, 0, 0 and neither is newer.
        QTest::newRow("fourth part only") << "1.0.0.1"
                                          << "1.0.0" << false;
        QTest::newRow("v1.1 over 1.0.0") << "v1.1"
                                         << "1.0.0" << true;
        // Compared as text, "10" would come before "9"; as numbers, 10 is greater than 9.
        QTest::newRow("numbers, not text") << "1.10.0"
                                           << "1.9.9" << true;
        // 2 against 1 settles it, and the 99s further right are not considered.
        QTest::newRow("first difference decides") << "2.0.0"
                                                  << "1.99.99" << true;
        QTest::newRow("older") << "0.9.9"
                               << "1.0.0" << false;
        // An empty text parses to 0, 0, 0, which equals the current version here, so unreadable
        // answers do not cause a notice.
        QTest::newRow("empty latest") << ""
                                      << "0.0.0" << false;
        QTest::newRow("digitless latest") << "next"
                                          << "0.0.0" << false;
    }
    void newer()
    {
        QFETCH(QString, latest);
        QFETCH(QString, current);
        QFETCH(bool, expected);
        QCOMPARE(updates::newer(latest, current), expected);
    }

    // What the fake answers decides whether there is a notice, and whether it is required.
    void fetchAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("required");
        auto row = [](const char *name, const ojson &a, bool offered, bool required) {
            QTest::newRow(name) << QByteArray::fromStdString(a.dump()) << offered << required;
        };
        // These rows rely on the program's own version being at least 1.0.0 and below 1.1.0. When
        // it is raised, the versions in the answers have to move with it.
        row("newer, https", answer("1.1.0", "https://example.invalid/dl"), true, false);
        row("same version", answer("1.0.0", "https://example.invalid/dl"), false, false);
        // A newer version is not offered when its download address is plain http.
        row("http download", answer("1.1.0", "http://example.invalid/dl"), false, false);
        // The scheme is compared with its case, so capitals are turned down as well.
        row("HTTPS in capitals", answer("1.1.0", "HTTPS://example.invalid/dl"), false, false);
        // A missing address means no notice; it is not treated as a broken answer.
        row("download missing", ojson{{"latest", "1.1.0"}}, false, false);
        // 1.1.0 is the oldest version still supported and lies above the running one, so the
        // update is required.
        row("min_supported newer", answer("1.2.0", "https://example.invalid/dl", "1.1.0"), true, true);
        row("min_supported empty", answer("1.2.0", "https://example.invalid/dl", ""), true, false);
        row("min_supported absent", answer("1.2.0", "https://example.invalid/dl", nullptr), true, false);
        row("min_supported null", answer("1.2.0", "https://example.invalid/dl", ojson()), true, false);
    }
    void fetchAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, offered);
        QFETCH(bool, required);
        TempData data;
        Settings settings(data.file("settings.json"));
        FakeVendor vendor;
        vendor.push(FakeReply::text(200, body, "application/json"));
        qputenv("QUENLAY_SERVER", vendor.base_url().toUtf8());
        const std::optional<QVariantMap> got = updates::fetch(settings);
        QCOMPARE(got.has_value(), offered);
        // "required" exists only in an offer, so rows without one are finished with the check
        // above.
        if (got) QCOMPARE(got->value("required").toBool(), required);
    }

    // Texts of another type than text are a broken answer: the worker reports a failure.
    void fetchRefusesBrokenAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("array") << QByteArray("[\"1.1.0\"]");
        // The text fields are checked for their type: the 2 is not turned into "2".
        QTest::newRow("number as latest") << QByteArray("{\"latest\": 2, \"download_url\": \"https://x.invalid/\"}");
        QTest::newRow("notes as list") << QByteArray(
            "{\"latest\": \"2.0.0\", \"download_url\": \"https://x.invalid/\", \"notes\": [\"a\"]}");
        QTest::newRow("not JSON") << QByteArray("<html>down</html>");
    }
    void fetchRefusesBrokenAnswers()
    {
        QFETCH(QByteArray, body);
        TempData data;
        Settings settings(data.file("settings.json"));
        FakeVendor vendor;
        vendor.push(FakeReply::text(200, body, "application/json"));
        qputenv("QUENLAY_SERVER", vendor.base_url().toUtf8());
        // std::exception is the common base, so it does not matter which error the broken answer
        // raises, only that it is not passed over in silence like a failed connection.
        QVERIFY_THROWS_EXCEPTION(std::exception, updates::fetch(settings));
    }

    // The request: no token even when one is stored, the token kept after a refusal,
    // the user agent, and on Linux the ask for the package page.
    void requestCarriesNoToken()
    {
        TempData data;
        Settings settings(data.file("settings.json"));
        // Stored before the request, so that the missing header shows the token was held back and
        // not merely absent.
        settings.set("cloud_token", "qnl_stored");
        FakeVendor vendor;
        qputenv("QUENLAY_SERVER", vendor.base_url().toUtf8());
        // No reply was queued, so the fake gives its own default answer, which has to contain an
        // offer.
        const std::optional<QVariantMap> got = updates::fetch(settings);
        QVERIFY(got);
        const RecordedRequest req = vendor.last();
        QCOMPARE(req.method, QByteArray("GET"));
        QCOMPARE(req.path, QByteArray("/v1/version"));
        QVERIFY(!req.has_header("authorization"));
        QCOMPARE(req.header("user-agent"), ("Quenlay/" + product::VERSION).toUtf8());
#ifndef Q_OS_WIN
        QCOMPARE(req.query, QByteArray("platform=linux"));
        QVERIFY(!got->value("download_url").toString().endsWith(".exe"));
#endif
        // After a 401 the check ends without a notice, and the stored token must still be there.
        vendor.push(FakeReply::json(401, ojson{{"detail", "no"}}));
        QVERIFY(!updates::fetch(settings));
        QCOMPARE(settings.get_str("cloud_token"), QStringLiteral("qnl_stored"));
    }

    // Network and HTTP failures give an empty result, not an exception, unlike a successful answer
    // with broken content.
    void silentFailures_data()
    {
        QTest::addColumn<int>("status");  // 0: nothing listening
        QTest::newRow("no connection") << 0;
        QTest::newRow("server error") << 500;
        QTest::newRow("not found") << 404;
    }
    void silentFailures()
    {
        QFETCH(int, status);
        TempData data;
        Settings settings(data.file("settings.json"));
        FakeVendor vendor;
        // A port on which nothing listens, so the connection itself fails before any status can
        // arrive.
        if (status == 0) qputenv("QUENLAY_SERVER", QStringLiteral("http://127.0.0.1:%1").arg(closed_port()).toUtf8());
        else {
            vendor.push(FakeReply::json(status, ojson{{"detail", "down"}}));
            qputenv("QUENLAY_SERVER", vendor.base_url().toUtf8());
        }
        QVERIFY(!updates::fetch(settings));
    }

    void noServerNoRequest()
    {
        TempData data;
        Settings settings(data.file("settings.json"));
        // The variable is set to an empty value, which on Unix differs from the unset state that
        // init() leaves.
        qputenv("QUENLAY_SERVER", "");
        QVERIFY(!updates::fetch(settings));
    }
};

QTEST_GUILESS_MAIN(TestUpdates)
#include "test_updates.moc"
