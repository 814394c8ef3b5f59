#pragma once
// For the Claude Code tests that kill the program itself: the test binary starts
// a copy of itself as a small program around one Claude Code pane. The copy reads
// the settings in the folder CLAUDE_PANE_HOST, sends one turn with the text
// CLAUDE_PANE_HOST_TEXT there, prints "started " and the turn's process id, and
// runs until it is killed. And the looks at /proc those tests need.
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "ui/workspace/claude_pane.h"
#include "ui/workspace/editor_pane.h"
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <cstdio>
#include <unistd.h>

namespace claude_host {

inline bool wanted() { return qEnvironmentVariableIsSet("CLAUDE_PANE_HOST"); }

inline int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    theme::apply(app, "light");
    const QString folder = qEnvironmentVariable("CLAUDE_PANE_HOST");
    Settings settings(QDir(folder).filePath(QStringLiteral("settings.json")));
    EditorPane editor;
    ClaudePane pane(settings, &editor);
    pane.set_cwd(folder, false);
    pane.input()->setPlainText(qEnvironmentVariable("CLAUDE_PANE_HOST_TEXT"));
    pane.send();
    if (!pane.busy()) return 2;
    std::printf("started %lld\n", static_cast<long long>(pane.process_id()));
    std::fflush(stdout);
    return app.exec();
}

// Starts the copy; the process id of its turn, or 0.
inline qint64 start(QProcess &host, const QString &folder, const QString &text)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CLAUDE_PANE_HOST"), folder);
    env.insert(QStringLiteral("CLAUDE_PANE_HOST_TEXT"), text);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QCoreApplication::applicationFilePath(), {});
    if (!QTest::qWaitFor([&host] { return host.canReadLine() || host.state() == QProcess::NotRunning; }, 60000))
        return 0;
    const QByteArray line = host.readLine().trimmed();
    return line.startsWith("started ") ? line.mid(8).toLongLong() : 0;
}

// The fields of /proc/<pid>/stat after the name: state, parent; none when gone.
struct Stat {
    char state = 0;
    qint64 ppid = 0;
};
inline Stat stat_of(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray s = f.readAll();
    const qsizetype close = s.lastIndexOf(')');
    if (close < 0 || s.size() < close + 4) return {};
    const QList<QByteArray> f2 = s.mid(close + 2).split(' ');
    if (f2.size() < 2) return {};
    return {f2[0].isEmpty() ? char(0) : f2[0][0], f2[1].toLongLong()};
}

// Gone and reaped: no entry at all, not even a zombie.
inline bool reaped(qint64 pid) { return stat_of(pid).state == 0; }

// The children of `parent`.
inline QList<qint64> children_of(qint64 parent)
{
    QList<qint64> out;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (ok && stat_of(pid).ppid == parent) out << pid;
    }
    return out;
}

// This process's children that ended and wait to be reaped.
inline QList<qint64> zombie_children()
{
    QList<qint64> out;
    for (qint64 pid : children_of(::getpid()))
        if (stat_of(pid).state == 'Z') out << pid;
    return out;
}

}  // namespace claude_host
