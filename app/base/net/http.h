#pragma once
// The one blocking HTTP helper. Runs only inside worker jobs: it builds its own
// network manager in the calling thread and waits in a local event loop.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>

namespace http {

using Header = QPair<QByteArray, QByteArray>;

inline constexpr qint64 DEFAULT_MAX_BODY = 8 * 1024 * 1024;

struct Request {
    QByteArray method = "GET";
    QUrl url;
    QList<Header> headers;
    QByteArray body;                           // sent when not empty (or for POST/PUT/PATCH)
    int connect_timeout_ms = 20000;            // until the request is out
    int transfer_timeout_ms = 20000;           // longest silence after that (waiting or reading)
    const std::atomic_bool *cancel = nullptr;  // polled; true aborts at once
    // The most bytes of a collected body (any answer not handed to on_data): a
    // longer one, or one whose Content-Length says so, ends the request at once.
    qint64 max_body = DEFAULT_MAX_BODY;
    // Called with each chunk of a successful (2xx) answer as it arrives; the
    // body is then not collected. May throw: the transfer is aborted and the
    // exception passes out of send().
    std::function<void(const QByteArray &)> on_data;
};

enum class Failure {
    None,
    ConnectTimeout,  // the request could not be sent within connect_timeout_ms
    ReadTimeout,     // silence for transfer_timeout_ms after it was sent
    Connection,      // name lookup, refused, TLS, broken answer
    Cancelled,       // the cancel flag turned true
};

struct Response {
    int status = 0;         // 0 when no HTTP answer arrived
    QByteArray reason;      // the status line's reason phrase
    QList<Header> headers;  // names in lower case
    QByteArray body;
    Failure failure = Failure::None;
    QString error;  // what went wrong below HTTP, with every query string removed
    // The answer was longer than max_body: the failure is Connection and `error`
    // the Korean sentence of too_large_text.
    bool too_large = false;

    bool ok() const { return failure == Failure::None && status >= 200 && status < 300; }
    QByteArray header(const QByteArray &lower_name) const;
};

Response send(const Request &request);

// "서버의 응답이 너무 큽니다 (8 MB 초과). …": the sentence of an answer over `max_body`.
QString too_large_text(qint64 max_body);

// Text with every URL query string (and so any key in one) cut away.
QString strip_queries(const QString &text);

// True for 127.0.0.0/8, ::1 and "localhost".
bool is_loopback(const QUrl &url);

}  // namespace http
