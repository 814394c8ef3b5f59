#include "base/platform/show_in_folder.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#ifdef Q_OS_WIN
#include <QProcess>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace platform {

void show_in_folder(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
#ifdef Q_OS_WIN
    // Explorer reads its own command line: /select,"C:\…" with no blank after the comma.
    // A Windows path cannot hold a double quote, so the quoting cannot be broken out of.
    QProcess proc;
    proc.setProgram(QStringLiteral("explorer"));
    proc.setNativeArguments(QStringLiteral("/select,\"%1\"").arg(QDir::toNativeSeparators(clean)));
    proc.startDetached();
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage msg = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        msg << QStringList{QUrl::fromLocalFile(clean).toString(QUrl::FullyEncoded)} << QString();
        const QDBusMessage reply = bus.call(msg, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage) return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(clean).absolutePath()));
#endif
}

}  // namespace platform
