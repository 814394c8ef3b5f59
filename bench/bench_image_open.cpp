// Opening a 40 MP camera JPEG in the image tab, beside a bare QImage load of the
// same file: the time to the decoded picture (the tab: built, loaded and fitted),
// the time until its first paint has ended, and the memory the open took (the
// process's peak resident size above what it held just before). Every sample is
// a fresh process, the two kinds alternated, the order turning each round;
// medians with low and high. Each sample also reports its stall: the longest time
// the event loop did not turn (a 5 ms heartbeat) from just before the open until the
// first paint had ended.
// Run with QT_QPA_PLATFORM=offscreen:  bench_image_open [rounds] [megapixels]
#include "bench_stats.h"
#include "ui/documents/image_tab.h"
#include "ui/theme/theme.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A resident-size line of /proc/self/status in MiB ("VmRSS", "VmHWM").
double status_mib(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The peak so far starts again from the present size.
void reset_peak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// A photo-like picture: smooth light and dark areas with grain, so that it
// compresses as a camera's JPEG does (several MB at quality 92).
void make_photo(const QString &path, int megapixels)
{
    const int w = int(std::lround(std::sqrt(megapixels * 1e6 * 4 / 3))), h = w * 3 / 4;
    QImage img(w, h, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 28) - 8;
            const int r = 128 + int(90 * std::sin(x * 0.0021) * std::cos(y * 0.0017)) + grain;
            const int g = 120 + int(80 * std::sin((x + y) * 0.0013)) + grain;
            const int b = 110 + int(70 * std::cos(x * 0.0009 - y * 0.0023)) + grain;
            line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    QImageWriter writer(path, "jpeg");
    writer.setQuality(92);
    if (!writer.write(img)) qFatal("cannot write the photo");
}

// One sample in this process: "<decoded ms> <painted ms> <MiB> <stall ms>".
int child(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool tab = QString(argv[1]) == "--tab";
    const QString path = QString::fromLocal8Bit(argv[2]);
    theme::apply(app, "light");
    QWidget window;
    window.resize(1480, 900);
    window.show();
    QCoreApplication::processEvents();
    const double before = status_mib("VmRSS:");
    reset_peak();
    // The open runs from the event loop, as a click starts it, with a heartbeat beside it.
    QElapsedTimer beat;
    qint64 stall = 0;
    QTimer heart;
    heart.setInterval(5);
    QObject::connect(&heart, &QTimer::timeout, [&] { stall = std::max(stall, beat.restart()); });
    QElapsedTimer t;
    double decoded = 0, painted = 0;
    bool done = false;
    QTimer::singleShot(0, [&] {
        t.start();
        if (tab) {
            auto *page = new ImageEditTab(path, &window);
            decoded = double(t.nsecsElapsed()) / 1e6;
            page->resize(window.size());
            page->show();
            page->repaint();
            page->canvas->repaint();
        } else {
            // What a viewer does at the least: decode, turned upright as the tab shows it,
            // and draw it once fitted into the same window.
            QImageReader reader(path);
            reader.setAutoTransform(true);
            // Qt refuses pictures above 128 MB unless told otherwise; the tab lifts
            // the same limit.
            reader.setAllocationLimit(0);
            const QImage img = reader.read();
            decoded = double(t.nsecsElapsed()) / 1e6;
            if (img.isNull()) qFatal("the bare load failed: %s", qPrintable(reader.errorString()));
            QImage view(window.size(), QImage::Format_RGB32);
            QPainter p(&view);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            const QSize fitted = img.size().scaled(window.size(), Qt::KeepAspectRatio);
            p.drawImage(QRect(QPoint(0, 0), fitted), img);
        }
        painted = double(t.nsecsElapsed()) / 1e6;
        done = true;
    });
    beat.start();
    heart.start();
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    const double peak = status_mib("VmHWM:");
    stall = std::max(stall, beat.elapsed());
    std::printf("%.1f %.1f %.1f %lld\n", decoded, painted, peak - before, static_cast<long long>(stall));
    return 0;
}

bool sample(const QString &self, const char *kind, const QString &path, QList<double> &dec, QList<double> &paint,
            QList<double> &mib, QList<double> &stall)
{
    QProcess p;
    p.start(self, {QString::fromLatin1(kind), path});
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", kind, p.readAllStandardError().constData());
        return false;
    }
    const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
    if (v.size() != 4) return false;
    dec << v[0].toDouble();
    paint << v[1].toDouble();
    mib << v[2].toDouble();
    stall << v[3].toDouble();
    return true;
}

void report(const char *name, const QList<double> &v, const char *unit)
{
    const Stats s = stats_of(v);
    std::printf("  %-22s %8.1f %s  (%.1f … %.1f)\n", name, s.median, unit, s.low, s.high);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && (QString(argv[1]) == "--tab" || QString(argv[1]) == "--bare")) return child(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const int rounds = a.size() > 1 ? std::max(1, a[1].toInt()) : 7;
    const int megapixels = a.size() > 2 ? std::max(1, a[2].toInt()) : 40;

    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    make_photo(photo, megapixels);
    std::printf("%d MP JPEG, %.1f MB; %d rounds\n", megapixels, QFile(photo).size() / 1e6, rounds);

    QList<double> tabDec, tabPaint, tabMib, tabStall, bareDec, barePaint, bareMib, bareStall;
    for (int i = 0; i < rounds; ++i) {
        for (int k = 0; k < 2; ++k) {
            const bool tab = (k + i) % 2 == 0;
            const bool ok =
                tab ? sample(app.applicationFilePath(), "--tab", photo, tabDec, tabPaint, tabMib, tabStall)
                    : sample(app.applicationFilePath(), "--bare", photo, bareDec, barePaint, bareMib, bareStall);
            if (!ok) return 1;
        }
    }
    std::printf("bare QImage load and one fitted paint:\n");
    report("decoded", bareDec, "ms");
    report("painted", barePaint, "ms");
    report("memory", bareMib, "MiB");
    report("longest stall", bareStall, "ms");
    std::printf("image tab:\n");
    report("decoded (built)", tabDec, "ms");
    report("painted", tabPaint, "ms");
    report("memory", tabMib, "MiB");
    report("longest stall", tabStall, "ms");
    std::printf("ratios: time to paint %.2f×, memory %.2f×\n", stats_of(tabPaint).median / stats_of(barePaint).median,
                stats_of(tabMib).median / stats_of(bareMib).median);
    return 0;
}
