#include "base/platform/single_instance.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace single_instance {

QString server_name(const QString &key)
{
#ifdef Q_OS_WIN
    return key;
#else
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString path = dir.isEmpty() ? QString() : QDir(dir).filePath(key);
    // A socket path has room for about 100 bytes; beyond that Qt's own folder serves.
    if (path.isEmpty() || QFile::encodeName(path).size() > 100) return key;
    return path;
#endif
}

bool already_running(const QString &key, int timeout_ms)
{
    QLocalSocket sock;
    sock.connectToServer(server_name(key));
    if (!sock.waitForConnected(timeout_ms)) return false;
    sock.write("show");
    sock.flush();
    sock.waitForBytesWritten(timeout_ms);  // outcome not looked at
    sock.disconnectFromServer();
    return true;
}

QLocalServer *listen(const QString &key, QObject *owner, std::function<void()> show)
{
    const QString name = server_name(key);
    QLocalServer::removeServer(name);  // left by a copy that ended abnormally
    auto *server = new QLocalServer(owner);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server, &QLocalServer::newConnection, server, [server, show] {
        while (QLocalSocket *c = server->nextPendingConnection()) {
            QObject::connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            if (show) show();
        }
    });
    server->listen(name);
    return server;
}

Claim::Claim(const QString &dataDir, const QString &key)
    : m_dir(dataDir), m_key(key), m_lock(std::make_unique<QLockFile>(QDir(dataDir).filePath(LOCK_NAME)))
{
    m_lock->setStaleLockTime(0);  // a long-running copy's lock never ages out; a dead one's is taken over
}

bool Claim::try_take()
{
    if (m_lock->isLocked()) return true;
    if (m_lock->tryLock(0)) {
        if (!m_key.isEmpty()) {
            const QString file = QDir(m_dir).filePath(KEY_NAME);
            QFile f(file);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                f.write(m_key.toUtf8());
        }
        return true;
    }
    if (m_lock->error() == QLockFile::LockFailedError) return false;
    m_usable = false;  // no lock file possible here
    return true;
}

QString Claim::holder_key() const
{
    QFile f(QDir(m_dir).filePath(KEY_NAME));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString key = QString::fromUtf8(f.read(200)).trimmed();
    // Only a name of ours: the file is in a folder that others might have written to.
    if (!key.startsWith(QLatin1String("Quenlay-")) || key.contains(QLatin1Char('/'))) return {};
    return key;
}

Start hand_over(const QString &key, Claim &claim, int settle_ms)
{
    if (already_running(key)) return Start::HandedOver;
    if (claim.try_take()) return Start::Primary;
    // Another copy holds the folder and does not listen yet: wait for it.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < settle_ms) {
        const QString holder = claim.holder_key();
        if (!holder.isEmpty() && holder != key && already_running(holder, 200)) return Start::HandedOver;
        if (already_running(key, 200)) return Start::HandedOver;
        if (claim.try_take()) return Start::Primary;  // its holder ended without listening
        QThread::msleep(50);
    }
    return Start::Starting;
}

}  // namespace single_instance
