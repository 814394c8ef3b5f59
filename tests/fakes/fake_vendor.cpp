/*
 * Plays a small credit shop over HTTP: registering hands out a token, and the account, ledger and
 * order paths answer only to a token still in the valid set. Apart from that set, the counter and
 * the last token, which one mutex guards, the replies are fixed or echo the request. A test
 * registers first, then sends the token as a Bearer header, and can call revoke_all() to see how a
 * client copes with 401.
 */
#include "fake_vendor.h"

FakeVendor::FakeVendor()
{
    set_handler([this](const RecordedRequest &req) { return handle(req); });
}

void FakeVendor::revoke_all()
{
    std::lock_guard lock(m_state);
    // The counter and the last token stay, so last_token() may name a revoked token and the next
    // registration gets a new number.
    m_valid.clear();
}

int FakeVendor::registrations() const
{
    std::lock_guard lock(m_state);
    return m_registrations;
}

QString FakeVendor::last_token() const
{
    std::lock_guard lock(m_state);
    return m_last;
}

ojson FakeVendor::account() const
{
    // Reads no shared state and takes no lock, which lets handle() call it while holding the
    // mutex. The balance adds up: 1000 paid and 200 free make 1200.
    return ojson{
        {"credits", 1200},
        {"credits_paid", 1000},
        {"credits_free", 200},
        {"catalog",
         ojson{{"won_per_credit", 10},
               {"models",
                ojson::array({ojson{{"model", "claude-sonnet-5-5"}, {"name", "Claude Sonnet"}, {"typical", 4}}})},
               {"products", ojson::array({ojson{{"item", "pack_1000"},
                                                {"name", "1,000 크레딧"},
                                                {"amount", 10000},
                                                {"paid", 1000},
                                                {"free", 0}}})}}}};
}

FakeReply FakeVendor::handle(const RecordedRequest &req)
{
    const QByteArray auth = req.header("authorization");
    bool authorised = false;
    {
        // The block ends the lock before the register branch takes it again; std::mutex is not
        // recursive, so one thread must not lock it twice.
        std::lock_guard lock(m_state);
        // "Bearer " is 7 characters long, so mid(7) leaves the bare token.
        authorised = auth.startsWith("Bearer ") && m_valid.contains(QString::fromUtf8(auth.mid(7)));
    }
    auto refuse = [] { return FakeReply::json(401, ojson{{"detail", "토큰이 유효하지 않습니다."}}); };

    if (req.method == "POST" && req.path == "/v1/register") {
        const ojson body = req.json();
        if (!body.is_object() || !body.contains("device_id"))
            return FakeReply::json(422, ojson{{"detail", ojson::array({"device_id missing"})}});
        std::lock_guard lock(m_state);
        ++m_registrations;
        // The first registration gives qnl_tok1, the second qnl_tok2; the earlier token stays
        // valid.
        m_last = QStringLiteral("qnl_tok%1").arg(m_registrations);
        m_valid.insert(m_last);
        return FakeReply::json(200, ojson{{"token", m_last.toStdString()}, {"me", account()}});
    }
    // Like registration, this stands before the token check, so a client can ask without an
    // account.
    if (req.method == "GET" && req.path == "/v1/version")
        return FakeReply::json(
            200, ojson{{"latest", "1.2.0"},
                       {"download_url", req.query.contains("platform=linux") ? "https://example.invalid/download/linux"
                                                                             : "https://example.invalid/setup.exe"},
                       {"min_supported", ""},
                       {"notes", "개선\n수정"}});
    // Paths below need a token; an unknown path without one therefore gets 401, not 404.
    if (!authorised) return refuse();
    if (req.method == "GET" && req.path == "/v1/me") return FakeReply::json(200, account());
    if (req.method == "GET" && req.path == "/v1/ledger")
        return FakeReply::json(
            200, ojson{{"items",
                        ojson::array({ojson{
                            {"at", 1760000000}, {"kind", "purchase"}, {"detail", "1,000 크레딧"}, {"delta", 1000}}})}});
    if (req.method == "POST" && req.path == "/v1/orders") {
        const ojson body = req.json();
        // Only the item is echoed; id, name and amount are the same whatever is ordered.
        return FakeReply::json(200, ojson{{"order_id", "ord_1"},
                                          {"pay_url", "https://example.invalid/pay/ord_1"},
                                          {"name", "1,000 크레딧"},
                                          {"amount", 10000},
                                          {"item", body.value("item", "")}});
    }
    // The prefix is 11 characters, so "/v1/orders/ord_1" yields "ord_1". An order counts as paid
    // at the first query, whether or not it was placed.
    if (req.method == "GET" && req.path.startsWith("/v1/orders/"))
        return FakeReply::json(200, ojson{{"order_id", req.path.mid(11).toStdString()},
                                          {"status", "paid"},
                                          {"name", "1,000 크레딧"},
                                          {"error", ""}});
    return FakeReply::json(404, ojson{{"detail", "Not Found"}});
}
