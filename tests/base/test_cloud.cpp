#include "base/net/cloud.h"
#include "base/net/http.h"
#include "base/core/errors.h"
#include "base/core/product.h"
#include "base/settings/settings.h"
#include "fakes/fake_vendor.h"
#include "testutil.h"
#include <QRegularExpression>
#include <QtTest>
#include <memory>

namespace {

QString cloud_failure(const std::function<void()> &f)
{
    try {
        f();
    } catch (const CloudError &e) {
        return e.message();
    }
    return QStringLiteral("<no CloudError>");
}

struct Env {
    std::unique_ptr<TempData> data = std::make_unique<TempData>();
    std::unique_ptr<Settings> settings = std::make_unique<Settings>(data->file("settings.json"));
};

}  // namespace

class TestCloud : public QObject {
    Q_OBJECT

private slots:
    void init() { qunsetenv("QUENLAY_SERVER"); }

    void serverUrl_data()
    {
        QTest::addColumn<QString>("env");  // "<unset>" leaves QUENLAY_SERVER out
        QTest::addColumn<QString>("base");
        QTest::newRow("unset: built-in") << "<unset>" << product::SERVER_URL;
        QTest::newRow("trailing slashes") << "http://127.0.0.1:9/x///"
                                          << "http://127.0.0.1:9/x";
        QTest::newRow("set but empty") << ""
                                       << "";
    }
    void serverUrl()
    {
        QFETCH(QString, env);
        QFETCH(QString, base);
        if (env != "<unset>") qputenv("QUENLAY_SERVER", env.toUtf8());
        QCOMPARE(cloud::server_url(), base);
        QCOMPARE(cloud::ai_base_url(), base + "/ai");
    }

    void isToken()
    {
        QVERIFY(cloud::is_token("qnl_abc"));
        QVERIFY(!cloud::is_token(""));
        QVERIFY(!cloud::is_token("sk-ant-api03-abc"));
        QVERIFY(!cloud::is_token("QNL_abc"));
    }

    void emptyServerSendsNothing()
    {
        Env env;
        qputenv("QUENLAY_SERVER", "");
        int sent = 0;
        Cloud c(*env.settings, [&](const http::Request &) {
            ++sent;
            return http::Response{};
        });
        QCOMPARE(cloud_failure([&] { c.ensure(); }), cloud::MSG_NO_SERVER);
        env.settings->set("cloud_token", "qnl_held");
        const QList<std::function<void()>> calls = {
            [&] { c.register_(); },    [&] { c.me(); },
            [&] { c.ledger(); },       [&] { c.create_order("pack_1000"); },
            [&] { c.order("ord_1"); }, [&] { c._req("GET", "/v1/version", nullptr, false); }};
        for (const auto &call : calls) QCOMPARE(cloud_failure(call), cloud::MSG_NO_SERVER);
        QCOMPARE(sent, 0);
        QCOMPARE(env.settings->get_str("cloud_token"), QStringLiteral("qnl_held"));
    }

