/*
 * Drives the Dashboard page and its charts, tiles, transaction table and project cards through Qt
 * Test, against a real Database in a temporary place. init() builds fresh data, prompts, hub and
 * page around a fixed date, and cleanup() takes them down in reverse order. A test usually writes
 * to the store, calls refresh(), and then compares what the widgets show, as texts, geometry,
 * pixels or read and draw counters. Dialogs are answered through FakePrompts, and undo offers are
 * collected by FakeHub, so flows that would wait for a user run to their end inside one key press
 * or click. Layout, painting and deferred deletion finish later than the call that causes them,
 * hence the QTRY_ macros and the event processing between steps.
 */
#include <QtTest>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QPointer>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextDocumentFragment>
#include <QToolTip>
#include "base/core/clock.h"
#include "ui/dashboard/charts.h"
#include "ui/dashboard/dashboard.h"
#include "base/store/db.h"
#include "base/core/finance.h"
#include "ui/main_window/main_window.h"
#include "ui/world/game_window.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "ui/world/cash_bar.h"
#include "ui/world/tx_dialog.h"
#include "fake_hub.h"
#include "fake_prompts.h"
#include "testutil.h"

using Cats = QList<QPair<QString, qint64>>;
// Lets QFETCH and addColumn carry a Cats value. The alias is needed here: written out, the comma
// inside QPair<QString, qint64> would split the macro's argument in two.
Q_DECLARE_METATYPE(Cats)

namespace {

// What a label shows, rich text read as the user sees it (fixed blanks as blanks).
QString shown(const QLabel *l)
{
    // A label left on Qt::AutoText also returns its raw text, tags included; parsing is kept for
    // labels set to RichText outright.
    if (l->textFormat() != Qt::RichText) return l->text();
    return QTextDocumentFragment::fromHtml(l->text()).toPlainText().replace(QChar(0xA0), QLatin1Char(' '));
}

// The title, value and hint texts of a KPI tile.
QStringList tile_texts(QFrame *tile)
{
    QStringList out;
    // The order of these object names is the order of the result, and callers index it: value(0)
    // is the title, value(1) the figure, value(2) the hint.
    for (const char *hook : {"CardTitle", "CardValue", "CardHint"}) {
        auto *l = tile->findChild<QLabel *>(QLatin1String(hook));
        // A missing label still takes its place in the list, so a later text does not slide into
        // the wrong index and the failed comparison shows which one is absent.
        out << (l ? shown(l) : QStringLiteral("<none>"));
    }
    return out;
}

// Finds the first button below root with exactly this text, or nullptr. isVisibleTo(root) ignores
// whether root itself is on screen, so it also works on a page that was never shown, as in
// emptyStore().
QPushButton *button(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisibleTo(root)) return b;
    return nullptr;
}

// Collects the labels at any depth below root, hidden ones included, unlike button().
QStringList label_texts(QWidget *root)
{
    QStringList out;
    for (QLabel *l : root->findChildren<QLabel *>()) out << shown(l);
    return out;
}

// Runs the event loop once inside the current handler, as a modal dialog would:
// deferred deletions posted meanwhile get their chance to run here.
void nested_loop()
{
    QEventLoop loop;
    // The zero timer is due as soon as the loop runs, so exec() returns after handling what was
    // pending instead of waiting for good.
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

// Picks a menu entry as the keyboard would, which also ends the menu's loop.
void choose(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text) menu->setActiveAction(a);
    QTest::keyClick(menu, Qt::Key_Return);
}

// As a user does it: the view acts on a double click only where the press landed.
void double_click(QWidget *viewport, QPoint pos)
{
    QTest::mouseClick(viewport, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, pos);
}

