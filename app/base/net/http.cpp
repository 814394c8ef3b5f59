#include "base/net/http.h"
#include "base/core/size_text.h"
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <memory>

namespace http {

QByteArray Response::header(const QByteArray &lower_name) const
{
    for (const Header &h : headers)
        if (h.first == lower_name) return h.second;
    return {};
}

QString strip_queries(const QString &text)
{
    // A URL's query runs from "?" to the next blank or quote; keys travel there.
    static const QRegularExpression query(QStringLiteral(R"(([a-zA-Z][a-zA-Z0-9+.-]*://[^\s?"'<>]*)\?[^\s"'<>]*)"));
    QString out = text;
    out.replace(query, QStringLiteral("\\1"));
    return out;
}

bool is_loopback(const QUrl &url)
{
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress addr;
    return addr.setAddress(host) && addr.isLoopback();
}

QString too_large_text(qint64 max_body)
{
    return QStringLiteral("서버의 응답이 너무 커서(%1 초과) 읽기를 멈췄습니다. 잠시 후 다시 시도해 주세요.")
        .arg(limit_text(max_body));
}

Response send(const Request &request)
{
    Response out;
    if (request.cancel && request.cancel->load()) {
        out.failure = Failure::Cancelled;
        return out;
    }

    QNetworkAccessManager nam;
    // Follow no redirect: the credential headers must not wander to another host.
    nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    QNetworkRequest req(request.url);
    for (const Header &h : request.headers) req.setRawHeader(h.first, h.second);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    QEventLoop loop;
    std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(req, request.method, request.body));
    // Without a read buffer limit the HTTP thread reads a flooding server as fast
    // as it writes and queues every block for this thread: memory fills long
    // before readyRead below sees the cap. A limit makes it wait until we read.
    // The reply hands the limit to the HTTP thread only once it has started,
    // which it does from this thread's queue; so set it from there, after that.
    const qint64 read_buffer = std::clamp<qint64>(request.max_body, 16 * 1024, 256 * 1024);
    QNetworkReply *raw_reply = reply.get();
    QMetaObject::invokeMethod(
        raw_reply, [raw_reply, read_buffer] { raw_reply->setReadBufferSize(read_buffer); }, Qt::QueuedConnection);

    QTimer idle;
    idle.setSingleShot(true);
    QTimer poll;
    poll.setInterval(50);

    bool sent = false;  // the connection stands and the request went out
    std::exception_ptr thrown;

    auto finish_with = [&](Failure f) {
        if (out.failure == Failure::None) out.failure = f;
        idle.stop();
        poll.stop();
        reply->abort();  // closes the connection
        loop.quit();
    };
    auto progress = [&] {
        if (out.failure != Failure::None) return;
        idle.start(sent ? request.transfer_timeout_ms : request.connect_timeout_ms);
    };

    QObject::connect(&idle, &QTimer::timeout, &loop,
                     [&] { finish_with(sent ? Failure::ReadTimeout : Failure::ConnectTimeout); });
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (request.cancel && request.cancel->load()) finish_with(Failure::Cancelled);
    });
    // Once the request is out, waiting for the answer is a transfer, not a connect.
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &loop, [&] {
        sent = true;
        progress();
    });
    // What is collected stops at the cap; a stream goes to on_data, bounded by its reader.
    auto collected = [&] { return !(request.on_data && out.status >= 200 && out.status < 300); };
    auto too_large = [&] {
        out.too_large = true;
        out.error = too_large_text(request.max_body);
        out.body.clear();
        finish_with(Failure::Connection);
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        sent = true;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > request.max_body && collected()) {
            too_large();
            return;
        }
        progress();
    });
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &loop, [&](qint64 done, qint64) {
        if (done > 0) sent = true;
        progress();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&] { progress(); });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        if (out.failure != Failure::None) return;
        sent = true;
        if (!out.status) out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray chunk = reply->readAll();
        progress();
        if (request.on_data && out.status >= 200 && out.status < 300) {
            if (request.cancel && request.cancel->load()) {
                finish_with(Failure::Cancelled);
                return;
            }
            try {
                request.on_data(chunk);
            } catch (...) {
                // Never let it cross the signal; rethrown once the loop is left.
                thrown = std::current_exception();
                finish_with(Failure::Cancelled);
            }
        } else {
            if (out.body.size() + chunk.size() > request.max_body) {
                too_large();
                return;
            }
            out.body += chunk;
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, [&] { loop.quit(); });

    progress();
    if (request.cancel) poll.start();
    if (!reply->isFinished()) loop.exec();
    idle.stop();
    poll.stop();

    if (thrown) {
        if (!reply->isFinished()) reply->abort();
        std::rethrow_exception(thrown);
    }
    if (out.failure != Failure::None) {
        if (out.failure == Failure::ConnectTimeout || out.failure == Failure::ReadTimeout)
            out.error = QStringLiteral("Operation timed out");
        return out;
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status) out.status = status;
    out.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    for (const auto &pair : reply->rawHeaderPairs()) out.headers.append({pair.first.toLower(), pair.second});
    const QByteArray rest = reply->readAll();
    if (!collected()) {
        if (!rest.isEmpty()) request.on_data(rest);
    } else if (out.body.size() + rest.size() > request.max_body) {
        out.too_large = true;
        out.error = too_large_text(request.max_body);
        out.failure = Failure::Connection;
        out.body.clear();
        return out;
    } else {
        out.body += rest;
    }

    const QNetworkReply::NetworkError err = reply->error();
    if (err != QNetworkReply::NoError) {
        // An HTTP error status is an answer, not a failure; anything else is.
        const bool http_status_error = out.status >= 400 && err != QNetworkReply::RemoteHostClosedError
                                       && err != QNetworkReply::OperationCanceledError;
        if (!http_status_error) {
            out.failure = err == QNetworkReply::TimeoutError ? Failure::ReadTimeout : Failure::Connection;
            out.error = strip_queries(reply->errorString());
        }
    } else if (out.status == 0) {
        out.failure = Failure::Connection;
        out.error = QStringLiteral("No HTTP answer");
    }
    return out;
}

}  // namespace http