    void registerRequest()
    {
        Env env;
        FakeVendor vendor;
        qputenv("QUENLAY_SERVER", vendor.base_url().toUtf8());
        Cloud c(*env.settings);
        const ojson me = c.register_();
        QCOMPARE(me.value("credits", 0), 1200);
        QCOMPARE(c.token(), QStringLiteral("qnl_tok1"));
        QCOMPARE(env.settings->get_str("cloud_token"), QStringLiteral("qnl_tok1"));

        const RecordedRequest r = vendor.last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.target, QByteArray("/v1/register"));
        QCOMPARE(r.header("user-agent"), ("Quenlay/" + product::VERSION).toUtf8());
        QVERIFY(!r.has_header("authorization"));
        const QString id = json::str(r.json(), "device_id");
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(id).hasMatch());

        // Calls with the token carry it as a bearer token.
        c.ledger();
        QCOMPARE(vendor.last().target, QByteArray("/v1/ledger?limit=30"));
        QCOMPARE(vendor.last().header("authorization"), QByteArray("Bearer qnl_tok1"));
        // The version call never carries it.
        c._req("GET", "/v1/version", nullptr, false);
        QVERIFY(!vendor.last().has_header("authorization"));
    }

    void refusedTokenReregisters()
    {
        Env env;
        FakeVendor vendor;
        qputenv("QUENLAY_SERVER", vendor.base_url().toUtf8());
        Cloud c(*env.settings);
        c.register_();
        const QString first_id = json::str(vendor.last().json(), "device_id");
        vendor.revoke_all();
        vendor.clear();

        const ojson me = c.me();
        QCOMPARE(me.value("credits", 0), 1200);
        QCOMPARE(c.token(), QStringLiteral("qnl_tok2"));
        const QList<RecordedRequest> reqs = vendor.requests();
        QCOMPARE(reqs.size(), 2);
        QCOMPARE(reqs[0].target, QByteArray("/v1/me"));
        QCOMPARE(reqs[0].header("authorization"), QByteArray("Bearer qnl_tok1"));
        QCOMPARE(reqs[1].target, QByteArray("/v1/register"));
        QCOMPARE(json::str(reqs[1].json(), "device_id"), first_id);  // the same device again
    }

    // A held token of another form is never used: the account load registers anew.
    void tokenOfAnotherFormIsReplaced()
    {
        Env env;
        FakeVendor vendor;
        qputenv("QUENLAY_SERVER", vendor.base_url().toUtf8());
        env.settings->set("cloud_token", "sk-ant-api03-LEFTOVER");
        Cloud c(*env.settings);
        QCOMPARE(c.token(), QString());
        c.me();
        QCOMPARE(vendor.count(), 1);
        QCOMPARE(vendor.last().target, QByteArray("/v1/register"));
        QVERIFY(!vendor.last().raw.contains("LEFTOVER"));
        QVERIFY(cloud::is_token(env.settings->get_str("cloud_token")));
    }

    void serverErrorKeepsToken()
    {
        Env env;
        FakeVendor vendor;
        qputenv("QUENLAY_SERVER", vendor.base_url().toUtf8());
        Cloud c(*env.settings);
        c.register_();
        vendor.push(FakeReply::json(500, ojson{{"detail", "점검 중입니다."}}));
        QCOMPARE(cloud_failure([&] { c.me(); }), QStringLiteral("점검 중입니다."));
        QCOMPARE(c.token(), QStringLiteral("qnl_tok1"));
        QCOMPARE(vendor.registrations(), 1);
    }

    void orderRefusalDropsToken()
    {
        Env env;
        FakeVendor vendor;
        qputenv("QUENLAY_SERVER", vendor.base_url().toUtf8());
        Cloud c(*env.settings);
        c.ensure();
        vendor.revoke_all();
        QCOMPARE(cloud_failure([&] { c.create_order("pack_1000"); }), QStringLiteral("토큰이 유효하지 않습니다."));
        QCOMPARE(c.token(), QString());
        // The next order registers first, then goes through.
        const ojson order = c.create_order("pack_1000");
        QCOMPARE(json::str(order, "order_id"), QStringLiteral("ord_1"));
        QCOMPARE(vendor.registrations(), 2);
        QCOMPARE(vendor.last().json(), (ojson{{"item", "pack_1000"}}));
        QCOMPARE(vendor.last().header("authorization"), QByteArray("Bearer qnl_tok2"));
    }

    void errorAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("detail text") << 400 << QByteArray(R"({"detail": "없는 상품입니다."})") << "없는 상품입니다.";
        QTest::newRow("detail list") << 422 << QByteArray(R"({"detail": [{"msg": "bad"}]})")
                                     << "서버 오류가 발생했습니다 (코드 422).";
        QTest::newRow("html body") << 502 << QByteArray("<html><body>Bad Gateway</body></html>")
                                   << "서버 오류가 발생했습니다 (코드 502).";
        QTest::newRow("empty body") << 503 << QByteArray() << "서버 오류가 발생했습니다 (코드 503).";
    }
    void errorAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        Env env;
        FakeVendor vendor;
        qputenv("QUENLAY_SERVER", vendor.base_url().toUtf8());
        vendor.push(FakeReply::text(status, body, "text/html"));
        Cloud c(*env.settings);
        QCOMPARE(cloud_failure([&] { c._req("GET", "/v1/version", nullptr, false); }), expected);
    }

    void noConnection()
    {
        Env env;
        qputenv("QUENLAY_SERVER", QStringLiteral("http://127.0.0.1:%1").arg(closed_port()).toUtf8());
        Cloud c(*env.settings);
        QCOMPARE(cloud_failure([&] { c.register_(); }), cloud::MSG_NO_CONNECTION);
        QCOMPARE(c.token(), QString());
    }

    // An answer over the cap ends the request with the Korean sentence: one that
    // announces its length at once, one that never ends once the cap is read.
    void oversizedAnswerFails_data()
    {
        QTest::addColumn<bool>("endless");
        QTest::newRow("Content-Length over the cap") << false;
        QTest::newRow("endless chunked body") << true;
    }
    void oversizedAnswerFails()
    {
        QFETCH(bool, endless);
        Env env;
        FakeVendor vendor;
        qputenv("QUENLAY_SERVER", vendor.base_url().toUtf8());
        FakeReply r = FakeReply::text(200, QByteArray(), "application/json");
        if (endless) {
            r.chunked = true;
            r.gap_ms = 1;
            r.parts = QList<QByteArray>(200000, QByteArray(64 * 1024, ' '));  // 12 GB, one shared block
        } else {
            r.parts = {QByteArray(cloud::MAX_ANSWER + 1, ' ')};
        }
        vendor.push(r);
        Cloud c(*env.settings);
        QCOMPARE(cloud_failure([&] { c._req("GET", "/v1/version", nullptr, false); }),
                 http::too_large_text(cloud::MAX_ANSWER));
        if (endless) QVERIFY(vendor.wait_closed_early(20000));
    }

    void successThatIsNotJson()
    {
        Env env;
        FakeVendor vendor;
        qputenv("QUENLAY_SERVER", vendor.base_url().toUtf8());
        vendor.push(FakeReply::text(200, "<html>hi</html>", "text/html"));
        Cloud c(*env.settings);
        try {
            c._req("GET", "/v1/version", nullptr, false);
            QFAIL("no error");
        } catch (const CloudError &) {
            QFAIL("must not be a CloudError");
        } catch (const AppError &e) {
            QCOMPARE(QString(e.typeName()), QStringLiteral("AppError"));
        }
    }

    // JSON of the wrong shape is read as no answer, in Korean, never as a library's message.
    void answerOfTheWrongShape_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("register list") << "register" << QByteArray("[1,2]");
        QTest::newRow("register number") << "register" << QByteArray("5");
        QTest::newRow("register me text") << "register" << QByteArray(R"({"token":"qnl_a","me":"x"})");
        QTest::newRow("register token without the prefix")
            << "register" << QByteArray(R"({"token":"sk-ant-api03-xyz","me":{"balance":0}})");
        QTest::newRow("register without a token") << "register" << QByteArray(R"({"me":{"balance":0}})");
        QTest::newRow("register token a number") << "register" << QByteArray(R"({"token":5,"me":{}})");
        QTest::newRow("ledger items number") << "ledger" << QByteArray(R"({"items":5})");
        QTest::newRow("ledger items object") << "ledger" << QByteArray(R"({"items":{"a":1}})");
        QTest::newRow("ledger list") << "ledger" << QByteArray("[]");
        QTest::newRow("order text") << "order" << QByteArray(R"("paid")");
    }
    void answerOfTheWrongShape()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, body);
        Env env;
        FakeVendor vendor;
        qputenv("QUENLAY_SERVER", vendor.base_url().toUtf8());
        env.settings->set("cloud_token", "qnl_held");
        vendor.push(FakeReply::text(200, body, "application/json"));
        Cloud c(*env.settings);
        QString got;
        try {
            if (call == "register") c.register_();
            else if (call == "ledger") c.ledger();
            else c.order("o1");
            QFAIL("no error");
        } catch (const AppError &e) {
            got = e.message();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        QCOMPARE(got, cloud::MSG_UNREADABLE);
        // What stays held is a token of the vendor's form.
        QVERIFY(cloud::is_token(env.settings->get_str("cloud_token")));
    }

    void tokenNeverOverPlainHttp()
    {
        Env env;
        qputenv("QUENLAY_SERVER", "http://vendor.example.invalid");
        QList<QUrl> sent;
        Cloud c(*env.settings, [&](const http::Request &r) {
            sent << r.url;
            http::Response resp;
            resp.status = 200;
            resp.body = R"({"latest": "1.0.0"})";
            return resp;
        });
        QCOMPARE(cloud_failure([&] { c.register_(); }), cloud::MSG_INSECURE);
        env.settings->set("cloud_token", "qnl_held");
        QCOMPARE(cloud_failure([&] { c.me(); }), cloud::MSG_INSECURE);
        QCOMPARE(cloud_failure([&] { c.ledger(); }), cloud::MSG_INSECURE);
        QVERIFY(sent.isEmpty());
        // A call without the token may still go.
        c._req("GET", "/v1/version", nullptr, false);
        QCOMPARE(sent.size(), 1);
        QVERIFY(cloud::token_may_go_to(QUrl("https://api.example.invalid")));
        QVERIFY(cloud::token_may_go_to(QUrl("http://127.0.0.1:8080")));
        QVERIFY(cloud::token_may_go_to(QUrl("http://[::1]:8080")));
        QVERIFY(!cloud::token_may_go_to(QUrl("http://10.0.0.5")));
    }

    void deviceIdSaltRule()
    {
        Env env;
        const QString a = cloud::device_id_from(*env.settings, QString());
        const QString salt = env.settings->get_str("device_salt");
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(salt).hasMatch());
        QCOMPARE(cloud::device_id_from(*env.settings, QString()), a);
        QCOMPARE(env.settings->get_str("device_salt"), salt);
        // Stays the same after a restart.
        Settings again(env.data->file("settings.json"));
        QCOMPARE(cloud::device_id_from(again, QString()), a);

        // A machine id is hashed as "quenlay:" + id, and no salt is written.
        Env fresh;
        QCOMPARE(cloud::device_id_from(*fresh.settings, "0123456789abcdef0123456789abcdef"),
                 QStringLiteral("dc7d992536f916d48c81b9b22bd42e96cb9318b7691c8fe692291cd2bc7c3e99"));
        QCOMPARE(fresh.settings->get_str("device_salt"), QString());
    }

    void orderIdStaysInItsPath()
    {
        Env env;
        FakeVendor vendor;
        qputenv("QUENLAY_SERVER", vendor.base_url().toUtf8());
        Cloud c(*env.settings);
        c.ensure();
        QCOMPARE(json::str(c.order("ord_7"), "status"), QStringLiteral("paid"));
        QCOMPARE(vendor.last().target, QByteArray("/v1/orders/ord_7"));
        c.order("../me?x=1");
        QCOMPARE(vendor.last().target, QByteArray("/v1/orders/..%2Fme%3Fx%3D1"));
    }
};

QTEST_GUILESS_MAIN(TestCloud)
#include "test_cloud.moc"
