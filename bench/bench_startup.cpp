// Time from process start to the self-test report, beside a minimal Qt
// program that only shows one window. Run under xvfb-run or with
// QT_QPA_PLATFORM=offscreen:  bench_startup [path/to/quenlay] [runs]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include "app/db.h"
#include <cstdio>

namespace {
// The self-test waits this long after start before it writes anything.
constexpr double SELFTEST_DELAY_MS = 3000;

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// Milliseconds from start to exit of one run; negative when it failed.
double time_run(const QString &program, const QStringList &args, const QString &dataDir)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!dataDir.isEmpty()) env.insert("FIVEW2H_DATA", dataDir);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

int minimal_window(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle("minimal");
    w.resize(960, 640);
    w.show();
    QTimer::singleShot(0, &app, [&] { app.quit(); });  // first turn after the window is shown
    return app.exec();
}
} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QString(argv[1]) == "--minimal-window") return minimal_window(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString quenlay = a.size() > 1 ? a[1] : QDir(app.applicationDirPath()).filePath("../quenlay");
    const int runs = a.size() > 2 ? std::max(1, a[2].toInt()) : 5;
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
            db.save_record({{"title", QStringLiteral("의뢰 %1").arg(i)}, {"who", QStringLiteral("고객 %1").arg(i % 300)},
                            {"what", QStringLiteral("번역과 디자인 작업 %1").arg(i)}});
        tx.commit();
    }

    QList<double> full, big, minimal;
    for (int i = 0; i < runs; ++i) {
        for (bool seeded : {false, true}) {
            QTemporaryDir data, out;
            if (seeded) QFile::copy(seed, data.filePath("five_w2h.db"));
            const double ms = time_run(quenlay, {"--selftest", out.path()}, data.path());
            if (ms < 0 || !QFileInfo::exists(out.filePath("selftest.json"))) {
                std::fprintf(stderr, "self-test run %d failed\n", i + 1);
                return 1;
            }
            (seeded ? big : full) << ms;
        }
        minimal << time_run(app.applicationFilePath(), {"--minimal-window"}, {});
    }
    const double m = median(minimal);
    std::printf("runs: %d (median)\n", runs);
    std::printf("minimal Qt window:                %8.1f ms\n", m);
    for (const auto &[label, list] : {std::pair{"empty store", full}, std::pair{"20,000 records", big}}) {
        const double f = median(list), own = std::max(0.0, f - SELFTEST_DELAY_MS);
        std::printf("self-test report, %-15s %8.1f ms (%.1f ms without the fixed %.0f ms wait), ratio %.2f\n", label, f,
                    own, SELFTEST_DELAY_MS, m > 0 ? own / m : 0.0);
    }
    return 0;
}
