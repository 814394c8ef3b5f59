#pragma once
// Client of the vendor server: base address, device id, account token and its calls.
#include "base/net/http.h"
#include "base/core/json.h"
#include <QString>
#include <functional>

class Settings;

namespace cloud {

// Every account token begins with this.
inline const QString TOKEN_PREFIX = QStringLiteral("qnl_");

// The longest answer read from the vendor server: its answers are small JSON objects.
inline constexpr qint64 MAX_ANSWER = 1024 * 1024;
inline const QString MSG_NO_SERVER = QStringLiteral("상점 서버 주소가 설정되지 않았습니다.");
// A success answer that is not the JSON object the call expects.
inline const QString MSG_UNREADABLE = QStringLiteral("서버 응답을 해석하지 못했습니다.");
inline const QString MSG_NO_CONNECTION =
    QStringLiteral("Quenlay 서버에 연결할 수 없습니다. 인터넷 연결을 확인해 주세요.");
inline const QString MSG_INSECURE = QStringLiteral(
    "서버 주소가 암호화되지 않은 http 주소라서 계정 정보를 보내지 않았습니다. 서버 주소(https)를 확인해 주세요.");
// Credits mode before this PC has its account: the one step that makes it.
inline const QString MSG_NO_ACCOUNT =
    QStringLiteral("Quenlay 크레딧은 켜져 있지만 이 PC에는 아직 크레딧 계정이 없습니다. 사이드바의 [상점]을 한 번 "
                   "열거나 [AI 설정]에서 [연결 확인]을 누르면 계정이 만들어집니다. 그 뒤 다시 시도해 주세요.");
QString server_error(int status);  // "서버 오류가 발생했습니다 (코드 N)."

QString server_url();   // QUENLAY_SERVER when set (even empty), else the built-in address; no trailing "/"
QString ai_base_url();  // server_url() + "/ai"
bool is_token(const QString &key);
QString device_id(Settings &settings);
// The device id from a given machine id; an empty one takes (and may write) device_salt.
QString device_id_from(Settings &settings, const QString &machine_guid);
// Whether the account token may travel to this address: https, or http to a loopback address.
bool token_may_go_to(const QUrl &url);

}  // namespace cloud

class Cloud {
public:
    // Replaces the network layer under every request (tests).
    using Transport = std::function<http::Response(const http::Request &)>;

    explicit Cloud(Settings &settings, Transport transport = {});

    QString token() const;

    ojson _req(const QString &method, const QString &path, const ojson &json = nullptr, bool auth = true);

    ojson register_();  // POST /v1/register; stores the token; the credit account
    ojson me();
    QString ensure();
    ojson ledger();
    ojson create_order(const QString &item);
    ojson order(const QString &order_id);

private:
    Settings &m_settings;
    Transport m_transport;
};
