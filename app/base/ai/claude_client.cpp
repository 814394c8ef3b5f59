/*
 * Sends AiCall requests through MessagesApi and turns each outcome into an answer or an AIError
 * with a sentence for the user. A call passes through body, then the API object, then finish,
 * which accepts only complete answers; API failures go through map_error on the way out. The
 * constructor settles the route, cloud or direct key, and keeps a cloud setup problem in
 * m_setupError until the first use throws it. m_attachments holds file names that map_error quotes
 * when a request is too large, so it has to be set before sending.
 */
#include "base/ai/claude_client.h"
#include "base/net/cloud.h"
#include <QDir>
#include <QFileInfo>
#include <QSslSocket>
#include <QUrl>

// Looks only for signs of credentials: a key, one of three environment variables or the
// configuration folder. Whether they work shows when a request is made.
bool has_claude_credentials(const QString &api_key)
{
    if (!api_key.isEmpty()) return true;
    for (const char *name : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_PROFILE"})
        if (!qEnvironmentVariable(name).isEmpty()) return true;
    return QFileInfo::exists(QDir::home().filePath(QStringLiteral(".config/anthropic")));
}

// A cloud setup problem is stored, not thrown, so the object can be built and m_api exists in
// either case. Missing TLS support is different and throws from here.
ClaudeClient::ClaudeClient(const QString &api_key, const QString &model, const QString &effort)
    : m_viaCloud(cloud::is_token(api_key)), m_model(model), m_effort(effort)
{
    if (m_viaCloud) {
        const QString base = cloud::ai_base_url();
        // The order matters: without a server address the user is told so, and the check of where
        // the token may go is not reached.
        if (cloud::server_url().isEmpty()) m_setupError = cloud::MSG_NO_SERVER;
        else if (!cloud::token_may_go_to(QUrl(base))) m_setupError = cloud::MSG_INSECURE;
        m_api = std::make_unique<MessagesApi>(api_key, base, 1);
    } else {
        m_api = std::make_unique<MessagesApi>(api_key);
    }
    // Asked of m_api because only it knows the address in use on both routes. A plain http address
    // needs no TLS and passes.
    if (QUrl(m_api->base_url()).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && !QSslSocket::supportsSsl())
        throw AIError(MISSING_COMPONENT);
}

void ClaudeClient::set_cancel_flag(const std::atomic_bool *flag) { m_api->set_cancel_flag(flag); }

// Optional parts are left out when unset: no "system" for an empty prompt, no "format" for a null
// schema. call.stream does not show here; the choice between create and stream is made by the
// caller.
ojson ClaudeClient::body(const AiCall &call) const
{
    ojson b = ojson::object();
    b["model"] = m_model.toStdString();
    b["max_tokens"] = call.max_tokens;
    if (!call.system.isEmpty()) b["system"] = call.system.toStdString();
    b["messages"] = ojson::array({ojson{{"role", "user"}, {"content", call.content}}});
    ojson config = ojson{{"effort", m_effort.toStdString()}};
    if (!call.schema.is_null()) config["format"] = ojson{{"type", "json_schema"}, {"schema", call.schema}};
    b["output_config"] = config;
    return b;
}

namespace {

// The words must be lower case, since the message is lowered before the search. "Your credit
// balance is too low" matches the first one.
bool holds_credit_word(const QString &message)
{
    const QString m = message.toLower();
    for (const char *w : {"credit balance", "credit_balance", "billing", "insufficient", "purchase credits"})
        if (m.contains(QLatin1String(w))) return true;
    return false;
}

}  // namespace

// Comes with its own leading line break and is empty for an empty message, so callers can append
// it without a test. A message of 130 characters shows the first 120 and an ellipsis.
QString ClaudeClient::detail_suffix(const QString &message)
{
    QString m = message.trimmed();
    // The pair is replaced before the single line feed; the other way round a carriage return
    // would stay behind.
    m.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    m.replace('\n', ' ');
    if (m.isEmpty()) return {};
    // Characters, not UTF-16 units: an emoji counts as one.
    const QList<uint> chars = m.toUcs4();
    QString head = m;
    if (chars.size() > 120)
        head = QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()), 120) + QStringLiteral("…");
    return QStringLiteral("\n(자세히: ") + head + QStringLiteral(")");
}

