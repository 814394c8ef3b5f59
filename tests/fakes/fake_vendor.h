#pragma once
// A loopback fake of the vendor server: registration, account, ledger, orders, version.
#include "fake_http.h"
#include <QSet>

class FakeVendor : public FakeHttpServer {
public:
    FakeVendor();

    // Every token issued so far stops being accepted (answers 401).
    void revoke_all();
    int registrations() const;
    QString last_token() const;
    ojson account() const;  // the credit account it answers

private:
    FakeReply handle(const RecordedRequest &req);
    mutable std::mutex m_state;
    QSet<QString> m_valid;
    int m_registrations = 0;
    QString m_last;
};
