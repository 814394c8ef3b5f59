/*
 * Sends requests to the Messages API and turns each answer into one message object or a
 * MessagesApiError. create, stream and retrieve_model all go through send, which picks the
 * credentials, repeats failed tries and checks the cancel flag between them. A plain body is
 * judged by read_plain_answer. A streamed body goes piece by piece into MessageStreamReader, where
 * feed cuts lines, line collects fields, dispatch parses one event and apply_event adds it to the
 * message. After the last byte finish must run before complete is asked, since the closing event
 * may still be waiting in the buffers.
 */
#include "base/ai/messages_api.h"
#include "base/core/errors.h"
#include "base/net/http.h"
#include "base/core/product.h"
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cmath>

// The UTF-8 copy is kept as a member because what() returns a bare pointer, which must stay valid
// as long as the exception lives. It is made from m_message, as the parameter has been moved from
// by then.
MessagesApiError::MessagesApiError(Kind kind, int status, QString message)
    : m_kind(kind), m_status(status), m_message(std::move(message)), m_utf8(m_message.toUtf8())
{}

namespace {

QString env(const char *name) { return qEnvironmentVariable(name); }

// The service's own message from an error answer: Anthropic's error object,
// a relay's "detail", else the raw text.
QString service_message(const http::Response &r)
{
    // A body that is not JSON skips the object branch and is shown as raw text. An error object
    // without a string message goes on to "detail" and "message" before the raw text is used, and
    // an empty body leaves only the HTTP reason.
    const ojson j = json::parse_or(r.body, nullptr);
    if (j.is_object()) {
        if (j.contains("error") && j["error"].is_object() && j["error"].contains("message")
            && j["error"]["message"].is_string())
            return QString::fromStdString(j["error"]["message"].get<std::string>());
        for (const char *k : {"detail", "message", "error"})
            if (j.contains(k) && j[k].is_string()) return QString::fromStdString(j[k].get<std::string>());
    }
    const QString raw = QString::fromUtf8(r.body).trimmed();
    if (!raw.isEmpty()) return raw;
    return QString::fromUtf8(r.reason);
}

// The server's x-should-retry header outranks the status, in both directions: a 400 with "true" is
// tried again and a 503 with "false" is not.
bool retryable(const http::Response &r)
{
    const QByteArray should = r.header("x-should-retry");
    if (should == "true") return true;
    if (should == "false") return false;
    return r.status == 408 || r.status == 409 || r.status == 429 || r.status >= 500;
}

// The wait before the next try: the server's retry-after when sensible, else
// exponential back-off from half a second with some jitter, as the official clients do.
int backoff_ms(const http::Response &r, int retries_done)
{
    // A header that is missing, not a number (a date, say) or out of range falls through to the
    // next source. With "retry-after: 2.5" the wait is 2500 ms, while 120 is over the minute
    // allowed and gives back-off instead.
    bool ok = false;
    const double ms = r.header("retry-after-ms").toDouble(&ok);
    if (ok && ms >= 0 && ms <= 60000) return int(ms);
    const double s = r.header("retry-after").toDouble(&ok);
    if (ok && s >= 0 && s <= 60) return int(s * 1000);
    // The base is 500 ms for the first retry, 1000 for the second, and stays at 8000 from the
    // fifth on. Jitter takes off up to a quarter, so the first wait lies between 375 and 500 ms.
    const double base = std::min(500.0 * std::pow(2.0, retries_done), 8000.0);
    const double jitter = 1.0 - 0.25 * QRandomGenerator::global()->generateDouble();
    return int(base * jitter);
}

// An error event comes after the HTTP status was already 200, so the status a caller would have
// seen is rebuilt from the error's type. An unknown type counts as 500.
int status_of_stream_error(const std::string &type)
{
    if (type == "invalid_request_error") return 400;
    if (type == "authentication_error") return 401;
    if (type == "billing_error") return 402;
    if (type == "permission_error") return 403;
    if (type == "not_found_error") return 404;
    if (type == "request_too_large") return 413;
    if (type == "rate_limit_error") return 429;
    if (type == "timeout_error") return 504;
    if (type == "overloaded_error") return 529;
    return 500;
}

// A 2xx body that is a web page: a network's login page or a proxy answered in the service's place.
bool looks_like_page(const QByteArray &body, const QByteArray &content_type)
{
    // The content type decides first; only without "html" in it is the start of the body examined.
    // Trimming and lower-casing let "\n <!DOCTYPE HTML>" match too.
    if (content_type.toLower().contains("html")) return true;
    const QByteArray head = body.left(512).trimmed().toLower();
    return head.startsWith("<!doctype") || head.startsWith("<html") || head.startsWith("<?xml")
           || head.startsWith("<head") || head.startsWith("<body");
}

}  // namespace

