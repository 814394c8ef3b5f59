// Opening and filtering the item, skill and quest panels, every table of the store
// filled by `seed_every_table`, beside two bare peers over the same rows (see `Peer`).
// Each size gets a store of its own; rounds turn the order of panel and peers; medians
// with low and high, the panel's median over each peer's, and the resident memory after
// a close. Run with QT_QPA_PLATFORM=offscreen:
//   bench_world_panels [sizes, e.g. 5000,20000,100000] [rounds]
#include "base/settings/settings.h"
#include "base/store/db.h"
#include "bench/bench_seed.h"
#include "bench/bench_stats.h"
#include "ui/main_window/main_window.h"
#include "ui/theme/theme.h"
#include "ui/world/game_window.h"
#include "ui/world/world_windows.h"
#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>
#include <QTreeView>
#include <QHash>
#include <algorithm>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <vector>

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

// Runs what the step queued (zero timers such as a batched layout's, layout, paint)
// before the clock stops, so each side pays for all its own work.
void drain()
{
    QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance();
    for (int i = 0; i < 1000 && d->processEvents(QEventLoop::AllEvents); ++i) {}
}

double time_ms(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    drain();
    return t.nsecsElapsed() / 1e6;
}

// The bare peers read the panel's rows by the SQLite C API into plain rows (shown text and
// what the filter looks at) and show them through a model of their own, filtered by a
// list of kept rows. Two views, as a careful author would write them:
// - list: a QListView (icon mode for the grids) with uniform item sizes and batched
//   layout; for the quests a QTreeView of uniform rows over the same groups (`TreePeer`);
// - grid: a QTableView of the panel's columns, fixed cells, which lays out no item at all
//   (for the quests one flat column).
struct PeerRow {
    QString text, key;  // shown; what the filter looks at
    QString group = {};  // the quests' group
};

std::vector<PeerRow> read_rows(sqlite3 *conn, const char *sql, const std::function<PeerRow(sqlite3_stmt *)> &row)
{
    std::vector<PeerRow> out;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(conn, sql, -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) out.push_back(row(st));
    sqlite3_finalize(st);
    return out;
}

QString col(sqlite3_stmt *st, int i)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
}

class PeerModel : public QAbstractTableModel {
public:
    int cols = 1;  // the grid's columns; 1 for the list
    std::vector<PeerRow> rows;
    QList<int> kept;
    int rowCount(const QModelIndex & = {}) const override { return (int(kept.size()) + cols - 1) / cols; }
    int columnCount(const QModelIndex & = {}) const override { return cols; }
    QVariant data(const QModelIndex &i, int role) const override
    {
        const int k = i.row() * cols + i.column();
        return role == Qt::DisplayRole && k < kept.size() ? QVariant(rows[size_t(kept[k])].text) : QVariant();
    }
    // `exact`: the key equals the needle (a tab); else it holds it (a search).
    void filter(const QString &needle, bool exact)
    {
        beginResetModel();
        kept.clear();
        const QString n = needle.toLower();
        for (int i = 0; i < int(rows.size()); ++i)
            if (n.isEmpty() || (exact ? rows[size_t(i)].key == needle : rows[size_t(i)].key.contains(n))) kept << i;
        endResetModel();
    }
};

// The quests' peer model: the kept rows under their group's row, groups by name, those
// without one last.
class GroupModel : public QAbstractItemModel {
public:
    std::vector<PeerRow> rows;
    struct Group {
        QString name;
        QList<int> kept;
    };
    QList<Group> groups;
    void filter(const QString &needle)
    {
        beginResetModel();
        groups.clear();
        QHash<QString, int> at;
        const QString n = needle.toLower();
        for (int i = 0; i < int(rows.size()); ++i) {
            const PeerRow &r = rows[size_t(i)];
            if (!n.isEmpty() && !r.key.contains(n)) continue;
            auto it = at.constFind(r.group);
            if (it == at.constEnd()) {
                it = at.insert(r.group, int(groups.size()));
                groups.append({r.group, {}});
            }
            groups[*it].kept << i;
        }
        std::sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) {
            if (a.name.isEmpty() != b.name.isEmpty()) return b.name.isEmpty();
            return a.name < b.name;
        });
        endResetModel();
    }
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        return createIndex(row, column, parent.isValid() ? quintptr(parent.row() + 1) : 0);
    }
    QModelIndex parent(const QModelIndex &i) const override
    {
        return i.internalId() ? createIndex(int(i.internalId()) - 1, 0, quintptr(0)) : QModelIndex();
    }
    int rowCount(const QModelIndex &p = {}) const override
    {
        if (!p.isValid()) return int(groups.size());
        return p.internalId() ? 0 : int(groups[p.row()].kept.size());
    }
    int columnCount(const QModelIndex & = {}) const override { return 1; }
    QVariant data(const QModelIndex &i, int role) const override
    {
        if (role != Qt::DisplayRole) return {};
        if (!i.internalId()) {
            const Group &g = groups[i.row()];
            return QStringLiteral("%1 (%2)").arg(g.name.isEmpty() ? QStringLiteral("기타") : g.name).arg(g.kept.size());
        }
        return rows[size_t(groups[int(i.internalId()) - 1].kept[i.row()])].text;
    }
};

