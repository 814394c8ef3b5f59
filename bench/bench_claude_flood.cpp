// One huge answer event through the Claude Code pane, as the command line writes
// it (one line, no blanks): the longest stall of the interface thread from the
// send until the block is shown, the time until it is shown, and how soon ■ 중지
// ends the turn then; beside an answer of ordinary size through the same path,
// alternated. Run with QT_QPA_PLATFORM=offscreen:  bench_claude_flood [MB] [rounds]
#include "bench/bench_stats.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "ui/workspace/claude_pane.h"
#include "ui/workspace/editor_pane.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// A stand-in for the command line: its answer of BENCH_BYTES characters, then it waits.
const char *const SCRIPT = R"(#!/bin/sh
cat > /dev/null
printf '{"type":"system","subtype":"init","session_id":"bench"}\n'
printf '{"type":"assistant","message":{"content":[{"type":"text","text":"'
head -c "$BENCH_BYTES" /dev/zero | tr '\0' x
printf '"}]}}\n'
exec sleep 300
)";

struct Run {
    qint64 worst_gap = 0, shown = 0, stop = 0;
};

Run one(QApplication &app, ClaudePane &pane, qint64 bytes)
{
    qputenv("BENCH_BYTES", QByteArray::number(bytes));
    pane.new_chat();
    Run r;
    QElapsedTimer beat;
    QTimer heart;
    heart.setInterval(10);
    QObject::connect(&heart, &QTimer::timeout, [&] { r.worst_gap = std::max(r.worst_gap, beat.restart()); });
    QElapsedTimer all;
    all.start();
    beat.start();
    heart.start();
    pane.input()->setPlainText(QStringLiteral("답해줘"));
    pane.send();
    while (pane.chunks().size() < 2 && all.elapsed() < 600000) app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    app.processEvents();
    r.shown = all.elapsed();
    heart.stop();
    bool ended = false;
    auto c = QObject::connect(&pane, &ClaudePane::turnFinished, [&] { ended = true; });
    QElapsedTimer stop;
    stop.start();
    pane.stop_button()->click();
    while (!ended && stop.elapsed() < 60000) app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    r.stop = stop.elapsed();
    QObject::disconnect(c);
    return r;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 big = (args.size() > 1 ? args[1].toLongLong() : 10) * 1024 * 1024;
    const int rounds = args.size() > 2 ? args[2].toInt() : 5;
    const qint64 small = 10 * 1024;
    theme::apply(app, "light");
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("claude"));
    {
        QFile f(program);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(SCRIPT);
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Settings settings(dir.filePath(QStringLiteral("settings.json")));
    settings.set(QStringLiteral("claude_path"), program.toStdString());
    EditorPane editor;
    ClaudePane pane(settings, &editor);
    pane.set_cwd(dir.path(), false);
    pane.resize(460, 760);
    pane.show();
    app.processEvents();

    QList<double> gapBig, gapSmall, shownBig, shownSmall, stopBig, stopSmall;
    for (int i = 0; i < rounds; ++i) {
        for (const bool large : {i % 2 == 0, i % 2 != 0}) {
            const Run r = one(app, pane, large ? big : small);
            (large ? gapBig : gapSmall) << double(r.worst_gap);
            (large ? shownBig : shownSmall) << double(r.shown);
            (large ? stopBig : stopSmall) << double(r.stop);
        }
    }
    auto line = [](const char *what, const QList<double> &v) {
        const Stats s = stats_of(v);
        std::printf("  %-28s median %8.0f ms  (%.0f … %.0f)\n", what, s.median, s.low, s.high);
    };
    std::printf("answer of %lld MB on one line, %d rounds, alternated with one of 10 KB\n",
                static_cast<long long>(big / (1024 * 1024)), rounds);
    line("longest stall, big", gapBig);
    line("longest stall, 10 KB", gapSmall);
    line("until shown, big", shownBig);
    line("until shown, 10 KB", shownSmall);
    line("stop to turn end, big", stopBig);
    line("stop to turn end, 10 KB", stopSmall);
    return 0;
}
