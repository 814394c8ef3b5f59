/*
 * Asks SerpAPI for Google results or account data over HTTP and turns the replies into plain
 * values for callers. The free functions at the end build a short-lived client for one call. Both
 * of its operations refuse an empty key, put the form-encoded key into the query and go through
 * one shared fetch, which either throws or hands back a JSON object. An "error" member in that
 * object is checked before anything else in it is used. A search then flattens the reply into maps
 * with title, link, snippet and source.
 */
#include "base/ai/web_search.h"
#include "base/core/errors.h"
#include "base/net/http.h"
#include "base/core/product.h"
#include <QUrl>
#include <QVariantMap>

namespace {

// Both types are local to this file, so code elsewhere can catch them only through a base type.
QUENLAY_ERROR(SearchTimeout, AppError)
QUENLAY_ERROR(SearchAnswerError, AppError)

// Form encoding as browsers and Python's urlencode write it: blanks as "+".
QString form(const QString &value)
{
    QString s = QString::fromLatin1(QUrl::toPercentEncoding(value));
    // A literal plus is already "%2B" by now, so the new plus signs can only mean blanks: "a b+c"
    // gives "a+b%2Bc".
    s.replace(QStringLiteral("%20"), QStringLiteral("+"));
    return s;
}

// The key travels in the URL; no text that leaves here may carry it.
QString scrub(QString text, const QString &key)
{
    text = http::strip_queries(text);
    // QString::replace with an empty search text would insert the stars between all characters, so
    // an empty key skips this step.
    if (!key.isEmpty()) {
        text.replace(key, QStringLiteral("***"));
        // An error text may quote the request URL, where the key stands encoded, so both spellings
        // are replaced.
        text.replace(form(key), QStringLiteral("***"));
    }
    return text;
}

// Reads one member as display text. A missing key, null or an object gives an empty text, which
// callers treat as absent; numbers and booleans are converted. The contains test must come first,
// because reading a missing key from a const object is undefined.
QString text_of(const ojson &o, const char *k)
{
    if (!o.is_object() || !o.contains(k)) return {};
    const ojson &v = o[k];
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null() || v.is_object()) return {};
    // A list is its texts joined, never its JSON.
    if (v.is_array()) {
        // Entries that are not text, or are empty, are skipped: ["a", 3, "", "b"] gives "a b".
        QStringList parts;
        for (const ojson &e : v)
            if (e.is_string() && !e.get<std::string>().empty()) parts << QString::fromStdString(e.get<std::string>());
        return parts.join(QLatin1Char(' '));
    }
    return json::to_qstring(v);
}

}  // namespace

// Trailing slashes go because the paths appended later start with one.
SerpApi::SerpApi(QString base_url) : m_base(std::move(base_url))
{
    while (m_base.endsWith('/')) m_base.chop(1);
}

ojson SerpApi::fetch(const QString &path_and_query, const QString &api_key)
{
    http::Request req;
    // The query is already encoded by form, so strict parsing takes it as it stands instead of
    // repairing it.
    req.url = QUrl(m_base + path_and_query, QUrl::StrictMode);
    req.connect_timeout_ms = 30000;
    req.transfer_timeout_ms = 30000;
    req.headers = {{"Accept", "application/json"}, {"User-Agent", ("Quenlay/" + product::VERSION).toUtf8()}};
    // A page of results is some hundred kilobytes.
    req.max_body = 4 * 1024 * 1024;
    const http::Response r = http::send(req);
    // Tested before the failure switch, so an oversized body gets this message whichever failure
    // value comes with it.
    if (r.too_large) throw AIError(QStringLiteral("SerpAPI: ") + r.error);

    switch (r.failure) {
    case http::Failure::None: break;
    // The 30 seconds in this text repeat transfer_timeout_ms above; change both together.
    case http::Failure::ReadTimeout: throw SearchTimeout(QStringLiteral("SerpAPI 응답이 30초 안에 오지 않았습니다."));
    case http::Failure::ConnectTimeout:
        throw AIError(QStringLiteral("네트워크 오류: ") + scrub(QStringLiteral("Connection timed out"), api_key));
    default: throw AIError(QStringLiteral("네트워크 오류: ") + scrub(r.error, api_key));
    }

    // The message comes from the body's "error" member, else the HTTP reason phrase, else a fixed
    // text. A body that is no JSON object just moves on to the next choice.
    if (r.status >= 400) {
        QString text;
        const ojson j = json::parse_or(r.body, nullptr);
        if (j.is_object()) text = text_of(j, "error");
        if (text.isEmpty()) text = QString::fromUtf8(r.reason);
        if (text.isEmpty()) text = QStringLiteral("HTTP 오류");
        throw AIError(QStringLiteral("SerpAPI 요청 실패 (%1): ").arg(r.status) + scrub(text, api_key));
    }
    const ojson j = json::parse_or(r.body, nullptr);
    // Callers look up members by key, so an array or a bare value is refused here as well as
    // unreadable JSON.
    if (!j.is_object()) throw SearchAnswerError(QStringLiteral("SerpAPI 응답을 해석하지 못했습니다."));
    return j;
}