// The order of the tests matters: an error object is also an object, so it must be caught before
// the plain return. A JSON array or number goes straight to Malformed, and only a body that gave
// no JSON value is tested for being a web page.
ojson read_plain_answer(const QByteArray &body, const QByteArray &content_type)
{
    const ojson j = json::parse_or(body, nullptr);
    if (j.is_object() && json::str(j, "type") == u"error") {
        const ojson err = j.value("error", ojson::object());
        const QString type = err.is_object() ? json::str(err, "type") : QString();
        const QString message = err.is_object() ? json::str(err, "message") : QString();
        throw MessagesApiError(MessagesApiError::Status, status_of_stream_error(type.toStdString()), message);
    }
    if (j.is_object()) return j;
    if (j.is_discarded() || j.is_null()) {
        if (looks_like_page(body, content_type))
            throw MessagesApiError(MessagesApiError::NotAi, 0, QStringLiteral("a web page instead of an answer"));
    }
    throw MessagesApiError(MessagesApiError::Malformed, 0, QStringLiteral("malformed answer"));
}

MessagesApi::MessagesApi(QString api_key, QString base_url, int max_retries)
    : m_apiKey(std::move(api_key)), m_maxRetries(std::max(0, max_retries))
{
    // The bearer token is looked up only when there is no key at all, so at most one of the two
    // members is filled and send never has to choose between them.
    if (m_apiKey.isEmpty()) {
        m_apiKey = env("ANTHROPIC_API_KEY");
        if (m_apiKey.isEmpty()) m_authToken = env("ANTHROPIC_AUTH_TOKEN");
    }
    m_base = base_url.isEmpty() ? env("ANTHROPIC_BASE_URL") : base_url;
    if (m_base.isEmpty()) m_base = QStringLiteral("https://api.anthropic.com");
    while (m_base.endsWith('/')) m_base.chop(1);
}

