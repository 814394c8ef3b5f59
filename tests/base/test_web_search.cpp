/*
 * Checks the SerpAPI client against a local fake server: the request it sends, how an answer
 * becomes a list of hits, and which message each failure gives. A test queues or sets the fake's
 * answer, calls search() or account(), and then compares the result or the recorded request.
 * Failures are compared as text through one helper that catches AIError. A thread through the
 * tests is that the key may appear in the request but not in a message.
 */
#include "base/ai/web_search.h"
#include "base/core/errors.h"
#include "fakes/fake_serpapi.h"
#include <QtTest>

namespace {

// The plus, the slash and the blank all change in form encoding, to serp%2BKEY%2Fabc+123, so the
// raw and the encoded key can be told apart.
const QString KEY = QStringLiteral("serp+KEY/abc 123");

// Returns a marker text when nothing is thrown, so that a comparison fails with a readable value.
// Exceptions of other types pass through to the test.
QString ai_failure(const std::function<void()> &f)
{
    try {
        f();
    } catch (const AIError &e) {
        return e.message();
    }
    return QStringLiteral("<no AIError>");
}

QVariantMap hit(const QString &title, const QString &link, const QString &snippet, const QString &source)
{
    // Maps are compared whole, so a hit with a key too many or too few is not equal to this one.
    return {{"title", title}, {"link", link}, {"snippet", snippet}, {"source", source}};
}

}  // namespace

