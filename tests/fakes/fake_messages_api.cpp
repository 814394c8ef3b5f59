/*
 * Builds JSON answers and event streams in the shape of the Messages API and serves them through
 * the loopback server. The constructor installs a handler that routes by method and path, and it
 * answers when no pushed reply is queued. The static builders make the same replies for tests to
 * push themselves. A streamed answer goes from stream_bytes(), which writes the events, through
 * awkward_chunks(), which cuts them up, to the server, which sends one piece per timer tick.
 */
#include "fake_messages_api.h"
#include <QUrl>

namespace {

// Statuses without a type of their own, such as 500 or 503, fall to "api_error".
QString error_type_of(int status)
{
    switch (status) {
    case 400: return QStringLiteral("invalid_request_error");
    case 401: return QStringLiteral("authentication_error");
    case 402: return QStringLiteral("billing_error");
    case 403: return QStringLiteral("permission_error");
    case 404: return QStringLiteral("not_found_error");
    case 413: return QStringLiteral("request_too_large");
    case 429: return QStringLiteral("rate_limit_error");
    case 529: return QStringLiteral("overloaded_error");
    default: return QStringLiteral("api_error");
    }
}

// The blank line ends the event. dump() without indentation escapes line breaks inside strings, so
// the JSON fits on one data line.
QByteArray event(const char *name, const ojson &data)
{
    return QByteArray("event: ") + name + "\r\ndata: " + QByteArray::fromStdString(data.dump()) + "\r\n\r\n";
}

}  // namespace

FakeMessagesApi::FakeMessagesApi()
{
    // Runs on the server's thread and reads default_text without a lock, so a test should set that
    // text before it sends requests. Paths are matched by their end, which lets a base URL carry a
    // prefix.
    set_handler([this](const RecordedRequest &req) -> FakeReply {
        if (req.method == "POST" && req.path.endsWith("/v1/messages")) {
            const ojson body = req.json();
            const QString model = body.is_object() ? QString::fromStdString(body.value("model", "claude-sonnet-5-5"))
                                                   : QStringLiteral("claude-sonnet-5-5");
            if (body.is_object() && body.value("stream", false)) {
                // Words as fragments, the way a real stream trickles in.
                QStringList parts;
                // Each word after the first keeps its leading space: "a b c" becomes "a", " b", "
                // c", so joining the fragments gives the text back exactly.
                for (const QString &w : default_text.split(' ')) parts << (parts.isEmpty() ? w : ' ' + w);
                return stream(parts, QStringLiteral("end_turn"), 2, model);
            }
            return message(default_text, QStringLiteral("end_turn"), model);
        }
        if (req.method == "POST" && req.path.endsWith("/v1/messages/count_tokens"))
            return FakeReply::json(200, ojson{{"input_tokens", 12}});
        const int at = req.path.indexOf("/v1/models/");
        if (req.method == "GET" && at >= 0) {
            // 11 is the length of "/v1/models/". The path is kept as sent, so the id must be
            // percent-decoded here.
            const QString id = QUrl::fromPercentEncoding(req.path.mid(at + 11));
            // The second dash-separated piece names the model: "claude-sonnet-5-5" becomes "Claude
            // sonnet".
            return model(id, QStringLiteral("Claude ") + id.section('-', 1, 1));
        }
        return error(404, QStringLiteral("Not found: ") + QString::fromUtf8(req.path));
    });
}

ojson FakeMessagesApi::message_object(const QStringList &texts, const QString &stop_reason, const QString &model)
{
    ojson content = ojson::array();
    for (const QString &t : texts) content.push_back(ojson{{"type", "text"}, {"text", t.toStdString()}});
    return ojson{{"id", "msg_fake01"},       {"type", "message"},
                 {"role", "assistant"},      {"model", model.toStdString()},
                 {"content", content},       {"stop_reason", stop_reason.toStdString()},
                 {"stop_sequence", nullptr}, {"usage", ojson{{"input_tokens", 25}, {"output_tokens", 12}}}};
}

FakeReply FakeMessagesApi::message(const QString &text, const QString &stop_reason, const QString &model)
{
    FakeReply r = FakeReply::json(200, message_object({text}, stop_reason, model));
    r.headers.append(QPair<QByteArray, QByteArray>{"request-id", "req_fake01"});
    return r;
}

