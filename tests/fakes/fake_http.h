#pragma once
// A loopback HTTP/1.1 server on its own thread, for the fakes of outside services.
// It records every request it receives byte for byte and answers from a queue
// of replies, else from a handler.
#include "base/core/json.h"
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct RecordedRequest {
    QByteArray method;
    QByteArray target;  // path and query as sent
    QByteArray path;
    QByteArray query;
    QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
    QByteArray body;
    QByteArray raw;  // the request exactly as received

    QByteArray header(const QByteArray &lower_name) const;
    bool has_header(const QByteArray &lower_name) const;
    ojson json() const;  // the body parsed; null when it is not JSON
};

struct FakeReply {
    int status = 200;
    QByteArray reason;  // derived from the status when empty
    QList<QPair<QByteArray, QByteArray>> headers;
    QList<QByteArray> parts;  // the body, written chunk by chunk
    int gap_ms = 0;           // pause between two chunks
    int delay_ms = 0;         // pause before anything is written
    bool chunked = false;     // Transfer-Encoding: chunked, as streams are sent
    bool hold_open = false;   // after the chunks, keep the answer open until the client closes
    bool drop = false;        // close the connection without any answer
    bool silent = false;      // never answer; counts as held open
    bool cut = false;         // after the chunks, close the connection with the answer unfinished

    static FakeReply json(int status, const ojson &body);
    static FakeReply text(int status, const QByteArray &body, const QByteArray &content_type = "text/plain");
};

class FakeHttpServer {
public:
    using Handler = std::function<FakeReply(const RecordedRequest &)>;

    FakeHttpServer();
    virtual ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    quint16 port() const { return m_port; }
    QString base_url() const;  // "http://127.0.0.1:PORT"

    void set_handler(Handler handler);  // runs on the server's thread
    void push(FakeReply reply);         // answers the next request, before the handler

    QList<RecordedRequest> requests() const;
    int count() const;
    RecordedRequest last() const;
    void clear();

    // Waits until the client closed a connection before its answer was complete
    // (while it was being written, held open or never given).
    bool wait_closed_early(int timeout_ms);
    int closed_early() const;
    // Waits until at least n requests arrived.
    bool wait_requests(int n, int timeout_ms);

    struct Engine;

private:
    friend struct Engine;
    FakeReply answer(const RecordedRequest &req);
    void record(const RecordedRequest &req);
    void note_closed_early();

    std::unique_ptr<Engine> m_engine;
    quint16 m_port = 0;
    mutable std::mutex m_mu;
    std::condition_variable m_cv;
    QList<RecordedRequest> m_requests;
    QList<FakeReply> m_queue;
    Handler m_handler;
    int m_closedEarly = 0;
};

// A free loopback port with nothing listening on it (connection refused).
quint16 closed_port();

// A loopback server that answers one request with a body it writes as fast as
// the connection takes it, with no pause and no end (chunked, or ended only by
// closing), until the client closes or `limit` bytes are out.
class FloodServer {
public:
    FloodServer(int status, bool chunked, qint64 limit = qint64(1) << 30);
    ~FloodServer();
    FloodServer(const FloodServer &) = delete;
    FloodServer &operator=(const FloodServer &) = delete;

    QString base_url() const;
    // Body bytes handed to the connection so far.
    qint64 written() const { return m_written.load(); }
    // Waits until the connection ended; true when the client closed it.
    bool wait_closed_by_client(int timeout_ms);

private:
    void run(int status, bool chunked, qint64 limit);

    std::thread m_thread;
    std::atomic<qint64> m_written{0};
    std::atomic_bool m_stop{false};
    quint16 m_port = 0;
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_listening = false;
    bool m_ended = false;
    bool m_clientClosed = false;
};
