// Saving, searching and selecting on the records page at 1,000, 20,000 and 100,000
// records (every table as full, `seed_every_table`), each beside a bare peer: a
// QTableView over a plain model filled from the same SELECT, the bare UPDATE, the same LIKE, and a row selected in the view with its
// record read into plain fields.
// Rounds alternate the steps (the order turns every round, and which side goes first in
// each pair); medians with low and high, and the page's median over the peer's.
// Run with QT_QPA_PLATFORM=offscreen:  bench_records_list [rounds] [sizes, e.g. 1000,20000]
#include "base/store/db.h"
#include "bench/bench_seed.h"
#include "bench/bench_stats.h"
#include "ui/main_window/main_window.h"
#include "ui/records/form_view.h"
#include "ui/records/records_page.h"
#include "ui/records/records_widgets.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include <QAbstractEventDispatcher>
#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <sqlite3.h>
#include <cstdio>
#include <functional>
#include <iterator>

namespace {

const char *LIST_SQL = "SELECT id, template_id, title, substr(w_what, 1, 200), status, priority, updated_at"
                       " FROM records";
const char *ORDER_SQL = " ORDER BY updated_at DESC, id DESC";
const char *SEARCH_SQL =
    " WHERE (title LIKE ?1 OR tags LIKE ?1 OR author LIKE ?1 OR notes LIKE ?1 OR extra LIKE ?1 OR w_who LIKE ?1"
    " OR w_what LIKE ?1 OR w_when LIKE ?1 OR w_where LIKE ?1 OR w_why LIKE ?1 OR w_how LIKE ?1"
    " OR w_how_much LIKE ?1)";
const char *UPDATE_SQL =
    "UPDATE records SET template_id = ?, title = ?, status = ?, priority = ?, author = ?, tags = ?,"
    " w_who = ?, w_what = ?, w_when = ?, w_where = ?, w_why = ?, w_how = ?, w_how_much = ?,"
    " extra = ?, notes = ?, updated_at = ? WHERE id = ?";

QString col(sqlite3_stmt *st, int i)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
}

