#pragma once
// Web search through SerpAPI: search.json and account.json.
#include "base/core/json.h"
#include <QString>
#include <QVariantList>

inline const QString NO_SERP_KEY = QStringLiteral("SerpAPI 키가 설정되지 않았습니다.");

class SerpApi {
public:
    static constexpr const char *DEFAULT_BASE = "https://serpapi.com";
    // The base address is given only by tests.
    explicit SerpApi(QString base_url = QString::fromLatin1(DEFAULT_BASE));

    // Search results (maps of title, link, snippet, source), the answer box first.
    QVariantList search(const QString &query, const QString &api_key, const QString &hl = QStringLiteral("ko"),
                        const QString &gl = QStringLiteral("kr"), int num = 10);
    // The account object as SerpAPI returns it.
    ojson account(const QString &api_key);

private:
    ojson fetch(const QString &path_and_query, const QString &api_key);
    QString m_base;
};

// The two calls the screens make; `base_url` is given only by tests.
QVariantList serp_search(const QString &query, const QString &api_key, const QString &hl = QStringLiteral("ko"),
                         const QString &gl = QStringLiteral("kr"), int num = 10,
                         const QString &base_url = QString::fromLatin1(SerpApi::DEFAULT_BASE));
ojson serp_account(const QString &api_key, const QString &base_url = QString::fromLatin1(SerpApi::DEFAULT_BASE));
