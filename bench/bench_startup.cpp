// Time from process start to the first painted frame of the main window, beside
// a bare Fusion QMainWindow of the same size that paints Korean text in bold and an
// emoji in the same font once, alternating them; the main window with an empty store
// and with every table holding 1,000, 20,000 and 100,000 rows.
// Both report the first frame the same way (the turn after the window's first
// paint event) and the clock stops when that line arrives on their output.
// Run under xvfb-run or with QT_QPA_PLATFORM=offscreen:
//   bench_startup [path/to/quenlay] [rounds]
#include "base/store/db.h"
#include "bench_seed.h"
#include "bench_stats.h"
#include "ui/main_window/startup.h"
#include "ui/theme/theme.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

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
    QApplication::setStyle(QStringLiteral("Fusion"));
    QFont font(theme::FONT_FAMILY);  // the program's CJK font, as it sets it
    font.setPointSize(10);
    app.setFont(font);
    QMainWindow w;
    w.setWindowTitle("bare");
    auto *text = new QLabel(QStringLiteral("<b>대시보드</b> 재무 현황 · 프로젝트 현황 📜 ✨ 보유 현금 1,234,567 원"));
    w.setCentralWidget(text);
    w.resize(1480, 900);  // the main window's size
    startup::report_first_paint(w, [&app] { app.quit(); });
    w.show();
    return app.exec();
}

// A data folder whose first-run guide is done, so the first screen is the main window.
// Its files are on the disk before the run starts: a store copied just now would
// otherwise be written out at the program's first flush (the instance lock's), a
// cost of this preparation that a store the user has had for a while never adds.
void prepare(const QString &dir, const QString &seedDb)
{
    QFile s(QDir(dir).filePath("settings.json"));
    if (s.open(QIODevice::WriteOnly)) s.write("{\n  \"onboarded\": true\n}");
    s.close();
    const QString store = QDir(dir).filePath("five_w2h.db");
    if (!seedDb.isEmpty()) QFile::copy(seedDb, store);
    for (const QString &path : {s.fileName(), store, dir}) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        if (fd < 0) continue;
        ::fsync(fd);
        ::close(fd);
    }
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

    // Stores with every table filled, made once and copied into each run's data folder.
    QTemporaryDir seedDir;
    const QList<int> sizes{1000, 20000, 100000};
    QStringList seeds;
    for (int n : sizes) {
        seeds << seedDir.filePath(QStringLiteral("seed-%1.db").arg(n));
        Database db(seeds.last());
        seed_every_table(db, n);
    }

    // bare, empty store, then each seeded size
    const int sides = 2 + int(sizes.size());
    QList<QList<double>> ms(sides);
    for (int i = 0; i < rounds; ++i) {
        // The order turns every round so that no side always runs on a warm cache.
        for (int k = 0; k < sides; ++k) {
            const int which = (k + i) % sides;
            double t = 0;
            if (which == 0) t = time_first_paint(app.applicationFilePath(), {"--bare-window"}, {});
            else {
                QTemporaryDir data;
                prepare(data.path(), which == 1 ? QString() : seeds[which - 2]);
                t = time_first_paint(quenlay, {}, data.path());
            }
            if (t < 0) {
                std::fprintf(stderr, "round %d: no first paint reported\n", i + 1);
                return 1;
            }
            ms[which] << t;
        }
    }
    const Stats b = stats_of(ms[0]);
    const Stats e = stats_of(ms[1]);
    std::printf("rounds: %d, median [low-high]\n", rounds);
    std::printf("bare Fusion window           %8.1f ms [%7.1f-%7.1f]\n", b.median, b.low, b.high);
    std::printf("main window, empty store     %8.1f ms [%7.1f-%7.1f]   %.2fx bare\n", e.median, e.low, e.high,
                b.median > 0 ? e.median / b.median : 0.0);
    for (int k = 0; k < sizes.size(); ++k) {
        const Stats s = stats_of(ms[k + 2]);
        std::printf("main window, %6d a table  %8.1f ms [%7.1f-%7.1f]   %.2fx empty store\n", sizes[k], s.median, s.low,
                    s.high, e.median > 0 ? s.median / e.median : 0.0);
    }
    return 0;
}
