#pragma once
// The dashboard's two charts, painted by hand from the data they were last given; each
// keeps its painting while its data, size, hover and theme stay, so a visit copies it.
#include "base/store/db.h"
#include "ui/common/paint_cache.h"
#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QPair>
#include <QRectF>
#include <QStringList>
#include <QWidget>

// Outline of a bar standing on y_base with its two upper corners rounded.
QPainterPath _bar_path(qreal x, qreal y_top, qreal w, qreal y_base, qreal radius = 4.0);
// Top of the value axis for a largest value v: 1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8 or
// 10 times a power of ten, the first at least v.
qint64 _nice_max(qint64 v);

namespace chart {
// Looked up on every paint, so a theme switch shows at the next repaint.
QColor INCOME();
QColor EXPENSE();
QColor INK();
QColor INK_2();
QColor GRID();
QColor HOVER_BAND();
QColor AXIS();
// The five grid labels of an axis running to vmax, bottom line first.
QStringList axis_labels(qint64 vmax);
}  // namespace chart

// What a chart's kept painting stands for: a paint that moved none of it copies it.
template <class Data> struct ChartLook {
    QSize size;
    qreal dpr = 0;
    Data data;
    int hover = -1;
    QString theme;
    QFont font;
    bool operator==(const ChartLook &o) const = default;
};

class MonthlyChart : public QWidget {
    Q_OBJECT
public:
    explicit MonthlyChart(QWidget *parent = nullptr);
    void set_data(const QList<MonthTotal> &list);

    QList<MonthTotal> data;  // oldest month first
    int hover = -1;

    // Where painting puts things; the hover uses the same numbers.
    struct Geometry {
        QRectF plot;
        qreal group = 0;  // width of one month
        qreal bar = 0;    // width of one bar
        qint64 vmax = 1;
        QList<QRectF> income, expense;  // per month; empty where the value is 0
    };
    Geometry geometry() const;
    // Where this month's two values are written over their bars: centred over each bar,
    // pushed apart where the two texts would touch. Null where a value is 0.
    QPair<QRectF, QRectF> value_label_rects(const Geometry &g) const;
    // The rich-text tool tip of month i.
    QString tip(int i) const;
    int draws() const { return m_draws; }  // paints that drew the chart, not copied it

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *) override;

private:
    void _paint(QPainter &p);
    LookCache<ChartLook<QList<MonthTotal>>> m_cache;
    int m_draws = 0;
};

class CategoryBars : public QWidget {
    Q_OBJECT
public:
    static constexpr int ROW = 30;
    explicit CategoryBars(QWidget *parent = nullptr);
    // Folds to at most `top` rows: the first top − 1 and "기타" with the sum of the rest.
    void set_data(const QList<QPair<QString, qint64>> &list, int top = 6);

    QList<QPair<QString, qint64>> data;  // largest first
    int hover = -1;

    // The row under a point's y, or -1.
    int row_at(int y) const;
    QString tip(int row) const;
    // "38만 · 25%": short amount and share.
    QString value_text(int row) const;
    // The bar of each row, as painted at the current width.
    QList<QRectF> bar_rects() const;
    int draws() const { return m_draws; }  // paints that drew the bars, not copied them

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *) override;

private:
    void _paint(QPainter &p);
    LookCache<ChartLook<QList<QPair<QString, qint64>>>> m_cache;
    int m_draws = 0;
};