// The quests' careful peer: a tree view of uniform rows over the grouped model, every
// group open, as the panel shows them.
struct TreePeer {
    std::unique_ptr<GroupModel> model;
    std::unique_ptr<QTreeView> view;
    void open(std::vector<PeerRow> rows)
    {
        model = std::make_unique<GroupModel>();
        model->rows = std::move(rows);
        view = std::make_unique<QTreeView>();
        view->setHeaderHidden(true);
        view->setUniformRowHeights(true);
        view->setModel(model.get());
        filter(QString());
        view->resize(330, 400);
        view->show();
    }
    void filter(const QString &needle)
    {
        model->filter(needle);
        // The groups opened one by one, as the panel opens them: expandAll() would keep
        // an index for every row too, and freeing those grows with their square.
        for (int g = 0; g < model->rowCount(); ++g) view->expand(model->index(g, 0));
    }
    void close() { view.reset(), model.reset(); }
};

struct Peer {
    bool grid = false;  // the table view, else the list view
    std::unique_ptr<PeerModel> model;
    std::unique_ptr<QAbstractItemView> view;

    void open(std::vector<PeerRow> rows, int cols, bool icons)
    {
        model = std::make_unique<PeerModel>();
        model->cols = grid ? cols : 1;
        model->rows = std::move(rows);
        model->filter(QString(), false);
        if (grid) {
            auto *t = new QTableView;
            t->horizontalHeader()->hide();
            t->verticalHeader()->hide();
            t->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
            t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
            t->horizontalHeader()->setDefaultSectionSize(icons ? 73 : 300);
            t->verticalHeader()->setDefaultSectionSize(icons ? 77 : 24);
            t->setShowGrid(false);
            view.reset(t);
        } else {
            auto *l = new QListView;
            l->setUniformItemSizes(true);
            l->setLayoutMode(QListView::Batched);
            if (icons) {
                l->setViewMode(QListView::IconMode);
                l->setGridSize(QSize(73, 77));
                l->setResizeMode(QListView::Adjust);
                l->setMovement(QListView::Static);
            }
            view.reset(l);
        }
        view->setModel(model.get());
        view->resize(330, 400);
        view->show();
    }
    void close() { view.reset(), model.reset(); }
};

struct Row {
    QString name;
    int shown = 0;
    // [0] the panel, [1] the list peer, [2] the grid peer
    QList<double> open[3], filter[3];
    double memBefore = 0, memOpen = 0, memAfter = 0;
};

void header()
{
    std::printf("%-14s %6s | %-30s %-14s %-14s | %-30s %-14s %-14s | %s\n", "", "shown", "open ms: panel [low-high]",
                "list (ratio)", "grid (ratio)", "filter ms: panel [low-high]", "list (ratio)", "grid (ratio)",
                "MB before/open/closed");
}