// Failures without an HTTP status are answered by kind; the rest are sorted by status number,
// where the order of the tests decides which sentence wins.
AIError ClaudeClient::map_error(const MessagesApiError &e, bool via_cloud, const QString &model,
                                const QStringList &attachments)
{
    const QString d = detail_suffix(e.message());
    switch (e.kind()) {
    case MessagesApiError::Timeout:
        return AIError(
            QStringLiteral("AI 응답이 너무 오래 걸려 중단했습니다. 잠시 후 다시 시도하거나 요청을 짧게 나눠 주세요."));
    case MessagesApiError::Connection:
        return AIError(QStringLiteral("AI 서비스에 연결할 수 없습니다. 인터넷 연결을 확인해 주세요."));
    case MessagesApiError::Authentication:
        return AIError(NO_CLAUDE_KEY + QStringLiteral(" [AI 설정]에서 AI 사용 방식을 확인하세요."));
    case MessagesApiError::Malformed: return AIError(BAD_ANSWER_MSG);
    case MessagesApiError::Incomplete: return AIError(CUT_OFF_MSG);
    case MessagesApiError::TooLarge: return AIError(e.message());
    case MessagesApiError::NotAi: return AIError(NOT_AI_MSG);
    case MessagesApiError::Status: break;
    }
    const int s = e.status();
    if (s >= 300 && s < 400) return AIError(REDIRECT_MSG.arg(s));
    switch (s) {
    case 401:
        return AIError(
            (via_cloud ? QStringLiteral("Quenlay 계정 확인이 필요합니다. [상점]을 한 번 열었다가 다시 시도해 주세요.")
                       : QStringLiteral("API 키가 올바르지 않습니다. [AI 설정]에서 키를 다시 확인해 주세요."))
            + d);
    case 403:
        return AIError(
            QStringLiteral("이 API 키로는 이 기능을 쓸 수 없습니다. Anthropic 콘솔에서 키의 권한을 확인해 주세요.")
            + d);
    case 404:
        return AIError(QStringLiteral("선택한 AI 모델(") + model
                       + QStringLiteral(")을 쓸 수 없습니다. [AI 설정]에서 다른 품질 단계를 골라 주세요.") + d);
    case 429: return AIError(QStringLiteral("짧은 시간에 요청이 너무 많았습니다. 1분쯤 뒤에 다시 시도해 주세요.") + d);
    case 400:
        // Asked first, so that an empty balance reported as 400 is not blamed on the attachments.
        if (holds_credit_word(e.message())) return AIError(NO_CREDIT + d);
        return AIError(
            QStringLiteral("AI가 요청을 처리하지 못했습니다. 첨부 파일이 너무 크거나 내용이 지원되지 않을 수 있습니다.")
            + d);
    case 413:
        // Waiting cannot make it smaller.
        if (attachments.isEmpty())
            return AIError(QStringLiteral("요청이 너무 커서 AI가 받지 않았습니다. 요청 내용을 줄여 다시 시도해 주세요.")
                           + d);
        return AIError(QStringLiteral("요청이 너무 커서 AI가 받지 않았습니다. 첨부 파일(")
                       + attachments.join(QStringLiteral(", "))
                       + QStringLiteral(")을 줄이거나 나눠서 다시 시도해 주세요.") + d);
    default: break;
    }
    // Stands before the word test, so a cloud 402 gets its own sentence whatever the message says.
    // On the direct route a 402 with "insufficient" gives NO_CREDIT, and one without any credit
    // word falls to the general sentence with the code.
    if (via_cloud && s == 402) return AIError(NO_QUENLAY_CREDIT);
    if (holds_credit_word(e.message())) return AIError(NO_CREDIT + d);
    if (s == 500 || s == 502 || s == 503 || s == 504 || s == 529)
        return AIError(QStringLiteral("AI 서비스에 일시적인 장애가 있습니다. 잠시 후 다시 시도해 주세요.") + d);
    return AIError(QStringLiteral("AI 서비스 오류가 발생했습니다 (코드 %1). 잠시 후 다시 시도해 주세요.").arg(s) + d);
}

