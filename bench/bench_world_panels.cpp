// Opening and filtering the item, skill and quest panels beside a bare peer over the
// same rows: a QListView icon grid (a plain list for quests) with a QSortFilterProxyModel.
// Each size gets a store of its own; rounds alternate panel and peer; medians with low
// and high, the ratio of the medians, and the resident memory after a close.
// Run with QT_QPA_PLATFORM=offscreen:  bench_world_panels [sizes, e.g. 1000,5000] [rounds]
#include "base/settings/settings.h"
#include "base/store/db.h"
#include "bench/bench_stats.h"
#include "ui/main_window/main_window.h"
#include "ui/theme/theme.h"
#include "ui/world/game_window.h"
#include "ui/world/world_windows.h"
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

double rss_mb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toDouble() * 4096 / (1024.0 * 1024.0) : 0;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

double time_ms(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    QApplication::processEvents();  // layout and paint of what the step showed
    return t.nsecsElapsed() / 1e6;
}

// The bare peer: the same rows read from the store into a standard model, a proxy and a
// view of the panel's size.
struct Bare {
    std::unique_ptr<QStandardItemModel> model;
    std::unique_ptr<QSortFilterProxyModel> proxy;
    std::unique_ptr<QListView> view;

    void open(const Rows &rows, bool grid, const char *filterKey)
    {
        model = std::make_unique<QStandardItemModel>();
        for (const QVariantMap &r : rows) {
            auto *it = new QStandardItem(r.value(QStringLiteral("icon")).toString() + QLatin1Char('\n')
                                         + r.value(QStringLiteral("name")).toString());
            it->setData(r.value(QString::fromLatin1(filterKey)).toString(), Qt::UserRole + 1);
            model->appendRow(it);
        }
        proxy = std::make_unique<QSortFilterProxyModel>();
        proxy->setFilterRole(Qt::UserRole + 1);
        proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy->setSourceModel(model.get());
        view = std::make_unique<QListView>();
        if (grid) {
            view->setViewMode(QListView::IconMode);
            view->setGridSize(QSize(73, 77));
            view->setResizeMode(QListView::Adjust);
            view->setMovement(QListView::Static);
        }
        view->setModel(proxy.get());
        view->resize(330, 400);
        view->show();
    }
    void close() { view.reset(), proxy.reset(), model.reset(); }
};

struct Row {
    QString name;
    QList<double> open, filter, peerOpen, peerFilter;
    double memBefore = 0, memOpen = 0, memAfter = 0;
};

void header()
{
    std::printf("%-22s %24s %24s %6s %24s %24s %6s %22s\n", "", "open ms [low-high]", "bare open", "ratio",
                "filter ms [low-high]", "bare filter", "ratio", "MB before/open/closed");
}

