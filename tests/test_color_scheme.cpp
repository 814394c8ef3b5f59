// The desktop colour scheme read over a private D-Bus session with a fake
// xdg-desktop-portal, as a Linux desktop would answer.
#include <QtTest>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QApplication>
#include <QProcess>
#include <QThread>

#include "base/platform/color_scheme.h"
#include "ui/theme/theme.h"

class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 1;
public slots:
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        if (ns == "org.freedesktop.appearance" && key == "color-scheme")  // the portal nests the value twice
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme))));
        return QDBusVariant(QVariant(QString()));
    }
};

class TestColorScheme : public QObject {
    Q_OBJECT
    QProcess m_daemon;
    QThread m_portalThread;
    FakePortal *m_portal = nullptr;
    QString m_address;

    void sendChange(const QString &ns, const QString &key, uint value)
    {
        QDBusMessage sig = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                      "org.freedesktop.portal.Settings", "SettingChanged");
        sig << ns << key << QVariant::fromValue(QDBusVariant(QVariant(value)));
        QVERIFY(QDBusConnection(QStringLiteral("fakeportal")).send(sig));
    }

private slots:
    void initTestCase()
    {
#ifdef Q_OS_WIN
        QSKIP("the portal is a Linux desktop service");
#endif
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!m_daemon.waitForStarted(3000)) QSKIP("no dbus-daemon");
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 5000);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());

        QDBusConnection portalBus = QDBusConnection::connectToBus(m_address, QStringLiteral("fakeportal"));
        QVERIFY(portalBus.isConnected());
        m_portal = new FakePortal;
        m_portal->moveToThread(&m_portalThread);  // the monitor's first read blocks this thread
        m_portalThread.start();
        QVERIFY(portalBus.registerObject("/org/freedesktop/portal/desktop", m_portal, QDBusConnection::ExportAllSlots));
        QVERIFY(portalBus.registerService("org.freedesktop.portal.Desktop"));
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("fakeportal"));
        m_portalThread.quit();
        m_portalThread.wait();
        delete m_portal;
        m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }

    void readsAndFollowsThePortal()
    {
        auto &mon = platform::ColorSchemeMonitor::instance();  // first use: reads the portal
        QCOMPARE(mon.scheme(), platform::ColorScheme::Dark);
        QCOMPARE(theme::resolve("system"), QString("dark"));

        QSignalSpy spy(&mon, &platform::ColorSchemeMonitor::changed);
        sendChange("org.freedesktop.appearance", "accent-color", 2);   // another key: ignored
        sendChange("org.gnome.desktop.interface", "color-scheme", 2);  // another namespace: ignored
        sendChange("org.freedesktop.appearance", "color-scheme", 1);   // still dark: nothing to tell
        sendChange("org.freedesktop.appearance", "color-scheme", 2);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        QCOMPARE(theme::resolve(""), QString("light"));

        // Sent behind the ignored ones on the same connection: once its notice is in,
        // they have all been read, and they told nothing.
        sendChange("org.freedesktop.appearance", "color-scheme", 1);
        QTRY_VERIFY(spy.count() >= 2 && spy.last().at(0).toBool());
        QCOMPARE(spy.count(), 2);
        QCOMPARE(theme::resolve("system"), QString("dark"));

        sendChange("org.freedesktop.appearance", "color-scheme", 0);  // no preference reads as light
        QTRY_COMPARE(spy.count(), 3);
        QCOMPARE(spy.at(2).at(0).toBool(), false);
        QCOMPARE(theme::resolve("system"), QString("light"));
    }
};

QTEST_MAIN(TestColorScheme)
#include "test_color_scheme.moc"
