// Time from process start to the self-test report, beside a minimal Qt
// program that only shows one window. Run under xvfb-run or with
// QT_QPA_PLATFORM=offscreen:  bench_startup [path/to/quenlay] [runs]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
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

    QList<double> full, minimal;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir data, out;
        const double ms = time_run(quenlay, {"--selftest", out.path()}, data.path());
        if (ms < 0 || !QFileInfo::exists(out.filePath("selftest.json"))) {
            std::fprintf(stderr, "self-test run %d failed\n", i + 1);
            return 1;
        }
        full << ms;
        minimal << time_run(app.applicationFilePath(), {"--minimal-window"}, {});
    }
    const double f = median(full), m = median(minimal), own = std::max(0.0, f - SELFTEST_DELAY_MS);
    std::printf("runs: %d (median)\n", runs);
    std::printf("self-test report, empty store: %8.1f ms (%.1f ms without the fixed %.0f ms wait)\n", f, own, SELFTEST_DELAY_MS);
    std::printf("minimal Qt window:             %8.1f ms\n", m);
    std::printf("ratio (without the wait):      %8.2f\n", m > 0 ? own / m : 0.0);
    return 0;
}