void print(const QList<Row> &rows)
{
    for (const Row &r : rows) {
        const Stats o = stats_of(r.open), po = stats_of(r.peerOpen), f = stats_of(r.filter),
                    pf = stats_of(r.peerFilter);
        std::printf("%-22s %8.1f [%6.1f-%7.1f] %8.1f [%6.1f-%7.1f] %5.1fx %8.1f [%6.1f-%7.1f] %8.1f [%6.1f-%7.1f] "
                    "%5.1fx %6.0f/%6.0f/%6.0f\n",
                    qPrintable(r.name), o.median, o.low, o.high, po.median, po.low, po.high,
                    po.median > 0 ? o.median / po.median : 0, f.median, f.low, f.high, pf.median, pf.low, pf.high,
                    pf.median > 0 ? f.median / pf.median : 0, r.memBefore, r.memOpen, r.memAfter);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QList<int> sizes{1000, 5000, 20000, 100000};
    if (argc > 1) {
        sizes.clear();
        for (const QString &s : QString::fromLocal8Bit(argv[1]).split(QLatin1Char(','), Qt::SkipEmptyParts))
            sizes << s.toInt();
    }
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;
    theme::apply(app, "light");
    QList<Row> results;

    for (const int n : sizes) {
        QTemporaryDir dir;
        qputenv("FIVEW2H_DATA", dir.path().toLocal8Bit());
        Database db(dir.filePath("five_w2h.db"));
        Settings settings(dir.filePath("settings.json"));
        settings.set("onboarded", true);
        {
            Transaction tx(db);  // one commit for the fixture
            for (int i = 0; i < n; ++i) {
                db.wm_save("wm_items", {{"kind", "who"},
                                        {"name", QStringLiteral("사람 %1").arg(i)},
                                        {"icon", i % 2 ? "👤" : ""},
                                        {"value", QStringLiteral("팀장 %1").arg(i % 97)},
                                        {"description", QString()},
                                        {"path", QString()}});
                db.wm_save("wm_skills", {{"group_name", QStringLiteral("그룹 %1").arg(i % 20)},
                                         {"name", QStringLiteral("스킬 %1").arg(i)},
                                         {"level", 1 + i % 10},
                                         {"max_level", 10},
                                         {"exp", i % 100}});
                db.wm_save("wm_quests",
                           {{"group_name", QStringLiteral("프로젝트 %1").arg(i % 50)},
                            {"name", QStringLiteral("퀘스트 %1").arg(i)},
                            {"status", "진행중"},
                            {"objectives", QVariantList{QVariantMap{{"text", "a"}, {"cur", 0}, {"goal", 1}}}}});
            }
            tx.commit();
        }
        MainWindow win(db, db.path(), settings);
        win.resize(1400, 900);
        win.show();
        settle();
        WindowManager *wm = win.hub_wm();
        auto *items = qobject_cast<ItemWindow *>(wm->window(QStringLiteral("item")));
        auto *skills = qobject_cast<SkillWindow *>(wm->window(QStringLiteral("skill")));
        auto *quests = qobject_cast<QuestWindow *>(wm->window(QStringLiteral("quest")));

        struct Case {
            QString name;
            QString panel;
            GameWindow *w;
            std::function<Rows()> rows;
            bool grid;
            const char *filterKey;
            QString needle;
            std::function<void(bool)> filter;  // true: apply the needle, false: clear it
        };
        const QString itemNeedle = QStringLiteral("사람 1"), questNeedle = QStringLiteral("퀘스트 1"),
                      group = QStringLiteral("그룹 3");
        const int groupTab = int(db.wm_groups("wm_skills").indexOf(group)) + 1;
        const QList<Case> cases = {
            {QStringLiteral("items %1").arg(n), QStringLiteral("item"), items,
             [&] {
                 return db.wm_list("wm_items", {{"kind", "who"}});
             },
             true, "name", itemNeedle,
             [&](bool on) {
                 items->search()->setText(on ? itemNeedle : QString());
                 items->apply_search();
             }},
            {QStringLiteral("skills %1").arg(n), QStringLiteral("skill"), skills,
             [&] { return db.wm_list("wm_skills"); }, true, "group_name", group,
             [&](bool on) {
                 // The tab of the group (the first tab is 전체), or 전체.
                 const int id = on ? groupTab : 0;
                 if (auto *tabs = skills->tab_row()->findChild<QButtonGroup *>())
                     if (QAbstractButton *b = tabs->button(id)) b->click();
             }},
            {QStringLiteral("quests %1").arg(n), QStringLiteral("quest"), quests,
             [&] {
                 return db.wm_list("wm_quests", {{"status", "진행중"}});
             },
             false, "name", questNeedle,
             [&](bool on) {
                 quests->search()->setText(on ? questNeedle : QString());
                 quests->apply_search();
             }},
        };
        for (const Case &c : cases) {
            if (c.panel == QLatin1String("quest") && n == 5000) continue;  // quests at 1k, 20k and 100k
            Row row;
            row.name = c.name;
            Bare bare;
            // One of each before the rounds: the first pays for fonts and first layouts.
            wm->open(c.panel);
            settle();
            wm->close(c.w);
            settle();
            bare.open(c.rows(), c.grid, c.filterKey);
            settle();
            bare.close();
            settle();
            row.memBefore = rss_mb();
            const std::function<void()> units[] = {
                [&] {
                    row.open << time_ms([&] { wm->open(c.panel); });
                    row.filter << time_ms([&] { c.filter(true); });
                    c.filter(false);
                    settle();
                    row.memOpen = std::max(row.memOpen, rss_mb());
                    wm->close(c.w);
                    settle();
                },
                [&] {
                    row.peerOpen << time_ms([&] { bare.open(c.rows(), c.grid, c.filterKey); });
                    row.peerFilter << time_ms([&] { bare.proxy->setFilterFixedString(c.needle); });
                    bare.proxy->setFilterFixedString(QString());
                    settle();
                    bare.close();
                    settle();
                },
            };
            for (int r = 0; r < rounds; ++r)
                for (int k = 0; k < 2; ++k) units[(k + r) % 2]();  // the order turns every round
            row.memAfter = rss_mb();
            results << row;
            print({row});  // each size as it is done; the whole table again at the end
            std::fflush(stdout);
        }
    }
    std::printf("%d rounds, median [low-high]; ratio = panel median / bare median\n", rounds);
    header();
    print(results);
    return 0;
}
