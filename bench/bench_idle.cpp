// Processor time of the program while nothing changes: the main window shown on each
// page in turn, over a store of 20,000 events around today (a quarter repeating, as
// bench_events makes them) and 2,000 rows in every other table (`seed_every_table`),
// with a work folder of 10,000 files in 40 expanded folders, beside a bare Qt window
// over the same minutes. Both run as child processes; their time is
// read from /proc (every thread's schedstat, in nanoseconds) at the start and end of
// each page's minute.
// Run under a display (xvfb-run, or DISPLAY=:N with a window manager):
//   bench_idle [seconds per page] [--why]
// --why makes the program child count the timer events and paints it receives on
// each page, to find what wakes it (the counting itself costs a little).
#include "base/settings/settings.h"
#include "base/store/db.h"
#include "bench/bench_events_gen.h"
#include "bench/bench_seed.h"
#include "ui/main_window/main_window.h"
#include "ui/theme/theme.h"
#include "ui/workspace/work_page.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QHash>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>

namespace {

constexpr int kFolders = 40;
constexpr int kFiles = 250;
constexpr int kEvents = 20000;
constexpr int kRows = 2000;  // in each of the other tables
constexpr int kSettleMs = 8000;  // after a page switch: its first paints, the explorer's first polls
constexpr int kStartMs =
    25000;  // before the first page: the start's one-off work (first update check, first reminders)
const char *const kPages[] = {"dash", "records", "work", "schedule", "store"};

QString folder(const QString &root, int i)
{
    return QDir(root).filePath(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0')));
}

// Nanoseconds on a processor of every thread of a process.
qint64 cpu_ns(qint64 pid)
{
    qint64 sum = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly)) sum += f.readAll().split(' ').value(0).toLongLong();
    }
    return sum;
}

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Counts what wakes the process: timer events by receiver and its owner, paints by widget.
class Why : public QObject {
public:
    QHash<QByteArray, int> timers, paints;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Timer)
            ++timers[name(o) + (o->parent() ? QByteArray(" in ") + name(o->parent()) : QByteArray())];
        else if (e->type() == QEvent::Paint)
            ++paints[name(o)];
        return false;
    }
    // A timer is told by its owner: most have no name of their own.
    static QByteArray name(const QObject *o)
    {
        return o->metaObject()->className() + (o->objectName().isEmpty() ? QByteArray() : " " + o->objectName().toUtf8());
    }
    void report(const char *page)
    {
        for (auto *h : {&timers, &paints})
            for (auto it = h->begin(); it != h->end(); ++it)
                std::fprintf(stderr, "  %s %s %-50s %d\n", page, h == &timers ? "timer" : "paint", it.key().constData(),
                             it.value());
        timers.clear();
        paints.clear();
    }
};

// The bare window: shown, and otherwise only the loop.
int bare(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.resize(1480, 900);
    w.show();
    say("ready");
    return app.exec();
}

// The program: the main window over a store, the work folder opened and expanded,
// then each page for `seconds`.
int program(int argc, char **argv, const QString &data, const QString &work, int seconds, bool why)
{
    QApplication app(argc, argv);
    qputenv("FIVEW2H_DATA", data.toLocal8Bit());
    Database db(QDir(data).filePath("five_w2h.db"));
    Settings settings(QDir(data).filePath("settings.json"));
    settings.set("onboarded", true);
    theme::apply(app, "light");
    seed_every_table(db, kRows, false);  // every other table
    fill_events(db, kEvents, QDate::currentDate());
    MainWindow win(db, db.path(), settings, false);
    win.resize(1480, 900);
    win.show();
    win.show_work();
    ExplorerPane *ex = win.work()->explorer;
    ex->set_root(work);
    for (int i = 0; i < kFolders; ++i) ex->tree->expand(ex->model->index(folder(work, i)));

    Why counter;
    if (why) app.installEventFilter(&counter);
    int page = -1;
    const int n = int(std::size(kPages));
    std::function<void()> next = [&] {
        if (page >= 0) {
            say(QByteArray("end ") + kPages[page]);
            if (why) counter.report(kPages[page]);
        }
        if (++page == n) {
            app.quit();
            return;
        }
        switch (page) {
        case 0: win.show_dashboard(); break;
        case 1: win.show_category(std::nullopt); break;
        case 2: win.show_work(); break;
        case 3: win.show_schedule(); break;
        case 4: win.show_store(); break;
        }
        QTimer::singleShot(page == 0 ? kStartMs : kSettleMs, &app, [&] {
            if (why) counter.report("settle");
            say(QByteArray("start ") + kPages[page]);
            QTimer::singleShot(seconds * 1000, &app, next);
        });
    };
    QTimer::singleShot(0, &app, next);
    return app.exec();
}

// Reads a child's lines until one starts with `word`; false when it ended first.
bool wait_for(QProcess &p, const QByteArray &word, QByteArray *line = nullptr)
{
    for (;;) {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(600000)) return false;
        const QByteArray l = p.readLine().trimmed();
        if (l.startsWith(word)) {
            if (line) *line = l;
            return true;
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--bare") return bare(argc, argv);
    if (argc > 4 && QByteArray(argv[1]) == "--program")
        return program(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                       QByteArray(argv[4]).toInt(), argc > 5 && QByteArray(argv[5]) == "--why");

    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 && QByteArray(argv[1]).toInt() > 0 ? QByteArray(argv[1]).toInt() : 60;
    const bool why = app.arguments().contains("--why");
    QTemporaryDir data, workDir;
    const QString work = workDir.filePath("work");
    for (int i = 0; i < kFolders; ++i) {
        QDir().mkpath(folder(work, i));
        for (int f = 0; f < kFiles; ++f) {
            QFile out(QDir(folder(work, i)).filePath(QStringLiteral("문서_%1.txt").arg(f, 4, 10, QLatin1Char('0'))));
            if (out.open(QIODevice::WriteOnly)) out.write("x");
        }
    }
    QProcess prog, base;
    prog.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    base.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{"--program", data.path(), work, QString::number(seconds)};
    if (why) args << "--why";
    base.start(app.applicationFilePath(), {"--bare"});
    prog.start(app.applicationFilePath(), args);
    if (!wait_for(base, "ready")) {
        std::fprintf(stderr, "the bare window did not start\n");
        return 1;
    }
    std::printf(
        "%d events, %d folders of %d files expanded; %d s per page, program beside a bare window at the same time\n",
        kEvents, kFolders, kFiles, seconds);
    std::printf("%-10s %12s %12s %10s %10s\n", "page", "program ms", "bare ms", "program %", "bare %");
    for (const char *page : kPages) {
        if (!wait_for(prog, "start")) break;
        const qint64 p0 = cpu_ns(prog.processId()), b0 = cpu_ns(base.processId());
        QElapsedTimer t;
        t.start();
        if (!wait_for(prog, "end")) break;
        const double wall = double(t.nsecsElapsed());
        const double p = double(cpu_ns(prog.processId()) - p0), b = double(cpu_ns(base.processId()) - b0);
        std::printf("%-10s %12.1f %12.1f %9.3f%% %9.3f%%\n", page, p / 1e6, b / 1e6, 100 * p / wall, 100 * b / wall);
        std::fflush(stdout);
    }
    prog.waitForFinished(30000);
    base.kill();
    base.waitForFinished();
    return 0;
}
