// A streamed answer rendered in the safe Markdown view: the cost of one render
// by size, and how long the window stalls while a 200 KB answer streams in.
// Then lines without a place to wrap: how long the view takes to show and lay
// out a 200 KB word, a 200 KB minified JSON code block, a 2 MB word and an answer
// just under the Markdown limit, beside a bare view that wraps anywhere (the
// fair bare form: Qt's own word wrap on such a line takes minutes).
// Run with QT_QPA_PLATFORM=offscreen:  bench_markdown_stream [answer KB] [rounds]
#include "bench/bench_stats.h"
#include "ui/common/safe_browser.h"
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextBlock>
#include <QTextBrowser>
#include <functional>
#include <vector>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

QString answer(int bytes)
{
    const QString para = QStringLiteral(
        "## 검토 %1\n\n이 문단은 **굵게**, *기울임*, `코드`와 [링크](https://example.com/%1)를 담은 긴 답변의 "
        "한 부분입니다.\n\n- 빠진 정보: 납기\n- 확인할 점: 금액 %1원\n\n![그림](x%1.png)\n\n");
    QString t;
    for (int i = 0; t.toUtf8().size() < bytes; ++i) t += para.arg(i);
    return t;
}

struct Run {
    qint64 worst_gap, busy, total;
    int renders;
};

// Streams `text` in pieces as the AI panel receives them and renders as the panel
// does; a 10 ms heartbeat stands in for the user's clicks and keys.
Run stream(QApplication &app, const QString &text, bool paced)
{
    SafeBrowser view;
    view.resize(520, 700);
    view.show();
    app.processEvents();
    QString buf;
    int pos = 0;
    Run r{0, 0, 0, 0};
    QTimer render;
    render.setSingleShot(true);
    render.setInterval(120);
    QObject::connect(&render, &QTimer::timeout, [&] {
        QElapsedTimer t;
        t.start();
        QScrollBar *sb = view.verticalScrollBar();
        const bool at_end = sb->value() >= sb->maximum() - 4;
        view.setMarkdown(buf);
        if (at_end) sb->setValue(sb->maximum());
        r.busy += t.elapsed();
        ++r.renders;
        if (paced) render.setInterval(stream_render_interval(view.last_render_ms()));
    });
    // The network's pace, whatever the window does: 20,000 characters a second.
    QElapsedTimer since;
    QTimer feed;
    feed.setInterval(5);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        const int due = int(std::min<qint64>(text.size(), since.elapsed() * 20));
        if (due > pos) {
            buf += text.mid(pos, due - pos);
            pos = due;
            if (!render.isActive()) render.start();
        }
        if (pos >= text.size()) feed.stop();
    });
    QElapsedTimer beat;
    beat.start();
    QTimer heart;
    heart.setInterval(10);
    QObject::connect(&heart, &QTimer::timeout, [&] { r.worst_gap = std::max(r.worst_gap, beat.restart()); });
    QElapsedTimer all;
    all.start();
    since.start();
    feed.start();
    heart.start();
    while (feed.isActive() || render.isActive()) app.processEvents(QEventLoop::WaitForMoreEvents);
    r.total = all.elapsed();
    return r;
}

// Shows `text` in a view of the answer panel's size and lays all of it out.
double show_all(QTextBrowser &view, const std::function<void()> &set)
{
    view.resize(520, 700);
    view.show();
    QApplication::processEvents();
    QElapsedTimer e;
    e.start();
    set();
    QTextDocument *doc = view.document();
    doc->documentLayout()->blockBoundingRect(doc->lastBlock());
    QApplication::processEvents();
    return double(e.nsecsElapsed()) / 1e6;
}

void long_runs(int rounds)
{
    QString json = QStringLiteral("{");
    for (int i = 0; json.size() < 200'000; ++i) json += QStringLiteral("\"key%1\":[%1,\"v%1\"],").arg(i);
    json += QStringLiteral("\"end\":0}");
    QString near = answer(MARKDOWN_LIMIT * 2);
    near.truncate(MARKDOWN_LIMIT - 1000);
    const std::vector<std::pair<const char *, QString>> cases = {
        {"200 KB word", QStringLiteral("abcdefghij").repeated(20'000)},
        {"200 KB minified JSON block", QStringLiteral("```json\n") + json + QStringLiteral("\n```")},
        {"2 MB word (plain)", QStringLiteral("abcdefghij").repeated(200'000)},
        {"answer of 299,000 chars", near},
    };
    std::printf("\n%-28s %24s %24s %8s\n", "long runs, shown whole", "safe view ms (low-high)", "bare, wrap anywhere",
                "ratio");
    for (const auto &[name, text] : cases) {
        QList<double> mine, bare;
        for (int r = 0; r < rounds; ++r)
            for (int side = 0; side < 2; ++side) {
                if ((r + side) % 2 == 0) {
                    SafeBrowser view;
                    mine << show_all(view, [&] { view.setMarkdown(text); });
                } else {
                    QTextBrowser view;
                    view.setWordWrapMode(QTextOption::WrapAnywhere);
                    bare << show_all(view, [&] {
                        if (text.size() > MARKDOWN_LIMIT) view.setPlainText(text);
                        else view.document()->setMarkdown(text, MD_SAFE);
                    });
                }
            }
        const Stats a = stats_of(mine), b = stats_of(bare);
        std::printf("%-28s %8.0f (%6.0f-%6.0f)  %8.0f (%6.0f-%6.0f)   %6.2f\n", name, a.median, a.low, a.high, b.median,
                    b.low, b.high, b.median > 0 ? a.median / b.median : 0.0);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int kb = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;

    // One render before the table: the first pays for fonts, the Markdown parser and
    // the view's first layout, which the sizes after it would not.
    {
        SafeBrowser view;
        view.resize(520, 700);
        view.show();
        app.processEvents();
        view.setMarkdown(answer(25 * 1024));
        app.processEvents();
    }
    const QList<int> sizes = {25, 100, 200, 400, 1024};
    QList<QString> texts;
    for (int size : sizes) texts << answer(size * 1024);
    QList<QList<double>> ms(sizes.size());
    for (int r = 0; r < rounds; ++r) {
        // The order turns every round so that no size always follows the same one.
        for (int k = 0; k < sizes.size(); ++k) {
            const int i = (k + r) % int(sizes.size());
            SafeBrowser view;
            view.resize(520, 700);
            view.show();
            app.processEvents();
            QElapsedTimer e;
            e.start();
            view.setMarkdown(texts[i]);
            app.processEvents();
            ms[i] << e.nsecsElapsed() / 1e6;
        }
    }
    std::printf("render by size, %d rounds, median [low-high]\n", rounds);
    for (int i = 0; i < sizes.size(); ++i) {
        const Stats s = stats_of(ms[i]);
        std::printf("render %5d KB (%7lld chars)%s  %7.0f ms [%6.0f-%6.0f]\n", sizes[i], qint64(texts[i].size()),
                    texts[i].size() > MARKDOWN_LIMIT ? " plain" : "      ", s.median, s.low, s.high);
    }

    const QString t = answer(kb * 1024);
    for (bool paced : {false, true}) {
        const Run r = stream(app, t, paced);
        std::printf("stream %d KB, %s: %d renders, rendering %lld of %lld ms (%.0f%%), longest stall %lld ms\n", kb,
                    paced ? "paced by cost " : "every 120 ms  ", r.renders, r.busy, r.total,
                    r.total ? 100.0 * r.busy / r.total : 0.0, r.worst_gap);
    }
    long_runs(rounds);
    return 0;
}
