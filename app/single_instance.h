#pragma once
// One running copy per data folder: a later start hands over through a local
// socket named by the instance key and ends. A lock file in the data folder
// makes two starts at the same instant agree on one primary.
#include <QString>
#include <QLockFile>
#include <functional>
#include <memory>

class QLocalServer;
class QObject;

namespace single_instance {

// True when a running copy accepted the start ("show" written).
bool already_running(const QString &key, int timeout_ms = 500);

// Listens under the key; every connection calls `show`. The server belongs to
// `owner`. A failure to listen is silent (later starts then run beside).
QLocalServer *listen(const QString &key, QObject *owner, std::function<void()> show);

// The primary's claim on a data folder, held until the process ends.
class Claim {
public:
    explicit Claim(const QString &dataDir);
    // True when this process holds the claim (or the folder takes no lock file,
    // for example a read-only folder: then the socket alone decides).
    bool try_take();
    bool usable() const { return m_usable; }
private:
    std::unique_ptr<QLockFile> m_lock;
    bool m_usable = true;
};

// The hand-over decision of a start: true when a running copy took it over.
// Waits up to `settle_ms` for a copy that holds the claim but does not listen
// yet (it is still starting); keeps `claim` when this start is the primary.
bool hand_over(const QString &key, Claim &claim, int settle_ms = 15000);

// The lock file's name inside the data folder.
inline const QString LOCK_NAME = QStringLiteral("quenlay.lock");

} // namespace single_instance