void bind(sqlite3_stmt *st, int i, const QString &s)
{
    const QByteArray u = s.toUtf8();
    sqlite3_bind_text(st, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

// The bare peer's model: the SELECT's columns as they come.
class PlainModel : public QAbstractTableModel {
public:
    struct Row {
        qint64 id;
        QString cells[5];
    };
    QVector<Row> rows;
    int rowCount(const QModelIndex & = {}) const override { return int(rows.size()); }
    int columnCount(const QModelIndex & = {}) const override { return 5; }
    QVariant data(const QModelIndex &i, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(rows[i.row()].cells[i.column()]) : QVariant();
    }
    void fill(sqlite3_stmt *st)
    {
        beginResetModel();
        rows.clear();
        while (sqlite3_step(st) == SQLITE_ROW)
            rows.append({sqlite3_column_int64(st, 0), {col(st, 1), col(st, 2), col(st, 4), col(st, 5), col(st, 6)}});
        sqlite3_reset(st);
        endResetModel();
    }
};

// Lets a side finish what its step queued (zero timers, layout, paint) before the clock
// stops, so none of it is charged to the next step, which may be the other side's.
void settle()
{
    QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance();
    for (int i = 0; i < 10 && d->processEvents(QEventLoop::AllEvents); ++i) {}
}

class Prepared {
public:
    Prepared(sqlite3 *db, const QByteArray &sql) { sqlite3_prepare_v2(db, sql.constData(), -1, &m_st, nullptr); }
    ~Prepared() { sqlite3_finalize(m_st); }
    sqlite3_stmt *get() const { return m_st; }

private:
    sqlite3_stmt *m_st = nullptr;
};

void run_size(int n, int rounds)
{
    QTemporaryDir dir;
    qputenv("FIVEW2H_DATA", dir.path().toLocal8Bit());
    Database db(dir.filePath("five_w2h.db"));
    Settings settings(dir.filePath("settings.json"));
    settings.set("onboarded", true);
    static const QStringList st = {"초안", "진행중", "검토중", "완료", "보류"};
    seed_every_table(db, n);  // every table, as a used store holds them
    MainWindow win(db, db.path(), settings);
    win.resize(1480, 900);
    win.show();
    win.show_category(std::nullopt);
    settle();
    RecordsPage *page = win.records();
    QTableView *table = page->records_table();

    // The peer: a plain view the size of the page's list, so it shows and paints the
    // rows the page's list shows, and plain fields beside it.
    QWidget peer;
    auto *lay = new QHBoxLayout(&peer);
    auto *view = new QTableView(&peer);
    PlainModel model;
    view->setModel(&model);
    view->setFixedSize(table->size());
    // Rows as tall as the page's and no row numbers, so both lists show as many rows and
    // a selection scrolls either list at the same rows.
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(table->verticalHeader()->defaultSectionSize());
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    lay->addWidget(view, 0, Qt::AlignTop);
    auto *fields = new QVBoxLayout;
    lay->addLayout(fields, 1);
    QList<QLineEdit *> lines;
    QList<QTextEdit *> texts;
    for (int i = 0; i < 5; ++i) fields->addWidget(lines.emplace_back(new QLineEdit(&peer)));
    for (int i = 0; i < 8; ++i) fields->addWidget(texts.emplace_back(new QTextEdit(&peer)));
    peer.resize(1480, 900);
    peer.show();
    sqlite3 *conn = db.conn();
    Prepared all(conn, QByteArray(LIST_SQL) + ORDER_SQL);
    Prepared search(conn, QByteArray(LIST_SQL) + SEARCH_SQL + ORDER_SQL);
    Prepared update(conn, UPDATE_SQL);
    Prepared one(conn, "SELECT title, status, priority, author, tags, w_who, w_what, w_when, w_where, w_why, w_how,"
                       " w_how_much, notes FROM records WHERE id = ?");
    model.fill(all.get());
    settle();

    auto time = [&](auto fn) {
        QElapsedTimer t;
        t.start();
        fn();
        settle();
        return t.nsecsElapsed() / 1e6;
    };
    const QString term = QStringLiteral("의뢰 1");
    enum { Save, BareSave, Search, BareSearch, Select, BareSelect, Count };
    QList<double> ms[Count];
    int step = 0;
    // Each unit leaves its side as it found it: all records, no search, a record shown.
    const std::function<void()> units[] = {
        [&] {
            page->form()->title_edit()->setText(QStringLiteral("의뢰 저장 %1").arg(++step));
            settle();  // the typing is painted before the save is timed
            ms[Save] << time([&] { page->save_record(); });
        },
        [&] {
            const qint64 id = model.rows.value(3).id;
            ms[BareSave] << time([&] {
                sqlite3_stmt *s = update.get();
                sqlite3_bind_null(s, 1);
                bind(s, 2, QStringLiteral("의뢰 저장 %1").arg(++step));
                bind(s, 3, st[0]);
                bind(s, 4, QStringLiteral("보통"));
                for (int i = 5; i <= 15; ++i) bind(s, i, QString());
                bind(s, 16, QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
                sqlite3_bind_int64(s, 17, id);
                sqlite3_step(s);
                sqlite3_reset(s);
                model.rows[3].cells[1] = QStringLiteral("의뢰 저장 %1").arg(step);
                emit model.dataChanged(model.index(3, 0), model.index(3, 4));
            });
        },
        [&] {
            win.search_box()->blockSignals(true);
            win.search_box()->setText(term);
            ms[Search] << time([&] { page->refresh_list(); });
            win.search_box()->setText(QString());
            win.search_box()->blockSignals(false);
            page->refresh_list();
            settle();
        },
        [&] {
            ms[BareSearch] << time([&] {
                bind(search.get(), 1, QLatin1Char('%') + term + QLatin1Char('%'));
                model.fill(search.get());
            });
            model.fill(all.get());
            settle();
        },
        [&] {
            const int row = 5 + step++ % 20;
            ms[Select] << time([&] { table->selectRow(row); });
        },
        [&] {
            const int row = 5 + step++ % 20;
            const qint64 id = model.rows.value(row).id;
            ms[BareSelect] << time([&] {
                view->selectRow(row);  // the list shows its selected row, as the page's does
                sqlite3_stmt *s = one.get();
                sqlite3_bind_int64(s, 1, id);
                if (sqlite3_step(s) == SQLITE_ROW) {
                    for (int i = 0; i < 5; ++i) lines[i]->setText(col(s, i));
                    for (int i = 0; i < 8; ++i) texts[i]->setPlainText(col(s, 5 + i));
                }
                sqlite3_reset(s);
            });
        },
    };
    // One of each before the rounds: the first pays for the first layouts.
    for (const auto &u : units) u();
    for (auto &m : ms) m.clear();
    // Units come in pairs, the page's then the peer's. The pairs' order turns every round,
    // and every other round the peer goes first, so each side follows the other as often:
    // a flush right after another one costs less here.
    const int pairs = int(std::size(units)) / 2;
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < pairs; ++k) {
            const int p = 2 * ((k + r) % pairs);
            units[p + r % 2]();
            units[p + 1 - r % 2]();
        }
    const char *names[] = {"save", "search '의뢰 1'", "select a row"};
    std::printf("\n%d records, %d rounds, median [low-high] ms\n", n, rounds);
    for (int i = 0; i < 3; ++i) {
        const Stats ours = stats_of(ms[2 * i]), bare = stats_of(ms[2 * i + 1]);
        std::printf("  %-16s page %8.1f [%7.1f-%7.1f]   bare %8.1f [%7.1f-%7.1f]   ratio %5.2f\n", names[i],
                    ours.median, ours.low, ours.high, bare.median, bare.low, bare.high,
                    bare.median > 0 ? ours.median / bare.median : 0.0);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;
    QList<int> sizes{1000, 20000, 100000};
    if (argc > 2) {
        sizes.clear();
        for (const QString &s : QString::fromLocal8Bit(argv[2]).split(',')) sizes << s.toInt();
    }
    theme::apply(app, "light");
    for (int n : sizes) run_size(n, rounds);
    return 0;
}
