// The wrapping row: where its items go at a given width, for a left or right line,
// an item wider than a line, and items that share their line by being cut.
#include <QtTest>
#include <QWidget>
#include "ui/common/flow_row.h"
#include <memory>

namespace {

// A widget of a set preferred and least width, 20 px high.
class Block : public QWidget {
public:
    Block(int hint, int least, QWidget *parent) : QWidget(parent), m_hint(hint), m_least(least) {}
    QSize sizeHint() const override { return {m_hint, 20}; }
    QSize minimumSizeHint() const override { return {m_least, 20}; }

private:
    int m_hint, m_least;
};

}  // namespace

using Widths = QList<int>;

class TestFlowRow : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_host;
    FlowRow *m_row = nullptr;
    QList<Block *> m_blocks;

    // Items of the given preferred widths and one least width, laid out at `width`.
    void lay(const Widths &hints, int width, int least = 20)
    {
        for (int h : hints) {
            m_blocks << new Block(h, std::min(h, least), m_host.get());
            m_row->addWidget(m_blocks.last());
        }
        m_host->resize(width, 200);
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        m_row->setGeometry(QRect(0, 0, width, 200));
    }
    QList<QRect> placed() const
    {
        QList<QRect> out;
        for (Block *b : m_blocks) out << b->geometry();
        return out;
    }

private slots:
    void init()
    {
        m_host = std::make_unique<QWidget>();
        m_row = new FlowRow(m_host.get());
        m_row->setContentsMargins(0, 0, 0, 0);
        m_row->setSpacing(4);
        m_blocks.clear();
    }
    void cleanup() { m_host.reset(); }

    // Even one that may not be narrower than 250 px: a long name is cut, the pane not widened.
    void itemWiderThanTheLineIsCappedAtIt_data()
    {
        QTest::addColumn<int>("least");
        QTest::newRow("may shrink") << 20;
        QTest::newRow("may not") << 250;
    }
    void itemWiderThanTheLineIsCappedAtIt()
    {
        QFETCH(int, least);
        lay({300, 50}, 200, least);
        QCOMPARE(placed().at(0), QRect(0, 0, 200, 20));
        QCOMPARE(placed().at(1), QRect(0, 24, 50, 20));
        QCOMPARE(m_row->heightForWidth(200), 44);
    }

    void linesStandAtTheirSide_data()
    {
        QTest::addColumn<bool>("right");
        QTest::addColumn<QList<QRect>>("expected");
        QTest::newRow("left") << false << QList<QRect>{{0, 0, 60, 20}, {64, 0, 60, 20}, {0, 24, 60, 20}};
        QTest::newRow("right") << true << QList<QRect>{{26, 0, 60, 20}, {90, 0, 60, 20}, {90, 24, 60, 20}};
    }
    void linesStandAtTheirSide()
    {
        QFETCH(bool, right);
        QFETCH(QList<QRect>, expected);
        if (right) m_row->setLineAlignment(Qt::AlignRight);
        lay({60, 60, 60}, 150);
        QCOMPARE(placed(), expected);
    }

    void sharedLineCutsTheLongItemsToOneCap_data()
    {
        QTest::addColumn<Widths>("hints");
        QTest::addColumn<int>("width");
        QTest::addColumn<Widths>("widths");
        QTest::addColumn<Widths>("tops");
        // All fit whole.
        QTest::newRow("whole") << Widths{50, 60} << 250 << Widths{50, 60} << Widths{0, 0};
        // 50 and two 4 px gaps leave 192 for the two long ones: 96 each.
        QTest::newRow("cut") << Widths{50, 200, 200} << 250 << Widths{50, 96, 96} << Widths{0, 0, 0};
        // A fourth would keep fewer than 80 px: it starts the next line, whole.
        QTest::newRow("wraps") << Widths{50, 200, 200, 200} << 250 << Widths{50, 96, 96, 200} << Widths{0, 0, 0, 24};
    }
    void sharedLineCutsTheLongItemsToOneCap()
    {
        QFETCH(Widths, hints);
        QFETCH(int, width);
        QFETCH(Widths, widths);
        QFETCH(Widths, tops);
        m_row->setShareLine(80);
        lay(hints, width);
        Widths gotWidths, gotTops;
        for (const QRect &r : placed()) {
            gotWidths << r.width();
            gotTops << r.top();
        }
        QCOMPARE(gotWidths, widths);
        QCOMPARE(gotTops, tops);
    }
};

QTEST_MAIN(TestFlowRow)
#include "test_flow_row.moc"