class TestWebSearch : public QObject {
    Q_OBJECT

private slots:
    void searchRequest()
    {
        FakeSerpApi fake;
        SerpApi serp(fake.base_url());
        serp.search(QStringLiteral("서울 카페 a+b&c"), KEY, "en", "us", 7);
        const RecordedRequest r = fake.last();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.path, QByteArray("/search.json"));
        // Keys in order, form-encoded: blanks as "+", a literal "+" as %2B.
        QCOMPARE(r.query, QByteArray("engine=google&q=%EC%84%9C%EC%9A%B8+%EC%B9%B4%ED%8E%98+a%2Bb%26c"
                                     "&hl=en&gl=us&num=7&api_key=serp%2BKEY%2Fabc+123"));
    }

    void results()
    {
        FakeSerpApi fake;
        fake.set_search_answer(ojson{
            {"answer_box",
             ojson{{"title", "답"}, {"snippet", "짧은 글"}, {"answer", "42"}, {"link", "https://a.example/x"}}},
            {"organic_results",
             ojson::array(
                 {ojson{
                      {"title", "첫째"}, {"link", "https://b.example/1"}, {"snippet", "하나"}, {"source", "B 사이트"}},
                  ojson{{"title", "둘째"}, {"link", "http://c.example:8080/p?q=1"}, {"snippet", "둘"}},
                  ojson{{"title", "셋째"}},
                  ojson{{"title", "넷째"}, {"snippet", ojson::array({"x", "y"})}}})}});
        const QVariantList got = SerpApi(fake.base_url()).search("질문", KEY);
        // The answer box comes first, and its "answer" wins over its "snippet". A missing source
        // is filled with the host and port of the link, or stays empty without a link, and a list
        // of texts is joined with blanks.
        const QVariantList expected = {
            hit("답", "https://a.example/x", "42", "answer_box"),
            hit("첫째", "https://b.example/1", "하나", "B 사이트"),
            hit("둘째", "http://c.example:8080/p?q=1", "둘", "c.example:8080"),
            hit("셋째", "", "", ""),
            hit("넷째", "", "x y", ""),
        };
        QCOMPARE(got, expected);
    }

    void answerBox_data()
    {
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<QVariantList>("expected");
        // A box without a title gets a fixed one.
        QTest::newRow("snippet only, no title")
            << QByteArray("{\"snippet\": \"요약\"}") << QVariantList{hit("요약 답변", "", "요약", "answer_box")};
        // Title and link alone make no hit; there has to be some text to show.
        QTest::newRow("neither snippet nor answer")
            << QByteArray("{\"title\": \"빈 상자\", \"link\": \"https://x\"}") << QVariantList{};
        // A list is shown as its texts, never as JSON.
        QTest::newRow("answer a list")
            << QByteArray("{\"answer\": [\"서울\", 3, \"부산\"]}") << QVariantList{hit("요약 답변", "", "서울 부산", "answer_box")};
        // Neither the object in the list nor the object as answer holds a text that may be shown,
        // so the whole box is dropped.
        QTest::newRow("snippet a list of objects, answer an object")
            << QByteArray("{\"snippet\": [{\"a\": 1}], \"answer\": {\"x\": \"y\"}}") << QVariantList{};
    }
    void answerBox()
    {
        QFETCH(QByteArray, box);
        QFETCH(QVariantList, expected);
        FakeSerpApi fake;
        fake.set_search_answer(ojson{{"answer_box", json::parse(box)}});
        QCOMPARE(SerpApi(fake.base_url()).search("q", KEY), expected);
    }

    // SerpAPI reports a search without results as an error text. That one means an empty list,
    // while other error texts raise an AIError.
    void noHitsIsEmpty()
    {
        FakeSerpApi fake;
        fake.set_search_answer(ojson{{"error", "Google hasn't returned any results for this query."}});
        QVERIFY(SerpApi(fake.base_url()).search("zzqx", KEY).isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("401 with JSON error")
            << 401 << QByteArray("{\"error\": \"Invalid API key.\"}") << "SerpAPI 요청 실패 (401): Invalid API key.";
        // When the body gives no error text, the standard phrase for the status takes its place.
        QTest::newRow("error body not JSON")
            << 503 << QByteArray("<html>down</html>") << "SerpAPI 요청 실패 (503): Service Unavailable";
        // An error inside a 200 answer has its own wording, without a status number.
        QTest::newRow("error in a success answer")
            << 200 << QByteArray("{\"error\": \"Your account has run out of searches.\"}")
            << "SerpAPI 오류: Your account has run out of searches.";
        // SerpAPI echoing the key must not bring it on screen.
        QTest::newRow("key echoed") << 400
                                    << QByteArray("{\"error\": \"Invalid key serp+KEY/abc 123 for "
                                                  "https://serpapi.com/search.json?api_key=serp%2BKEY\"}")
                                    << "SerpAPI 요청 실패 (400): Invalid key *** for https://serpapi.com/search.json";
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeSerpApi fake;
        fake.push(FakeReply::text(status, body, "application/json"));
        // The second copy is for the account request below, since each request uses up one queued
        // reply.
        fake.push(FakeReply::text(status, body, "application/json"));
        SerpApi serp(fake.base_url());
        const QString search = ai_failure([&] { serp.search("q", KEY); });
        // In the row with the echoed key, the key itself becomes "***", and the address loses
        // everything from its question mark on, which removes the encoded key too.
        QCOMPARE(search, expected);
        QVERIFY(!search.contains(KEY));
        if (status != 200) QCOMPARE(ai_failure([&] { serp.account(KEY); }), expected);
    }

    void networkFailureHidesKey()
    {
        SerpApi serp(QStringLiteral("http://127.0.0.1:%1").arg(closed_port()));
        const QString text = ai_failure([&] { serp.search("q", KEY); });
        QVERIFY2(text.startsWith(QStringLiteral("네트워크 오류: ")), qPrintable(text));
        // Looks for a piece of the key, because a search for the whole key would miss its encoded
        // form in an address.
        QVERIFY(!text.contains("KEY") && !text.contains("api_key"));
    }

    void missingKey()
    {
        FakeSerpApi fake;
        SerpApi serp(fake.base_url());
        // Both calls begin with the same text but end with a different hint, one for each place
        // where the user meets it.
        QCOMPARE(ai_failure([&] { serp.search("q", ""); }), NO_SERP_KEY + " [AI 설정]에서 키를 입력하세요.");
        QCOMPARE(ai_failure([&] { serp.account(""); }), NO_SERP_KEY + " 키를 입력한 뒤 다시 확인하세요.");
        // The empty key is noticed before anything is sent, so the fake has seen no request.
        QCOMPARE(fake.count(), 0);
    }

    void account()
    {
        FakeSerpApi fake;
        const ojson answer = SerpApi(fake.base_url()).account(KEY);
        QCOMPARE(answer.value("total_searches_left", 0), 100);
        // The key is form-encoded here in the same way as in a search.
        QCOMPARE(fake.last().target, QByteArray("/account.json?api_key=serp%2BKEY%2Fabc+123"));
        // The account call also has to look for an error text inside a successful answer.
        fake.set_account_answer(ojson{{"error", "Invalid API key."}});
        QCOMPARE(ai_failure([&] { SerpApi(fake.base_url()).account(KEY); }),
                 QStringLiteral("SerpAPI 오류: Invalid API key."));
    }

    // A search answer that never ends is read up to its cap, then fails in Korean.
    void endlessAnswerFails()
    {
        FakeSerpApi fake;
        FakeReply r = FakeReply::text(200, QByteArray(), "application/json");
        r.chunked = true;
        r.gap_ms = 1;
        // 200000 parts of 64 KiB come to about 13 GB on the wire, but the list shares one block in
        // memory. The 4 MB cap is reached after about 64 parts.
        r.parts = QList<QByteArray>(200000, QByteArray(64 * 1024, ' '));
        fake.push(r);
        const QString why = ai_failure([&] { SerpApi(fake.base_url()).search("q", KEY); });
        QVERIFY2(why.startsWith("SerpAPI: 서버의 응답이 너무 커서(4 MB 초과)"), qPrintable(why));
        // The client must hang up at the cap; reading on to the end and failing afterwards would
        // not pass.
        QVERIFY(fake.wait_closed_early(20000));
    }

    // A success answer that is not JSON must raise an AppError other than AIError, one that
    // carries a type name.
    void answerNotJsonIsNoAIError()
    {
        FakeSerpApi fake;
        fake.push(FakeReply::text(200, "<html/>", "text/html"));
        try {
            SerpApi(fake.base_url()).search("q", KEY);
            QFAIL("no error");
        } catch (const AIError &) {
            QFAIL("must reach the screen with its type name");
        } catch (const AppError &e) {
            QVERIFY(!QString(e.typeName()).isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestWebSearch)
#include "test_web_search.moc"
