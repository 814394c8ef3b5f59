/*
 * Answers two GET paths with stored JSON that a test can replace while the server runs, and other
 * requests with 404.
 */
#include "fake_serpapi.h"

FakeSerpApi::FakeSerpApi()
{
    m_search = ojson{{"search_metadata", ojson{{"status", "Success"}}}, {"organic_results", ojson::array()}};
    m_account =
        ojson{{"account_email", "user@example.invalid"}, {"plan_searches_left", 95}, {"total_searches_left", 100}};
    set_handler([this](const RecordedRequest &req) {
        // Shared with both setters: a reply is built wholly from the old answer or wholly from the
        // new one, never from one being replaced.
        std::lock_guard lock(m_state);
        if (req.method == "GET" && req.path == "/search.json") return FakeReply::json(200, m_search);
        if (req.method == "GET" && req.path == "/account.json") return FakeReply::json(200, m_account);
        return FakeReply::json(404, ojson{{"error", "Unsupported path."}});
    });
}

void FakeSerpApi::set_search_answer(const ojson &answer)
{
    std::lock_guard lock(m_state);
    m_search = answer;
}

void FakeSerpApi::set_account_answer(const ojson &answer)
{
    std::lock_guard lock(m_state);
    m_account = answer;
}