// Puts all fragments into one text block at index 0, one delta each. With finished false the text
// stops after the last delta: the block stays open, and neither a stop reason nor message_stop
// follows.
QByteArray FakeMessagesApi::stream_bytes(const QStringList &fragments, const QString &stop_reason, const QString &model,
                                         bool finished)
{
    ojson start = message_object({}, QString(), model);
    // The opening event carries the message before any text exists: content is empty and the stop
    // reason null. The real reason comes in message_delta.
    start["stop_reason"] = nullptr;
    start["usage"] = ojson{{"input_tokens", 25}, {"output_tokens", 1}};
    QByteArray out = event("message_start", ojson{{"type", "message_start"}, {"message", start}});
    out += event(
        "content_block_start",
        ojson{{"type", "content_block_start"}, {"index", 0}, {"content_block", ojson{{"type", "text"}, {"text", ""}}}});
    out += event("ping", ojson{{"type", "ping"}});
    for (const QString &f : fragments)
        out += event("content_block_delta", ojson{{"type", "content_block_delta"},
                                                  {"index", 0},
                                                  {"delta", ojson{{"type", "text_delta"}, {"text", f.toStdString()}}}});
    if (!finished) return out;
    out += event("content_block_stop", ojson{{"type", "content_block_stop"}, {"index", 0}});
    out += event("message_delta",
                 ojson{{"type", "message_delta"},
                       {"delta", ojson{{"stop_reason", stop_reason.toStdString()}, {"stop_sequence", nullptr}}},
                       {"usage", ojson{{"output_tokens", 12}}}});
    out += event("message_stop", ojson{{"type", "message_stop"}});
    return out;
}

// Joined again, the pieces equal the input, so a client that buffers properly sees no difference.
// A ping event is cut into "event: ping\r", "\ndata: {\"t", "ype\":\"ping\"}\r", "\n\r" and "\n".
QList<QByteArray> FakeMessagesApi::awkward_chunks(const QByteArray &bytes)
{
    QList<QByteArray> out;
    qsizetype from = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Cut between CR and LF, and in the middle of every "data:" line.
        const bool cr_lf = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
        // The eight bytes before i are compared, so the cut falls one byte after the opening
        // quote, inside the first key.
        const bool mid_data = i >= 8 && bytes.mid(i - 8, 8) == "data: {\"";
        if (cr_lf || mid_data) {
            out.append(bytes.mid(from, i + 1 - from));
            from = i + 1;
        }
    }
    if (from < bytes.size()) out.append(bytes.mid(from));
    return out;
}

// A gap above 0 sends the pieces as separate timed writes; with 0 they are all queued at once.
FakeReply FakeMessagesApi::stream(const QStringList &fragments, const QString &stop_reason, int gap_ms,
                                  const QString &model)
{
    FakeReply r;
    r.status = 200;
    r.headers = {{"Content-Type", "text/event-stream; charset=utf-8"},
                 {"Cache-Control", "no-cache"},
                 {"request-id", "req_fake02"}};
    r.chunked = true;
    r.gap_ms = gap_ms;
    r.parts = awkward_chunks(stream_bytes(fragments, stop_reason, model));
    return r;
}

// An explicit type overrides the one derived from the status. The request id appears in both the
// body and the header.
FakeReply FakeMessagesApi::error(int status, const QString &message, const QString &type)
{
    FakeReply r = FakeReply::json(
        status, ojson{{"type", "error"},
                      {"error", ojson{{"type", (type.isEmpty() ? error_type_of(status) : type).toStdString()},
                                      {"message", message.toStdString()}}},
                      {"request_id", "req_fake03"}});
    r.headers.append(QPair<QByteArray, QByteArray>{"request-id", "req_fake03"});
    // Retries in tests wait a millisecond, not the client's back-off.
    r.headers.append(QPair<QByteArray, QByteArray>{"retry-after-ms", "1"});
    return r;
}

FakeReply FakeMessagesApi::model(const QString &id, const QString &display_name)
{
    return FakeReply::json(200, ojson{{"type", "model"},
                                      {"id", id.toStdString()},
                                      {"display_name", display_name.toStdString()},
                                      {"created_at", "2026-01-01T00:00:00Z"}});
}
