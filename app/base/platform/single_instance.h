#pragma once
// One running copy per data folder: a later start hands over through a local
// socket named by the instance key and ends. A lock file in the data folder
// makes two starts agree on one primary, however the folder is spelt.
#include <QString>
#include <QLockFile>
#include <functional>
#include <memory>

class QLocalServer;
class QObject;

namespace single_instance {

// The socket's name for a key: on Linux a path in the user's runtime folder,
// so that nothing of ours is left in /tmp and no other user reaches it.
QString server_name(const QString &key);

// True when a running copy accepted the start ("show" written).
bool already_running(const QString &key, int timeout_ms = 500);

// Listens under the key; every connection calls `show`. The server belongs to
// `owner`. A failure to listen is silent (later starts then find no copy).
QLocalServer *listen(const QString &key, QObject *owner, std::function<void()> show);

// The primary's claim on a data folder, held until the process ends. The holder
// leaves its key beside the lock, so a start that spells the folder otherwise
// (a trailing "/", a link) still finds whom to hand over to.
class Claim {
public:
    explicit Claim(const QString &dataDir, const QString &key = QString());
    // True when this process holds the claim (or the folder takes no lock file,
    // for example a read-only folder: then the socket alone decides).
    bool try_take();
    bool usable() const { return m_usable; }
    // The key the current holder listens under; empty when unknown.
    QString holder_key() const;

private:
    QString m_dir, m_key;
    std::unique_ptr<QLockFile> m_lock;
    bool m_usable = true;
};

enum class Start { Primary, HandedOver, Starting };

// The hand-over decision of a start. A copy that holds the claim but does not
// listen yet is waited for up to `settle_ms`; `Starting` when it still does not
// listen then (the caller tells the user and ends). Keeps `claim` when Primary.
Start hand_over(const QString &key, Claim &claim, int settle_ms = 5000);

// The lock file's and the holder's key file's names inside the data folder.
inline const QString LOCK_NAME = QStringLiteral("quenlay.lock");
inline const QString KEY_NAME = QStringLiteral("quenlay.instance");

}  // namespace single_instance
