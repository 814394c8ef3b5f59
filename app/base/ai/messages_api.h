#pragma once
// A small client of Anthropic's Messages API speaking its wire protocol:
// POST /v1/messages (plain and server-sent events), the beta form, GET /v1/models/{id}.
#include "base/core/json.h"
#include <QString>
#include <QStringList>
#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <vector>

// A failure of the Messages API client, by kind.
class MessagesApiError : public std::exception {
public:
    enum Kind {
        Status,
        Timeout,
        Connection,
        Authentication,
        Malformed,
        Incomplete,
        TooLarge,
        NotAi
    };  // Malformed: an answer not of the API's shape; Incomplete: an answer that ended before its end;
        // TooLarge: an answer over the body cap (message: its Korean sentence); NotAi: a 2xx that is no
        // AI answer at all (a network's login page)
    MessagesApiError(Kind kind, int status, QString message);
    Kind kind() const { return m_kind; }
    int status() const { return m_status; }               // HTTP status; 0 unless kind is Status
    const QString &message() const { return m_message; }  // the service's own message text
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    Kind m_kind;
    int m_status;
    QString m_message;
    QByteArray m_utf8;
};

// The message object of a plain 2xx body: an error object raises that error,
// a web page NotAi, anything else not an object Malformed.
ojson read_plain_answer(const QByteArray &body, const QByteArray &content_type = {});

class MessagesApi {
public:
    static constexpr const char *API_VERSION = "2023-06-01";
    static constexpr int DEFAULT_MAX_RETRIES = 2;

    // An empty api_key takes the credentials from the environment
    // (ANTHROPIC_API_KEY, then ANTHROPIC_AUTH_TOKEN as a bearer token).
    // An empty base_url takes ANTHROPIC_BASE_URL, else https://api.anthropic.com.
    explicit MessagesApi(QString api_key = {}, QString base_url = {}, int max_retries = DEFAULT_MAX_RETRIES);

    const QString &base_url() const { return m_base; }
    int max_retries() const { return m_maxRetries; }
    bool has_credentials() const { return !m_apiKey.isEmpty() || !m_authToken.isEmpty(); }

    void set_cancel_flag(const std::atomic_bool *flag) { m_cancel = flag; }
    void set_timeouts(int connect_ms, int transfer_ms)
    {
        m_connectMs = connect_ms;
        m_transferMs = transfer_ms;
    }

    // The message object of the answer.
    ojson create(const ojson &body, const QStringList &betas = {}, const ojson &extra_body = {});
    // Streams the answer; on_text gets every text fragment in order (it may throw
    // to leave the stream, which closes the connection). Returns the final message.
    ojson stream(const ojson &body, const std::function<void(const QString &)> &on_text, const QStringList &betas = {},
                 const ojson &extra_body = {});
    // The model record (id, display_name, ...).
    ojson retrieve_model(const QString &model_id);

private:
    struct Call;
    ojson send(const QByteArray &method, const QString &path, const ojson *body, const QStringList &betas,
               const std::function<void(const QByteArray &)> &on_data);

    QString m_apiKey;
    QString m_authToken;
    QString m_base;
    int m_maxRetries;
    int m_connectMs = 10000;
    int m_transferMs = 600000;
    const std::atomic_bool *m_cancel = nullptr;
};

// Incremental server-sent-events reader of a message stream. Accepts bytes
// split anywhere, with LF, CRLF or CR line ends.
class MessageStreamReader {
public:
    explicit MessageStreamReader(std::function<void(const QString &)> on_text) : m_onText(std::move(on_text)) {}
    void feed(const QByteArray &bytes);
    void finish();  // flushes a last event without its blank line
    bool complete() const { return m_stopped; }
    // The message as the events built it so far.
    const ojson &message();
    // No event came: the answer was something else (a plain JSON body, say),
    // whose first bytes are kept.
    bool saw_events() const { return m_sawEvent; }
    const QByteArray &head() const { return m_head; }

private:
    // Content blocks an answer may have; an index at or beyond it is a malformed answer.
    static constexpr size_t MAX_BLOCKS = 256;
    // Bytes of an answer without events kept to read it as a plain body.
    static constexpr qsizetype HEAD_LIMIT = 8 * 1024 * 1024;
    void line(const QByteArray &l);
    void dispatch();
    void apply_event(const std::string &type, const ojson &d);
    bool m_started = false;  // message_start came
    std::function<void(const QString &)> m_onText;
    QByteArray m_buf;
    QByteArray m_event;
    QByteArray m_data;
    bool m_hasData = false;
    bool m_pendingCr = false;
    bool m_stopped = false;
    bool m_sawEvent = false;
    QByteArray m_head;
    ojson m_message = ojson::object();
    // Text of each block as it grows, moved into m_message when it is read:
    // appending to the JSON value would copy the whole text for every delta.
    struct Growing {
        std::string text, thinking;
        bool has_text = false, has_thinking = false;
    };
    std::vector<Growing> m_growing;
};