// Runs one request to its end: returns the parsed answer, or null when on_data has already taken
// the bytes, and throws on failure. It blocks the calling thread, waits included. The cancel flag
// is read through a raw pointer, so it must outlive the call.
ojson MessagesApi::send(const QByteArray &method, const QString &path, const ojson *body, const QStringList &betas,
                        const std::function<void(const QByteArray &)> &on_data)
{
    if (!has_credentials())
        throw MessagesApiError(MessagesApiError::Authentication, 0,
                               QStringLiteral("Could not resolve authentication method: no api key or auth token "
                                              "was given or found in the environment"));

    http::Request req;
    req.method = method;
    req.url = QUrl(m_base + path);
    req.connect_timeout_ms = m_connectMs;
    req.transfer_timeout_ms = m_transferMs;
    req.cancel = m_cancel;
    req.headers = {
        {"accept", on_data ? "text/event-stream" : "application/json"},
        {"anthropic-version", API_VERSION},
        {"user-agent", ("Quenlay/" + product::VERSION).toUtf8()},
    };
    // The credentials check above guarantees that the token is not empty when the key is.
    if (!m_apiKey.isEmpty()) req.headers.append(http::Header{"x-api-key", m_apiKey.toUtf8()});
    else req.headers.append(http::Header{"authorization", "Bearer " + m_authToken.toUtf8()});
    if (!betas.isEmpty()) req.headers.append(http::Header{"anthropic-beta", betas.join(',').toUtf8()});
    if (body) {
        req.headers.append(http::Header{"content-type", "application/json"});
        req.body = QByteArray::fromStdString(body->dump());
    }
    req.on_data = on_data;

    for (int attempt = 0;; ++attempt) {
        const http::Response r = http::send(req);
        // Once a 2xx status came the service has answered, and may have billed it:
        // whatever happens to the body, the request is never sent again.
        const bool answered = r.status >= 200 && r.status < 300;
        // With two retries allowed, attempts 0 and 1 may be repeated and attempt 2 may not, which
        // makes three sends at most.
        const bool may_retry = attempt < m_maxRetries && !answered;
        // An oversized body is reported as a Connection failure, so it has to be picked out before
        // the switch. There it would be taken for a cut-off answer or sent again, only to be too
        // large once more.
        if (r.failure == http::Failure::Connection && r.too_large)
            throw MessagesApiError(MessagesApiError::TooLarge, r.status, r.error);
        // A break here leaves only the switch and leads to the wait and the next attempt; every
        // other way out returns or throws.
        switch (r.failure) {
        case http::Failure::Cancelled: throw Cancelled();
        case http::Failure::ConnectTimeout:
        case http::Failure::ReadTimeout:
            if (may_retry) break;
            throw MessagesApiError(MessagesApiError::Timeout, 0, QStringLiteral("Request timed out."));
        case http::Failure::Connection:
            // An answer that had begun and then broke is cut short, not a network failure.
            if (answered)
                throw MessagesApiError(MessagesApiError::Incomplete, 0,
                                       QStringLiteral("The answer ended before it was complete: ") + r.error);
            if (may_retry) break;
            throw MessagesApiError(MessagesApiError::Connection, 0, QStringLiteral("Connection error: ") + r.error);
        case http::Failure::None:
            if (answered) {
                if (on_data) return nullptr;
                return read_plain_answer(r.body, r.header("content-type"));
            }
            if (!(may_retry && retryable(r)))
                throw MessagesApiError(MessagesApiError::Status, r.status, service_message(r));
            break;
        }
        // Wait before the next try, still answering a cancel.
        const int wait =
            r.failure == http::Failure::None ? backoff_ms(r, attempt) : backoff_ms(http::Response{}, attempt);
        // Sleeping in slices of at most 20 ms lets a cancel be noticed quickly even in a wait of a
        // minute. A wait of 50 ms is slept as 20, 20 and 10.
        for (int left = wait; left > 0; left -= 20) {
            if (m_cancel && m_cancel->load()) throw Cancelled();
            QThread::msleep(std::min(left, 20));
        }
    }
}

ojson MessagesApi::create(const ojson &body, const QStringList &betas, const ojson &extra_body)
{
    // Works on a copy, so the caller's body stays unchanged. The merge is by top-level key and
    // extra_body wins.
    ojson b = body;
    if (extra_body.is_object()) b.update(extra_body);
    return send("POST", betas.isEmpty() ? QStringLiteral("/v1/messages") : QStringLiteral("/v1/messages?beta=true"), &b,
                betas, {});
}

ojson MessagesApi::stream(const ojson &body, const std::function<void(const QString &)> &on_text,
                          const QStringList &betas, const ojson &extra_body)
{
    ojson b = body;
    if (extra_body.is_object()) b.update(extra_body);
    // Set after the merge so that extra_body cannot switch streaming off while the reader expects
    // events.
    b["stream"] = true;
    const std::atomic_bool *cancel = m_cancel;
    // An exception thrown here travels up through feed and the on_data callback.
    MessageStreamReader reader([&](const QString &text) {
        // Nothing reaches the caller once a cancel was asked for.
        if (cancel && cancel->load()) throw Cancelled();
        if (on_text) on_text(text);
    });
    send("POST", betas.isEmpty() ? QStringLiteral("/v1/messages") : QStringLiteral("/v1/messages?beta=true"), &b, betas,
         [&](const QByteArray &bytes) { reader.feed(bytes); });
    // Must come before complete(): if the stream ends without the last blank line, message_stop is
    // only applied now.
    reader.finish();
    if (reader.complete()) return reader.message();
    if (!reader.saw_events()
        && (json::parse_or(reader.head(), nullptr).is_object() || looks_like_page(reader.head(), {}))) {
        // Answered with a plain body instead of events: a whole message is taken as
        // it is, an error object is that error, a web page is no answer.
        const ojson j = read_plain_answer(reader.head());
        if (json::str(j, "type") == u"message" && j.contains("content") && j["content"].is_array()) {
            for (const ojson &block : j["content"])
                if (json::str(block, "type") == u"text") {
                    // The text is handed to on_text block by block, so a caller that shows only
                    // what the callback brings still sees the whole answer.
                    const QString text = json::str(block, "text");
                    if (cancel && cancel->load()) throw Cancelled();
                    if (!text.isEmpty() && on_text) on_text(text);
                }
            return j;
        }
        throw MessagesApiError(MessagesApiError::Malformed, 0, QStringLiteral("malformed answer"));
    }
    throw MessagesApiError(MessagesApiError::Incomplete, 0,
                           QStringLiteral("The stream ended before the answer was complete"));
}

