/*
 * Runs a small HTTP/1.1 server whose sockets live on its own thread, while tests call it from
 * theirs. Bytes arriving on a socket gather in its Conn until a whole request is there; the
 * request is then recorded, matched with a queued reply or the handler, and written out, at once
 * or by timers. Requests, queue, handler and counters are shared between the threads under one
 * mutex, and a condition variable wakes the waiting calls. FloodServer stands apart: it uses
 * blocking socket calls on a plain thread to pour out one body.
 */
#include "fake_http.h"
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <map>

// Compares exactly, so the name must be given in lower case, as pump() stores it. The first match
// wins, and an absent header looks like an empty one; has_header() tells them apart.
QByteArray RecordedRequest::header(const QByteArray &lower_name) const
{
    for (const auto &h : headers)
        if (h.first == lower_name) return h.second;
    return {};
}

bool RecordedRequest::has_header(const QByteArray &lower_name) const
{
    for (const auto &h : headers)
        if (h.first == lower_name) return true;
    return false;
}

ojson RecordedRequest::json() const { return json::parse_or(body, nullptr); }

FakeReply FakeReply::json(int status, const ojson &body)
{
    FakeReply r;
    r.status = status;
    r.headers.append(QPair<QByteArray, QByteArray>{"Content-Type", "application/json"});
    r.parts.append(QByteArray::fromStdString(body.dump()));
    return r;
}

FakeReply FakeReply::text(int status, const QByteArray &body, const QByteArray &content_type)
{
    FakeReply r;
    r.status = status;
    r.headers.append(QPair<QByteArray, QByteArray>{"Content-Type", content_type});
    r.parts.append(body);
    return r;
}

namespace {

// Fills in the reason phrase when a reply brings none. A status not listed still gets a phrase,
// e.g. 418 goes out as "418 Status".
QByteArray reason_of(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 529: return "Site Overloaded";
    default: return "Status";
    }
}

struct Conn {
    QByteArray buf;
    // Set from the moment a request is taken until its answer is complete, so a second request on
    // the same connection waits in buf.
    bool busy = false;
    bool held = false;
};

}  // namespace

// After construction, conns and the sockets are touched on the server's thread alone and need no
// lock. What tests also read goes through the owner's record(), answer() and note_closed_early(),
// which lock.
struct FakeHttpServer::Engine {
    FakeHttpServer *owner = nullptr;
    QThread thread;
    QObject *ctx = nullptr;  // lives on the thread; parent of the server and sockets
    QTcpServer *server = nullptr;
    std::map<QTcpSocket *, Conn> conns;

    void on_connection()
    {
        while (QTcpSocket *s = server->nextPendingConnection()) {
            conns[s] = Conn{};
            QObject::connect(s, &QTcpSocket::readyRead, ctx, [this, s] { pump(s); });
            QObject::connect(s, &QTcpSocket::disconnected, ctx, [this, s] {
                auto it = conns.find(s);
                if (it != conns.end()) {
                    // A client closing an idle keep-alive connection is normal and not counted.
                    // The flags must be read before the entry is erased.
                    if (it->second.held || it->second.busy) owner->note_closed_early();
                    conns.erase(it);
                }
                // Deleted later because this runs inside the socket's own signal.
                s->deleteLater();
            });
        }
    }