// Judges the stop reason before touching the text. A message that is no object, or has no stop
// reason, counts as unfinished and throws.
QString ClaudeClient::finish(const ojson &message)
{
    const std::string stop =
        message.is_object() && message.contains("stop_reason") && message["stop_reason"].is_string()
            ? message["stop_reason"].get<std::string>()
            : std::string();
    if (stop == "refusal") throw AIError(REFUSED_MSG);
    if (stop == "max_tokens" || stop == "model_context_window_exceeded") throw AIError(TRUNCATED_MSG);
    // Only a plain end makes a whole answer; a pause or a reason we do not know never does.
    if (stop != "end_turn" && stop != "stop_sequence") throw AIError(UNFINISHED_MSG);
    // Text blocks are joined without a separator and other block types skipped. The result may be
    // empty, which is no error here.
    QString text;
    if (message.is_object() && message.contains("content") && message["content"].is_array())
        for (const ojson &block : message["content"])
            if (block.is_object() && block.contains("type") && block["type"] == "text" && block.contains("text")
                && block["text"].is_string())
                text += QString::fromStdString(block["text"].get<std::string>());
    return text.trimmed();
}

ojson ClaudeClient::create(const AiCall &call)
{
    if (!m_setupError.isEmpty()) throw AIError(m_setupError);
    const bool fallback = FALLBACK_MODELS.contains(m_model);
    try {
        if (fallback) return m_api->create(body(call), {FALLBACK_BETA}, ojson{{"fallbacks", "default"}});
        return m_api->create(body(call));
    } catch (const MessagesApiError &e) {
        throw map_error(e, m_viaCloud, m_model, m_attachments);
    }
}

ojson ClaudeClient::run_json(const AiCall &call)
{
    const QString text = finish(create(call));
    const QByteArray utf8 = text.toUtf8();
    // utf8 is a named variable because the parser reads through pointers into it. The last
    // argument turns parse exceptions off, so bad or empty text comes back as a discarded value.
    // Only the syntax is tested, not the match with call.schema.
    ojson j = ojson::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (j.is_discarded()) throw AIError(BAD_ANSWER_MSG);
    return j;
}

// A call without stream goes through create, and on_text is then not called.
QString ClaudeClient::run_text(const AiCall &call, const std::function<void(const QString &)> &on_text)
{
    if (!call.stream) return finish(create(call));
    if (!m_setupError.isEmpty()) throw AIError(m_setupError);
    const bool fallback = FALLBACK_MODELS.contains(m_model);
    ojson message;
    try {
        message = fallback ? m_api->stream(body(call), on_text, {FALLBACK_BETA}, ojson{{"fallbacks", "default"}})
                           : m_api->stream(body(call), on_text);
    } catch (const MessagesApiError &e) {
        throw map_error(e, m_viaCloud, m_model, m_attachments);
    }
    // The check comes after the stream has ended, so on_text may already have delivered text when
    // a refusal or a cut-off answer throws.
    return finish(message);
}

// Fetches the model's record and generates no answer. The name returned is the display name, else
// the record's id, else the configured model.
QString ClaudeClient::check()
{
    if (!m_setupError.isEmpty()) throw AIError(m_setupError);
    ojson record;
    try {
        record = m_api->retrieve_model(m_model);
    } catch (const MessagesApiError &e) {
        throw map_error(e, m_viaCloud, m_model, m_attachments);
    }
    const QString name = json::str(record, "display_name");
    if (!name.isEmpty()) return name;
    const QString id = json::str(record, "id");
    return id.isEmpty() ? m_model : id;
}
