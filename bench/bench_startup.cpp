// Time from process start to the first painted frame of the main window, beside
// a bare QMainWindow of the same size that paints once, alternating the two.
// Both report the first frame the same way (the turn after the window's first
// paint event) and the clock stops when that line arrives on their output.
// Run under xvfb-run or with QT_QPA_PLATFORM=offscreen:
//   bench_startup [path/to/quenlay] [rounds]
#include "base/store/db.h"
#include "bench_stats.h"
#include "ui/main_window/startup.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// Milliseconds from start to the "first-paint" line; negative when it failed.
double time_first_paint(const QString &program, const QStringList &args, const QString &dataDir)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUENLAY_REPORT_FIRST_PAINT", "1");
    if (!dataDir.isEmpty()) env.insert("FIVEW2H_DATA", dataDir);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    QByteArray out;
    double ms = -1;
    while (p.waitForReadyRead(60000)) {
        out += p.readAllStandardOutput();
        if (out.contains("first-paint")) {
            ms = double(t.nsecsElapsed()) / 1e6;
            break;
        }
    }
    // It quits by itself after the line; shutting down is not timed.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
    }
    return ms;
}

int bare_window(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle("bare");
    w.resize(1480, 900);  // the main window's size
    startup::report_first_paint(w, [&app] { app.quit(); });
    w.show();
    return app.exec();
}

// A data folder whose first-run guide is done, so the first screen is the main window.
void prepare(const QString &dir, const QString &seedDb)
{
    QFile s(QDir(dir).filePath("settings.json"));
    if (s.open(QIODevice::WriteOnly)) s.write("{\n  \"onboarded\": true\n}");
    if (!seedDb.isEmpty()) QFile::copy(seedDb, QDir(dir).filePath("five_w2h.db"));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QString(argv[1]) == "--bare-window") return bare_window(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString quenlay = a.size() > 1 ? a[1] : QDir(app.applicationDirPath()).filePath("../quenlay");
    const int rounds = a.size() > 2 ? std::max(1, a[2].toInt()) : 9;
    if (!QFileInfo(quenlay).isExecutable()) {
        std::fprintf(stderr, "quenlay not found: %s\n", qPrintable(quenlay));
        return 2;
    }

    // A store with 20,000 records, made once and copied into each run's data folder.
    QTemporaryDir seedDir;
    const QString seed = seedDir.filePath("five_w2h.db");
    {
        Database db(seed);
        Transaction tx(db);
        for (int i = 0; i < 20000; ++i)
            db.save_record({{"title", QStringLiteral("의뢰 %1").arg(i)},
                            {"who", QStringLiteral("고객 %1").arg(i % 300)},
                            {"what", QStringLiteral("번역과 디자인 작업 %1").arg(i)}});
        tx.commit();
    }

    QList<double> empty, big, bare;
    auto program = [&](bool seeded) {
        QTemporaryDir data;
        prepare(data.path(), seeded ? seed : QString());
        return time_first_paint(quenlay, {}, data.path());
    };
    for (int i = 0; i < rounds; ++i) {
        // The order turns every round so that neither side always runs on a warm cache.
        for (int k = 0; k < 3; ++k) {
            const int which = (k + i) % 3;
            const double ms =
                which == 0 ? time_first_paint(app.applicationFilePath(), {"--bare-window"}, {}) : program(which == 2);
            if (ms < 0) {
                std::fprintf(stderr, "round %d: no first paint reported\n", i + 1);
                return 1;
            }
            (which == 0 ? bare : which == 1 ? empty : big) << ms;
        }
    }
    const Stats b = stats_of(bare);
    std::printf("rounds: %d, median [low-high]\n", rounds);
    std::printf("bare QMainWindow           %8.1f ms [%7.1f-%7.1f]\n", b.median, b.low, b.high);
    for (const auto &[label, list] : {std::pair{"empty store", empty}, std::pair{"20,000 records", big}}) {
        const Stats s = stats_of(list);
        std::printf("main window, %-14s %8.1f ms [%7.1f-%7.1f]   ratio %.2f\n", label, s.median, s.low, s.high,
                    b.median > 0 ? s.median / b.median : 0.0);
    }
    return 0;
}
