/*
 * Asks the server for its version answer and turns it into an offer only when that version is
 * above the running one. The answer's fields are first checked as text, then the version strings
 * are reduced to number triples and compared. A failed request ends quietly with no offer, while
 * an answer of the wrong shape throws, so callers must be ready for both.
 */
#include "base/net/updates.h"
#include "base/net/cloud.h"
#include "base/core/errors.h"
#include "base/platform/update_target.h"
#include "base/core/product.h"

namespace updates {

Triple parse(const QString &version)
{
    // Text around the digits only separates: "v1.10.2-beta3" gives {1, 10, 2}, the 3 being a
    // fourth run, and "2" gives {2, 0, 0}.
    Triple out{0, 0, 0};
    int n = 0;
    for (qsizetype i = 0; i < version.size() && n < 3;) {
        const QChar c = version.at(i);
        if (c < u'0' || c > u'9') {
            ++i;
            continue;
        }
        qint64 value = 0;
        while (i < version.size() && version.at(i) >= u'0' && version.at(i) <= u'9') {
            // A run too long for the number keeps its largest value rather than wrapping.
            const int d = version.at(i).unicode() - u'0';
            // The limit is tested before multiplying, so the overflow itself never happens; once
            // at the maximum, further digits leave it there.
            value = value > (std::numeric_limits<qint64>::max() - d) / 10 ? std::numeric_limits<qint64>::max()
                                                                          : value * 10 + d;
            ++i;
        }
        out[n++] = value;
    }
    return out;
}

bool newer(const QString &latest, const QString &current)
{
    // Arrays compare from the first element on, so 1.10.0 is above 1.9.9, and "1.2" equals "1.2.0"
    // and is not newer.
    return !latest.isEmpty() && parse(latest) > parse(current);
}

bool newer(const QString &latest) { return newer(latest, product::VERSION); }

namespace {

// A field of the answer as text; absent or null is the empty text.
QString text_field(const ojson &answer, const char *key)
{
    const auto it = answer.find(key);
    if (it == answer.end() || it->is_null()) return {};
    if (!it->is_string()) throw AppError(QStringLiteral("버전 정보를 해석하지 못했습니다."));
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

std::optional<QVariantMap> fetch(Settings &settings)
{
    if (cloud::server_url().isEmpty()) return std::nullopt;
    ojson answer;
    try {
        answer = Cloud(settings)._req(QStringLiteral("GET"), platform::version_path(), nullptr, false);
    } catch (const CloudError &) {
        return std::nullopt;
    }
    if (!answer.is_object()) throw AppError(QStringLiteral("버전 정보를 해석하지 못했습니다."));
    const QString latest = text_field(answer, "latest");
    const QString download = text_field(answer, "download_url");
    const QString minimum = text_field(answer, "min_supported");
    const QString notes = text_field(answer, "notes");
    // All four fields have been read by now, so a field of the wrong type throws even when there
    // is nothing newer to offer.
    if (!newer(latest) || !download.startsWith(QLatin1String("https://"))) return std::nullopt;
    return QVariantMap{{"latest", latest},
                       {"download_url", download},
                       {"min_supported", minimum},
                       {"notes", notes},
                       {"required", newer(minimum)}};
}

}  // namespace updates
