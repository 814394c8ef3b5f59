/*
 * Gives tests throwaway folders, redirected environment variables, small file helpers, a way to
 * flush the event queue and a shared table of file names. The scope classes save the old variables
 * on construction and restore them on destruction, so nested scopes must end in reverse order. The
 * environment is shared by the whole process, so code that reads it sees the redirected values
 * only while such a scope lives.
 */
#include "testutil.h"
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>
#include <memory>

TempData::TempData() : m_old(qgetenv("FIVEW2H_DATA")), m_hadOld(qEnvironmentVariableIsSet("FIVEW2H_DATA"))
{
    qputenv("FIVEW2H_DATA", m_dir.path().toUtf8());
}

// Runs before m_dir is destroyed, so the variable stops naming the folder before the folder goes.
// The flag tells a variable that was set but empty from one that was unset.
TempData::~TempData()
{
    if (m_hadOld) qputenv("FIVEW2H_DATA", m_old);
    else qunsetenv("FIVEW2H_DATA");
}

QByteArray read_all(const QString &path)
{
    // A file that can't be opened and an empty file both give an empty array.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void write_all(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(data);
}

void save_shot(const QImage &img, const QString &name)
{
    const QString dir = qEnvironmentVariable("QUENLAY_SHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    img.save(QDir(dir).filePath(name));
}

ScopedHome::ScopedHome(const QString &dir)
    : m_dir(dir), m_home(qgetenv("HOME")), m_data(qgetenv("XDG_DATA_HOME")),
      m_hadData(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
{
    QDir().mkpath(dir + "/.local/share");
    qputenv("HOME", QFile::encodeName(dir));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir + "/.local/share"));
}

ScopedHome::~ScopedHome()
{
    qputenv("HOME", m_home);
    if (m_hadData) qputenv("XDG_DATA_HOME", m_data);
    else qunsetenv("XDG_DATA_HOME");
}

QString ScopedHome::trash() const { return m_dir + "/.local/share/Trash"; }

void isolate_ai_env(const TempData &data)
{
    // These changes outlast the call; nothing here restores them.
    qputenv("HOME", data.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", data.file("config").toUtf8());
    for (const char *v :
         {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_PROFILE", "QUENLAY_SERVER", "SERPAPI_API_KEY"})
        qunsetenv(v);
}

bool drain_posted(int rounds, int timeout_ms)
{
    for (int i = 0; i < rounds; ++i) {
        // Shared: a marker still queued after a time-out must not write into a gone frame.
        auto hit = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [hit] { *hit = true; }, Qt::QueuedConnection);
        // Waiting runs the event loop, which delivers the marker after events posted earlier at
        // the same priority. The time-out applies per round, so the defaults can take up to 90
        // seconds.
        if (!QTest::qWaitFor([&hit] { return *hit; }, timeout_ms)) return false;
    }
    return true;
}

void add_executable_rows()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("bit");
    QTest::addColumn<bool>("exec");
    QTest::newRow("exe") << "Setup.exe" << false << true;
    QTest::newRow("bat") << "run.BAT" << false << true;
    QTest::newRow("cmd") << "go.cmd" << false << true;
    QTest::newRow("txt") << "notes.txt" << false << false;
    QTest::newRow("no extension") << "tool" << false << false;
#ifndef Q_OS_WIN
    // Off Windows the bit decides for names such as "tool": false without it, true with it.
    QTest::newRow("sh") << "go.sh" << false << true;
    QTest::newRow("AppImage") << "App.AppImage" << false << true;
    QTest::newRow("desktop") << "x.desktop" << false << true;
    QTest::newRow("no extension, bit") << "tool" << true << true;
    QTest::newRow("txt, bit") << "notes.txt" << true << true;
#endif
}

QString write_with_bit(const QTemporaryDir &dir, const QString &name, bool bit)
{
    const QString p = dir.filePath(name);
    write_all(p, "x");
    // The hex digits are owner, user, group and others, so 0x7755 adds execute for all four to
    // 0x6644. An empty result means the permissions could not be set.
    if (!QFile::setPermissions(p, bit ? QFile::Permissions(0x7755) : QFile::Permissions(0x6644))) return {};
    return p;
}
