// The file explorer over a work folder of 10,000 files in 40 expanded folders:
// one poll that finds nothing changed, beside the bare system calls it is made of,
// and one rebuild, beside a bare file-system model and tree that load the same
// folders and beside what any new model's loader asks of the system for them.
// Processor time of the whole process (the model lists in a thread of its own);
// rounds alternate, medians with low and high.
// Run with QT_QPA_PLATFORM=offscreen:  bench_explorer [rounds] [files per folder]
// With "big" first: one open folder of many files (200,000 unless said) with the
// 2-second poll running as it ships: the interface thread's longest stall over two
// polls that find nothing, and from a file added until the poll after it has settled,
// beside the same pane with its poll stopped (what the file-system model's own
// watcher costs) and a bare file-system model and tree over a folder of the same size
// taking the same file.  bench_explorer big [files] [rounds]
#include "bench/bench_stall.h"
#include "bench/bench_stats.h"
#include "ui/theme/theme.h"
#include "ui/workspace/file_explorer.h"
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

constexpr int kFolders = 40;

double cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double cpu_of(const std::function<void()> &fn)
{
    const double c0 = cpu_ms();
    fn();
    return cpu_ms() - c0;
}

QString folder(const QString &root, int i)
{
    return QDir(root).filePath(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0')));
}

// Runs the event loop for `ms`, asleep while no event comes, as a user's idle program
// does: a loop of processEvents would spin and bill its spinning to what is measured.
void run_for(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// `files` files of one byte in `dir`, numbered with `digits` digits.
void make_files(const QString &dir, int files, int digits)
{
    QDir().mkpath(dir);
    for (int f = 0; f < files; ++f) {
        QFile out(QDir(dir).filePath(QStringLiteral("문서_%1.txt").arg(f, digits, 10, QLatin1Char('0'))));
        if (out.open(QIODevice::WriteOnly)) out.write("x");
    }
}

// Every folder loaded in the model, then a short tail for its sorting and the
// view's layout, as a user waits for the tree to settle. The model is looked at
// only when it says its rows changed.
void wait_loaded(QFileSystemModel *model, const QString &root, int files)
{
    auto loaded = [&] {
        for (int i = 0; i < kFolders; ++i) {
            const QModelIndex index = model->index(folder(root, i));
            if (!index.isValid() || model->rowCount(index) < files) return false;
        }
        return true;
    };
    if (!loaded()) {
        QEventLoop loop;
        auto check = [&] {
            if (loaded()) loop.quit();
        };
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &loop, check);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, &loop, check);
        QObject::connect(model, &QFileSystemModel::directoryLoaded, &loop, check);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    run_for(400);
}

// A plain model and tree as Qt makes them, over the same folders.
void bare_tree(const QString &root, int files)
{
    QTreeView view;
    view.resize(420, 800);
    auto *model = new QFileSystemModel(&view);
    model->setReadOnly(false);
    model->setFilter(QDir::AllEntries | QDir::AllDirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    model->setRootPath(QString());
    view.setModel(model);
    for (int c = 1; c < model->columnCount(); ++c) view.hideColumn(c);
    view.setHeaderHidden(true);
    view.sortByColumn(0, Qt::AscendingOrder);
    view.setRootIndex(model->index(root));
    view.show();
    for (int i = 0; i < kFolders; ++i) view.expand(model->index(folder(root, i)));
    wait_loaded(model, root, files);
}

void line(const char *name, const Stats &s, const char *unit = "ms")
{
    std::printf("%-44s %9.3f %s [%8.3f-%8.3f]\n", name, s.median, unit, s.low, s.high);
}

// Runs the event loop until `done` holds, looked at every few milliseconds; false
// when a minute passes first.
bool wait_until(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000) return false;
        run_for(5);
    }
    return true;
}