ojson MessagesApi::retrieve_model(const QString &model_id)
{
    // Encoding keeps the id within one path segment: "a/b" is sent as "a%2Fb".
    return send("GET", QStringLiteral("/v1/models/") + QString::fromUtf8(QUrl::toPercentEncoding(model_id)), nullptr,
                {}, {});
}

// --- server-sent events -----------------------------------------------------

void MessageStreamReader::feed(const QByteArray &bytes)
{
    // The raw start is kept only until the first event with a JSON object arrives; stream() uses
    // it to read an answer that was no event stream.
    if (!m_sawEvent && m_head.size() < HEAD_LIMIT) m_head += bytes.left(HEAD_LIMIT - m_head.size());
    for (char c : bytes) {
        if (c == '\n') {
            // A CR has already ended the line, so the LF of a CRLF pair is skipped. Without this
            // each CRLF would add an empty line, and an empty line ends an event. The flag is a
            // member because the pair may be split between two calls.
            if (m_pendingCr) {
                m_pendingCr = false;
                continue;
            }
            line(m_buf);
            m_buf.clear();
        } else if (c == '\r') {
            m_pendingCr = true;
            line(m_buf);
            m_buf.clear();
        } else {
            m_pendingCr = false;
            m_buf.append(c);
        }
    }
}

void MessageStreamReader::finish()
{
    if (!m_buf.isEmpty()) {
        line(m_buf);
        m_buf.clear();
    }
    dispatch();
}

// Moves the grown text into the JSON blocks and resets the buffers. It may be called in
// mid-stream: the next delta then starts again from the text stored in the block.
const ojson &MessageStreamReader::message()
{
    if (m_message.contains("content") && m_message["content"].is_array()) {
        ojson &c = m_message["content"];
        for (size_t i = 0; i < m_growing.size() && i < c.size(); ++i) {
            Growing &g = m_growing[i];
            if (!c[i].is_object()) continue;
            if (g.has_text) c[i]["text"] = std::move(g.text);
            if (g.has_thinking) c[i]["thinking"] = std::move(g.thinking);
            g = Growing();
        }
    }
    return m_message;
}

void MessageStreamReader::line(const QByteArray &l)
{
    if (l.isEmpty()) {
        dispatch();
        return;
    }
    // A line beginning with a colon is a comment, often sent to keep the connection alive.
    if (l.startsWith(':')) return;
    const int colon = l.indexOf(':');
    const QByteArray field = colon < 0 ? l : l.left(colon);
    QByteArray value = colon < 0 ? QByteArray() : l.mid(colon + 1);
    // Just one leading space belongs to the syntax; further ones are data.
    if (value.startsWith(' ')) value.remove(0, 1);
    if (field == "event") {
        m_event = value;
    } else if (field == "data") {
        // Several data lines of one event are joined with a newline, as the event-stream format
        // asks.
        if (m_hasData) m_data.append('\n');
        m_data.append(value);
        m_hasData = true;
    }
}

void MessageStreamReader::dispatch()
{
    // An event name without data is no event; its name must not stick to the next one.
    if (!m_hasData) {
        m_event.clear();
        return;
    }
    const ojson d = json::parse_or(m_data, nullptr);
    if (d.is_object()) {
        m_sawEvent = true;
        m_head.clear();
    }
    // The type inside the JSON wins over the event line, which serves only when the JSON has none.
    std::string type = d.is_object() && d.contains("type") && d["type"].is_string() ? d["type"].get<std::string>()
                                                                                    : m_event.toStdString();
    // The buffers are cleared before the event is applied, so an exception from apply_event leaves
    // no half-read event behind.
    m_event.clear();
    m_data.clear();
    m_hasData = false;
    if (!d.is_object()) return;

    try {
        apply_event(type, d);
    } catch (const ojson::exception &) {
        // A field of another type than the API's: the answer cannot be read.
        throw MessagesApiError(MessagesApiError::Malformed, 0, QStringLiteral("malformed stream event"));
    }
}

