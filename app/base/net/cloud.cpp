/*
 * Talks to the account server in JSON and keeps the account token in the settings. Each server
 * call of Cloud goes through _req(), which builds the request, sends it and turns failures into
 * exceptions. register_() trades the device id for a token, which _req() then attaches to
 * authorised calls. A 401 to such a call clears the token, and the empty setting is how me()
 * learns that it has to register again.
 */
#include "base/net/cloud.h"
#include "base/core/errors.h"
#include "base/platform/machine_id.h"
#include "base/core/product.h"
#include "base/settings/settings.h"
#include <QCryptographicHash>
#include <QUrl>
#include <QUuid>

namespace cloud {

QString server_error(int status) { return QStringLiteral("서버 오류가 발생했습니다 (코드 %1).").arg(status); }

// A set QUENLAY_SERVER wins over product::SERVER_URL. Trailing slashes go because the paths
// appended to the result begin with one.
QString server_url()
{
    QString base =
        qEnvironmentVariableIsSet("QUENLAY_SERVER") ? qEnvironmentVariable("QUENLAY_SERVER") : product::SERVER_URL;
    while (base.endsWith('/')) base.chop(1);
    return base;
}

QString ai_base_url() { return server_url() + QStringLiteral("/ai"); }

bool is_token(const QString &key) { return !key.isEmpty() && key.startsWith(TOKEN_PREFIX); }

// Hashes the machine GUID or, if that is empty, a random value made once and stored, so repeated
// calls give the same id. Changing the prefix or the hash would make existing installations look
// like new devices.
QString device_id_from(Settings &settings, const QString &machine_guid)
{
    QString value = machine_guid;
    if (value.isEmpty()) {
        value = settings.get_str(settings_key::device_salt);
        if (value.isEmpty()) {
            value = QUuid::createUuid().toString(QUuid::Id128);
            settings.set(settings_key::device_salt, value.toStdString());
        }
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(("quenlay:" + value).toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString device_id(Settings &settings) { return device_id_from(settings, platform::machine_guid()); }

bool token_may_go_to(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && http::is_loopback(url));
}

}  // namespace cloud

// With an empty transport _req() uses http::send(); a given one takes its place, and its answers
// pass through the same checks.
Cloud::Cloud(Settings &settings, Transport transport) : m_settings(settings), m_transport(std::move(transport)) {}

// A held value of another form is no account token: the next account load registers anew.
QString Cloud::token() const
{
    const QString t = m_settings.get_str(settings_key::cloud_token);
    return cloud::is_token(t) ? t : QString();
}

ojson Cloud::_req(const QString &method, const QString &path, const ojson &body, bool auth)
{
    const QString base = cloud::server_url();
    if (base.isEmpty()) throw CloudError(cloud::MSG_NO_SERVER);

    http::Request req;
    req.method = method.toUpper().toLatin1();
    req.url = QUrl(base + path);
    req.connect_timeout_ms = 20000;
    req.transfer_timeout_ms = 20000;
    req.max_body = cloud::MAX_ANSWER;

    const QString tok = auth ? token() : QString();
    // The token goes out with authorised calls and comes back from registration:
    // neither may cross the network unencrypted.
    if ((!tok.isEmpty() || path.startsWith(QLatin1String("/v1/register"))) && !cloud::token_may_go_to(req.url))
        throw CloudError(cloud::MSG_INSECURE);

    req.headers.append(http::Header{"User-Agent", ("Quenlay/" + product::VERSION).toUtf8()});
    req.headers.append(http::Header{"Accept", "application/json"});
    if (!tok.isEmpty()) req.headers.append(http::Header{"Authorization", "Bearer " + tok.toUtf8()});
    if (!body.is_null()) {
        req.headers.append(http::Header{"Content-Type", "application/json"});
        req.body = QByteArray::fromStdString(body.dump());
    }

    const http::Response r = m_transport ? m_transport(req) : http::send(req);
    // Comes before the general failure test, which would replace the specific message in r.error
    // with the one for no connection.
    if (r.too_large) throw CloudError(r.error);
    if (r.failure != http::Failure::None || r.status == 0) throw CloudError(cloud::MSG_NO_CONNECTION);

    if (r.status >= 400) {
        QString message = cloud::server_error(r.status);
        const ojson j = json::parse_or(r.body, nullptr);
        if (j.is_object() && j.contains("detail") && j["detail"].is_string())
            message = QString::fromStdString(j["detail"].get<std::string>());
        // me() depends on this line: it tells a refused token from other failures by finding the
        // setting empty. Registration passes auth as false and so leaves the setting alone.
        if (r.status == 401 && auth) m_settings.set(settings_key::cloud_token, "");
        throw CloudError(message);
    }

    // Every answer of the server is a JSON object; anything else is not read.
    const ojson j = json::parse_or(r.body, ojson());
    if (!j.is_object()) throw AppError(cloud::MSG_UNREADABLE);
    return j;
}

// The token is stored before the me part is checked, so it stays even if a malformed me makes this
// throw. A missing or null me gives an empty object.
ojson Cloud::register_()
{
    const ojson answer = _req(QStringLiteral("POST"), QStringLiteral("/v1/register"),
                              ojson{{"device_id", cloud::device_id(m_settings).toStdString()}}, false);
    // Only a token of the vendor's form is kept: anything else would go out as an
    // Anthropic key with every AI request.
    const QString tok = json::str(answer, "token");
    if (!cloud::is_token(tok)) throw AppError(cloud::MSG_UNREADABLE);
    m_settings.set(settings_key::cloud_token, tok.toStdString());
    const ojson me = answer.value("me", ojson());
    if (me.is_null()) return ojson::object();
    if (!me.is_object()) throw AppError(cloud::MSG_UNREADABLE);
    return me;
}

// After a 500 the token is still held and the error goes on to the caller. After a 401 _req() has
// cleared it, so control drops to register_(), whose answer is returned instead.
ojson Cloud::me()
{
    if (!token().isEmpty()) {
        try {
            return _req(QStringLiteral("GET"), QStringLiteral("/v1/me"));
        } catch (const CloudError &) {
            if (!token().isEmpty()) throw;  // not a refusal: the caller sees it
        }
    }
    return register_();
}

// Contacts the server only when no token is held, so a stored token is returned without checking
// that the server still accepts it.
QString Cloud::ensure()
{
    if (token().isEmpty()) register_();
    return token();
}

// Does not call ensure(): with no token held, the request goes out without an Authorization
// header.
ojson Cloud::ledger()
{
    const ojson answer = _req(QStringLiteral("GET"), QStringLiteral("/v1/ledger?limit=30"));
    const ojson items = answer.value("items", ojson());
    if (items.is_null()) return ojson::array();
    if (!items.is_array()) throw AppError(cloud::MSG_UNREADABLE);
    return items;
}

ojson Cloud::create_order(const QString &item)
{
    // Registers first if needed, so that the order goes out with a token.
    ensure();
    return _req(QStringLiteral("POST"), QStringLiteral("/v1/orders"), ojson{{"item", item.toStdString()}});
}

ojson Cloud::order(const QString &order_id)
{
    // The id comes from the server; encoded it can only name an order, never another path.
    return _req(QStringLiteral("GET"),
                QStringLiteral("/v1/orders/") + QString::fromLatin1(QUrl::toPercentEncoding(order_id)));
}