    // Takes at most one request out of the buffer per call. It may run many times before a request
    // is whole; until then the bytes stay in buf and the head is parsed afresh on the next call.
    void pump(QTcpSocket *s)
    {
        auto it = conns.find(s);
        if (it == conns.end()) return;
        Conn &c = it->second;
        c.buf += s->readAll();
        if (c.busy || c.held) return;
        const int end = c.buf.indexOf("\r\n\r\n");
        if (end < 0) return;
        RecordedRequest req;
        const QList<QByteArray> lines = c.buf.left(end).split('\n');
        qsizetype length = 0;
        for (int i = 0; i < lines.size(); ++i) {
            const QByteArray l = lines[i].trimmed();
            if (i == 0) {
                const QList<QByteArray> parts = l.split(' ');
                req.method = parts.value(0);
                req.target = parts.value(1);
                // "/a/b?x=1" gives path "/a/b" and query "x=1"; without a "?" the path is the
                // whole target.
                const int q = req.target.indexOf('?');
                req.path = q < 0 ? req.target : req.target.left(q);
                req.query = q < 0 ? QByteArray() : req.target.mid(q + 1);
                continue;
            }
            const int colon = l.indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = l.left(colon).trimmed().toLower();
            const QByteArray value = l.mid(colon + 1).trimmed();
            req.headers.append(QPair<QByteArray, QByteArray>{name, value});
            if (name == "content-length") length = value.toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With 100 bytes of head before it and
        // Content-Length 20, the request is whole at 124 bytes; anything beyond belongs to the
        // next one. Without the header, length stays 0 and the body is empty.
        if (c.buf.size() < end + 4 + length) return;
        req.body = c.buf.mid(end + 4, length);
        req.raw = c.buf.left(end + 4 + length);
        c.buf.remove(0, end + 4 + length);
        // Recorded before it is answered, so a test that has the answer also finds the request in
        // requests().
        owner->record(req);
        c.busy = true;
        const FakeReply reply = owner->answer(req);
        if (reply.delay_ms > 0) {
            // The client may leave during the delay. The guard covers a deleted socket, the lookup
            // in conns one that is disconnected but not yet deleted.
            QPointer<QTcpSocket> guard(s);
            FakeReply later = reply;
            later.delay_ms = 0;
            QTimer::singleShot(reply.delay_ms, ctx, [this, guard, later] {
                if (guard && conns.count(guard.data())) write(guard.data(), later);
            });
            return;
        }
        write(s, reply);
    }

    void write(QTcpSocket *s, const FakeReply &r)
    {
        if (r.drop) {
            s->disconnectFromHost();
            return;
        }
        if (r.silent) {
            conns[s].held = true;
            return;
        }
        qsizetype total = 0;
        for (const QByteArray &p : r.parts) total += p.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' '
                          + (r.reason.isEmpty() ? reason_of(r.status) : r.reason) + "\r\n";
        for (const auto &h : r.headers) head += h.first + ": " + h.second + "\r\n";
        // A cut answer promises 4096 bytes more than it sends: 100 bytes of body are announced as
        // 4196, so the client can tell that the end is missing.
        if (r.chunked) head += "Transfer-Encoding: chunked\r\n";
        else head += "Content-Length: " + QByteArray::number(r.cut ? total + 4096 : total) + "\r\n";
        head += "Connection: keep-alive\r\n\r\n";
        s->write(head);
        s->flush();
        // Chunk sizes are hexadecimal, so 26 bytes are framed with "1a". An empty part is passed
        // through unframed, because a chunk of size zero would end the body.
        auto frame = [chunked = r.chunked](const QByteArray &p) {
            if (!chunked || p.isEmpty()) return p;
            return QByteArray::number(p.size(), 16) + "\r\n" + p + "\r\n";
        };
        // Runs after the last part. A held or cut answer returns before the closing zero chunk and
        // leaves busy set; a finished one frees the connection for the next request.
        auto done = [this, s, r] {
            auto it = conns.find(s);
            if (it == conns.end()) return;
            if (r.hold_open) {
                it->second.held = true;
                return;
            }
            if (r.cut) {
                s->flush();
                s->disconnectFromHost();
                return;
            }
            if (r.chunked) s->write("0\r\n\r\n");
            s->flush();
            it->second.busy = false;
            // These bytes have already been read from the socket, so no further readyRead would
            // announce them.
            if (!it->second.buf.isEmpty()) pump(s);
        };
        if (r.gap_ms <= 0) {
            for (const QByteArray &p : r.parts) s->write(frame(p));
            s->flush();
            done();
            return;
        }
        // One chunk per timer tick, so the client sees separate writes.
        // Only the pending tick owns the step, so a reply cut short by a teardown
        // frees it with the timer instead of keeping itself alive.
        auto step = std::make_shared<std::function<void(int)>>();
        QPointer<QTcpSocket> guard(s);
        std::weak_ptr<std::function<void(int)>> self = step;
        *step = [this, guard, r, frame, done, self](int i) {
            if (!guard || conns.find(guard.data()) == conns.end()) return;
            if (i >= r.parts.size()) {
                done();
                return;
            }
            guard->write(frame(r.parts[i]));
            guard->flush();
            // The timer's copy keeps the function alive until the next tick. With three parts and
            // a gap of 5 ms, the parts go out at about 0, 5 and 10 ms, and done() runs at about
            // 15.
            QTimer::singleShot(r.gap_ms, ctx, [next = self.lock(), i] { (*next)(i + 1); });
        };
        (*step)(0);
    }
};

FakeHttpServer::FakeHttpServer() : m_engine(std::make_unique<Engine>())
{
    Engine *e = m_engine.get();
    e->owner = this;
    e->thread.start();
    e->ctx = new QObject;
    e->ctx->moveToThread(&e->thread);
    // The server is created on the thread that will serve it, as Qt sockets belong to the thread
    // that made them. The blocking call also ensures that m_port is set before the constructor
    // returns. Port 0 lets the system pick a free one.
    QMetaObject::invokeMethod(
        e->ctx,
        [e, this] {
            e->server = new QTcpServer(e->ctx);
            e->server->listen(QHostAddress(QHostAddress::LocalHost), 0);
            m_port = e->server->serverPort();
            QObject::connect(e->server, &QTcpServer::newConnection, e->ctx, [e] { e->on_connection(); });
        },
        Qt::BlockingQueuedConnection);
}

FakeHttpServer::~FakeHttpServer()
{
    Engine *e = m_engine.get();
    // Sockets and timers must be torn down on their own thread, and before its event loop quits.
    // The call blocks, so destroying the server from inside a handler, which runs on that same
    // thread, would deadlock.
    QMetaObject::invokeMethod(
        e->ctx,
        [e] {
            e->conns.clear();
            delete e->ctx;
            e->ctx = nullptr;
        },
        Qt::BlockingQueuedConnection);
    e->thread.quit();
    e->thread.wait();
}

QString FakeHttpServer::base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void FakeHttpServer::set_handler(Handler handler)
{
    std::lock_guard lock(m_mu);
    m_handler = std::move(handler);
}

void FakeHttpServer::push(FakeReply reply)
{
    std::lock_guard lock(m_mu);
    m_queue.append(std::move(reply));
}

QList<RecordedRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(m_mu);
    return m_requests;
}