void MessageStreamReader::apply_event(const std::string &type, const ojson &d)
{
    auto malformed = [] {
        return MessagesApiError(MessagesApiError::Malformed, 0, QStringLiteral("malformed stream event"));
    };
    auto content = [this]() -> ojson & {
        if (!m_message.contains("content") || !m_message["content"].is_array()) m_message["content"] = ojson::array();
        return m_message["content"];
    };
    // An answer has a few content blocks; a far index would make the list grow without end.
    auto index = [&]() -> size_t {
        // A missing index counts as 0, the first block.
        const size_t i = d.contains("index") && d["index"].is_number_unsigned() ? d["index"].get<size_t>() : 0;
        if (i >= MAX_BLOCKS) throw malformed();
        return i;
    };
    auto text_in = [&](const ojson &o, const char *key) -> std::string {
        if (!o.contains(key)) return {};
        if (!o[key].is_string()) throw malformed();
        return o[key].get<std::string>();
    };

    // The message begins once, before anything is added to it: a stream in another
    // order would show text the final answer lacks.
    const bool adds = type == "content_block_start" || type == "content_block_delta" || type == "message_delta"
                      || type == "content_block_stop" || type == "message_stop";
    // A second message_start is refused as well. An error, a ping or an unknown type may come
    // before the start.
    if (type == "message_start" ? m_started : (adds && !m_started)) throw malformed();
    if (type == "message_start") {
        m_started = true;
        if (d.contains("message") && d["message"].is_object()) m_message = d["message"];
        m_growing.clear();
        content();
    } else if (type == "content_block_start") {
        ojson &c = content();
        const size_t i = index();
        while (c.size() <= i) c.push_back(ojson::object());
        const ojson block = d.value("content_block", ojson::object());
        if (!block.is_object()) throw malformed();
        c[i] = block;
        // A block that starts anew must drop the text grown for the old one, or message() would
        // write it over the new block.
        if (i < m_growing.size()) m_growing[i] = Growing();
    } else if (type == "content_block_delta") {
        ojson &c = content();
        const size_t i = index();
        while (c.size() <= i) c.push_back(ojson{{"type", "text"}, {"text", ""}});
        const ojson delta = d.value("delta", ojson::object());
        if (!delta.is_object() || !c[i].is_object()) throw malformed();
        const std::string dt = text_in(delta, "type");
        if (m_growing.size() <= i) m_growing.resize(i + 1);
        Growing &g = m_growing[i];
        if (dt == "text_delta") {
            const std::string chunk = text_in(delta, "text");
            // The first delta takes over the text the block started with, so "Hel" in the start
            // event and "lo" in the delta give "Hello".
            if (!g.has_text) {
                g.text = text_in(c[i], "text");
                g.has_text = true;
            }
            g.text += chunk;
            if (!chunk.empty() && m_onText) m_onText(QString::fromStdString(chunk));
        } else if (dt == "thinking_delta") {
            if (!g.has_thinking) {
                g.thinking = text_in(c[i], "thinking");
                g.has_thinking = true;
            }
            g.thinking += text_in(delta, "thinking");
        }
    } else if (type == "message_delta") {
        if (d.contains("delta") && d["delta"].is_object())
            for (auto it = d["delta"].begin(); it != d["delta"].end(); ++it) m_message[it.key()] = it.value();
        // Usage is merged key by key, not replaced, so counts from message_start remain unless the
        // delta names them again.
        if (d.contains("usage") && d["usage"].is_object()) {
            if (!m_message.contains("usage") || !m_message["usage"].is_object()) m_message["usage"] = ojson::object();
            for (auto it = d["usage"].begin(); it != d["usage"].end(); ++it) m_message["usage"][it.key()] = it.value();
        }
    } else if (type == "message_stop") {
        // This alone makes complete() true; a stream that ends without it is reported as
        // Incomplete by stream().
        m_stopped = true;
    } else if (type == "error") {
        const ojson err = d.value("error", ojson::object());
        const std::string etype = err.is_object() ? text_in(err, "type") : "";
        const std::string msg = err.is_object() ? text_in(err, "message") : "";
        throw MessagesApiError(MessagesApiError::Status, status_of_stream_error(etype), QString::fromStdString(msg));
    }
    // ping, content_block_stop and unknown events carry nothing we keep.
}