// Delivers the move synchronously, so the hover index can be compared on the next line.
// QApplication holds back a move without a pressed button from a widget that has no mouse
// tracking, so a chart that lost its tracking would fail the hover checks as well.
void send_move(QWidget *w, QPointF pos)
{
    QMouseEvent ev(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

}  // namespace

// The fixture and its tests in one class: each private slot is a test, and one named with the
// suffix _data feeds rows to its namesake. The private helpers above the slots write to the store
// directly; the page does not show what they wrote until the test calls refresh().
class TestDashboard : public QObject {
    Q_OBJECT
    std::unique_ptr<TempData> m_data;
    // The page under test works on this same object, so a test can change the store behind the
    // page's back and check what the next refresh() makes of it.
    std::unique_ptr<Database> m_db;
    // It is not handed to the Dashboard, yet answers its questions and dialogs, so it has to exist
    // before a test sets off a flow that asks something.
    std::unique_ptr<FakePrompts> m_prompts;
    // Held by value and passed to the page in init(), so its address stays the same for the whole
    // run while its contents are replaced per test.
    FakeHub m_hub;
    // The store and the hub must outlive the page, so it is declared last and is also the first to
    // go in cleanup().
    std::unique_ptr<Dashboard> m_dash;

    // Saves one transaction and returns its id. The amount is given without a sign: the kind
    // decides the direction, so 50,000 of "수입" followed by 12,000 of "지출" leaves 38,000 in cash.
    // Fields left out are stored as empty strings.
    qint64 book(const QString &date, const QString &kind, qint64 amount, const QString &category = {},
                const QString &project = {}, const QString &memo = {})
    {
        return m_db->tx_save({{"date", date},
                              {"kind", kind},
                              {"amount", amount},
                              {"category", category},
                              {"project", project},
                              {"memo", memo}});
    }
    // Saves one quest and returns its id. An empty group is allowed and ends up on the "기타" card.
    qint64 quest(const QString &group, const QString &name, const QString &status, const QVariantList &objectives = {})
    {
        return m_db->wm_save("wm_quests",
                             {{"group_name", group}, {"name", name}, {"status", status}, {"objectives", objectives}});
    }
    // One objective with a fixed text. cur may exceed goal: obj(5, 3) is used to check that the
    // surplus is not counted.
    static QVariantMap obj(int cur, int goal) { return {{"text", "o"}, {"cur", cur}, {"goal", goal}}; }

    // Shows the page with its viewport exactly `w` px wide.
    void set_viewport_width(int w, int h = 900)
    {
        m_dash->show();
        // The page is wider than its viewport by frame and scroll bar, so that difference is added
        // to the wanted width. With a page of 1200 and a viewport of 1186, asking for 900 resizes
        // to 914. The new size can bring or remove the scroll bar, which changes the difference,
        // hence up to four rounds.
        for (int i = 0; i < 4 && m_dash->viewport()->width() != w; ++i) {
            m_dash->resize(w + m_dash->width() - m_dash->viewport()->width(), h);
            QApplication::processEvents();
        }
        // A failing QCOMPARE leaves this helper, not the test that called it: the test is marked
        // as failed but runs on with the wrong width.
        QCOMPARE(m_dash->viewport()->width(), w);
    }
    QPoint grid_pos(QGridLayout *grid, QWidget *w)
    {
        // The result packs row and column into a QPoint as x and y, so QPoint(1, 1) means second
        // row, second column. The widget must be in the grid, since these four numbers are filled
        // in by getItemPosition() alone.
        int r, c, rs, cs;
        grid->getItemPosition(grid->indexOf(w), &r, &c, &rs, &cs);
        return {r, c};
    }
    ProjectCard *card_named(const QString &name)
    {
        // The first line of a card is its project's name. Returns nullptr when no card bears it;
        // the pointer is good until a refresh builds new cards.
        for (ProjectCard *c : m_dash->project_cards())
            if (c->lines().value(0) == name) return c;
        return nullptr;
    }

    // The table is as tall as its rows: each stands whole in the viewport, under the
    // header, and less than a row is left below the last.
    static bool shows_rows_whole(TxTable *t)
    {
        const int n = t->model()->rowCount();
        // An empty table passes, and has to leave here: the lines below look at row n - 1.
        if (n == 0) return true;
        const QRect port = t->viewport()->rect();
        for (int r = 0; r < n; ++r) {
            const QRect row(0, t->rowViewportPosition(r), port.width(), t->rowHeight(r));
            if (!port.contains(row)) return false;
        }
        // The room left under the last row. With three rows of 30 px, a viewport of 90 to 119 px
        // passes; 89 cuts the last row and 120 has room for another.
        const int below = port.height() - (t->rowViewportPosition(n - 1) + t->rowHeight(n - 1));
        return below >= 0 && below < t->rowHeight(n - 1) && !t->verticalScrollBar()->isVisible();
    }

private slots:
    // Light is the theme each test may count on, so a test that applies dark has to put light back
    // before it ends.
    void initTestCase() { theme::apply(*qApp, "light"); }
    void init()
    {
        // Fixes today at 14 February 2026. "This month" is then 2026-02, "last month" 2026-01, and
        // the six months of the chart run from 2025-09 to 2026-02; the dates booked in the tests
        // depend on it.
        clock_::set_now([] { return QDateTime(QDate(2026, 2, 14), QTime(10, 0)); });
        m_data = std::make_unique<TempData>();
        m_db = std::make_unique<Database>(m_data->file("five_w2h.db"));
        m_prompts = std::make_unique<FakePrompts>();
        // Assigning a fresh value drops the undo offer of the previous test, so a check such as
        // undo_message.isEmpty() starts from nothing.
        m_hub = FakeHub();
        m_dash = std::make_unique<Dashboard>(*m_db, m_hub);
        // A starting size wide enough for four tiles in a row; tests about widths set their own
        // through set_viewport_width().
        m_dash->resize(1200, 900);
    }
    void cleanup()
    {
        // The page goes first because it works on the database, and the database before the
        // temporary data its file lies in: on some platforms an open file cannot be removed.
        m_dash.reset();
        m_prompts.reset();
        m_db.reset();
        m_data.reset();
        // The clock is shared by the whole program, so the fixed date is taken away again rather
        // than left to whatever runs next.
        clock_::set_now({});
    }

    // ---- chart geometry ----

    void niceMax_data()
    {
        // The top of the axis is the value rounded up to the next round step of its power of ten:
        // 11 gives 12, 1,001 gives 1,200, 2,100,000 gives 2,500,000 and 35,000 gives 40,000. A
        // value that is a step already, such as 1,000, stays.
        QTest::addColumn<qint64>("v");
        QTest::addColumn<qint64>("top");
        // Zero and negative input give 1, so a chart without amounts still has a scale that can be
        // divided by.
        QTest::newRow("zero") << qint64(0) << qint64(1);
        QTest::newRow("negative") << qint64(-5) << qint64(1);
        QTest::newRow("one") << qint64(1) << qint64(1);
        QTest::newRow("7") << qint64(7) << qint64(8);
        QTest::newRow("9") << qint64(9) << qint64(10);
        QTest::newRow("11") << qint64(11) << qint64(12);
        QTest::newRow("1,000 exactly") << qint64(1000) << qint64(1000);
        QTest::newRow("1,001") << qint64(1001) << qint64(1200);
        QTest::newRow("35,000") << qint64(35000) << qint64(40000);
        QTest::newRow("1,200,001") << qint64(1200001) << qint64(1500000);
        QTest::newRow("2,100,000") << qint64(2100000) << qint64(2500000);
        QTest::newRow("6,500,000") << qint64(6500000) << qint64(8000000);
        QTest::newRow("9,999,999") << qint64(9999999) << qint64(10000000);
        QTest::newRow("10^15 exactly") << qint64(1000000000000000) << qint64(1000000000000000);
        // The next power of ten above the largest qint64 does not fit the type, so the value
        // itself is the expected top instead of an overflowed number.
        QTest::newRow("beyond the top step")
            << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max();
    }
    // Compares _nice_max() with the expected top of each row above.
    void niceMax()
    {
        QFETCH(qint64, v);
        QFETCH(qint64, top);
        QCOMPARE(_nice_max(v), top);
    }

    void axisLabels_data()
    {
        // An axis carries five labels, at 0, 1/4, 1/2, 3/4 and the whole of vmax.
        QTest::addColumn<qint64>("vmax");
        QTest::addColumn<QStringList>("labels");
        // The quarters of one won are fractions, and even 0.75 is labelled 0.
        QTest::newRow("one won") << qint64(1) << QStringList{"0", "0", "0", "0", "1"};
        // A quarter of 1,500,000 is 375,000 or 37.5만, shown as 38만; three quarters are 1,125,000
        // or 112.5만, shown as 112만. Both halves go to the even neighbour, so plain rounding up
        // would give 113만 here.
        QTest::newRow("halves to even") << qint64(1500000) << QStringList{"0", "38만", "75만", "112만", "150만"};
        QTest::newRow("40,000") << qint64(40000) << QStringList{"0", "1만", "2만", "3만", "4만"};
        QTest::newRow("eok") << qint64(400000000) << QStringList{"0", "1억", "2억", "3억", "4억"};
    }
    void axisLabels()
    {
        QFETCH(qint64, vmax);
        QFETCH(QStringList, labels);
        QCOMPARE(chart::axis_labels(vmax), labels);
    }

    // The arguments are left edge, top, width and base line, so (10, 20, 8, 100) spans 80 px in
    // height. The probes lie a fraction of a pixel inside the corners: a rounded corner leaves its
    // probe outside the path, a square one holds it.
    void barPathHasRoundTopAndFlatBottom()
    {
        const QPainterPath p = _bar_path(10, 20, 8, 100);
        QCOMPARE(p.boundingRect(), QRectF(10, 20, 8, 80));
        QVERIFY(!p.contains(QPointF(10.3, 20.3)));  // upper corners rounded
        QVERIFY(!p.contains(QPointF(17.7, 20.3)));
        QVERIFY(p.contains(QPointF(10.2, 99.8)));  // lower corners square
        QVERIFY(p.contains(QPointF(17.8, 99.8)));
        // A bar lower than its radius still stands on the base line.
        const QPainterPath flat = _bar_path(0, 99, 8, 100);
        // With the top at 99 and the base at 100 the bar is 1 px high, and the rounding must not
        // push it above its top or below its base.
        QCOMPARE(flat.boundingRect(), QRectF(0, 99, 8, 1));
        QCOMPARE(_bar_path(0, 100, 8, 100).boundingRect().height(), 0.0);
    }

    // Checks the chart's geometry without painting: scale, plot area, bar heights and sides, then
    // the limits of the bar width. A MonthTotal is given as month, income, expense.
    void monthlyBars()
    {
        MonthlyChart ch;
        ch.resize(600, 260);
        QList<MonthTotal> d;
        for (int m = 9; m <= 12; ++m) d.push_back({QString("2025-%1").arg(m), 0, 0});
        d.push_back({"2026-01", 1, 0});
        d.push_back({"2026-02", 0, 0});
        ch.set_data(d);
        MonthlyChart::Geometry g = ch.geometry();
        QCOMPARE(g.vmax, qint64(1));
        // The plot leaves 58 px on the left, 18 above, 12 on the right and 30 below: 600 - 70 =
        // 530 wide and 260 - 48 = 212 high.
        QCOMPARE(g.plot, QRectF(58, 18, 600 - 70, 260 - 48));
        // One won fills the plot; the month without expense leaves the expense place empty.
        QCOMPARE(g.income[4].height(), g.plot.height());
        QCOMPARE(g.income[4].bottom(), g.plot.bottom());
        QVERIFY(g.expense[4].isNull());
        // The middle of the fifth month. A group is 530 / 6, about 88.3 px, so the middle lies at
        // about 455.5. Income stands left of it even when the month has no expense, so a lone bar
        // does not move to the centre.
        const qreal centre = g.plot.left() + g.group * 4.5;
        QVERIFY(g.income[4].right() < centre);
        // A month with zero gives a null rectangle for that kind, not a stub on the base line.
        for (int i : {0, 1, 2, 3, 5}) QVERIFY(g.income[i].isNull() && g.expense[i].isNull());

        d.last() = {"2026-02", 500, 2000};
        ch.set_data(d);
        g = ch.geometry();
        QCOMPARE(g.vmax, qint64(2000));
        QCOMPARE(g.expense[5].height(), g.plot.height());
        // The top of the scale is now 2,000, so an income of 500 reaches exactly a quarter of the
        // plot while the expense fills it.
        QCOMPARE(g.income[5].height(), g.plot.height() / 4);
        QVERIFY(g.expense[5].left() > g.plot.left() + g.group * 5.5);

        ch.resize(120, 260);  // 50 px plot: groups of 8 px
        // A group of about 8.3 px still gets a bar of 6 px. At the other end, 3000 px make groups
        // of about 488 px, yet the bar stays at 22.
        QCOMPARE(ch.geometry().bar, 6.0);
        ch.resize(3000, 260);
        QCOMPARE(ch.geometry().bar, 22.0);
        QImage img(ch.size(), QImage::Format_ARGB32);
        ch.render(&img);  // paints without a crash at the extremes
    }

    // Moves the pointer over known months and follows the hover index, the tip of each month and
    // the tooltip on screen. Outside the plot the index is -1.
    void monthlyHover()
    {
        MonthlyChart ch;
        ch.resize(670, 260);  // plot 600 px: 100 px per month
        QList<MonthTotal> d;
        for (int m = 9; m <= 12; ++m) d.push_back({QString("2025-%1").arg(m), 0, 0});
        d.push_back({"2026-01", 1000, 1500});
        d.push_back({"2026-02", 1000, 0});
        ch.set_data(d);
        ch.show();
        // 450 px into the plot at 100 px per month falls in the fifth month, index 4, which is
        // January.
        send_move(&ch, QPointF(58 + 450, 100));
        QCOMPARE(ch.hover, 4);
        const QString tip = ch.tip(4);
        QVERIFY(tip.startsWith("<b>2026년 1월</b>"));
        QVERIFY(tip.contains(QStringLiteral("</span> 수입 1,000원")));
        QVERIFY(tip.contains(QStringLiteral("</span> 지출 1,500원")));
        // 1,000 - 1,500 gives -500, written with the typographic minus U+2212; a gain carries a
        // plus sign, as the tip of February shows.
        QVERIFY(tip.contains(QStringLiteral("순수익 \u2212500원")));
        // The tip names the income series in the colour its bars have, so it must follow the
        // theme's token.
        QVERIFY(tip.contains(theme::c("chart_income").name()));
        QVERIFY(ch.tip(5).contains(QStringLiteral("순수익 +1,000원")));
        // Qt may show a tooltip a little after the move that asks for it, so this waits instead of
        // looking once.
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tip);
        // The last pixel inside the plot still belongs to the last month; one group further would
        // be index 6, which has no data.
        send_move(&ch, QPointF(58 + 599, 100));
        QCOMPARE(ch.hover, 5);
        send_move(&ch, QPointF(20, 100));  // left of the plot
        QCOMPARE(ch.hover, -1);
        // The plot ends at y = 18 + 212 = 230, so 250 is in the strip under it.
        send_move(&ch, QPointF(100, 250));  // below it
        QCOMPARE(ch.hover, -1);
        send_move(&ch, QPointF(100, 100));
        QCOMPARE(ch.hover, 0);
        QEvent leave(QEvent::Leave);
        // Leaving the widget sends no further move, so the hover has to be cleared by the leave
        // event itself.
        QApplication::sendEvent(&ch, &leave);
        QCOMPARE(ch.hover, -1);
    }

    void categoryFolding_data()
    {
        QTest::addColumn<Cats>("in");
        QTest::addColumn<Cats>("out");
        const Cats six = {{"a", 60}, {"b", 50}, {"c", 40}, {"d", 30}, {"e", 20}, {"f", 10}};
        QTest::newRow("six stay") << six << six;
        // Six rows are the limit. The seventh category folds the sixth with it: f and g, 10 + 5,
        // become one "기타" row of 15 at the end, and the count stays at six.
        QTest::newRow("seven fold") << (six + Cats{{"g", 5}})
                                    << Cats{{"a", 60}, {"b", 50}, {"c", 40}, {"d", 30}, {"e", 20}, {"기타", 15}};
        QTest::newRow("none") << Cats{} << Cats{};
    }
    void categoryFolding()
    {
        QFETCH(Cats, in);
        QFETCH(Cats, out);
        CategoryBars bars;
        // The height before any data is set; set_data() replaces it by one that follows the number
        // of rows.
        QCOMPARE(bars.minimumHeight(), 230);
        bars.set_data(in);
        QCOMPARE(bars.data, out);
        // Each row takes 30 px on top of 12. Six rows need 192 px, the folded seven as well, and
        // an empty list falls back to the least height of 90.
        QCOMPARE(bars.minimumHeight(), std::max<int>(90, 12 + 30 * int(out.size())));
    }

    void categoryBarsAndHover()
    {
        CategoryBars bars;
        bars.resize(400, 200);
        // The second name contains markup on purpose: the tip check further down needs it.
        bars.set_data({{"식비", 0}, {"<b>교통</b>", 0}});
        // All zero: stubs and shares of 0 %.
        for (const QRectF &r : bars.bar_rects()) QCOMPARE(r.width(), 4.0);
        // With a total of zero no share can be divided out, so it is shown as 0%.
        QCOMPARE(bars.value_text(0), QStringLiteral("0 · 0%"));

        bars.set_data({{"식비", 30000}, {"<b>교통</b>", 10000}});
        const QList<QRectF> r = bars.bar_rects();
        // Bars begin at x = 78, and rows follow each other every 30 px from y = 10.
        QCOMPARE(r[0].left(), 78.0);
        QCOMPARE(r[0].top(), 10.0);
        QCOMPARE(r[1].top(), 40.0);
        // Widths are relative to the largest amount, 10,000 / 30,000, while the share in the text
        // is relative to the total, 10,000 / 40,000 = 25%.
        QCOMPARE(r[1].width(), r[0].width() / 3);
        QCOMPARE(bars.value_text(1), QStringLiteral("1만 · 25%"));
        // The longest bar must stop short of the widget's right edge, where its value text stands.
        QVERIFY(r[0].right() + 6 < 400);

        // A row reacts over its whole 30 px band, not just on the bar: 3 to 32 is the first row,
        // 33 to 62 the second, and 63 is past the last.
        QCOMPARE(bars.row_at(2), -1);
        QCOMPARE(bars.row_at(3), 0);
        QCOMPARE(bars.row_at(32), 0);
        QCOMPARE(bars.row_at(33), 1);
        QCOMPARE(bars.row_at(63), -1);
        bars.show();
        send_move(&bars, QPointF(100, 40));
        QCOMPARE(bars.hover, 1);
        // The tip is rich text, so the category name has to be escaped; otherwise its tags would
        // turn the name bold instead of being shown.
        QCOMPARE(bars.tip(1), QStringLiteral("<b>&lt;b&gt;교통&lt;/b&gt;</b><br>10,000원 (25.0%)"));
        send_move(&bars, QPointF(100, 150));
        QCOMPARE(bars.hover, -1);
        QImage img(bars.size(), QImage::Format_ARGB32);
        bars.render(&img);
    }

    // ---- tiles ----

    void tileTexts_data()
    {
        // The rows give last month's and this month's sums and the cash balance; the expected list
        // holds title, value and hint of the four tiles one after another.
        QTest::addColumn<qint64>("lastIncome");
        QTest::addColumn<qint64>("income");
        QTest::addColumn<qint64>("lastExpense");
        QTest::addColumn<qint64>("expense");
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<QStringList>("tiles");  // 4 × (title, value, hint)
        const QString same = QStringLiteral("아이템창 현금과 같은 잔액");
        const QString net = QStringLiteral("수입 \u2212 지출");
        // Without an amount last month there is nothing to divide by, so the hint says that no
        // record exists instead of a percentage. A net of exactly zero is written as +0.
        QTest::newRow("no last month, net 0") << qint64(0) << qint64(5000) << qint64(0) << qint64(5000) << qint64(0)
                                              << QStringList{"보유 현금",  "0 원",     same,
                                                             "2월 수입",   "5,000 원", "지난달 기록 없음",
                                                             "2월 지출",   "5,000 원", "지난달 기록 없음",
                                                             "2월 순수익", "+0 원",    net};
        // 150,000 after 200,000 is a fall of 25%; no change counts as a rise of 0%. The balance of
        // 999,999 is one short of the million from which the cash hint changes to a figure in 만.
        QTest::newRow("unchanged, fall by a quarter, net negative")
            << qint64(100000) << qint64(100000) << qint64(200000) << qint64(150000) << qint64(999999)
            << QStringList{"보유 현금",        "999,999 원", same,         "2월 수입",          "100,000 원",
                           "지난달 대비 ▲ 0%", "2월 지출",   "150,000 원", "지난달 대비 ▼ 25%", "2월 순수익",
                           "\u221250,000 원",  net};
        // 201 against 200 is +0.5% and shows 0, 203 against 200 is +1.5% and shows 2: halves go to
        // the even number.
        QTest::newRow("halves to even, a million")
            << qint64(200) << qint64(201) << qint64(200) << qint64(203) << qint64(1000000)
            << QStringList{"보유 현금",        "1,000,000 원",     "100만 원",   "2월 수입",
                           "201 원",           "지난달 대비 ▲ 0%", "2월 지출",   "203 원",
                           "지난달 대비 ▲ 2%", "2월 순수익",       "\u22122 원", net};
        // The cash tile writes a negative amount with an ASCII hyphen, the net tile with U+2212;
        // the expected texts keep the two apart. 5,000 after 1,000 is a rise of 400%.
        QTest::newRow("minus five thousand, minus a million")
            << qint64(0) << qint64(0) << qint64(1000) << qint64(5000) << qint64(-1000000)
            << QStringList{"보유 현금",  "-1,000,000 원",  "-100만 원",
                           "2월 수입",   "0 원",           "지난달 기록 없음",
                           "2월 지출",   "5,000 원",       "지난달 대비 ▲ 400%",
                           "2월 순수익", "\u22125,000 원", net};
    }
    void tileTexts()
    {
        QFETCH(qint64, lastIncome);
        QFETCH(qint64, income);
        QFETCH(qint64, lastExpense);
        QFETCH(qint64, expense);
        QFETCH(qint64, balance);
        QFETCH(QStringList, tiles);
        // A sum of 0 is not booked at all, so those rows test a month without a record rather than
        // a record of 0.
        if (lastIncome) book("2026-01-10", "수입", lastIncome);
        if (income) book("2026-02-03", "수입", income);
        if (lastExpense) book("2026-01-11", "지출", lastExpense);
        if (expense) book("2026-02-04", "지출", expense);
        m_db->adjust_cash(balance);  // a correction: in the table, never in the tiles
        m_dash->refresh();
        QStringList got;
        for (QFrame *t : m_dash->kpi_tiles()) got << tile_texts(t);
        QCOMPARE(got, tiles);
    }

    // Balance corrections move the cash and appear in the table, but they are neither income nor
    // expense. A store holding nothing else therefore shows the hint in place of the charts.
    void correctionsStayOutOfTilesAndCharts()
    {
        // adjust_cash() sets the balance rather than adding to it: after 50,000 and then 20,000
        // the cash tile reads 20,000, not 70,000.
        m_db->adjust_cash(50000);
        m_db->adjust_cash(20000);
        m_dash->refresh();
        QVERIFY(!m_dash->chart_box());
        QVERIFY(
            label_texts(m_dash->body())
                .contains(QStringLiteral(
                    "최근 6개월 거래가 없습니다. 거래를 기록하면 월별 흐름과 지출 분류 차트가 여기에 나타납니다.")));
        QVERIFY(button(m_dash->body(), QStringLiteral("+  거래 기록")));
        QCOMPARE(tile_texts(m_dash->kpi_tiles()[1]).value(1), QStringLiteral("0 원"));
        QCOMPARE(tile_texts(m_dash->kpi_tiles()[0]).value(1), QStringLiteral("20,000 원"));
        QVERIFY(m_dash->tx_table());
        // Each correction is a transaction row of its own, even though the tiles of the month
        // ignore both.
        QCOMPARE(m_dash->tx_table()->rowCount(), 2);
        QCOMPARE(m_dash->tx_table()->text(0, 2), QStringLiteral("잔액 조정"));

        book("2025-09-01", "지출", 7000, "식비");  // five months back: charts appear
        m_dash->refresh();
        QVERIFY(m_dash->chart_box());
        auto *chart = m_dash->body()->findChild<MonthlyChart *>();
        // Months without a booking keep their place in the data, so there are six entries although
        // a single month has an amount.
        QCOMPARE(chart->data.size(), 6);
        QCOMPARE(chart->data.first().expense, qint64(7000));
        // The corrections belong to the current month, and its income is still zero.
        QCOMPARE(chart->data.last().income, qint64(0));
        QVERIFY(m_dash->body()->findChild<CategoryBars *>()->data.isEmpty());  // none this month
        QVERIFY(label_texts(m_dash->body()).contains(QStringLiteral("2월 지출 분류")));
    }

    // With no transactions the table and its toggle do not exist, so both accessors return null,
    // and hint texts stand in their place.
    void emptyStore()
    {
        m_dash->refresh();
        QVERIFY(!m_dash->tx_table());
        QVERIFY(!m_dash->tx_toggle());
        const QStringList texts = label_texts(m_dash->body());
        QVERIFY(texts.contains(QStringLiteral(
            "아직 거래가 없습니다. [+ 거래 기록] 또는 아이템창(I) 하단 현금 칸에서 입출금을 기록하세요.")));
        QVERIFY(texts.contains(
            QStringLiteral("퀘스트창(Q)에서 그룹을 지정해 퀘스트를 만들면 여기에 프로젝트로 집계됩니다.")));
        QVERIFY(m_dash->project_cards().isEmpty());
        // The page cannot open the quest window itself; it asks for it by signal, and the spy
        // counts that request.
        QSignalSpy open(m_dash.get(), &Dashboard::openQuests);
        button(m_dash->body(), QStringLiteral("📜  퀘스트창 열기 (Q)"))->click();
        QCOMPARE(open.count(), 1);
    }

    // ---- transactions ----

    void tableCells()
    {
        book("2026-02-01", "수입", 1000, "", "", "선금");
        // The memo holds markup to show that table cells keep it as plain text.
        const qint64 b = book("2026-02-01", "지출", 2500, "식비", "웹사이트", "<b>점심</b>");
        // The oldest date is booked last, so an order by id alone would put this row first.
        book("2026-01-30", "지출", 10);
        m_dash->refresh();
        TxTable *t = m_dash->tx_table();
        QCOMPARE(t->rowCount(), 3);
        // Reads the six columns in their order: date, kind, category, project, memo, amount.
        auto row = [t](int r) {
            QStringList out;
            for (int c = 0; c < 6; ++c) out << t->text(r, c);
            return out;
        };
        // Newest date first, then the higher id.
        QCOMPARE(row(0), (QStringList{"2026-02-01", "■ 지출", "식비", "웹사이트", "<b>점심</b>", "\u22122,500 원"}));
        // Empty category and project are shown as a dash; the sign of the amount comes from the
        // kind.
        QCOMPARE(row(1), (QStringList{"2026-02-01", "■ 수입", "-", "-", "선금", "+1,000 원"}));
        QCOMPARE(t->row_id(0), b);
        // The id is kept under UserRole in the cells too, so an action can find the transaction
        // from whichever of them it starts at.
        QCOMPARE(t->cell(0, 3).data(Qt::UserRole).toLongLong(), b);
        QCOMPARE(t->cell(0, 1).data(Qt::ForegroundRole).value<QColor>(), theme::c("chart_expense"));
        QCOMPARE(t->cell(1, 1).data(Qt::ForegroundRole).value<QColor>(), theme::c("chart_income"));
        QCOMPARE(t->cell(0, 5).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
        // The table's height follows after the refresh, once the layout has run, so this waits for
        // it.
        QTRY_VERIFY(shows_rows_whole(t));
        // The memo column takes the width that is left over; the other columns are fitted to their
        // texts, which is why later width checks skip column 4.
        QCOMPARE(t->horizontalHeader()->sectionResizeMode(4), QHeaderView::Stretch);
        QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
        // The table grows to hold its rows, so the page does the scrolling and the table needs no
        // bar of its own.
        QCOMPARE(t->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    // A selected row's "■ 지출" keeps the kind's hue, readable on the selection.
    void selectedRowKeepsTheKindColour_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void selectedRowKeepsTheKindColour()
    {
        QFETCH(QString, mode);
        theme::apply(*qApp, mode);
        // A failing check returns from the test at once. The guard puts the light theme back on
        // that path too, so the following tests are not run in dark.
        const auto back = qScopeGuard([] { theme::apply(*qApp, "light"); });
        book("2026-02-01", "지출", 2500, "식비");
        book("2026-02-01", "수입", 1000);
        m_dash->refresh();
        m_dash->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dash.get()));
        TxTable *t = m_dash->tx_table();
        // Expense is in row 0 and income in row 1, since the later id comes first on the same
        // date.
        for (int row : {0, 1}) {
            t->selectRow(row);
            QApplication::processEvents();
            const QColor kind = t->cell(row, 1).data(Qt::ForegroundRole).value<QColor>();
            // RGB32 drops the alpha channel, so a pixel can be compared as a plain colour.
            const QImage img = t->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRect cell = t->visualRect(t->cell(row, 1)).intersected(img.rect());
            // Taken at the right end of the cell, halfway down, where the short kind text does not
            // reach: this is the selection's own background.
            const QColor bg(img.pixel(cell.right() - 1, cell.center().y()));
            // The text's strongest pixel: of the kind's hue and at 3 : 1 on the selection.
            QColor ink = bg;
            // Wraps theme::contrast so that the search below can rank pixels. Antialiased edges
            // are mixtures of text and background, so the pixel with the highest contrast is
            // closest to the real text colour.
            auto ratio = [](const QColor &a, const QColor &b) { return theme::contrast(a, b); };
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    if (const QColor p(img.pixel(x, y)); ratio(p, bg) > ratio(ink, bg)) ink = p;
            QVERIFY2(ratio(ink, bg) >= 3.0, qPrintable(QStringLiteral("%1 on %2").arg(ink.name(), bg.name())));
            // Hues lie on a circle of 360 degrees: 350 and 10 differ by 340 when subtracted but by
            // 20 on the circle, which is what the smaller of the two values below yields.
            const int hueGap = std::abs(ink.hslHue() - kind.hslHue());
            // The saturation bound comes first because a grey pixel has no meaningful hue; white
            // or black text would be readable but would have lost the kind's colour.
            QVERIFY2(ink.hslSaturation() > 60 && std::min(hueGap, 360 - hueGap) < 30,
                     qPrintable(QStringLiteral("%1 painted for %2").arg(ink.name(), kind.name())));
        }
    }

    // The table shows its last painting again only while nothing it is painted from
    // moved: right after each change, and once it keeps a picture again, what it shows
    // is what a fresh painting draws.
    void keptTablePaintingFollowsChanges_data()
    {
        // Each row names one kind of change that must make the kept picture invalid: selection,
        // data, theme, keyboard focus.
        QTest::addColumn<QString>("change");
        for (const char *c : {"select", "book", "theme", "focus"})
            QTest::newRow(c) << QString(c);
    }
    void keptTablePaintingFollowsChanges()
    {
        QFETCH(QString, change);
        // Needed by the "theme" row, which leaves dark applied until the test ends.
        const auto back = qScopeGuard([] { theme::apply(*qApp, "light"); });
        book("2026-02-01", "지출", 2500, "식비", "웹", "점심");
        book("2026-02-02", "수입", 1000, "", "", "선금");
        book("2026-02-03", "지출", 700, "교통");
        m_dash->refresh();
        m_dash->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dash.get()));
        TxTable *t = m_dash->tx_table();
        // The table does not keep a picture from the start. Waiting here makes sure there is one
        // that could wrongly be shown again after the change.
        QTRY_VERIFY(t->keeps_painting());
        // Asks the page for its table on each call, since a refresh may have replaced the one held
        // in t. grab() goes through the normal painting and so gets the kept picture when it is in
        // use.
        auto shown = [&] { return m_dash->tx_table()->viewport()->grab().toImage(); };
        QCOMPARE(shown(), t->drawn());

        if (change == "select") t->selectRow(1);
        else if (change == "book") {
            book("2026-02-04", "수입", 9000, "", "", "잔금");
            m_dash->refresh();
        } else if (change == "theme") {
            theme::apply(*qApp, "dark");
            m_dash->refresh();
        } else if (change == "focus") {
            t->setCurrentCell(0, 0);
            // Moving the current cell is a change as well. The wait lets the table settle on a new
            // picture, so that the focus alone is what changes next.
            QTRY_VERIFY(t->keeps_painting());
            t->setFocus();
        }
        // The first comparison comes right after the change, when an outdated picture would show;
        // the second comes once a picture is kept again, when a wrongly stored one would.
        QCOMPARE(shown(), m_dash->tx_table()->drawn());
        QTRY_VERIFY(m_dash->tx_table()->keeps_painting());
        QCOMPARE(shown(), m_dash->tx_table()->drawn());
    }

    // Twelve rows are the limit of the short list. Exactly twelve bring no toggle; the thirteenth
    // does.
    void toggleShowsAll()
    {
        // The day is padded to two digits so that the dates have the form used elsewhere and sort
        // correctly as text, "02" before "10".
        for (int i = 1; i <= 12; ++i) book(QString("2026-02-%1").arg(i, 2, 10, QChar('0')), "지출", i);
        m_dash->refresh();
        QVERIFY(!m_dash->tx_toggle());
        QCOMPARE(m_dash->tx_table()->rowCount(), 12);

        // Older than the rest, so the short list leaves it out and the full list puts it at the
        // very end, row 12.
        book("2026-01-01", "수입", 99, "", "", "가장 오래된");
        m_dash->refresh();
        m_dash->show();
        // If the page were built anew, the body would be another widget; the comparison after the
        // click shows that it is the same one.
        QPointer<QWidget> oldBody = m_dash->body();
        QCOMPARE(m_dash->tx_toggle()->text(), QStringLiteral("전체 보기 (13건)"));
        QCOMPARE(m_dash->tx_table()->rowCount(), 12);
        QVERIFY(label_texts(m_dash->body()).contains(QStringLiteral("최근 거래")));
        // Pressed with the mouse: the table, its title and the button follow in place,
        // from inside the button's own handler; the rest of the page is not built again.
        QTest::mouseClick(m_dash->tx_toggle(), Qt::LeftButton);
        QVERIFY(m_dash->show_all_tx);
        QCOMPARE(m_dash->tx_table()->rowCount(), 13);
        QCOMPARE(m_dash->tx_table()->text(12, 4), QStringLiteral("가장 오래된"));
        QCOMPARE(m_dash->tx_toggle()->text(), QStringLiteral("최근 12건만"));
        QVERIFY(label_texts(m_dash->body()).contains(QStringLiteral("전체 거래 (13건)")));
        QCOMPARE(m_dash->body(), oldBody.data());
        // The same button leads back; it was updated in place and not replaced while its click was
        // being handled.
        QTest::mouseClick(m_dash->tx_toggle(), Qt::LeftButton);
        QVERIFY(!m_dash->show_all_tx);
        QCOMPARE(m_dash->tx_table()->rowCount(), 12);
    }

    // Follows one deletion through refusal, consent and undo. Store, cash, signal, hub message and
    // table have to agree after each step, since they are separate pieces kept in line by the
    // page.
    void deleteByKeyAndUndo()
    {
        const qint64 keep = book("2026-02-01", "수입", 50000, "", "", "선금");
        const qint64 gone = book("2026-02-02", "지출", 12000, "식비", "", "점심");
        QCOMPARE(m_db->cash(), 38000);
        m_dash->refresh();
        m_dash->show();
        QSignalSpy changed(m_dash.get(), &Dashboard::financeChanged);
        TxTable *t = m_dash->tx_table();
        // The newest transaction is in row 0, so this selects the lunch to be deleted.
        t->setCurrentCell(0, 2);
        QPointer<TxTable> oldTable = t;

        // The first answer is No, and nothing may have happened afterwards: no signal, no undo
        // offer, and the row still stored.
        m_prompts->answers = {QMessageBox::No};
        QTest::keyClick(t, Qt::Key_Delete);
        QCOMPARE(m_prompts->last().title, QStringLiteral("삭제"));
        QCOMPARE(m_prompts->last().text, QStringLiteral("이 거래를 삭제할까요?\n보유 현금도 함께 되돌려집니다."));
        QVERIFY(!m_db->tx_get(gone).isEmpty());
        QCOMPARE(changed.count(), 0);
        QVERIFY(m_hub.undo_message.isEmpty());

        m_prompts->answers = {QMessageBox::Yes};
        QTest::keyClick(t, Qt::Key_Delete);
        QVERIFY(m_db->tx_get(gone).isEmpty());
        // Deleting an expense of 12,000 gives the money back: 38,000 becomes 50,000.
        QCOMPARE(m_db->cash(), 50000);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_hub.undo_message, QStringLiteral("거래 '점심 12,000원'을 삭제했습니다"));
        QCOMPARE(m_dash->tx_table()->rowCount(), 1);
        QCOMPARE(tile_texts(m_dash->kpi_tiles()[0]).value(1), QStringLiteral("50,000 원"));
        // The table whose key handler started the deletion is removed later, not while that
        // handler is still running, hence the wait.
        QTRY_VERIFY(oldTable.isNull());

        m_hub.undo();
        // The undo restores the transaction under its old id, so whatever refers to that id finds
        // it again.
        QCOMPARE(m_db->tx_get(gone).value("memo").toString(), QStringLiteral("점심"));
        QCOMPARE(m_db->cash(), 38000);
        // The undo is a change of money too and is announced like the deletion.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(m_dash->tx_table()->rowCount(), 2);
        QCOMPARE(m_dash->tx_table()->row_id(0), gone);

        // Without a memo the message names the kind; an undo after the id came back does nothing.
        m_db->tx_save({{"id", keep}, {"date", "2026-02-01"}, {"kind", "수입"}, {"amount", 50000}, {"memo", ""}});
        m_dash->refresh();
        m_prompts->answers = {QMessageBox::Yes};
        m_dash->delete_tx(keep);
        QCOMPARE(m_hub.undo_message, QStringLiteral("거래 '수입 50,000원'을 삭제했습니다"));
        // Copied out of the hub so that the same action can be run twice. The first run brings
        // cash from -12,000 to 38,000; a second one that booked again would make it 88,000 and
        // leave three rows.
        const auto undo = m_hub.undo_action;
        undo();
        undo();
        QCOMPARE(m_db->cash(), 38000);
        QCOMPARE(m_db->tx_list().size(), 2);
    }

    void editByDoubleClickAndEnter()
    {
        const qint64 id = book("2026-02-01", "수입", 10000, "", "", "선금");
        m_dash->refresh();
        m_dash->show();
        QSignalSpy changed(m_dash.get(), &Dashboard::financeChanged);
        // Runs in place of the dialog's own loop: it fills the fields as a user would, saves, and
        // hands back the dialog's result, which tells the page whether something was stored.
        m_prompts->on_exec = [](QDialog &d) {
            auto &dlg = dynamic_cast<TxDialog &>(d);
            dlg.kind_box()->setCurrentText("지출");
            // The amount field understands Korean units: 3천 is 3,000.
            dlg.amount_edit()->setText("3천");
            dlg.save();
            return dlg.result();
        };
        TxTable *t = m_dash->tx_table();
        QPointer<TxTable> oldTable = t;
        // Taken before the dialog, because the edit replaces the table and this cell with it.
        const QRect cell = t->visualRect(t->cell(0, 4));
        double_click(t->viewport(), cell.center());
        QCOMPARE(m_prompts->last().title, QStringLiteral("거래 수정"));
        QCOMPARE(m_db->tx_get(id).value("kind").toString(), QStringLiteral("지출"));
        QCOMPARE(m_db->cash(), -3000);  // moved by the difference, -13,000
        QCOMPARE(changed.count(), 1);
        QTRY_VERIFY(oldTable.isNull());

        // Enter edits the current row; a cancelled dialog changes nothing.
        m_prompts->on_exec = [](QDialog &) { return int(QDialog::Rejected); };
        m_dash->tx_table()->setCurrentCell(0, 0);
        QTest::keyClick(m_dash->tx_table(), Qt::Key_Return);
        // The cancelled dialog was opened, so it counts as asked; the signal count stays at 1
        // because nothing was saved.
        QCOMPARE(m_prompts->asked.size(), 2);
        QCOMPARE(changed.count(), 1);

        // A transaction deleted meanwhile is not edited.
        m_db->tx_delete(id);
        m_dash->edit_tx(id);
        QCOMPARE(m_prompts->asked.size(), 2);
    }

    // Opens the row's menu through a real context menu event and picks an entry from inside the
    // menu's own loop.
    void contextMenu()
    {
        const qint64 id = book("2026-02-01", "지출", 700, "", "", "커피");
        m_dash->refresh();
        m_dash->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dash.get()));
        TxTable *t = m_dash->tx_table();
        QStringList seen;
        // Sending the event does not return while the menu is open. The zero timer is therefore
        // set beforehand and fires inside the menu's loop, where it notes the entries and chooses
        // one.
        auto pick = [&seen](const QString &which) {
            QTimer::singleShot(0, [&seen, which] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                // Without an open menu the helper leaves seen empty, and that is what the second
                // half of the test looks for.
                if (!menu) return;
                for (QAction *a : menu->actions()) seen << a->text();
                choose(menu, which);
            });
        };
        const QPoint inRow = t->visualRect(t->cell(0, 0)).center();
        m_prompts->answers = {QMessageBox::Yes};
        pick(QStringLiteral("삭제"));
        QContextMenuEvent ev(QContextMenuEvent::Mouse, inRow, t->viewport()->mapToGlobal(inRow));
        QApplication::sendEvent(t->viewport(), &ev);
        QCOMPARE(seen, (QStringList{"수정", "삭제"}));
        QVERIFY(m_db->tx_get(id).isEmpty());

        // Below the rows nothing opens.
        m_hub.undo();
        // The undo brought the transaction back; the table is fetched again afterwards because the
        // earlier pointer may be stale.
        m_dash->refresh();
        t = m_dash->tx_table();
        seen.clear();
        pick(QStringLiteral("삭제"));
        // The last pixel line of the viewport, in the narrow strip that is left under the single
        // row.
        const QPoint below(5, t->viewport()->height() - 1);
        QContextMenuEvent ev2(QContextMenuEvent::Mouse, below, t->viewport()->mapToGlobal(below));
        QApplication::sendEvent(t->viewport(), &ev2);
        // The timer must have had its turn before seen is checked; otherwise the list would be
        // empty simply because nobody had looked yet.
        QVERIFY(drain_posted());
        QVERIFY(seen.isEmpty());
        QVERIFY(!m_db->tx_get(id).isEmpty());
    }

    void addFromEitherButton_data()
    {
        // With a transaction the charts take the place of the hint panel, so the heading's button
        // is the one left; without any there are two.
        QTest::addColumn<bool>("withTransactions");
        QTest::newRow("heading button") << true;
        QTest::newRow("hint panel button") << false;
    }
    void addFromEitherButton()
    {
        QFETCH(bool, withTransactions);
        if (withTransactions) book("2026-02-01", "수입", 1);
        m_dash->refresh();
        m_dash->show();
        QSignalSpy changed(m_dash.get(), &Dashboard::financeChanged);
        // Fills in amount and memo alone and leaves the kind at the dialog's default, which is
        // what the cash check at the end relies on.
        m_prompts->on_exec = [](QDialog &d) {
            auto &dlg = dynamic_cast<TxDialog &>(d);
            dlg.amount_edit()->setText("2만");
            dlg.memo_edit()->setText("새 거래");
            dlg.save();
            return dlg.result();
        };
        QList<QPushButton *> adds;
        for (QPushButton *b : m_dash->body()->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("+  거래 기록")) adds << b;
        QCOMPARE(adds.size(), withTransactions ? 1 : 2);
        // The heading comes before the hint panel in the body, so the first match is the heading's
        // button and the last the panel's. The object name checked next confirms the choice.
        QPushButton *b = withTransactions ? adds.first() : adds.last();
        QCOMPARE(b->objectName(), withTransactions ? QStringLiteral("Primary") : QString());
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(m_prompts->last().title, QStringLiteral("거래 기록"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_db->tx_list(1).value(0).value("memo").toString(), QStringLiteral("새 거래"));
        // 2만 is 20,000. With the one won booked before, cash is 1 - 20,000 = -19,999, otherwise
        // -20,000.
        QCOMPARE(m_db->cash(), (withTransactions ? 1 : 0) - 20000);  // the dialog starts on expense
        // In the row that starts empty, the first booking must also swap the hint panel for the
        // charts.
        QVERIFY(m_dash->chart_box());
    }

    // A refresh from elsewhere (a theme switch, a payment) while a flow of the old body
    // waits in its dialog: the table or button whose handler is on the stack stays alive.
    void refreshDuringANestedLoop_data()
    {
        // The four ways into a flow that waits: a confirmation, an edit dialog from the table, an
        // add dialog from a button, and a menu.
        QTest::addColumn<QString>("via");
        QTest::newRow("delete key") << "delete";
        QTest::newRow("double click") << "edit";
        QTest::newRow("add button") << "add";
        QTest::newRow("context menu") << "menu";
    }
    void refreshDuringANestedLoop()
    {
        QFETCH(QString, via);
        const qint64 id = book("2026-02-01", "지출", 700, "", "", "커피");
        m_dash->refresh();
        m_dash->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dash.get()));
        TxTable *t = m_dash->tx_table();
        // Watches the body from outside. It must outlive the handler running in it and still be
        // deleted afterwards.
        QPointer<QWidget> oldBody = m_dash->body();
        int refreshes = 0;
        // The refresh replaces the body, then a turn of the event loop gives its deletion the
        // chance to strike too early. QVERIFY leaves just this lambda, so the flow goes on to its
        // end even after a failure.
        auto meanwhile = [&] {
            m_dash->refresh();
            nested_loop();
            ++refreshes;
            QVERIFY(oldBody);  // still alive while its handler waits
        };
        m_prompts->on_ask = [&](const FakePrompts::Asked &) {
            meanwhile();
            return QMessageBox::Yes;
        };
        // Changes the amount after the refresh, so the test also shows that the dialog still saves
        // to the right transaction.
        m_prompts->on_exec = [&](QDialog &d) {
            meanwhile();
            auto &dlg = dynamic_cast<TxDialog &>(d);
            dlg.amount_edit()->setText("900");
            dlg.save();
            return dlg.result();
        };
        // Computed before any refresh, while t is still the table on the page.
        const QPoint cell = t->visualRect(t->cell(0, 1)).center();
        if (via == "delete") {
            t->setCurrentCell(0, 1);
            QTest::keyClick(t, Qt::Key_Delete);
        } else if (via == "edit") {
            double_click(t->viewport(), cell);
        } else if (via == "add") {
            QTest::mouseClick(button(m_dash->body(), QStringLiteral("+  거래 기록")), Qt::LeftButton);
        } else {
            // In the menu case the refresh happens twice: once while the menu is open, and again
            // in the edit dialog that its entry opens.
            QTimer::singleShot(0, [&] {
                meanwhile();
                if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
                    choose(menu, QStringLiteral("수정"));
            });
            QContextMenuEvent ev(QContextMenuEvent::Mouse, cell, t->viewport()->mapToGlobal(cell));
            QApplication::sendEvent(t->viewport(), &ev);
        }
        // Guards against a test that passes idly: if no dialog or menu had opened, the body would
        // not have been put at risk.
        QVERIFY(refreshes >= 1);
        // Once the handlers have returned, the old body has to go; keeping it would leak a whole
        // page per refresh.
        QTRY_VERIFY(oldBody.isNull());
        if (via == "delete") QVERIFY(m_db->tx_get(id).isEmpty());
        else if (via == "add") QCOMPARE(m_db->tx_list().size(), 2);
        else QCOMPARE(m_db->tx_get(id).value("amount").toLongLong(), qint64(900));
    }

    void scrollPositionSurvives()
    {
        for (int i = 0; i < 40; ++i) book("2026-02-01", "지출", 100 + i, "", "", QString("m%1").arg(i));
        // Set before the refresh, so the page is built with the full list at once and no toggle is
        // needed.
        m_dash->show_all_tx = true;
        m_dash->refresh();
        m_dash->resize(1000, 500);
        m_dash->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dash.get()));
        QScrollBar *sb = m_dash->verticalScrollBar();
        // The full height is known after the layout has run; scrolling earlier would be cut off at
        // a smaller maximum.
        QTRY_VERIFY(sb->maximum() > 1000);
        // Stopping 100 px above the end leaves room for the deleted row: the page gets shorter,
        // yet the old position can still be reached.
        sb->setValue(sb->maximum() - 100);
        const int at = sb->value();
        m_prompts->answers = {QMessageBox::Yes};
        // Forty rows share a date and are listed by falling id, so row 39 is the first one booked,
        // at the bottom of the list.
        m_dash->delete_tx(m_dash->tx_table()->row_id(39));
        QApplication::processEvents();
        QTRY_COMPARE(sb->value(), at);
        // Once the page stops following its layout, the position holds.
        QTRY_VERIFY_WITH_TIMEOUT(!m_dash->scroll_settling(), 30000);
        // Lets what is still queued run, in case a late adjustment would move the page after it
        // has declared itself settled.
        QVERIFY(drain_posted());
        QCOMPARE(sb->value(), at);
    }

    // ---- projects ----

    void projectsOrderAndCards()
    {
        // The expected order is by quests in progress, most first, and by name among equals: C has
        // four, A and B one each, Z none. "기타" comes last although it has three, since it is the
        // catch-all.
        quest("B", "b1", "진행중");
        quest("A", "a1", "진행중");
        quest("C", "c1", "진행중");
        // The first objective counts as 3 of 3 although 5 were done, the second as 0 of 2.
        // Together that is 3/5, with one of two objectives met.
        quest("C", "c2", "진행중", {obj(5, 3), obj(0, 2)});
        quest("C", "<i>c3</i>", "진행중");
        quest("C", "c4", "진행중");
        quest("C", "c0", "완료");
        quest("C", "cw", "대기");
        for (int i = 0; i < 3; ++i) quest("", QString("loose%1").arg(i), "진행중");
        book("2026-02-01", "수입", 5000, "", "Z");    // known only from a transaction
        book("2026-02-01", "지출", 300, "", "기타");  // joins the quests without a group
        book("2025-06-01", "지출", 1200, "", "C");    // every date counts
        book("2026-02-02", "수입", 8000, "", "C");
        m_dash->refresh();
        QStringList names;
        for (ProjectCard *c : m_dash->project_cards()) names << c->lines().value(0);
        QCOMPARE(names, (QStringList{"C", "A", "B", "Z", "기타"}));

        const QStringList c = card_named("C")->lines();
        // One finished quest of six is 16.67%, and the percentage is cut, not rounded to 17.
        QCOMPARE(c.value(1), QStringLiteral("16%"));  // 1 of 6, cut
        QCOMPARE(c.value(2), QStringLiteral("진행 4 · 대기 1 · 완료 1   |   목표 1/2"));
        QCOMPARE(c.value(3), QStringLiteral("■ 지출 1,200원   ■ 수입 8,000원"));
        // First three in progress, in id order; goals summed with cur capped.
        QCOMPARE(c.value(4), QStringLiteral("▶ c1"));
        QCOMPARE(c.value(5), QStringLiteral("▶ c2  (3/5)"));
        QCOMPARE(c.value(6), QStringLiteral("▶ <i>c3</i>"));  // a name is text, never markup
        // Spans are the pieces of a line with their colours: the count in brackets is fainter than
        // the quest's name.
        const auto quest2 = card_named("C")->spans(5);
        QVERIFY(quest2.contains(qMakePair(QStringLiteral("(3/5)"), theme::c("text_3"))));
        QCOMPARE(quest2.first().second, theme::c("text"));
        const auto money = card_named("C")->spans(3);
        // Gives the place of the coloured square in the money line, or -1 if there is none, so
        // presence and order can both be checked.
        const auto mark = [&](const char *token) {
            return money.indexOf(qMakePair(QStringLiteral("■"), theme::c(QLatin1String(token))));
        };
        QVERIFY(mark("chart_expense") >= 0);
        QVERIFY(mark("chart_expense") < mark("chart_income"));
        // Name, percentage, counts and money make four lines, plus three quests. The fourth quest
        // in progress, c4, is left out.
        QCOMPARE(c.size(), 7);
        QVERIFY(card_named("C")->has_divider());

        const QStringList z = card_named("Z")->lines();
        QCOMPARE(z.value(1), QStringLiteral("0%"));
        QCOMPARE(z.value(2), QStringLiteral("진행 0 · 대기 0 · 완료 0"));
        QCOMPARE(z.value(3), QStringLiteral("■ 지출 0원   ■ 수입 5,000원"));
        // The divider separates the quests from the figures above, so a card without quests in
        // progress has none.
        QVERIFY(!card_named("Z")->has_divider());

        const QStringList a = card_named("A")->lines();
        QCOMPARE(a.size(), 4);  // no money line without transactions
        const QStringList other = card_named("기타")->lines();
        QCOMPARE(other.value(2), QStringLiteral("진행 3 · 대기 0 · 완료 0"));
        QCOMPARE(other.value(3), QStringLiteral("■ 지출 300원"));
        QCOMPARE(card_named("C")->content().percent, 16);
    }

    // Quests as an older build or another tool could store them: no group at all,
    // objectives that are no list or miss their count. The cards count them as the
    // quest panel does.
    void projectCardsCountStoredQuests()
    {
        // Written as raw SQL to store values the quest() helper does not produce. NULL and an
        // empty group both land on "기타"; objectives that cannot be read as a list count as none.
        m_db->exec(QStringLiteral("INSERT INTO wm_quests (group_name, name, status, objectives) VALUES"
                                  " (NULL, 'n1', '진행중', 'not json'), ('', 'n2', '완료', '{\"a\":1}'),"
                                  " ('G', 'g1', '진행중', '[{\"cur\":3,\"goal\":3},{\"cur\":1,\"goal\":2}]'),"
                                  " ('G', 'g2', '대기', '[{\"goal\":1}]'), ('G', 'g3', '진행중', '[]'),"
                                  " ('G', 'g4', '완료', NULL)"));
        m_dash->refresh();
        QStringList names;
        for (ProjectCard *c : m_dash->project_cards()) names << c->lines().value(0);
        QCOMPARE(names, (QStringList{"G", "기타"}));
        // One of four quests is finished, 25%. Of three objectives the one at 3/3 is met; the one
        // without cur counts as 0 of 1. g1 sums to 3 + 1 of 3 + 2, shown as (4/5).
        QCOMPARE(card_named("G")->lines(),
                 (QStringList{"G", "25%", "진행 2 · 대기 1 · 완료 1   |   목표 1/3", "▶ g1  (4/5)", "▶ g3"}));
        QCOMPARE(card_named("기타")->lines(), (QStringList{"기타", "50%", "진행 1 · 대기 0 · 완료 1", "▶ n1"}));
    }

    // A card paints the lines of its project, and its size holds them: at its size hint
    // every line fits inside the margins (nothing is painted there) and the bar is filled
    // to the progress. A screen reader reads the same lines.
    void cardLinesFitItsSize_data()
    {
        // Three kinds of card: with quests, with expenses alone, and with income alone. The last
        // still names an expense of 0, whereas a card with expenses alone does not mention income.
        QTest::addColumn<QString>("project");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("quests and objectives")
            << "웹" << QStringList{"웹", "33%", "진행 2 · 대기 0 · 완료 1   |   목표 1/2", "■ 지출 1,500원",
                                   "▶ 로고 시안 and a much longer Latin name  (6/7)", "▶ 명함"};
        QTest::newRow("only from transactions") << "번역" << QStringList{"번역", "0%", "진행 0 · 대기 0 · 완료 0", "■ 지출 300원"};
        QTest::newRow("only income") << "강의"
                                   << QStringList{"강의", "0%", "진행 0 · 대기 0 · 완료 0", "■ 지출 0원   ■ 수입 5,000원"};
    }
    void cardLinesFitItsSize()
    {
        QFETCH(QString, project);
        QFETCH(QStringList, lines);
        // 2 + 4 of 3 + 4 gives the (6/7) in the expected line, and one of the two objectives is
        // met. The long Latin name is the widest line, so it decides the card's width.
        quest("웹", "로고 시안 and a much longer Latin name", "진행중", {obj(2, 3), obj(4, 4)});
        quest("웹", "명함", "진행중");
        quest("웹", "견적", "완료");
        book("2026-02-01", "지출", 1500, "", "웹");
        book("2026-02-01", "지출", 300, "", "번역");
        book("2026-02-01", "수입", 5000, "", "강의");
        m_dash->refresh();
        m_dash->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dash.get()));
        ProjectCard *card = card_named(project);
        QVERIFY(card);
        QCOMPARE(card->lines(), lines);
        QCOMPARE(card->accessibleName(), project);
        // The name is read out separately, so the description begins with the second line.
        QCOMPARE(card->accessibleDescription(), lines.mid(1).join('\n'));
        QCOMPARE(card->has_divider(), lines.size() > 4);

        // The same card alone at its size hint, in the sheet's font.
        ProjectCard alone;
        // The card in the page may be stretched by its grid; this copy of the content is measured
        // at exactly the size it asks for.
        alone.set_content(card->content());
        // The style sheet's font is applied when a widget is polished, normally on first show.
        // This card is not shown, so polishing is forced before its size is read.
        alone.ensurePolished();
        const QSize hint = alone.sizeHint();
        QCOMPARE(alone.minimumSizeHint(), hint);
        QCOMPARE(card->minimumSizeHint(), hint);  // the page's card stands in the same font
        QVERIFY(card->width() >= hint.width() && card->height() >= hint.height());
        // Font metrics at the sizes the card's lines are expected to use, derived from the card's
        // own family, so the bounds below are computed apart from the card's code.
        auto font = [&](qreal pt, bool heavy = false) {
            QFont f = alone.font();
            f.setPointSizeF(pt);
            if (heavy) f.setWeight(QFont::ExtraBold);
            return QFontMetricsF(f);
        };
        // The first line holds the name on the left and the percentage on the right with at least
        // 6 px between them, so both widths add up.
        qreal widest = font(11.5, true).horizontalAdvance(lines[0]) + 6 + font(12, true).horizontalAdvance(lines[1]);
        qreal tall = std::max(font(11.5, true).height(), font(12, true).height()) + 6 + 8;
        for (int i = 2; i < lines.size(); ++i) {
            const QFontMetricsF fm = font(i < 4 ? 8.5 : 9);
            widest = std::max(widest, fm.horizontalAdvance(lines[i]));
            tall += 6 + fm.height();
        }
        if (alone.has_divider()) tall += 1 + 6;
        const QMargins frame = alone.contentsMargins();
        // 32 px are the two side margins of 16, and 28 in the heights below are 14 above and 14
        // under the text.
        QVERIFY2(hint.width() >= widest + 32 + frame.left() + frame.right(), qPrintable(QString::number(widest)));
        QVERIFY(hint.height() >= tall + 28 + frame.top() + frame.bottom());
        // An upper bound as well: a card that asked for far too much room would pass the check
        // above but leave a gap on the page.
        QVERIFY(hint.height() <= tall + 28 + frame.top() + frame.bottom() + 8);  // no empty room either

        alone.resize(hint);
        const QImage shot = alone.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb surface = theme::c("surface").rgb();
        const int w = shot.width(), h = shot.height();
        // True when the rectangle, corners included, has nothing but the card's surface colour.
        // Used on the margins, it finds a line that is painted beyond the space reserved for it.
        auto blank = [&](int x0, int y0, int x1, int y1) {
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    if (shot.pixel(x, y) != surface) return false;
            return true;
        };
        // The margins, away from the rounded corners and the border.
        QVERIFY(blank(2, 14, 15, h - 15));
        QVERIFY(blank(w - 16, 14, w - 3, h - 15));
        QVERIFY(blank(14, 2, w - 15, 13));
        QVERIFY(blank(14, h - 14, w - 15, h - 3));
        const QRect bar = alone.bar_rect();
        const int mid = bar.center().y();
        const int percent = card->content().percent;
        // At nine tenths of the bar none of the projects, with 33% at most, has filled it, so the
        // empty track shows.
        QCOMPARE(shot.pixel(bar.left() + bar.width() * 9 / 10, mid), theme::c("surface_3").rgb());
        // percent / 200 is the middle of the filled part: at 33% that is about a sixth of the
        // bar's width. With a progress of 0 there is no filled part to sample.
        if (percent > 10) QCOMPARE(shot.pixel(bar.left() + bar.width() * percent / 200, mid), theme::c("accent").rgb());

        // Another theme paints in its colours, at the same size.
        const auto back = qScopeGuard([] { theme::apply(*qApp, "light"); });
        theme::apply(*qApp, "dark");
        // Colours alone differ between the themes. A size that moved would shift the page on each
        // switch, and the sample points below would no longer fit.
        QCOMPARE(alone.sizeHint(), hint);
        const QImage dark = alone.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(dark.pixel(bar.left() + bar.width() * 9 / 10, mid), theme::c("surface_3").rgb());
        QCOMPARE(dark.pixel(8, h / 2), theme::c("surface").rgb());
    }

    // A booking moves no quest: the refresh after it reads the projects' money again
    // but not their quests; a quest written in any way (the store's save, outside SQL,
    // a restore) is read on the next refresh.
    void aBookingReadsNoQuest()
    {
        // The project has both a quest and money, so one card shows whether each of the two was
        // read afresh.
        const qint64 q = quest("웹", "시안", "진행중");
        book("2026-02-01", "지출", 700, "", "웹");
        m_dash->refresh();
        // The counter after the first build is the base; the tests below look at its growth, not
        // at its absolute value.
        const int reads = m_dash->quest_reads();
        book("2026-02-02", "지출", 300, "", "웹");
        m_dash->refresh();
        QCOMPARE(m_dash->quest_reads(), reads);
        // The money did follow, 700 + 300, so the unchanged counter is not simply a page that
        // skipped the refresh.
        QVERIFY(card_named("웹")->lines().contains(QStringLiteral("■ 지출 1,000원")));
        QVariantMap done = m_db->wm_get("wm_quests", q);
        done["status"] = "완료";
        // The map read from the store still carries its id, so this changes the quest instead of
        // adding a second one.
        m_db->wm_save("wm_quests", done);
        m_dash->refresh();
        QCOMPARE(m_dash->quest_reads(), reads + 1);
        QCOMPARE(card_named("웹")->lines().value(2), QStringLiteral("진행 0 · 대기 0 · 완료 1"));
        // Goes past wm_save(), so the page cannot rely on that method alone to learn of a change
        // in quests.
        m_db->exec(QStringLiteral("UPDATE wm_quests SET status = '대기'"));
        m_dash->refresh();
        QCOMPARE(m_dash->quest_reads(), reads + 2);
        QCOMPARE(card_named("웹")->lines().value(2), QStringLiteral("진행 0 · 대기 1 · 완료 0"));
        const QString copy = m_data->file("copy.db");
        // Writes a complete copy of the open database to a new file. Restoring from it puts back
        // the same quests, and they must be read again all the same, as the page cannot know that
        // they are equal.
        m_db->exec(QStringLiteral("VACUUM INTO '%1'").arg(copy));
        m_db->restore_from(copy);
        m_dash->refresh();
        QCOMPARE(m_dash->quest_reads(), reads + 3);
    }

    // "전체 보기" lists every transaction, newest first, each row with its own amount
    // and id, and the table is as tall as all of them.
    void showAllListsEveryRow()
    {
        // i % 28 + 1 keeps the day between 1 and 28, and from i = 28 on dates repeat, which tests
        // the order by id within a day. Amounts are all different, so a row paired with another's
        // amount is noticed.
        for (int i = 0; i < 40; ++i)
            book(QString("2026-01-%1").arg(i % 28 + 1, 2, 10, QChar('0')), i % 3 ? "지출" : "수입", 1000 * (i + 1));
        m_dash->refresh();
        QCOMPARE(m_dash->tx_table()->rowCount(), 12);
        // The toggle reads the list alone: the figures beside it stand as read.
        const int reads = m_dash->reads(), listReads = m_dash->list_reads();
        // Keeps the texts of the expense tile to compare them after the toggle.
        const QStringList tiles = tile_texts(m_dash->kpi_tiles()[2]);
        m_dash->tx_toggle()->click();
        QCOMPARE(m_dash->reads(), reads);
        // One more read of the list, and none of the whole page, is the price of a toggle.
        QCOMPARE(m_dash->list_reads(), listReads + 1);
        QCOMPARE(tile_texts(m_dash->kpi_tiles()[2]), tiles);
        TxTable *t = m_dash->tx_table();
        // The store's own list is the reference for order, ids and amounts.
        const Rows all = m_db->tx_list();
        QCOMPARE(t->rowCount(), 40);
        for (int r = 0; r < all.size(); ++r) {
            const bool income = all[r].value("kind").toString() == "수입";
            QCOMPARE(t->row_id(r), all[r].value("id").toLongLong());
            QCOMPARE(t->text(r, 5), (income ? QString("+") : QString("\u2212"))
                                        + group_thousands(all[r].value("amount").toLongLong()) + " 원");
        }
        QVERIFY(label_texts(m_dash->body()).contains(QStringLiteral("전체 거래 (40건)")));
        QTRY_VERIFY(shows_rows_whole(t));
        // Back to the twelve latest, and after a booking the whole page is read again.
        m_dash->tx_toggle()->click();
        QCOMPARE(m_dash->tx_table()->rowCount(), 12);
        // Going back to the short list does not count as a read of the page either.
        QCOMPARE(m_dash->reads(), reads);
        m_dash->tx_toggle()->click();
        book("2026-01-03", "수입", 5);
        m_dash->refresh();
        QCOMPARE(m_dash->reads(), reads + 1);
        // The choice of the full list survives the refresh: 41 rows, not 12.
        QCOMPARE(m_dash->tx_table()->rowCount(), 41);
    }

    // What the table shows of each row, as the user sees it and as its actions find it.
    static QStringList table_cells(TxTable *t)
    {
        // Joins a row to one string, so that two tables can be compared in a single step and a
        // difference names the row's contents.
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < 6; ++c) row << t->text(r, c);
            const QModelIndex kind = t->cell(r, 1);
            // Besides the six texts, the id, the kind's colour and the alignment of the amount are
            // included: they can go wrong while the texts are right.
            row << QString::number(t->cell(r, 4).data(Qt::UserRole).toLongLong())
                << kind.data(Qt::ForegroundRole).value<QColor>().name()
                << QString::number(t->cell(r, 5).data(Qt::TextAlignmentRole).toInt());
            out << row.join(QLatin1Char('|'));
        }
        return out;
    }

    // The list shown in place after a toggle, either way and after a booking, is the
    // list a page built afresh shows: the same cells, ids, colours and column widths.
    // Each row's summed character widths (what ranks the columns) are those of its texts.
    void toggledListEqualsAFreshBuild()
    {
        // The moduli leave some categories, projects and memos empty, in changing combinations, so
        // that the dash and the filled text both occur in each of those columns.
        for (int i = 0; i < 20; ++i)
            book(QString("2026-01-%1").arg(i % 28 + 1, 2, 10, QChar('0')), i % 3 ? "지출" : "수입", 990 * i + 7,
                 i % 4 ? QString("분류%1").arg(i % 5) : QString(), i % 2 ? "웹" : "", i % 5 ? "메모" : "");
        book("2026-02-01", "지출", 1000000, "이체", "", "저축 계좌로");
        book("2026-02-02", "수입", 12000, "환불", "앱", QString("아주 긴 메모 ").repeated(30));
        // Rows that test the limits of the formatting: NULL fields, a negative and a zero amount,
        // a kind that is neither income nor expense, and the smallest qint64, which has no
        // positive counterpart. The emoji takes two QChars.
        m_db->exec(QStringLiteral("INSERT INTO transactions (date, kind, amount, category, project, memo) VALUES"
                                  " ('2026-02-03', '지출', -2500, NULL, NULL, NULL),"
                                  " ('2026-02-03', '수입', 0, '', '', ''),"
                                  " ('2025-12-31', '지출', -9223372036854775808, '분류', '', '가장 작은 금액'),"
                                  " ('2025-12-30', '기타', 9223372036854775807, '😀 분류', '', '')"));
        m_dash->refresh();
        set_viewport_width(1100);
        TxTable *t = m_dash->tx_table();
        // Builds a second page on the same store, of the same size, and hands its table to the
        // check while that page is still alive; it is destroyed on return.
        auto fresh = [this](bool all, auto check) {
            Dashboard other(*m_db, m_hub);
            other.show_all_tx = all;
            other.resize(m_dash->size());
            other.show();
            other.refresh();
            QVERIFY(QTest::qWaitForWindowExposed(&other));
            check(other.tx_table());
        };
        auto same = [&](bool all) {
            fresh(all, [&](TxTable *o) {
                QCOMPARE(table_cells(t), table_cells(o));
                // The columns fitted to their text are compared with a wait, as widths may settle
                // after the rows are in. The memo column is left out because it fills the
                // remaining space.
                for (int c : {0, 1, 2, 3, 5}) QTRY_COMPARE(t->columnWidth(c), o->columnWidth(c));
            });
        };
        same(false);
        m_dash->tx_toggle()->click();
        // 20 from the loop, 2 booked after it and 4 inserted by SQL.
        QCOMPARE(t->rowCount(), 26);
        same(true);
        const QFontMetrics fm(t->font());
        // The same list is passed to every call below, so whatever summed_width() keeps in it has
        // to stay right from one text to the next.
        QList<int> glyphs;
        for (const TxRow &row : t->tx_model().rows())
            for (int c = 0; c < 6; ++c) {
                int sum = 0;
                // Adds up one QChar at a time, so a character made of two is summed by its halves.
                // Such a sum serves to rank texts by width and is not the exact painted width.
                for (const QChar ch : TxModel::cell_text(row, c)) sum += fm.horizontalAdvance(ch);
                QCOMPARE(TxModel::summed_width(row, c, fm, glyphs), sum);
            }
        // After a booking the page reads that row alone: the others are the rows it held.
        const TxRow kept = t->tx_model().rows().constLast();
        // The date puts the new row in the middle of the list, which is harder to merge into held
        // rows than a row at the top.
        book("2026-01-15", "지출", 123456789, "새 분류 이름이 가장 긴 분류", "", "가운데에 든 거래");
        m_dash->refresh();
        QCOMPARE(t->rowCount(), 27);
        QCOMPARE(t->tx_model().rows().constLast().id, kept.id);
        // Compares addresses, not texts: equal pointers mean that the string is still the shared
        // one held before, while a row read anew would have equal text in another place.
        QCOMPARE(t->tx_model().rows().constLast().date.constData(), kept.date.constData());
        same(true);
        m_dash->tx_toggle()->click();
        same(false);
    }

    // Every row shows, so the fit of a column must not ask the delegate for every cell:
    // it measures the widest text alone, and still stands as wide as that text, after
    // a toggle either way and after a font change.
    void columnsFitTheirWidestShownText()
    {
        struct Counting : QStyledItemDelegate {
            using QStyledItemDelegate::QStyledItemDelegate;
            // Mutable because sizeHint() is const, and counting the calls must not change that
            // signature.
            mutable int asked = 0;
            QSize sizeHint(const QStyleOptionViewItem &o, const QModelIndex &i) const override
            {
                ++asked;
                return QStyledItemDelegate::sizeHint(o, i);
            }
        };
        // This text occurs in the very last of 1,501 rows, so the short list has no reason to be
        // as wide, and a fit that looks at the top rows alone fails.
        const QString wide = QStringLiteral("아주 긴 분류 이름이 맨 아래에 하나");
        for (int i = 0; i < 1500; ++i)
            book(QString("2026-01-%1").arg(i % 28 + 1, 2, 10, QChar('0')), i % 3 ? "지출" : "수입", 1000 + i,
                 QString("분류%1").arg(i % 7), QString("P%1").arg(i % 5));
        book("2025-12-01", "수입", 123456789, wide, "긴 프로젝트 이름 하나", "메모");
        m_dash->refresh();
        set_viewport_width(1100);
        TxTable *t = m_dash->tx_table();
        // The table is the delegate's parent and deletes it; the view itself takes no ownership of
        // a delegate that is set on it.
        auto *counting = new Counting(t);
        t->setItemDelegateForColumn(2, counting);
        // The slow reference: asks for the size of each cell in the column and of its header. This
        // is the very work the table is expected to avoid.
        auto widest = [t](int c) {
            int w = t->horizontalHeader()->sectionSizeHint(c);
            for (int r = 0; r < t->rowCount(); ++r) w = std::max(w, t->sizeHintForIndex(t->cell(r, c)).width());
            return std::max(w, t->horizontalHeader()->minimumSectionSize());
        };
        // Compares the fitted columns and skips the stretching memo column.
        auto fits = [&] {
            for (int c : {0, 1, 2, 3, 5})
                if (t->columnWidth(c) != widest(c)) return false;
            return true;
        };
        QTRY_VERIFY(fits());
        const int recentWidth = t->columnWidth(2);

        // Reset after fits(), whose own questions go through the same counting delegate.
        counting->asked = 0;
        m_dash->tx_toggle()->click();
        QCOMPARE(t->rowCount(), 1501);
        QTRY_VERIFY(t->columnWidth(2) > recentWidth);
        // Read before fits() runs again, which alone asks for 1,501 cells. The bound leaves room
        // for a few calls but not for one per row.
        QVERIFY2(counting->asked < 20, qPrintable(QString::number(counting->asked)));
        QCOMPARE(t->text(1500, 2), wide);
        QVERIFY(fits());

        QFont bigger = t->font();
        bigger.setPointSizeF(bigger.pointSizeF() * 1.5);
        // The width for the full list in the old font. It is the lower bound for the larger font
        // here, and the upper one for the short list at the end.
        const int before = t->columnWidth(2);
        t->setFont(bigger);
        QTRY_VERIFY(t->columnWidth(2) > before);
        QTRY_VERIFY(fits());

        m_dash->tx_toggle()->click();
        QCOMPARE(t->rowCount(), 12);
        QTRY_VERIFY(fits());
        // Even in the larger font the short list's category column is narrower than the full
        // list's was in the old font: the column shrinks again and does not keep the long name's
        // width.
        QVERIFY(t->columnWidth(2) < before);
    }

    // ---- reflow ----

    void reflowWidths_data()
    {
        // The widths lie on either side of the three limits: two project columns from 700 px, four
        // tiles in a row from 900, three project columns from 1100.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("kpiCols");
        QTest::addColumn<int>("projectCols");
        QTest::newRow("899") << 899 << 2 << 2;
        QTest::newRow("900") << 900 << 4 << 2;
        QTest::newRow("699") << 699 << 2 << 1;
        QTest::newRow("700") << 700 << 2 << 2;
        QTest::newRow("1099") << 1099 << 4 << 2;
        QTest::newRow("1100") << 1100 << 4 << 3;
    }
    void reflowWidths()
    {
        QFETCH(int, width);
        QFETCH(int, kpiCols);
        QFETCH(int, projectCols);
        // P4 is known from a transaction alone, the other three from quests, which makes four
        // cards; the booking also brings the charts that are checked below.
        book("2026-02-01", "지출", 100, "식비", "P4");
        for (const char *g : {"P1", "P2", "P3"}) quest(g, "q", "진행중");
        m_dash->refresh();
        // The target width must be reached from a different arrangement, or a page that was laid
        // out right by chance would pass without having moved anything.
        set_viewport_width(width < 800 ? 1300 : 500);  // start from another layout
        QPointer<QWidget> body = m_dash->body();
        const QList<QFrame *> tiles = m_dash->kpi_tiles();
        set_viewport_width(width);
        QCOMPARE(m_dash->layout_key(), qMakePair(kpiCols, projectCols));
        QGridLayout *kg = m_dash->kpi_grid();
        // The fourth tile tells both arrangements apart: last in a single row of four, or second
        // in the second row of two.
        QCOMPARE(grid_pos(kg, tiles[3]), kpiCols == 4 ? QPoint(0, 3) : QPoint(1, 1));
        // Columns no longer in use must go back to a stretch of 0, or they would still claim width
        // after the change from four columns to two and leave a gap on the right.
        for (int c = 0; c < 4; ++c) QCOMPARE(kg->columnStretch(c), c < kpiCols ? 1 : 0);
        QGridLayout *pg = m_dash->project_grid();
        const QList<ProjectCard *> cards = m_dash->project_cards();
        QCOMPARE(cards.size(), 4);
        // Cards fill the grid row by row. The fourth, index 3, is at (1, 0) with three columns, at
        // (1, 1) with two and at (3, 0) with one.
        QCOMPARE(grid_pos(pg, cards[3]), QPoint(3 / projectCols, 3 % projectCols));
        for (int c = 0; c < 4; ++c) QCOMPARE(pg->columnStretch(c), c < projectCols ? 1 : 0);
        QBoxLayout *box = m_dash->chart_box();
        QCOMPARE(box->direction(), kpiCols == 4 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // Side by side the charts share the width 3 to 2; on top of each other they get no
        // stretch.
        QCOMPARE(box->stretch(0), kpiCols == 4 ? 3 : 0);
        QCOMPARE(box->stretch(1), kpiCols == 4 ? 2 : 0);
        // Moved, never rebuilt.
        QCOMPARE(m_dash->body(), body.data());
        // Comparing the lists of pointers proves that the tiles are the same widgets in other
        // cells.
        QCOMPARE(m_dash->kpi_tiles(), tiles);
        // The grid positions are set at once, but the tiles get their geometry when the layout is
        // activated.
        QApplication::processEvents();
        if (kpiCols == 4) QCOMPARE(tiles[3]->geometry().top(), tiles[0]->geometry().top());
        else QVERIFY(tiles[2]->geometry().top() > tiles[0]->geometry().bottom());
    }

    // Resized while another page is shown, the page comes back laid out for its new
    // size: every panel within the body, the monthly chart at its full least height.
    void resizedWhileHiddenLaysOutWhole_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("shrunk") << 1300 << 820;
        QTest::newRow("grown") << 820 << 1300;
    }
    void resizedWhileHiddenLaysOutWhole()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        // One booking in each of the six months, stepping back from February, fills the monthly
        // chart.
        for (int m = 0; m < 6; ++m) book(QDate(2026, 2, 1).addMonths(-m).toString("yyyy-MM-dd"), "수입", 100000 * (m + 1));
        book("2026-02-03", "지출", 90000, "식비", "P1");
        QStackedWidget stack;
        auto *other = new QWidget;
        m_dash->setParent(nullptr);
        stack.addWidget(m_dash.get());
        stack.addWidget(other);
        // The page stays the fixture's, whatever the checks find.
        const auto giveBack = qScopeGuard([&] {
            // The stack owns the pages added to it and would delete this one, which m_dash deletes
            // as well. The guard was created after the stack and so runs before the stack is
            // destroyed.
            stack.removeWidget(m_dash.get());
            m_dash->setParent(nullptr);
        });
        stack.resize(from, 760);
        stack.show();
        m_dash->refresh();
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        QApplication::processEvents();
        // With the other page in front, the dashboard is hidden when the stack is resized, so it
        // gets its new size on being shown again.
        stack.setCurrentWidget(other);
        stack.resize(to, 700);
        QApplication::processEvents();
        stack.setCurrentWidget(m_dash.get());
        // The layout settles over several rounds of posted events, each one able to cause the
        // next.
        QVERIFY(drain_posted(4));
        auto *chart = m_dash->findChild<MonthlyChart *>();
        QVERIFY(chart);
        QVERIFY2(chart->height() >= chart->minimumHeight(),
                 qPrintable(QStringLiteral("chart %1 px high, least %2").arg(chart->height()).arg(chart->minimumHeight())));
        QWidget *body = m_dash->body();
        // The body has to follow the viewport's width; a body still at 1300 px in a page of 820
        // would be cut off.
        QCOMPARE(body->width(), m_dash->viewport()->width());
        for (QFrame *f : body->findChildren<QFrame *>(QStringLiteral("Panel"))) {
            QVERIFY2(f->geometry().right() < body->width(), qPrintable(QString::number(f->geometry().right())));
            // A panel pressed below its least height would let its contents overlap or be cut,
            // even if its width is right.
            QVERIFY2(f->height() >= f->minimumSizeHint().height(),
                     qPrintable(QStringLiteral("panel %1 px high, least %2").arg(f->height()).arg(f->minimumSizeHint().height())));
        }
        for (QFrame *t : m_dash->kpi_tiles()) QVERIFY(t->geometry().right() < body->width());
    }

    // This month's two values stand apart over their bars, however close the sums.
    void valueLabelsNeverTouch_data()
    {
        // The sums differ in how close the bar tops are: nearly the same height, exactly the same,
        // close in a narrow chart, and far apart. The last checks that a label does not run into
        // the taller bar beside it.
        QTest::addColumn<qint64>("income");
        QTest::addColumn<qint64>("expense");
        QTest::addColumn<int>("width");
        QTest::newRow("alike") << qint64(2960000) << qint64(3840000) << 600;
        QTest::newRow("equal") << qint64(12345678) << qint64(12345678) << 600;
        QTest::newRow("narrow") << qint64(2960000) << qint64(2990000) << 300;
        QTest::newRow("apart") << qint64(100000) << qint64(9000000) << 600;
    }
    void valueLabelsNeverTouch()
    {
        QFETCH(qint64, income);
        QFETCH(qint64, expense);
        QFETCH(int, width);
        MonthlyChart ch;
        ch.resize(width, 260);
        QList<MonthTotal> d;
        // Small amounts in the earlier months, so the scale is set by the month under test.
        for (int m = 9; m <= 12; ++m) d.push_back({QString("2025-%1").arg(m), 1000, 1000});
        d.push_back({"2026-01", 0, 0});
        d.push_back({"2026-02", income, expense});
        ch.set_data(d);
        const MonthlyChart::Geometry g = ch.geometry();
        const auto [in, out] = ch.value_label_rects(g);
        // Both amounts are above zero, so both labels must exist; two null rectangles would never
        // intersect and would pass the next check for nothing.
        QVERIFY(!in.isNull() && !out.isNull());
        QVERIFY2(!in.intersects(out), qPrintable(QStringLiteral("%1..%2 and %3..%4")
                                                     .arg(in.left()).arg(in.right()).arg(out.left()).arg(out.right())));
        // The expense label is at the far right of the chart, so when the two are moved apart it
        // must not be pushed over the edge.
        QVERIFY(out.right() <= ch.width());
        // Each stands over its own bar's top, off the bar beside it.
        QVERIFY(in.bottom() <= g.income[5].top());
        QVERIFY(out.bottom() <= g.expense[5].top());
        // Keeping off the neighbouring bar matters when the sums are far apart: the lower label
        // then stands at a height where the taller bar still is.
        QVERIFY(!in.intersects(g.expense[5]));
        QVERIFY(!out.intersects(g.income[5]));
    }

    // ---- in the main window ----

    void undoRefreshesTheCashStrip()
    {
        Settings settings(m_data->file("settings.json"));
        settings.set("onboarded", true);
        qputenv("QUENLAY_SERVER", "");
        // The window works on the fixture's database, so bookings made through the helpers are
        // seen by its pages.
        MainWindow win(*m_db, m_db->path(), settings, false);
        win.show();
        auto *dash = qobject_cast<Dashboard *>(win.pages()->widget(PAGE_DASH));
        QVERIFY(dash);
        QVERIFY(!win.findChild<CashBar *>());  // the item panel holding it is built when first needed
        // Asking for the window by its key builds it, and with it the cash strip that was absent a
        // line before.
        QVERIFY(win.hub_wm()->window("item"));
        CashBar *strip = win.findChild<CashBar *>();
        QVERIFY(strip);
        const qint64 id = book("2026-02-01", "지출", 4000, "", "", "택시");
        // The booking went straight to the store, so page and strip are both refreshed by hand to
        // reach a common start.
        dash->refresh();
        strip->refresh();
        QCOMPARE(strip->value_label()->text(), QStringLiteral("-4,000 원"));
        m_prompts->answers = {QMessageBox::Yes};
        // From here on the test refreshes nothing itself: the strip follows through the window's
        // connections or not at all.
        dash->delete_tx(id);
        QCOMPARE(strip->value_label()->text(), QStringLiteral("0 원"));
        // The real undo offer is a button in the window, in place of the fake hub's message used
        // in the other tests.
        QVERIFY(win.undo_button()->isVisibleTo(&win));
        win.undo_button()->click();
        QCOMPARE(m_db->tx_get(id).value("memo").toString(), QStringLiteral("택시"));
        QCOMPARE(strip->value_label()->text(), QStringLiteral("-4,000 원"));
        QCOMPARE(dash->tx_table()->row_id(0), id);
    }

    // Shown again with nothing changed, the page reads nothing; a change of money or
    // quests anywhere, the month or the theme makes the next refresh read again.
    void readsOnlyAfterAChange()
    {
        book("2026-02-01", "지출", 700);
        m_dash->refresh();
        const int reads = m_dash->reads();
        // Two refreshes in a row, in case the first one after the build still differed from the
        // later ones.
        m_dash->refresh();
        m_dash->refresh();
        QCOMPARE(m_dash->reads(), reads);
        book("2026-02-02", "지출", 300);
        m_dash->refresh();
        QCOMPARE(m_dash->reads(), reads + 1);
        QCOMPARE(tile_texts(m_dash->kpi_tiles()[2]).value(1), QStringLiteral("1,000 원"));
        quest("웹", "시안", "진행중");
        m_dash->refresh();
        QCOMPARE(m_dash->reads(), reads + 2);
        QVERIFY(card_named("웹"));
        // Nothing is written to the store here. The passing of midnight into March alone makes the
        // page's figures outdated, as its titles and sums belong to a month.
        clock_::set_now([] { return QDateTime(QDate(2026, 3, 1), QTime(0, 1)); });
        m_dash->refresh();
        QCOMPARE(m_dash->reads(), reads + 3);
        QCOMPARE(tile_texts(m_dash->kpi_tiles()[2]).value(0), QStringLiteral("3월 지출"));
        theme::apply(*qApp, "dark");
        m_dash->refresh();
        // Put back before the comparison, since a failure there would leave the test and keep dark
        // applied.
        theme::apply(*qApp, "light");
        QCOMPARE(m_dash->reads(), reads + 4);
    }

    // A visit with nothing changed lays nothing out and draws no chart nor row again: they
    // copy their last painting. Shown at another size, the page lays itself out again;
    // after a booking the charts draw the new figures.
    void visitLaysOutAndDrawsOnlyAfterAChange()
    {
        book("2026-02-01", "지출", 700, "식비");
        book("2026-01-05", "수입", 900);
        m_dash->refresh();
        m_dash->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dash.get()));
        QPointer<MonthlyChart> chart;
        QPointer<CategoryBars> bars;
        // Counts the layout requests that reach the widget it is installed on. Returning false
        // lets each event go on to that widget, so watching does not change the outcome.
        struct Requests : QObject {
            int n = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                // The comparison adds 1 for a layout request and 0 for other events.
                n += e->type() == QEvent::LayoutRequest;
                return false;
            }
        } requests;
        // One visit to the page: hidden, perhaps something changes meanwhile, refreshed, shown,
        // painted. The charts are looked up each time because a refresh may have built new ones.
        auto visit = [&](const std::function<void()> &meanwhile) {
            m_dash->hide();
            if (meanwhile) meanwhile();
            m_dash->refresh();
            m_dash->show();
            chart = m_dash->body()->findChild<MonthlyChart *>();
            bars = m_dash->body()->findChild<CategoryBars *>();
            QVERIFY(chart && bars);
            // repaint() paints at once, where update() would merge several requests, so the draw
            // counters are exact when they are read.
            chart->repaint();
            bars->repaint();
            m_dash->tx_table()->viewport()->repaint();
            QCoreApplication::processEvents();
        };
        // A first visit without a change, so that work left over from building the page is done
        // before the counting starts.
        visit({});
        m_dash->body()->installEventFilter(&requests);
        // The table copies its last painting once it keeps one; counting earlier would include a
        // painting that is rightly new.
        QTRY_VERIFY(m_dash->tx_table()->keeps_painting());
        const int drawn = chart->draws(), barsDrawn = bars->draws(), rowsDrawn = m_dash->tx_table()->draws();
        visit({});
        QCOMPARE(requests.n, 0);
        QCOMPARE(chart->draws(), drawn);
        QCOMPARE(bars->draws(), barsDrawn);
        QCOMPARE(m_dash->tx_table()->draws(), rowsDrawn);  // the rows' last painting, copied

        // Resized while hidden: 40 px less is enough to need a new layout, and the charts cannot
        // reuse a picture of the old width.
        visit([&] { m_dash->resize(m_dash->width() - 40, m_dash->height()); });
        QVERIFY(requests.n > 0);
        QVERIFY(chart->draws() > drawn);

        // Resized while shown and back to its old size while hidden: laid out again for it.
        const QSize at = m_dash->size();
        m_dash->resize(at.width() + 300, at.height());
        QCoreApplication::processEvents();
        // The width of the body in the larger page, to show later that it did shrink back.
        const int wide = m_dash->body()->width();
        // The resize while shown has caused requests of its own; those of the visit are to be
        // counted alone.
        requests.n = 0;
        visit([&] { m_dash->resize(at); });
        QVERIFY(requests.n > 0);
        QVERIFY(m_dash->body()->width() < wide);
        QCOMPARE(m_dash->body()->width(), m_dash->viewport()->width());

        // A QPointer, so it turns null if the refresh deletes the old chart. Then bars differs
        // from it and the first half of the check below holds.
        const QPointer<CategoryBars> was = bars;
        const int before = bars->draws();
        visit([&] { book("2026-02-03", "지출", 500, "교통"); });
        // The second category must have reached the chart's data, not merely caused a repaint.
        QCOMPARE(bars->data.size(), 2);
        QVERIFY(bars != was || bars->draws() > before);
        // If the chart was replaced, its counter began anew, so comparing it with the old count
        // says nothing; that it has drawn at all is what remains to be checked.
        QVERIFY(bars->draws() > 0);
    }

    // Amounts an older build could store whose sums do not fit: the page says what it
    // cannot sum and shows the rest.
    void sumsOutOfRangeAreTold()
    {
        // Each amount of 5 x 10^18 fits a qint64, whose limit is about 9.22 x 10^18, but their sum
        // of 10^19 does not.
        for (int i = 0; i < 2; ++i)
            m_db->exec(QStringLiteral("INSERT INTO transactions (date, kind, amount, category, project)"
                                      " VALUES ('2026-02-03', '지출', 5000000000000000000, '장비', '서버')"));
        book("2026-02-04", "수입", 1000, "", "", "선금");
        quest("서버", "이전", "진행중");
        m_dash->refresh();
        QVERIFY(m_dash->body());
        const QString why = QStringLiteral("금액 합계가 너무 커서 계산할 수 없습니다.");
        // Cash is not summed from the rows: the SQL inserts did not touch it, so the booking of
        // 1,000 alone decides this tile.
        QCOMPARE(tile_texts(m_dash->kpi_tiles()[0]).value(1), QStringLiteral("1,000 원"));
        QCOMPARE(tile_texts(m_dash->kpi_tiles()[2]), (QStringList{"2월 지출", "계산할 수 없음", why}));
        // The net figure depends on the expense sum and so cannot be told either.
        QCOMPARE(tile_texts(m_dash->kpi_tiles()[3]).value(1), QStringLiteral("계산할 수 없음"));
        QVERIFY(label_texts(m_dash->body()).count(why) >= 3);  // the tiles, the charts' place, the projects
        // The rows themselves can still be listed, since no sum is needed for that.
        QCOMPARE(m_dash->tx_table()->rowCount(), 3);
        ProjectCard *card = card_named("서버");  // its quests still count, its money is told above
        QVERIFY(card);
        // The card leaves the money out rather than showing a wrapped or partial sum.
        QVERIFY(!card->lines().join('\n').contains(QStringLiteral("지출 ")));
    }

    // A store the page cannot read at all: the page says so in its place and stays a
    // page; once the store reads again, the next refresh shows the figures.
    void unreadableStoreIsTold()
    {
        book("2026-02-01", "수입", 700);
        // Renaming the table makes the page's queries on it fail while the database itself stays
        // open, and it can be undone without losing the row.
        m_db->exec(QStringLiteral("ALTER TABLE transactions RENAME TO transactions_away"));
        m_dash->refresh();
        QVERIFY(m_dash->body());
        // Without figures no tiles are built; the message stands in for the whole content.
        QVERIFY(m_dash->kpi_tiles().isEmpty());
        QVERIFY(label_texts(m_dash->body())
                    .join('\n')
                    .startsWith(QStringLiteral("대시보드의 데이터를 읽지 못했습니다.\n")));
        // Brings the same data back. The failed attempt must not be remembered as a finished read,
        // or the next refresh would see no reason to read again.
        m_db->exec(QStringLiteral("ALTER TABLE transactions_away RENAME TO transactions"));
        m_dash->refresh();
        QCOMPARE(tile_texts(m_dash->kpi_tiles()[1]).value(1), QStringLiteral("700 원"));
    }

    // ---- looking at it ----

    void screens_data()
    {
        // Both themes, each at a width with four tiles in a row and at one with two.
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("width");
        QTest::newRow("light wide") << "light" << 1280;
        QTest::newRow("light narrow") << "light" << 760;
        QTest::newRow("dark wide") << "dark" << 1280;
        QTest::newRow("dark narrow") << "dark" << 760;
    }
    void screens()
    {
        QFETCH(QString, theme);
        QFETCH(int, width);
        // The local variable theme has the namespace's name. Before the double colon the lookup
        // considers namespaces and types but not variables, so this still calls the function.
        theme::apply(*qApp, theme);
        // Seven categories, one more than the chart shows singly, so the picture includes the
        // folded "기타" row.
        const QStringList cats = {"식비", "교통", "장비", "소프트웨어", "통신", "사무용품", "교육"};
        int n = 0;
        for (int m = 0; m < 6; ++m) {
            // Builds the six months of the chart: m = 0 gives 2025-09, 1 to 3 give 2025-10 to
            // 2025-12, and 4 and 5 give 2026-01 and 2026-02. September is apart because it needs a
            // leading zero.
            const QString month = QString("20%1").arg(m < 1   ? QStringLiteral("25-09")
                                                      : m < 4 ? QString("25-%1").arg(9 + m)
                                                              : QString("26-0%1").arg(m - 3));
            book(month + "-05", "수입", 800000 + 350000 * m, "외주", m % 2 ? "웹사이트 리뉴얼" : "로고 디자인", "잔금");
            // Amounts grow with category and month, from 12,000 up to 12,000 x 7 x 6 = 504,000, so
            // the bars have clearly different lengths.
            for (int k = 0; k < 7; ++k)
                book(month + QString("-%1").arg(10 + k), "지출", 12000 * (k + 1) * (m + 1), cats[k],
                     k % 3 ? "" : "웹사이트 리뉴얼", QString("지출 %1").arg(++n));
        }
        quest("웹사이트 리뉴얼", "메인 페이지 시안", "진행중", {obj(2, 3), obj(1, 1)});
        quest("웹사이트 리뉴얼", "반응형 점검", "진행중", {obj(0, 4)});
        quest("웹사이트 리뉴얼", "요구사항 정리", "완료");
        quest("로고 디자인", "컨셉 스케치", "진행중");
        quest("로고 디자인", "최종 파일 납품", "대기");
        quest("", "세금 신고 준비", "대기");
        m_db->adjust_cash(3250000);
        m_dash->refresh();
        // Tall enough to show most of the page at once; the picture is taken of the body, so it
        // does not end at the viewport's edge.
        set_viewport_width(width, 1700);
        QApplication::processEvents();
        auto *chart = m_dash->body()->findChild<MonthlyChart *>();
        // Set directly, without a mouse move, so that the picture shows a highlighted month and no
        // tooltip has to be waited for.
        chart->hover = 4;
        m_dash->body()->findChild<CategoryBars *>()->hover = 1;
        const QImage img = m_dash->body()->grab().toImage();
        QVERIFY(!img.isNull());
        // The picture is saved for someone to look at; the test itself checks just that there is
        // one.
        save_shot(img, QString("dashboard-%1-%2.png").arg(theme).arg(width));
        theme::apply(*qApp, "light");
    }
};

// Supplies main() with the application object that theme::apply(*qApp) needs. The include after it
// is required because a class with Q_OBJECT is declared in this source file, so its generated code
// has to be compiled along with it.
QTEST_MAIN(TestDashboard)
#include "test_dashboard.moc"
