// Filling and filtering the records list with 20,000 records.
// Rounds alternate the steps; medians with low and high.
// Run with QT_QPA_PLATFORM=offscreen:  bench_records_list [records] [rounds]
#include "base/store/db.h"
#include "bench/bench_stats.h"
#include "ui/main_window/main_window.h"
#include "ui/records/records_page.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <iterator>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 7;
    QTemporaryDir dir;
    qputenv("FIVEW2H_DATA", dir.path().toLocal8Bit());
    Database db(dir.filePath("five_w2h.db"));
    Settings settings(dir.filePath("settings.json"));
    settings.set("onboarded", true);
    theme::apply(app, "light");
    const qint64 a = db.save_template({{"name", "디자인"}});
    const qint64 b = db.save_template({{"name", "번역"}});
    static const QStringList st = {"초안", "진행중", "검토중", "완료", "보류"};
    {
        QElapsedTimer t;
        t.start();
        Transaction tx(db);  // one commit for the fixture, not one per row
        for (int i = 0; i < n; ++i)
            db.save_record({{"title", QStringLiteral("의뢰 %1").arg(i)},
                            {"template_id", i % 3 == 0 ? QVariant() : QVariant(i % 3 == 1 ? a : b)},
                            {"status", st[i % 5]},
                            {"what", QStringLiteral("로고와 명함 작업 %1").arg(i)}});
        tx.commit();
        std::printf("insert %d records: %.0f ms\n", n, t.nsecsElapsed() / 1e6);
    }
    MainWindow win(db, db.path(), settings);
    win.show();
    win.show_category(std::nullopt);
    app.processEvents();

    auto time = [&](auto fn) {
        QElapsedTimer t;
        t.start();
        fn();
        app.processEvents();
        return t.nsecsElapsed() / 1e6;
    };
    // One list before the rounds: the first fill pays for the page's first layout.
    time([&] { win.records()->refresh_list(); });
    QComboBox *status = win.records()->status_filter();
    enum { Store, All, Search, Done, AllStates, Count };
    const char *names[Count] = {"store: record_list (all)", "refresh_list (all)", "refresh_list (search '명함 1')",
                                "status filter -> 완료", "status filter -> 모든 상태"};
    QList<double> ms[Count];
    // Each unit leaves the page as it found it: all records, no search, every status.
    const std::function<void()> units[] = {
        [&] { ms[Store] << time([&] { (void)db.record_list(); }); },
        [&] { ms[All] << time([&] { win.records()->refresh_list(); }); },
        [&] {
            win.search_box()->blockSignals(true);
            win.search_box()->setText(QStringLiteral("명함 1"));
            ms[Search] << time([&] { win.records()->refresh_list(); });
            win.search_box()->setText(QString());
            win.search_box()->blockSignals(false);
            win.records()->refresh_list();
            app.processEvents();
        },
        [&] {
            ms[Done] << time([&] { status->setCurrentIndex(status->findText("완료")); });
            ms[AllStates] << time([&] { status->setCurrentIndex(0); });
        },
    };
    const int n_units = int(std::size(units));
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < n_units; ++k) units[(k + r) % n_units]();  // the order turns every round
    std::printf("%d rounds, median [low-high]\n", rounds);
    for (int i = 0; i < Count; ++i) {
        const Stats st = stats_of(ms[i]);
        std::printf("%-34s %8.1f ms [%7.1f-%7.1f]\n", names[i], st.median, st.low, st.high);
    }
    return 0;
}