int FakeHttpServer::count() const
{
    std::lock_guard lock(m_mu);
    return int(m_requests.size());
}

RecordedRequest FakeHttpServer::last() const
{
    std::lock_guard lock(m_mu);
    return m_requests.isEmpty() ? RecordedRequest{} : m_requests.last();
}

void FakeHttpServer::clear()
{
    std::lock_guard lock(m_mu);
    m_requests.clear();
    m_queue.clear();
    m_closedEarly = 0;
}

// The handler is copied and then called without the lock, so it may itself call push() or
// requests(). While it runs, the server's other connections wait.
FakeReply FakeHttpServer::answer(const RecordedRequest &req)
{
    Handler h;
    {
        std::lock_guard lock(m_mu);
        if (!m_queue.isEmpty()) return m_queue.takeFirst();
        h = m_handler;
    }
    if (h) return h(req);
    return FakeReply::json(404, ojson{{"error", "not found"}});
}

void FakeHttpServer::record(const RecordedRequest &req)
{
    {
        std::lock_guard lock(m_mu);
        m_requests.append(req);
    }
    m_cv.notify_all();
}

void FakeHttpServer::note_closed_early()
{
    {
        std::lock_guard lock(m_mu);
        ++m_closedEarly;
    }
    m_cv.notify_all();
}

