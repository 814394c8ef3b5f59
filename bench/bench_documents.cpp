// Opening large delimited files and text files as a user does, through the tabs
// the editor pane makes: a CSV of 200,000 rows (CR LF rows, a line feed inside a
// quoted cell) held in the text view, the same text in a text tab, one row of
// 399,999 fields in the grid beside 399,999 rows of one field, and as a baseline
// what a bare plain-text editor and a bare table take for the same content on the
// interface thread. For each: the time until the tab is there and the longest
// stretch in which the interface thread handled no event (a 10 ms timer's largest
// gap). Rounds alternate, medians with low and high.
//
// Then long lines and the Markdown preview in a text tab, beside a bare
// plain-text editor (no wrap, as the tab's) and a bare preview that renders at
// each keystroke: a 5 MiB one-line .min.js, a line of 1 MB, 20 lines of 200,000
// characters, 5 MiB of ordinary code lines, and .md files of 1 MB and 3.5 MB
// typed into with the preview on.
// For each phase (open, an edit, the save; ten keystrokes with the preview) the
// longest gap between event-loop turns, medians of alternated rounds, and the
// ratio to the bare baseline.
// Run with QT_QPA_PLATFORM=offscreen:  bench_documents [rounds]
#include "bench/bench_stats.h"
#include "bench/bench_stall.h"
#include "ui/documents/csv_tab.h"
#include "ui/theme/theme.h"
#include "ui/common/safe_browser.h"
#include "ui/common/code_editor.h"
#include "ui/workspace/editor_tab.h"
#include <QKeyEvent>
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
#include <memory>

namespace {

struct Run {
    double total = 0;  // ms until the tab is there
    double stall = 0;  // ms of the longest gap between timer ticks
};

// Runs `open` with a 10 ms timer ticking; what the timer saw.
Run measure(const std::function<void()> &open)
{
    const Watched w = watch_loop(open, 10);
    return {w.total, w.stall};
}

void write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
}

// The longest gap between turns of the event loop while `work` runs, which
// processes events itself where a user's window would.
double longest_gap(const std::function<void()> &work)
{
    QElapsedTimer beat;
    double worst = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worst = std::max(worst, double(beat.nsecsElapsed()) / 1e6);
        beat.restart();
    });
    tick.start();
    beat.start();
    work();
    worst = std::max(worst, double(beat.nsecsElapsed()) / 1e6);
    return worst;
}

