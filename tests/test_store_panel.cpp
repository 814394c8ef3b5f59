// The credit store page against a loopback vendor server: loading and rendering,
// the purchase with its order poll and end states, and the AI mode radios.
#include "base/settings/settings.h"
#include "base/settings/settings_signals.h"
#include "ui/credit_store/store_panel.h"
#include "ui/theme/theme.h"
#include "base/core/worker.h"
#include "fakes/fake_http.h"
#include "fakes/fake_prompts.h"
#include "testutil.h"
#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>
#include <mutex>

namespace {

// Takes what the desktop would have opened.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    Q_INVOKABLE void open(const QUrl &url) { opened << url; }
};

ojson pack(const char *item, qint64 paid, qint64 free)
{
    return ojson{
        {"item", item}, {"name", std::string(item) + " 팩"}, {"amount", 10000}, {"paid", paid}, {"free", free}};
}

// The vendor server with an account, ledger, order and order status the test sets.
class StoreServer : public FakeHttpServer {
public:
    ojson account =
        ojson{{"credits", 1200},
              {"credits_paid", 1000},
              {"credits_free", 200},
              {"catalog",
               ojson{{"won_per_credit", 10},
                     {"models",
                      ojson::array({ojson{{"model", "claude-sonnet-5-5"}, {"name", "Claude Sonnet"}, {"typical", 20}},
                                    ojson{{"model", "claude-haiku-5-5"}, {"name", "Claude Haiku"}, {"typical", 1}}})},
                     {"products", ojson::array({pack("p1", 10000, 1000), pack("p2", 10000, 0)})}}}};
    ojson ledger = ojson::array({ojson{{"at", 1760000000}, {"kind", "purchase"}, {"detail", "충전"}, {"delta", 1000}}});
    ojson order = ojson{
        {"order_id", "ord_1"}, {"pay_url", "https://pay.example.invalid/ord_1"}, {"name", "p1 팩"}, {"amount", 10000}};
    ojson status = ojson{{"order_id", "ord_1"}, {"status", "pending"}, {"name", "p1 팩"}, {"error", ""}};
    int order_delay_ms = 0;
    std::mutex mu;

    StoreServer()
    {
        set_handler([this](const RecordedRequest &req) {
            std::lock_guard lock(mu);
            if (req.path == "/v1/register") return FakeReply::json(200, ojson{{"token", "qnl_t1"}, {"me", account}});
            if (req.path == "/v1/me") return FakeReply::json(200, account);
            if (req.path == "/v1/ledger") return FakeReply::json(200, ojson{{"items", ledger}});
            if (req.method == "POST" && req.path == "/v1/orders") {
                FakeReply r = FakeReply::json(200, order);
                r.delay_ms = order_delay_ms;
                return r;
            }
            if (req.path.startsWith("/v1/orders/")) return FakeReply::json(200, status);
            return FakeReply::json(404, ojson{{"detail", "Not Found"}});
        });
    }
    void set(ojson &what, const ojson &value)
    {
        std::lock_guard lock(mu);
        what = value;
    }
    int calls(const QByteArray &method, const QByteArray &path) const
    {
        int n = 0;
        for (const RecordedRequest &r : requests()) n += r.method == method && r.path == path;
        return n;
    }
};

}  // namespace

class TestStorePanel : public QObject {
    Q_OBJECT
    std::unique_ptr<TempData> m_data;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<FakePrompts> m_prompts;
    std::unique_ptr<StoreServer> m_server;
    UrlCatcher m_desktop;
    qint64 m_now = 0;

    std::unique_ptr<StorePanel> loaded()
    {
        auto p = std::make_unique<StorePanel>(*m_settings, nullptr, [this] { return m_now; });
        p->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        p->resize(900, 800);
        p->show();
        p->activate();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(p->balance()->text() != "-", 20000); }();
        return p;
    }
    void buy_first(StorePanel &p)
    {
        p.cards().at(0)->buy_button()->click();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(p.pending(), 20000); }();
    }
    QStringList history_texts(StorePanel &p) const
    {
        QCoreApplication::processEvents();  // new rows are shown on the next turn
        QStringList rows;
        for (QWidget *row : p.history()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (row->isHidden()) continue;
            QStringList cells;
            QList<QLabel *> labels = row->findChildren<QLabel *>();
            if (auto *l = qobject_cast<QLabel *>(row)) labels.prepend(l);
            for (QLabel *l : labels) cells << l->text() + (l->objectName().isEmpty() ? "" : "@" + l->objectName());
            rows << cells.join("|");
        }
        return rows;
    }

