#include "base/net/http.h"
#include "fakes/fake_http.h"
#include <QtTest>

class TestHttp : public QObject {
    Q_OBJECT

private slots:
    // A server that writes without pause must not fill memory: the request ends
    // as soon as the cap is read, and the connection only took what the read
    // buffers and the cap hold, not what the server could push meanwhile.
    void floodingServerIsCutAtTheCap_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("stream");  // the caller reads a 2xx answer through on_data
        QTest::newRow("chunked 200") << 200 << true << false;
        QTest::newRow("200 ended only by closing") << 200 << false << false;
        QTest::newRow("chunked 503 to a streaming caller") << 503 << true << true;
    }
    void floodingServerIsCutAtTheCap()
    {
        QFETCH(int, status);
        QFETCH(bool, chunked);
        QFETCH(bool, stream);
        constexpr qint64 cap = 1024 * 1024;
        FloodServer server(status, chunked);
        http::Request req;
        req.url = QUrl(server.base_url() + "/flood");
        req.max_body = cap;
        if (stream) req.on_data = [](const QByteArray &) { QFAIL("an error answer is collected, not streamed"); };
        const http::Response r = http::send(req);
        QVERIFY(r.too_large);
        QCOMPARE(r.failure, http::Failure::Connection);
        QCOMPARE(r.error, http::too_large_text(cap));
        QVERIFY(r.body.isEmpty());
        QVERIFY(server.wait_closed_by_client(30000));
        // The loopback socket buffers (a few MB) hold the rest of what was written.
        QVERIFY2(server.written() < 16 * cap, qPrintable(QString::number(server.written())));
    }
};

QTEST_GUILESS_MAIN(TestHttp)
#include "test_http.moc"
