// One huge answer event through the Claude Code pane, as the command line writes
// it (one line, no blanks): the longest stall of the interface thread from the
// send until the block is shown, the time until it is shown, and how soon ■ 중지
// ends the turn then; beside an answer of ordinary size through the same path,
// alternated. Run with QT_QPA_PLATFORM=offscreen:  bench_claude_flood [MB] [rounds]
// With "lines" first: a stream of one-line answers (each ~1 KB of text, MB in all)
// through the pane, beside a bare bounded log view (a QPlainTextEdit holding as many
// characters as the pane shows, its oldest lines dropped by its block limit) reading
// the same stream from the same program and taking each event's text out of its
// JSON; alternated, medians of the time to the end and of the longest stall.
//   bench_claude_flood lines [MB] [rounds]
#include "bench/bench_stats.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "ui/workspace/claude_pane.h"
#include "ui/workspace/editor_pane.h"
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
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

// The stream of lines: a file the stand-in writes out whole, then it ends.
const char *const LINES_SCRIPT = R"(#!/bin/sh
cat > /dev/null
cat "$BENCH_FILE"
)";

bool write_file(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The stand-in command line, executable.
bool write_program(const QString &path, const char *script)
{
    return write_file(path, script)
           && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The pane, shown at its usual size, over a stand-in command line running `script`
// in a folder of its own.
struct Rig {
    QTemporaryDir dir;
    QString program = dir.filePath(QStringLiteral("claude"));
    bool ok;
    Settings settings;
    EditorPane editor;
    ClaudePane pane;
    explicit Rig(const char *script)
        : ok(write_program(program, script)), settings(dir.filePath(QStringLiteral("settings.json"))),
          pane(settings, &editor)
    {
        settings.set(QStringLiteral("claude_path"), program.toStdString());
        pane.set_cwd(dir.path(), false);
        pane.resize(460, 760);
        pane.show();
    }
};

QByteArray line_stream(qint64 bytes, int *lines)
{
    QByteArray out = R"({"type":"system","subtype":"init","session_id":"bench"})"
                     "\n";
    const QByteArray text(1000, 'w');
    int n = 0;
    while (out.size() < bytes) {
        out += R"({"type":"assistant","message":{"content":[{"type":"text","text":")" + QByteArray::number(n++) + ' '
               + text + "\"}]}}\n";
    }
    out += R"({"type":"result","subtype":"success","is_error":false,"num_turns":1,"total_cost_usd":0,)"
           R"("session_id":"bench","result":"ok"})"
           "\n";
    *lines = n;
    return out;
}

struct Beat {
    QElapsedTimer beat;
    QTimer heart;
    qint64 worst = 0;
    Beat()
    {
        heart.setInterval(10);
        QObject::connect(&heart, &QTimer::timeout, [this] { worst = std::max(worst, beat.restart()); });
        beat.start();
        heart.start();
    }
};

// The pane: from the send until the turn ends and its view is drawn.
std::pair<double, double> pane_lines(QApplication &app, ClaudePane &pane)
{
    pane.new_chat();
    app.processEvents();
    bool ended = false;
    auto c = QObject::connect(&pane, &ClaudePane::turnFinished, [&] { ended = true; });
    QElapsedTimer all;
    all.start();
    Beat b;
    pane.input()->setPlainText(QStringLiteral("답해줘"));
    pane.send();
    while (!ended && all.elapsed() < 1200000) app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    pane.view()->viewport()->repaint();
    const double ms = all.elapsed();
    QObject::disconnect(c);
    return {ms, double(b.worst)};
}

// The bare bounded log view over the same program and stream.
std::pair<double, double> bare_lines(QApplication &app, QPlainTextEdit &log, const QString &program)
{
    log.clear();
    app.processEvents();
    QProcess proc;
    QByteArray rest;
    auto take = [&] {
        rest += proc.readAllStandardOutput();
        qsizetype at = 0;
        for (qsizetype nl; (nl = rest.indexOf('\n', at)) >= 0; at = nl + 1) {
            const QJsonObject ev = QJsonDocument::fromJson(rest.mid(at, nl - at)).object();
            if (ev.value(QStringLiteral("type")).toString() != u"assistant") continue;
            const QJsonArray blocks = ev.value(QStringLiteral("message")).toObject().value(QStringLiteral("content")).toArray();
            for (const QJsonValue &bl : blocks) log.appendPlainText(bl.toObject().value(QStringLiteral("text")).toString());
        }
        rest.remove(0, at);
    };
    QObject::connect(&proc, &QProcess::readyReadStandardOutput, take);
    QElapsedTimer all;
    all.start();
    Beat b;
    proc.start(program, {});
    proc.closeWriteChannel();
    while (proc.state() != QProcess::NotRunning && all.elapsed() < 1200000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    take();
    log.viewport()->repaint();
    const double ms = all.elapsed();
    return {ms, double(b.worst)};
}

int lines_main(QApplication &app, const QStringList &args)
{
    const qint64 bytes = (args.size() > 2 ? args[2].toLongLong() : 10) * 1024 * 1024;
    const int rounds = args.size() > 3 ? args[3].toInt() : 3;
    theme::apply(app, "light");
    Rig rig(LINES_SCRIPT);
    ClaudePane &pane = rig.pane;
    const QString &program = rig.program;
    const QString stream = rig.dir.filePath(QStringLiteral("stream.jsonl"));
    int lines = 0;
    if (!rig.ok || !write_file(stream, line_stream(bytes, &lines))) return 1;
    qputenv("BENCH_FILE", stream.toUtf8());
    QPlainTextEdit log;
    log.setReadOnly(true);
    log.setMaximumBlockCount(int(claude_code::SHOWN_TOTAL / 1000));  // as many characters as the pane shows
    log.resize(460, 760);
    log.show();
    app.processEvents();
    QList<double> paneMs, paneStall, bareMs, bareStall;
    for (int i = 0; i < rounds; ++i) {
        for (const bool first : {i % 2 == 0, i % 2 != 0}) {
            const auto [ms, stall] = first ? pane_lines(app, pane) : bare_lines(app, log, program);
            (first ? paneMs : bareMs) << ms;
            (first ? paneStall : bareStall) << stall;
        }
    }
    const Stats p = stats_of(paneMs), b = stats_of(bareMs), ps = stats_of(paneStall), bs = stats_of(bareStall);
    std::printf("stream of %d lines (%lld MB), %d rounds, alternated\n", lines,
                static_cast<long long>(bytes / (1024 * 1024)), rounds);
    std::printf("  to the end: pane %8.0f ms, bare bounded view %8.0f ms  (%.2fx)\n", p.median, b.median,
                p.median / b.median);
    std::printf("  longest stall: pane %6.0f ms, bare %6.0f ms\n", ps.median, bs.median);
    return 0;
}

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
    if (args.size() > 1 && args[1] == u"lines") return lines_main(app, args);
    const qint64 big = (args.size() > 1 ? args[1].toLongLong() : 10) * 1024 * 1024;
    const int rounds = args.size() > 2 ? args[2].toInt() : 5;
    const qint64 small = 10 * 1024;
    theme::apply(app, "light");
    Rig rig(SCRIPT);
    if (!rig.ok) return 1;
    ClaudePane &pane = rig.pane;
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