private slots:
    void initTestCase()
    {
        theme::apply(*qApp, QStringLiteral("light"));
        QDesktopServices::setUrlHandler("https", &m_desktop, "open");
        QDesktopServices::setUrlHandler("http", &m_desktop, "open");
    }
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }
    void init()
    {
        m_data = std::make_unique<TempData>();
        isolate_ai_env(*m_data);
        m_server = std::make_unique<StoreServer>();
        qputenv("QUENLAY_SERVER", m_server->base_url().toUtf8());
        m_settings = std::make_unique<Settings>(m_data->file("settings.json"));
        m_prompts = std::make_unique<FakePrompts>();
        m_desktop.opened.clear();
        m_now = 0;
    }
    void cleanup()
    {
        QTRY_VERIFY_WITH_TIMEOUT(Worker::alive().isEmpty(), 20000);
        m_prompts.reset();
        m_server.reset();
        m_settings.reset();
        m_data.reset();
        qunsetenv("QUENLAY_SERVER");
    }

    void without_server()
    {
        qputenv("QUENLAY_SERVER", "");
        StorePanel p(*m_settings);
        p.activate();
        QTRY_VERIFY_WITH_TIMEOUT(!p.banner()->isHidden(), 20000);
        QCOMPARE(p.banner_text()->text(), QString("상점 서버 주소가 설정되지 않았습니다."));
        QCOMPARE(p.banner_action()->text(), QString("다시 시도"));
        QVERIFY(p.banner_cancel()->isHidden());
        QCOMPARE(p.banner()->property("state").toString(), QString("error"));
        QCOMPARE(p.balance()->text(), QString("-"));
        QTRY_VERIFY(p.refresh_button()->isEnabled());
    }

    void load_renders()
    {
        auto p = loaded();
        QCOMPARE(p->balance()->text(), QString("1,200 크레딧"));
        QCOMPARE(p->detail()->text(), QString("유료 1,000 · 보너스·체험 200  (1크레딧 = 10원)"));
        QCOMPARE(p->rates()->text(),
                 QString("보통 요청 1회 차감 (입력 3천·출력 1.5천 토큰 기준): Sonnet 약 20크레딧 · Haiku 약 1크레딧"
                         "\n실제로 쓴 토큰만큼 차감되며, 보너스·체험 크레딧부터 먼저 씁니다."));
        QCOMPARE(m_settings->get_str("cloud_token"), QString("qnl_t1"));
        QVERIFY(p->banner()->isHidden());
        QTRY_VERIFY(p->refresh_button()->isEnabled());

        // The pack with bonus credits and the one without.
        ProductCard *bonus = p->cards().at(0), *plain = p->cards().at(1);
        QCOMPARE(bonus->badge()->text(), QString("+10% 보너스"));
        QCOMPARE(bonus->hint()->text(), QString("10,000 + 보너스 1,000 크레딧\n균형 모델 보통 요청 약 550회"));
        QCOMPARE(bonus->price()->text(), QString("10,000원"));
        QVERIFY(plain->badge() == nullptr);
        QCOMPARE(plain->hint()->text(), QString("10,000 크레딧\n균형 모델 보통 요청 약 500회"));

        const QStringList rows = history_texts(*p);
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows.at(0).contains("|구매@StoreKind|충전|+1,000@StorePlus"), qPrintable(rows.at(0)));
        save_shot(p->grab().toImage(), "store_panel.png");
    }

    // The page trusts no number of the server's: a pack it cannot sell is left out, a
    // balance that is no number is told as unreadable.
    void malformed_catalogue_data()
    {
        QTest::addColumn<QByteArray>("patch");   // merged into the account the server sends
        QTest::addColumn<QStringList>("items");  // the cards shown, by pack id
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("detail");
        const QString detail = "유료 1,000 · 보너스·체험 200  (1크레딧 = 10원)";
        const auto products = [](const char *bad) {
            return QByteArray(R"({"catalog":{"products":[)") + bad
                   + R"(,{"item":"ok","name":"ok 팩","amount":10000,"paid":1000,"free":0}]}})";
        };
        QTest::newRow("bonus 1e30") << products(R"({"item":"b","name":"b","amount":10000,"paid":1000,"free":1e30})")
                                    << QStringList{"ok"} << "1,200 크레딧" << detail;
        QTest::newRow("negative price") << products(R"({"item":"n","name":"n","amount":-5000,"paid":1000})")
                                        << QStringList{"ok"} << "1,200 크레딧" << detail;
        QTest::newRow("price zero") << products(R"({"item":"z","name":"z","amount":0,"paid":1000})")
                                    << QStringList{"ok"} << "1,200 크레딧" << detail;
        QTest::newRow("price as text") << products(R"({"item":"t","name":"t","amount":"10000","paid":1000})")
                                       << QStringList{"ok"} << "1,200 크레딧" << detail;
        QTest::newRow("price past the money limit")
            << products(R"({"item":"l","name":"l","amount":2000000000000,"paid":1000})") << QStringList{"ok"}
            << "1,200 크레딧" << detail;
        QTest::newRow("no item") << products(R"({"name":"x","amount":10000,"paid":1000})") << QStringList{"ok"}
                                 << "1,200 크레딧" << detail;
        QTest::newRow("negative credits") << products(R"({"item":"c","name":"c","amount":10000,"paid":-1000})")
                                          << QStringList{"ok"} << "1,200 크레딧" << detail;
        QTest::newRow("balance as text") << QByteArray(R"({"credits":"1200"})") << QStringList{"p1", "p2"}
                                         << "잔액을 읽을 수 없음" << detail;
        QTest::newRow("balance 1e30") << QByteArray(R"({"credits":1e30})") << QStringList{"p1", "p2"}
                                      << "잔액을 읽을 수 없음" << detail;
        QTest::newRow("won_per_credit 0") << QByteArray(R"({"catalog":{"won_per_credit":0}})")
                                          << QStringList{"p1", "p2"} << "1,200 크레딧"
                                          << "유료 1,000 · 보너스·체험 200";
    }
    void malformed_catalogue()
    {
        QFETCH(QByteArray, patch);
        QFETCH(QStringList, items);
        QFETCH(QString, balance);
        QFETCH(QString, detail);
        ojson account = m_server->account;
        account.merge_patch(ojson::parse(patch.constData()));
        m_server->set(m_server->account, account);
        auto p = loaded();
        QCOMPARE(p->balance()->text(), balance);
        QCOMPARE(p->detail()->text(), detail);
        QStringList shown;
        for (ProductCard *c : p->cards()) {
            shown << c->item();
            QVERIFY(!c->hint()->text().contains('-'));
        }
        QCOMPARE(shown, items);
        save_shot(p->grab().toImage(), QStringLiteral("store_malformed_%1.png").arg(QTest::currentDataTag()));
    }

    void ledger_rows()
    {
        ojson many = ojson::array();
        for (int i = 0; i < 30; ++i)
            many.push_back(ojson{{"at", 1760000000 + i},
                                 {"kind", i == 1 ? "bonus" : "usage"},
                                 {"detail", "요청 " + std::to_string(i)},
                                 {"delta", i == 0 ? 0 : -3 - i}});
        m_server->set(m_server->ledger, many);
        auto p = loaded();
        const QStringList rows = history_texts(*p);
        QCOMPARE(rows.size(), 20);
        QVERIFY2(rows.at(0).contains("|사용@StoreKind|요청 0|+0@StoreMinus"), qPrintable(rows.at(0)));
        QVERIFY2(rows.at(1).contains("|bonus@StoreKind|요청 1|-4@StoreMinus"), qPrintable(rows.at(1)));
        QVERIFY(rows.at(19).contains("요청 19"));

        m_server->set(m_server->ledger, ojson::array());
        p->refresh();
        QTRY_COMPARE(history_texts(*p), QStringList{"아직 내역이 없습니다.@CardHint"});
    }

    void card_columns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("500") << 500 << 2;
        QTest::newRow("1200") << 1200 << 4;
        QTest::newRow("280") << 280 << 1;
    }
    void card_columns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        ojson products = ojson::array();
        for (int i = 0; i < 5; ++i) products.push_back(pack("p", 1000, 0));
        ojson acc = m_server->account;
        acc["catalog"]["products"] = products;
        m_server->set(m_server->account, acc);
        auto p = loaded();
        p->resize(width, 800);
        int used = 0;
        for (ProductCard *c : p->cards()) {
            int row, col, rs, cs;
            p->card_grid()->getItemPosition(p->card_grid()->indexOf(c), &row, &col, &rs, &cs);
            used = std::max(used, col + 1);
        }
        QCOMPARE(used, columns);
    }

    void order_end_states_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("state");
        QTest::newRow("paid") << "paid"
                              << ""
                              << "✓ 결제가 완료되었습니다 — p1 팩"
                              << "ok";
        QTest::newRow("failed") << "failed"
                                << "카드 승인 거절"
                                << "결제가 완료되지 않았습니다. 카드 승인 거절"
                                << "error";
        QTest::newRow("canceled") << "canceled"
                                  << ""
                                  << "결제가 완료되지 않았습니다."
                                  << "error";
    }
    void order_end_states()
    {
        QFETCH(QString, status);
        QFETCH(QString, error);
        QFETCH(QString, banner);
        QFETCH(QString, state);
        auto p = loaded();
        buy_first(*p);
        QCOMPARE(m_prompts->opened, QList<QUrl>{QUrl("https://pay.example.invalid/ord_1")});
        QVERIFY(p->banner_text()->text().startsWith("브라우저에서 결제를 진행하세요 — p1 팩 (10,000원)."));
        QVERIFY(!p->banner_cancel()->isHidden());
        QVERIFY(p->poll_timer().isActive());
        QCOMPARE(p->poll_timer().interval(), 3000);
        const QByteArray sent = m_server->last().body;
        QCOMPARE(json::parse(sent)["item"], ojson("p1"));

        p->poll();  // still pending on the server: keeps waiting
        QTRY_COMPARE_WITH_TIMEOUT(m_server->calls("GET", "/v1/orders/ord_1"), 1, 20000);
        QTRY_VERIFY(Worker::alive().isEmpty());
        QVERIFY(p->pending());

        ojson st = m_server->status;
        st["status"] = status.toStdString();
        st["error"] = error.toStdString();
        m_server->set(m_server->status, st);
        const int loads = m_server->calls("GET", "/v1/me");
        p->banner_action()->click();  // "결제 확인": an immediate poll
        QTRY_VERIFY_WITH_TIMEOUT(!p->pending(), 20000);
        QVERIFY(!p->poll_timer().isActive());
        if (status == "paid") {
            QTRY_COMPARE_WITH_TIMEOUT(m_server->calls("GET", "/v1/me"), loads + 1, 20000);
            QTRY_VERIFY(p->banner()->isHidden());  // the reload hides it
        } else {
            QCOMPARE(p->banner_text()->text(), banner);
            QCOMPARE(p->banner()->property("state").toString(), state);
            QCOMPARE(p->banner_action()->text(), QString("닫기"));
            QVERIFY(p->banner_cancel()->isHidden());
        }
    }

    void paid_banner_before_reload()
    {
        auto p = loaded();
        buy_first(*p);
        ojson st = m_server->status;
        st["status"] = "paid";
        m_server->set(m_server->status, st);
        QSignalSpy loaded_again(p.get(), &StorePanel::creditsChanged);
        p->poll();
        QTRY_VERIFY_WITH_TIMEOUT(!p->pending(), 20000);
        QCOMPARE(p->banner_text()->text(), QString("✓ 결제가 완료되었습니다 — p1 팩"));
        QCOMPARE(p->banner()->property("state").toString(), QString("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(loaded_again.count(), 1, 20000);
    }

    // The limit runs on the steady clock handed in; past it, polling ends.
    void order_times_out()
    {
        auto p = loaded();
        buy_first(*p);
        m_now += StorePanel::POLL_LIMIT_S * 1000;  // exactly at the limit: still asks
        p->poll();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->calls("GET", "/v1/orders/ord_1"), 1, 20000);
        QTRY_VERIFY(Worker::alive().isEmpty());
        QVERIFY(p->pending());
        m_now += 1;
        p->poll();
        QVERIFY(!p->pending());
        QVERIFY(!p->poll_timer().isActive());
        QCOMPARE(p->banner_text()->text(),
                 QString("결제 확인 시간이 지났습니다. 결제를 마쳤다면 [새로고침]을 눌러 주세요."));
        QCOMPARE(p->banner_action()->text(), QString("새로고침"));
        QVERIFY(p->banner_cancel()->isHidden());
        QCOMPARE(m_server->calls("GET", "/v1/orders/ord_1"), 1);
    }

    void other_order_ignored_and_cancel()
    {
        auto p = loaded();
        buy_first(*p);
        ojson st = m_server->status;
        st["order_id"] = "ord_other";
        st["status"] = "paid";
        m_server->set(m_server->status, st);
        p->poll();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->calls("GET", "/v1/orders/ord_1"), 1, 20000);
        QTRY_VERIFY(Worker::alive().isEmpty());
        QVERIFY(p->pending());
        p->banner_cancel()->click();
        QVERIFY(!p->pending());
        QVERIFY(p->banner()->isHidden());
        QVERIFY(!p->poll_timer().isActive());
    }

    // An address the browser opener would refuse is never told as a payment begun.
    void plain_http_payment_refused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("plain http") << "http://pay.example.invalid/ord_1";
        QTest::newRow("https with a broken host") << "https://pay example/ord_1";
    }
    void plain_http_payment_refused()
    {
        QFETCH(QString, url);
        ojson order = m_server->order;
        order["pay_url"] = url.toStdString();
        m_server->set(m_server->order, order);
        auto p = loaded();
        p->cards().at(0)->buy_button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!p->banner()->isHidden(), 20000);
        QVERIFY(!p->pending());
        QVERIFY(m_prompts->opened.isEmpty());
        QVERIFY(p->banner_text()->text().contains("https"));
        QCOMPARE(p->banner()->property("state").toString(), QString("error"));
        QVERIFY(!p->poll_timer().isActive());
    }

    // One order at a time, and no reload while one is being created.
    void one_thing_at_a_time()
    {
        auto p = loaded();
        m_server->order_delay_ms = 800;
        const int loads = m_server->calls("GET", "/v1/me");
        p->cards().at(0)->buy_button()->click();
        p->refresh();
        p->cards().at(1)->buy_button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(p->pending(), 20000);
        QCOMPARE(m_server->calls("GET", "/v1/me"), loads);
        p->cards().at(1)->buy_button()->click();
        QCOMPARE(p->banner_text()->text(),
                 QString("이미 진행 중인 결제가 있습니다. 결제창에서 마치거나 [취소]를 누르세요."));
        QCOMPARE(p->banner_action()->text(), QString("결제 확인"));
        // An order the refused clicks had started would keep its worker until answered.
        QTRY_VERIFY_WITH_TIMEOUT(Worker::alive().isEmpty(), 20000);
        QVERIFY(drain_posted());
        QCOMPARE(m_server->calls("POST", "/v1/orders"), 1);
        QCOMPARE(m_prompts->opened.size(), 1);
    }

    void mode_radios()
    {
        StorePanel p(*m_settings);
        QVERIFY(p.credits_radio()->isChecked());
        QSignalSpy spy(&settings_signals(), &SettingsSignals::changed);
        p.own_key_radio()->click();
        QCOMPARE(m_prompts->last().title, QString("내 API 키 사용"));
        QCOMPARE(m_settings->get_str("ai_mode"), QString("own_key"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QString("ai_mode"));

        m_prompts->clear();
        p.own_key_radio()->click();  // the chosen one again: written and announced, asked again
        QCOMPARE(spy.count(), 2);
        m_settings->set("anthropic_api_key", "sk-ant-api03-K");
        m_prompts->clear();
        p.own_key_radio()->click();
        QVERIFY(m_prompts->asked.isEmpty());

        m_settings->set("ai_mode", "credits");  // as the settings dialog saves it
        emit settings_signals().changed("ai_mode");
        QVERIFY(p.credits_radio()->isChecked());
    }
};

QTEST_MAIN(TestStorePanel)
#include "test_store_panel.moc"