// Lets the window do what it has queued (layout and paint included).
void settle()
{
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

void key(QWidget *w, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    settle();
}

struct Phases {
    double open = 0, edit = 0, save = 0;
};

// The text tab as the pane makes it: shown, typed into in the middle of the
// file, saved.
Phases text_tab(const QString &path)
{
    Phases ph;
    std::unique_ptr<EditorTab> tab;
    ph.open = longest_gap([&] {
        tab = std::make_unique<EditorTab>(path);
        tab->resize(900, 700);
        tab->show();
        settle();
    });
    QTextCursor c = tab->editor->textCursor();
    c.setPosition(tab->editor->document()->characterCount() / 2);
    tab->editor->setTextCursor(c);
    ph.edit = longest_gap([&] { key(tab->editor, QStringLiteral("x")); });
    ph.save = longest_gap([&] {
        tab->save();
        settle();
    });
    return ph;
}

// A bare plain-text editor with the same text: no wrap, set at once, one key,
// the text written out.
Phases bare_editor(const QString &path)
{
    Phases ph;
    std::unique_ptr<QPlainTextEdit> e;
    ph.open = longest_gap([&] {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
        e = std::make_unique<QPlainTextEdit>();
        e->setLineWrapMode(QPlainTextEdit::NoWrap);
        e->setPlainText(QString::fromUtf8(f.readAll()));
        e->resize(900, 700);
        e->show();
        settle();
    });
    QTextCursor c = e->textCursor();
    c.setPosition(e->document()->characterCount() / 2);
    e->setTextCursor(c);
    ph.edit = longest_gap([&] { key(e.get(), QStringLiteral("x")); });
    ph.save = longest_gap([&] {
        write_file(path + QStringLiteral(".bare"), e->toPlainText().toUtf8());
        settle();
    });
    return ph;
}

// Ten keystrokes into a Markdown file with the preview on, then the wait for
// the preview to show them.
double preview_typing(const QString &path)
{
    EditorTab tab(path);
    tab.resize(1200, 700);
    tab.show();
    settle();
    QElapsedTimer wait;
    wait.start();
    while (!tab.preview->toPlainText().contains(QStringLiteral("끝")) && wait.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QTextCursor c = tab.editor->textCursor();
    c.movePosition(QTextCursor::End);
    tab.editor->setTextCursor(c);
    return longest_gap([&] {
        for (int i = 0; i < 10; ++i) key(tab.editor, QStringLiteral("z"));
        QElapsedTimer w;
        w.start();
        while (!tab.preview->toPlainText().contains(QStringLiteral("zzzzzzzzzz")) && w.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    });
}

// A bare preview: the editor's whole text rendered in the safe view at every keystroke.
double bare_preview_typing(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
    QPlainTextEdit e;
    e.setPlainText(QString::fromUtf8(f.readAll()));
    SafeBrowser view;
    view.resize(600, 700);
    e.resize(600, 700);
    e.show();
    view.show();
    QObject::connect(&e, &QPlainTextEdit::textChanged, &view, [&] { view.setMarkdown(e.toPlainText()); });
    settle();
    e.moveCursor(QTextCursor::End);
    return longest_gap([&] {
        for (int i = 0; i < 10; ++i) key(&e, QStringLiteral("z"));
    });
}

void long_lines(QTemporaryDir &dir, int rounds)
{
    QByteArray code;
    for (int i = 0; code.size() < 600; ++i) code += "var a" + QByteArray::number(i) + "={k:[1,2,\"s\"]};";
    const auto line_of = [&](qsizetype size) {
        QByteArray l;
        l.reserve(size);
        while (l.size() < size) l += code;
        l.truncate(size);
        return l;
    };
    const QString big = dir.filePath("big.min.js"), mb = dir.filePath("mb.min.js"), twenty = dir.filePath("twenty.js");
    write_file(big, line_of(5'242'000));
    write_file(mb, line_of(1'000'000));
    QByteArray lines;
    for (int i = 0; i < 20; ++i) lines += line_of(200'000) + "\n";
    write_file(twenty, lines);
    QByteArray shortLines;
    for (int i = 0; shortLines.size() < 5'200'000; ++i)
        shortLines += "function f" + QByteArray::number(i) + "(a, b) { return a + \"s\" + b * 2; } // note\n";
    const QString ordinary = dir.filePath("ordinary.js");
    write_file(ordinary, shortLines);

    QByteArray md;
    for (int i = 0; md.size() < 3'500'000; ++i)
        md += "## 절 " + QByteArray::number(i) + "\n\n이 문단은 **굵게**와 `코드`, [링크](https://example.com/"
              + QByteArray::number(i) + ")를 담은 긴 문서의 한 부분입니다.\n\n- 항목 하나\n- 항목 둘\n\n";
    const QString md35 = dir.filePath("big.md"), md1 = dir.filePath("mb.md");
    write_file(md35, md + "끝\n");
    write_file(md1, md.left(1'000'000) + "\n\n끝\n");

    const std::vector<std::pair<const char *, QString>> files = {{"5 MiB one-line .min.js", big},
                                                                 {"1 MB line", mb},
                                                                 {"20 lines of 200,000", twenty},
                                                                 {"5 MiB of short code lines", ordinary}};
    std::printf("\n%-28s %-6s %26s %26s %8s\n", "long lines (longest stall)", "phase", "text tab ms (low-high)",
                "bare editor ms (low-high)", "ratio");
    for (const auto &[name, path] : files) {
        QList<double> tab[3], bare[3];
        for (int r = 0; r < rounds; ++r)
            for (int side = 0; side < 2; ++side) {
                const bool mine = (r + side) % 2 == 0;  // alternated
                const Phases ph = mine ? text_tab(path) : bare_editor(path);
                QList<double> *into = mine ? tab : bare;
                into[0] << ph.open;
                into[1] << ph.edit;
                into[2] << ph.save;
            }
        const char *phase[3] = {"open", "edit", "save"};
        for (int k = 0; k < 3; ++k) {
            const Stats a = stats_of(tab[k]), b = stats_of(bare[k]);
            std::printf("%-28s %-6s %8.0f (%6.0f-%6.0f)    %8.0f (%6.0f-%6.0f)   %6.2f\n", k ? "" : name, phase[k],
                        a.median, a.low, a.high, b.median, b.low, b.high, b.median > 0 ? a.median / b.median : 0.0);
        }
    }

    std::printf("\n%-28s %26s %26s %8s\n", "preview, 10 keys (stall)", "text tab ms (low-high)",
                "bare preview ms (low-high)", "ratio");
    for (const auto &[name, path] :
         std::vector<std::pair<const char *, QString>>{{"1 MB .md", md1}, {"3.5 MB .md", md35}}) {
        QList<double> tab, bare;
        for (int r = 0; r < rounds; ++r)
            for (int side = 0; side < 2; ++side) {
                const bool mine = (r + side) % 2 == 0;
                (mine ? tab : bare) << (mine ? preview_typing(path) : bare_preview_typing(path));
            }
        const Stats a = stats_of(tab), b = stats_of(bare);
        std::printf("%-28s %8.0f (%6.0f-%6.0f)    %8.0f (%6.0f-%6.0f)   %6.2f\n", name, a.median, a.low, a.high,
                    b.median, b.low, b.high, b.median > 0 ? a.median / b.median : 0.0);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    theme::apply(app, "light");
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    // Only the long lines and the preview: bench_documents [rounds] long
    if (argc > 2 && QByteArray(argv[2]) == "long") {
        long_lines(dir, rounds);
        return 0;
    }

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
    long_lines(dir, rounds);
    return 0;
}
