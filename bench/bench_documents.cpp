// Opening large delimited files and text files as a user does, through the tabs
// the editor pane makes: a CSV of 200,000 rows (CR LF rows, a line feed inside a
// quoted cell) held in the text view, the same text in a text tab, one row of
// 399,999 fields in the grid beside 399,999 rows of one field, and as a baseline
// what a bare plain-text editor and a bare table take for the same content on the
// interface thread. For each: the time until the tab is there and the longest
// stretch in which the interface thread handled no event (a 10 ms timer's largest
// gap). Rounds alternate, medians with low and high.
// Run with QT_QPA_PLATFORM=offscreen:  bench_documents [rounds]
#include "bench/bench_stats.h"
#include "ui/documents/csv_tab.h"
#include "ui/theme/theme.h"
#include "ui/workspace/editor_tab.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <map>

namespace {

struct Run {
    double total = 0;  // ms until the tab is there
    double stall = 0;  // ms of the longest gap between timer ticks
};

// Runs `open` with a 10 ms timer ticking; what the timer saw.
Run measure(const std::function<void()> &open)
{
    QElapsedTimer clock;
    double last = 0, worst = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        worst = std::max(worst, now - last);
        last = now;
    });
    tick.start();
    clock.start();
    open();
    const double end = double(clock.nsecsElapsed()) / 1e6;
    worst = std::max(worst, end - last);
    tick.stop();
    QApplication::processEvents();
    return {end, worst};
}

void write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    theme::apply(app, "light");
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;

    QByteArray rows("id,memo,value\r\n");
    for (int i = 0; i < 200000; ++i)
        rows += QByteArray::number(i) + ",\"line " + QByteArray::number(i) + "\nnext\"," + QByteArray::number(i % 7)
                + "\r\n";
    const QString rowsCsv = dir.filePath("rows.csv"), rowsTxt = dir.filePath("rows.txt");
    write_file(rowsCsv, rows);
    write_file(rowsTxt, rows);
    QByteArray wide, tall;
    for (int i = 0; i < 399999; ++i) {
        wide += i ? ",x" : "x";
        tall += "x\n";
    }
    wide += '\n';
    const QString wideCsv = dir.filePath("wide.csv"), tallCsv = dir.filePath("tall.csv");
    write_file(wideCsv, wide);
    write_file(tallCsv, tall);
    const QString rowsText = QString::fromUtf8(rows);

    const std::vector<std::pair<const char *, std::function<void()>>> cases = {
        {"csv tab, 200,000 rows (text view)", [&] { CsvTab t(rowsCsv); }},
        {"  baseline: bare plain-text editor",
         [&] {
             QPlainTextEdit e;
             e.setPlainText(rowsText);
             QApplication::processEvents();
         }},
        {"text tab, 200,000 rows", [&] { EditorTab t(rowsTxt); }},
        {"csv tab, one row of 399,999 fields", [&] { CsvTab t(wideCsv); }},
        {"csv tab, 399,999 rows of one field", [&] { CsvTab t(tallCsv); }},
        {"  baseline: bare table, 399,999 rows",
         [&] {
             QTableWidget w(399999, 1);
             for (int r = 0; r < 399999; ++r) w.setItem(r, 0, new QTableWidgetItem(QStringLiteral("x")));
         }},
    };
    std::map<int, QList<double>> totals, stalls;
    for (int round = 0; round < rounds; ++round)
        for (int c = 0; c < int(cases.size()); ++c) {
            const Run r = measure(cases[c].second);
            totals[c] << r.total;
            stalls[c] << r.stall;
        }
    std::printf("%-40s %24s %24s\n", "case", "open ms (low-high)", "longest stall ms");
    for (int c = 0; c < int(cases.size()); ++c) {
        const Stats t = stats_of(totals[c]), s = stats_of(stalls[c]);
        std::printf("%-40s %8.0f (%6.0f-%6.0f) %8.0f (%6.0f-%6.0f)\n", cases[c].first, t.median, t.low, t.high,
                    s.median, s.low, s.high);
    }
    return 0;
}