void print(const QList<Row> &rows)
{
    for (const Row &r : rows) {
        std::printf("%-14s %6d |", qPrintable(r.name), r.shown);
        for (const QList<double> *m : {r.open, r.filter}) {
            const Stats p = stats_of(m[0]), l = stats_of(m[1]), g = stats_of(m[2]);
            std::printf(" %8.1f [%7.1f-%7.1f]   %6.1f (%5.2fx) %6.1f (%5.2fx) |", p.median, p.low, p.high, l.median,
                        l.median > 0 ? p.median / l.median : 0, g.median, g.median > 0 ? p.median / g.median : 0);
        }
        std::printf(" %4.0f/%4.0f/%4.0f\n", r.memBefore, r.memOpen, r.memAfter);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QList<int> sizes{5000, 20000, 100000};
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
        seed_every_table(db, n);
        MainWindow win(db, db.path(), settings);
        win.resize(1400, 900);
        win.show();
        settle();
        WindowManager *wm = win.hub_wm();
        auto *items = qobject_cast<ItemWindow *>(wm->window(QStringLiteral("item")));
        auto *skills = qobject_cast<SkillWindow *>(wm->window(QStringLiteral("skill")));
        auto *quests = qobject_cast<QuestWindow *>(wm->window(QStringLiteral("quest")));
        sqlite3 *conn = db.conn();

        struct Case {
            QString name;
            QString panel;
            GameWindow *w;
            std::function<std::vector<PeerRow>()> rows;  // the peers' read
            int cols;                                    // the panel's columns
            bool icons;
            QString needle;
            bool exact;
            std::function<void(bool)> filter;  // true: apply the needle, false: clear it
        };
        // The panels' first tabs: 인물/조직 items, every skill, quests 진행중.
        const QString itemNeedle = QStringLiteral("아이템 1"), questNeedle = QStringLiteral("퀘스트 1"),
                      group = QStringLiteral("기술 3");
        const int groupTab = int(db.wm_groups("wm_skills").indexOf(group)) + 1;
        const QList<Case> cases = {
            {QStringLiteral("items %1").arg(n), QStringLiteral("item"), items,
             [&] {
                 return read_rows(conn,
                                  "SELECT icon, name, value, description, path FROM wm_items WHERE kind = 'who'"
                                  " ORDER BY id",
                                  [](sqlite3_stmt *st) {
                                      return PeerRow{col(st, 0) + QLatin1Char('\n') + col(st, 1),
                                                     (col(st, 1) + col(st, 2) + col(st, 3) + col(st, 4)).toLower()};
                                  });
             },
             ItemWindow::COLS, true, itemNeedle, false,
             [&](bool on) {
                 items->search()->setText(on ? itemNeedle : QString());
                 items->apply_search();
             }},
            {QStringLiteral("skills %1").arg(n), QStringLiteral("skill"), skills,
             [&] {
                 return read_rows(conn, "SELECT icon, name, level, max_level, group_name FROM wm_skills ORDER BY id",
                                  [](sqlite3_stmt *st) {
                                      return PeerRow{col(st, 0) + QLatin1Char(' ') + col(st, 1)
                                                         + QStringLiteral(" Lv.%1/%2").arg(col(st, 2), col(st, 3)),
                                                     col(st, 4)};
                                  });
             },
             2, true, group, true,
             [&](bool on) {
                 // The tab of the group (the first tab is 전체), or 전체.
                 const int id = on ? groupTab : 0;
                 if (auto *tabs = skills->tab_row()->findChild<QButtonGroup *>())
                     if (QAbstractButton *b = tabs->button(id)) b->click();
             }},
            {QStringLiteral("quests %1").arg(n), QStringLiteral("quest"), quests,
             [&] {
                 return read_rows(conn, "SELECT name, group_name FROM wm_quests WHERE status = '진행중' ORDER BY id",
                                  [](sqlite3_stmt *st) {
                                      return PeerRow{col(st, 0), col(st, 0).toLower(), col(st, 1)};
                                  });
             },
             1, false, questNeedle, false,
             [&](bool on) {
                 quests->search()->setText(on ? questNeedle : QString());
                 quests->apply_search();
             }},
        };
        for (const Case &c : cases) {
            Row row;
            row.name = c.name;
            Peer peers[2];
            peers[1].grid = true;
            // One of each before the rounds: the first pays for fonts and first layouts.
            wm->open(c.panel);
            settle();
            wm->close(c.w);
            settle();
            for (Peer &p : peers) {
                p.open(c.rows(), c.cols, c.icons);
                row.shown = int(p.model->rows.size());
                settle();
                p.close();
                settle();
            }
            if (c.panel == QLatin1String("quest")) {
                TreePeer first;
                first.open(c.rows());
                settle();
            }
            row.memBefore = rss_mb();
            TreePeer tree;
            const bool grouped = c.panel == QLatin1String("quest");
            auto peer_unit = [&](int k) {
                if (k == 1 && grouped) {
                    row.open[k] << time_ms([&] { tree.open(c.rows()); });
                    row.filter[k] << time_ms([&] { tree.filter(c.needle); });
                    tree.filter(QString());
                    settle();
                    tree.close();
                    settle();
                    return;
                }
                Peer &p = peers[k - 1];
                row.open[k] << time_ms([&] { p.open(c.rows(), c.cols, c.icons); });
                row.filter[k] << time_ms([&] { p.model->filter(c.needle, c.exact); });
                p.model->filter(QString(), false);
                settle();
                p.close();
                settle();
            };
            const std::function<void()> units[] = {
                [&] {
                    row.open[0] << time_ms([&] { wm->open(c.panel); });
                    row.filter[0] << time_ms([&] { c.filter(true); });
                    c.filter(false);
                    settle();
                    row.memOpen = std::max(row.memOpen, rss_mb());
                    wm->close(c.w);
                    settle();
                },
                [&] { peer_unit(1); },
                [&] { peer_unit(2); },
            };
            for (int r = 0; r < rounds; ++r)
                for (int k = 0; k < 3; ++k) units[(k + r) % 3]();  // the order turns every round
            row.memAfter = rss_mb();
            results << row;
            if (results.size() == 1) header();
            print({row});  // each case as it is done; the whole table again at the end
            std::fflush(stdout);
        }
    }
    std::printf("%d rounds, median [low-high]; ratio = panel median / peer median\n", rounds);
    header();
    print(results);
    return 0;
}
