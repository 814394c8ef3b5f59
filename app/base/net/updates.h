#pragma once
// The new-version rules and the one request to the vendor server's /v1/version.
#include <QString>
#include <QVariantMap>
#include <array>
#include <limits>
#include <optional>

class Settings;

namespace updates {

inline constexpr int CHECK_EVERY_MS = 43200000;  // 12 hours

using Triple = std::array<qint64, 3>;
// The first three runs of decimal digits, missing ones 0.
Triple parse(const QString &version);
// `latest` is not empty and above `current`, compared number by number.
bool newer(const QString &latest, const QString &current);
bool newer(const QString &latest);  // against the running version

// The answer's latest, download_url, min_supported and notes as text, with
// `required` added; none when no server is set, the request fails, nothing newer
// is offered or the download address is not https. An answer that is not an
// object of text fields throws. Runs on a worker thread: it reads the server
// address only, never the settings.
std::optional<QVariantMap> fetch(Settings &settings);

}  // namespace updates