// Runs the event loop until the model has told no change for three seconds: its
// watcher reads a changed folder again on its own thread and hands the rows in later.
void settle(QFileSystemModel *model)
{
    QElapsedTimer quiet;
    quiet.start();
    QObject ctx;
    const auto moved = [&] { quiet.restart(); };
    QObject::connect(model, &QAbstractItemModel::dataChanged, &ctx, moved);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &ctx, moved);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, &ctx, moved);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, &ctx, moved);
    wait_until([&] { return quiet.elapsed() >= 3000; });
}

int rows_of(QFileSystemModel *model, const QString &dir)
{
    const QModelIndex index = model->index(dir);
    return index.isValid() ? model->rowCount(index) : 0;
}

int big_folder(int files, int rounds)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("work"), big = QDir(root).filePath("큰폴더");
    const QString peer_root = dir.filePath("peer"), peer_big = QDir(peer_root).filePath("큰폴더");
    make_files(big, files, 6);
    make_files(peer_big, files, 6);
    std::printf("one open folder of %d files, the poll as it ships; %d rounds, median [low-high]\n", files, rounds);

    QWidget win;
    win.resize(420, 800);
    auto *pane = new ExplorerPane(root, &win);
    pane->resize(420, 800);
    win.show();
    pane->tree->expand(pane->model->index(big));
    if (!wait_until([&] { return rows_of(pane->model, big) >= files; })) return 1;

    QTreeView peer;
    peer.resize(420, 800);
    auto *model = new QFileSystemModel(&peer);
    model->setFilter(QDir::AllEntries | QDir::AllDirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    model->setRootPath(peer_root);
    peer.setModel(model);
    peer.setRootIndex(model->index(peer_root));
    peer.show();
    peer.expand(model->index(peer_big));
    if (!wait_until([&] { return rows_of(model, peer_big) >= files; })) return 1;

    // A poll is over when the job it started has been applied on this thread.
    int applied = 0;
    bool was_polling = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (was_polling && !pane->polling()) ++applied;
        was_polling = pane->polling();
    });
    watch.start(1);
    auto polls = [&](int n) {
        const int until = applied + n;
        return wait_until([&] { return applied >= until; });
    };
    polls(2);  // the first polls list the big folder once

    QList<double> quiet, added, unpolled, bare;
    int added_n = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 4; ++k) {
            switch ((k + r) % 4) {
            case 0: quiet << watch_loop([&] { polls(2); }, 5).stall; break;
            case 1: {
                const QString name = QStringLiteral("새_%1.txt").arg(added_n++);
                added << watch_loop(
                             [&] {
                                 QFile(QDir(big).filePath(name)).open(QIODevice::WriteOnly);
                                 wait_until([&] { return pane->model->index(QDir(big).filePath(name)).isValid(); });
                                 // The change settles over a second and a half of polls.
                                 polls(1);
                                 wait_until([&] { return pane->_pending.isEmpty(); });
                                 polls(1);
                                 settle(pane->model);
                             },
                             5)
                             .stall;
                break;
            }
            case 3: {
                // The same pane with its poll stopped: what the model's own watcher costs.
                pane->_poll->stop();
                const QString name = QStringLiteral("새_%1.txt").arg(added_n++);
                unpolled << watch_loop(
                                [&] {
                                    QFile(QDir(big).filePath(name)).open(QIODevice::WriteOnly);
                                    wait_until([&] { return pane->model->index(QDir(big).filePath(name)).isValid(); });
                                    settle(pane->model);
                                },
                                5)
                                .stall;
                pane->_poll->start();
                break;
            }
            case 2: {
                const QString name = QStringLiteral("새_%1.txt").arg(r);
                bare << watch_loop(
                            [&] {
                                QFile(QDir(peer_big).filePath(name)).open(QIODevice::WriteOnly);
                                wait_until([&] { return model->index(QDir(peer_big).filePath(name)).isValid(); });
                                settle(model);
                            },
                            5)
                            .stall;
                break;
            }
            }
        }
    }
    line("longest stall, two polls finding nothing", stats_of(quiet));
    line("longest stall, a file added, until settled", stats_of(added));
    line("  the same pane, its poll stopped", stats_of(unpolled));
    line("  bare model and tree, a file added", stats_of(bare));
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "big") {
        theme::apply(app, "light");
        const int files = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 200000;
        return big_folder(files, argc > 3 ? std::max(1, QString::fromLocal8Bit(argv[3]).toInt()) : 5);
    }
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;
    const int files = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 250;
    theme::apply(app, "light");
    QTemporaryDir dir;
    const QString root = dir.filePath("work");
    for (int i = 0; i < kFolders; ++i) make_files(folder(root, i), files, 4);
    std::printf("%d folders of %d files, all expanded; %d rounds, median [low-high]\n", kFolders, files, rounds);

    QWidget win;
    win.resize(420, 800);
    auto *pane = new ExplorerPane(root, &win);
    pane->resize(420, 800);
    win.show();
    pane->_poll->stop();  // the rounds poll by hand, exactly what the timer calls
    for (int i = 0; i < kFolders; ++i) pane->tree->expand(pane->model->index(folder(root, i)));
    wait_loaded(pane->model, root, files);
    // A poll lists on a worker; here each is waited for, so its whole work is counted.
    auto poll_once = [&] {
        pane->_poll_dirs();
        pane->_poll_wait();
    };
    poll_once();  // the first poll lists everything once
    poll_once();

    QList<double> poll, stats, listing, loader, rebuild, rebuild_ui, bare;
    const QStringList polled = [&] {
        QStringList out{root};
        for (int i = 0; i < kFolders; ++i) out << folder(root, i);
        return out;
    }();
    for (int r = 0; r < rounds; ++r) {
        // Turn the order every round so neither side always runs second.
        for (int k = 0; k < 6; ++k) {
            switch ((k + r) % 6) {
            case 0:
                // Many polls per sample: one is far below the clock's resolution.
                poll << cpu_of([&] {
                            for (int n = 0; n < 100; ++n) poll_once();
                        }) / 100;
                break;
            case 1:
                stats << cpu_of([&] {
                             for (int n = 0; n < 100; ++n)
                                 for (const QString &p : polled) (void)QFileInfo(p).lastModified();
                         }) / 100;
                break;
            case 2:
                listing << cpu_of([&] {
                    for (const QString &p : polled)
                        (void)QDir(p).entryList(QDir::AllEntries | QDir::AllDirs | QDir::Hidden | QDir::System
                                                | QDir::NoDotAndDotDot);
                });
                break;
            case 5:
                // What any new model's loader thread asks of the system: every entry of
                // the shown folders with all its attributes (a stat and three access checks).
                loader << cpu_of([&] {
                    for (const QString &p : polled) {
                        QDirIterator it(p, QDir::AllEntries | QDir::System | QDir::Hidden);
                        while (it.hasNext()) it.nextFileInfo().stat();
                    }
                });
                break;
            case 3: {
                const double ui0 = thread_cpu_ms();
                rebuild << cpu_of([&] {
                    pane->refresh();
                    wait_loaded(pane->model, root, files);
                });
                rebuild_ui << thread_cpu_ms() - ui0;
                break;
            }
            case 4: bare << cpu_of([&] { bare_tree(root, files); }); break;
            }
        }
    }
    line("poll, nothing changed", stats_of(poll));
    line("  floor: one stat per polled folder", stats_of(stats));
    line("  a listing of every polled folder", stats_of(listing));
    line("rebuild (refresh) until loaded", stats_of(rebuild));
    // The rest is the model's loader thread: a stat and access checks per entry.
    line("  of which the interface thread", stats_of(rebuild_ui));
    line("  bare model and tree, same folders", stats_of(bare));
    line("  floor: each entry read as a model reads it", stats_of(loader));
    return 0;
}
