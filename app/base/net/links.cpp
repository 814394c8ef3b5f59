/*
 * Judges an address by its scheme: one mode tests the parsed URL, the others the text as written.
 */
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
        return address.startsWith(QLatin1String("https://"));
    case Allow::Web: {
        const QString scheme = url.scheme().toLower();
        return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && has_host(address);
    }
    case Allow::Contact:
        if (address.contains(u'(')) return false;
        return address.startsWith(QLatin1String("mailto:")) || address.startsWith(QLatin1String("http://"))
               || address.startsWith(QLatin1String("https://"));
    }
    return false;
}

}  // namespace links