// Returns the answer box first, if usable, then the organic results in reply order. The count is
// only passed on to the service, so the list can hold num + 1 entries when an answer box is added.
QVariantList SerpApi::search(const QString &query, const QString &api_key, const QString &hl, const QString &gl,
                             int num)
{
    if (api_key.isEmpty()) throw AIError(NO_SERP_KEY + QStringLiteral(" [AI 설정]에서 키를 입력하세요."));
    const QString q = QStringLiteral("/search.json?engine=google&q=") + form(query) + QStringLiteral("&hl=") + form(hl)
                      + QStringLiteral("&gl=") + form(gl) + QStringLiteral("&num=") + QString::number(num)
                      + QStringLiteral("&api_key=") + form(api_key);
    const ojson answer = fetch(q, api_key);

    const QString error = text_of(answer, "error");
    if (!error.isEmpty()) {
        // A search without hits is reported as an error text, but here it means an empty list, not
        // a failure.
        if (error.contains(QLatin1String("hasn't returned any results"))) return {};
        throw AIError(QStringLiteral("SerpAPI 오류: ") + scrub(error, api_key));
    }

    QVariantList out;
    if (answer.contains("answer_box") && answer["answer_box"].is_object()) {
        const ojson &box = answer["answer_box"];
        const QString snippet = text_of(box, "snippet");
        const QString ans = text_of(box, "answer");
        // A box with neither text is dropped; with both, the direct answer wins over the snippet.
        if (!snippet.isEmpty() || !ans.isEmpty()) {
            const QString title = text_of(box, "title");
            out.append(QVariantMap{{"title", title.isEmpty() ? QStringLiteral("요약 답변") : title},
                                   {"link", text_of(box, "link")},
                                   {"snippet", ans.isEmpty() ? snippet : ans},
                                   {"source", QStringLiteral("answer_box")}});
        }
    }
    if (answer.contains("organic_results") && answer["organic_results"].is_array()) {
        for (const ojson &hit : answer["organic_results"]) {
            if (!hit.is_object()) continue;
            const QString link = text_of(hit, "link");
            QString source = text_of(hit, "source");
            if (source.isEmpty() && !link.isEmpty()) {
                const QUrl u(link);
                source = u.host();
                if (u.port() != -1 && !source.isEmpty()) source += ':' + QString::number(u.port());
            }
            out.append(QVariantMap{{"title", text_of(hit, "title")},
                                   {"link", link},
                                   {"snippet", text_of(hit, "snippet")},
                                   {"source", source}});
        }
    }
    return out;
}

// Returns the reply object unchanged. Unlike in search, any error text throws.
ojson SerpApi::account(const QString &api_key)
{
    if (api_key.isEmpty()) throw AIError(NO_SERP_KEY + QStringLiteral(" 키를 입력한 뒤 다시 확인하세요."));
    const ojson answer = fetch(QStringLiteral("/account.json?api_key=") + form(api_key), api_key);
    const QString error = text_of(answer, "error");
    if (!error.isEmpty()) throw AIError(QStringLiteral("SerpAPI 오류: ") + scrub(error, api_key));
    return answer;
}

QVariantList serp_search(const QString &query, const QString &api_key, const QString &hl, const QString &gl, int num,
                         const QString &base_url)
{
    return SerpApi(base_url).search(query, api_key, hl, gl, num);
}

ojson serp_account(const QString &api_key, const QString &base_url) { return SerpApi(base_url).account(api_key); }