// Returns at once if an early close was already counted. The count is not used up by waiting;
// clear() resets it.
bool FakeHttpServer::wait_closed_early(int timeout_ms)
{
    std::unique_lock lock(m_mu);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return m_closedEarly > 0; });
}

int FakeHttpServer::closed_early() const
{
    std::lock_guard lock(m_mu);
    return m_closedEarly;
}

bool FakeHttpServer::wait_requests(int n, int timeout_ms)
{
    std::unique_lock lock(m_mu);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this, n] { return m_requests.size() >= n; });
}

quint16 closed_port()
{
    QTcpServer s;
    s.listen(QHostAddress(QHostAddress::LocalHost), 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// The thread starts in the body, not the initialiser list, because m_thread is declared before the
// mutex and flags that run() uses. Waiting for m_listening makes base_url() valid on return.
FloodServer::FloodServer(int status, bool chunked, qint64 limit)
{
    m_thread = std::thread([this, status, chunked, limit] { run(status, chunked, limit); });
    std::unique_lock lock(m_mu);
    m_cv.wait(lock, [this] { return m_listening; });
}

// run() checks m_stop between waits of at most 50 ms, so the join ends soon even if no client ever
// came.
FloodServer::~FloodServer()
{
    m_stop = true;
    m_thread.join();
}

QString FloodServer::base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

// False can mean a timeout, or that the server ended first by reaching the limit or being stopped.
bool FloodServer::wait_closed_by_client(int timeout_ms)
{
    std::unique_lock lock(m_mu);
    m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return m_ended; });
    return m_ended && m_clientClosed;
}

void FloodServer::run(int status, bool chunked, qint64 limit)
{
    // Blocking calls on this thread's own sockets: no event loop is needed, and
    // every write goes out the moment the connection has room for it.
    QTcpServer server;
    server.listen(QHostAddress(QHostAddress::LocalHost), 0);
    {
        std::lock_guard lock(m_mu);
        m_port = server.serverPort();
        m_listening = true;
    }
    m_cv.notify_all();
    bool client_closed = false;
    auto end = [&] {
        {
            std::lock_guard lock(m_mu);
            m_ended = true;
            m_clientClosed = client_closed;
        }
        m_cv.notify_all();
    };
    while (!m_stop && !server.hasPendingConnections()) server.waitForNewConnection(50);
    // Null when stopped before a client came. The socket is also a child of server, so it must be
    // declared after it and thus be destroyed first.
    std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
    if (!s) return end();
    QByteArray head;
    while (!m_stop && !head.contains("\r\n\r\n") && s->state() == QAbstractSocket::ConnectedState)
        if (s->waitForReadyRead(50)) head += s->readAll();
    s->write("HTTP/1.1 " + QByteArray::number(status) + " " + reason_of(status) + "\r\n"
             + "Content-Type: application/json\r\n"
             + (chunked ? "Transfer-Encoding: chunked\r\n" : "Connection: close\r\n") + "\r\n");
    const QByteArray block(64 * 1024, ' ');
    const QByteArray frame = chunked ? QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n" : block;
    qint64 queued = 0;
    while (!m_stop && m_written.load() < limit) {
        if (s->state() != QAbstractSocket::ConnectedState) {
            client_closed = true;
            break;
        }
        // Keep one frame waiting in the socket, so the kernel is never left idle.
        if (s->bytesToWrite() < frame.size()) {
            s->write(frame);
            queued += block.size();
        }
        s->waitForBytesWritten(50);
        // queued counts body bytes, but bytesToWrite() also includes head and chunk framing. One
        // chunked frame is 65536 + 9 bytes, so with all of it still waiting the difference is -9
        // or lower, which is raised to 0.
        m_written = std::max<qint64>(0, queued - s->bytesToWrite());
    }
    // Drops what is still unsent instead of waiting for a client that may not be reading. Waiters
    // are told only after the connection is gone.
    s->abort();
    end();
}
