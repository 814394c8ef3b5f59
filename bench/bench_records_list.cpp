// Filling and filtering the records list with 20,000 records.
// Run with QT_QPA_PLATFORM=offscreen:  bench_records_list [records]
#include "base/store/db.h"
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

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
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
            db.save_record({{"title", QStringLiteral("의뢰 %1").arg(i)}, {"template_id", i % 3 == 0 ? QVariant() : QVariant(i % 3 == 1 ? a : b)},
                            {"status", st[i % 5]}, {"what", QStringLiteral("로고와 명함 작업 %1").arg(i)}});
        tx.commit();
        std::printf("insert %d records: %.0f ms\n", n, t.nsecsElapsed() / 1e6);
    }
    MainWindow win(db, db.path(), settings);
    win.show();
    win.show_category(std::nullopt);
    app.processEvents();

    auto time = [&](const char *what, auto fn) {
        QElapsedTimer t;
        t.start();
        fn();
        app.processEvents();
        std::printf("%-34s %8.1f ms\n", what, t.nsecsElapsed() / 1e6);
    };
    time("store: record_list (all)", [&] { (void)db.record_list(); });
    time("refresh_list (all)", [&] { win.records()->refresh_list(); });
    time("refresh_list (all, again)", [&] { win.records()->refresh_list(); });
    win.search_box()->blockSignals(true);
    win.search_box()->setText(QStringLiteral("명함 1"));
    time("refresh_list (search '명함 1')", [&] { win.records()->refresh_list(); });
    win.search_box()->setText(QString());
    win.search_box()->blockSignals(false);
    QComboBox *status = win.records()->status_filter();
    time("status filter -> 완료", [&] { status->setCurrentIndex(status->findText("완료")); });
    time("status filter -> 모든 상태", [&] { status->setCurrentIndex(0); });
    return 0;
}
