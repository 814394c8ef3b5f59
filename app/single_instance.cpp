#include "app/single_instance.h"
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace single_instance {

bool already_running(const QString &key, int timeout_ms)
{
    QLocalSocket sock;
    sock.connectToServer(key);
    if (!sock.waitForConnected(timeout_ms)) return false;
    sock.write("show");
    sock.flush();
    sock.waitForBytesWritten(timeout_ms);  // outcome not looked at
    sock.disconnectFromServer();
    return true;
}

QLocalServer *listen(const QString &key, QObject *owner, std::function<void()> show)
{
    QLocalServer::removeServer(key);  // left by a copy that ended abnormally
    auto *server = new QLocalServer(owner);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server, &QLocalServer::newConnection, server, [server, show] {
        while (QLocalSocket *c = server->nextPendingConnection()) {
            QObject::connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            if (show) show();
        }
    });
    server->listen(key);
    return server;
}

Claim::Claim(const QString &dataDir)
    : m_lock(std::make_unique<QLockFile>(QDir(dataDir).filePath(LOCK_NAME)))
{
    m_lock->setStaleLockTime(0);  // a long-running copy's lock never ages out; a dead one's is taken over
}

bool Claim::try_take()
{
    if (m_lock->isLocked()) return true;
    if (m_lock->tryLock(0)) return true;
    if (m_lock->error() == QLockFile::LockFailedError) return false;
    m_usable = false;  // no lock file possible here
    return true;
}

bool hand_over(const QString &key, Claim &claim, int settle_ms)
{
    if (already_running(key)) return true;
    if (claim.try_take()) return false;
    // Another start holds the claim and has not listened yet: wait for it.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < settle_ms) {
        if (already_running(key, 200)) return true;
        if (claim.try_take()) return false;  // its holder ended without listening
        QThread::msleep(50);
    }
    return false;  // a holder that never listens: run beside it
}

} // namespace single_instance
