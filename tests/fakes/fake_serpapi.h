#pragma once
// A loopback fake of SerpAPI's search.json and account.json.
#include "fake_http.h"

class FakeSerpApi : public FakeHttpServer {
public:
    FakeSerpApi();
    void set_search_answer(const ojson &answer);
    void set_account_answer(const ojson &answer);

private:
    mutable std::mutex m_state;
    ojson m_search;
    ojson m_account;
};
