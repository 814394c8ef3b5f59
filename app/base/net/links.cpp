#include "base/net/links.h"
#include <QUrl>

namespace links {

namespace {
bool has_host(const QString &address) { return !QUrl(address).host().isEmpty(); }
}  // namespace

bool allowed(const QString &address, Allow allow)
{
    const QUrl url(address);
    if (!url.isValid()) return false;
    switch (allow) {
    case Allow::Https:
        return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && has_host(address);
    case Allow::Web: {
        const QString scheme = url.scheme().toLower();
        return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && has_host(address);
    }
    case Allow::Contact:
        if (address.contains(u'(')) return false;
        if (address.startsWith(QLatin1String("mailto:"))) return address.size() > 7;
        return (address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://")))
               && has_host(address);
    }
    return false;
}

}  // namespace links
