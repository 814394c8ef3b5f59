#pragma once
// The week view (an all-day header over a 24-hour time grid) and the month view.
// They hold no schedule data: every paint asks the schedule tab for the shown days
// and their entries and reads every colour from the live theme.
#include <QColor>
#include <QDate>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QVariantMap>
#include <QWidget>
#include <optional>

class QLabel;
class QScrollArea;
class QScrollBar;
class ScheduleView;

namespace schedule {

QColor _col(const QString &token, std::optional<double> alpha = std::nullopt);
QFont _font(const QWidget *w, double size, bool bold = false, bool italic = false);

struct EventStyle {
    QColor background, border;
    bool dashed = false;
    QColor text;
};
EventStyle _event_style(const QVariantMap &entry);

}  // namespace schedule

class AllDayHeader : public QWidget {
    Q_OBJECT
public:
    // Rows of all-day entries the header grows to; beyond them its entries scroll.
    static constexpr int MAX_ROWS = 4;
    // The header's height for `rows` all-day entries on the fullest shown day.
    static int height_for(qsizetype rows);

    AllDayHeader(ScheduleView &sv, QScrollArea *scroll, QWidget *parent = nullptr);
    double col_w() const;
    std::optional<QDate> day_at(const QPointF &p) const;
    // The fullest shown day has `rows` all-day entries: sets the height and the scrolling.
    void set_rows(qsizetype rows);
    QScrollBar *scroll_bar() const { return m_bar; }

    struct Hit {
        QRectF rect;
        QVariantMap entry;
    };
    const QList<Hit> &hits() const { return m_hits; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *ev) override;
    void mouseMoveEvent(QMouseEvent *ev) override;
    void wheelEvent(QWheelEvent *ev) override;
    void resizeEvent(QResizeEvent *ev) override;

private:
    QRectF _band() const;  // where the entries show
    void _place_bar();

    ScheduleView &sv;
    QScrollArea *body_scroll = nullptr;
    QList<Hit> m_hits;
    QScrollBar *m_bar = nullptr;
};

class TimeGrid : public QWidget {
    Q_OBJECT
public:
    explicit TimeGrid(ScheduleView &sv, QWidget *parent = nullptr);
    static double y_of(double h);
    double col_w() const;

    struct Hit {
        QRectF rect;
        QVariantMap entry;
        QDate day;
    };
    const QList<Hit> &hits() const { return m_hits; }
    const Hit *hit_at(const QPointF &p) const;
    // The half-minute tick: repaints where the now mark was and is.
    void update_now_mark();
    // The day column and half hour under a point.
    std::optional<std::pair<QDate, double>> slot_at(const QPointF &p) const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *ev) override;
    void mouseMoveEvent(QMouseEvent *ev) override;
    void mouseReleaseEvent(QMouseEvent *ev) override;

private:
    void _block(class QPainter &p, const QVariantMap &e, const QDate &day, double x, double cw, const QRectF &exposed);

    ScheduleView &sv;
    QList<Hit> m_hits;
    double m_nowY = -1;  // where the last paint drew the now mark, or -1
    std::optional<std::pair<QDate, double>> _press;
};

class MonthView : public QWidget {
    Q_OBJECT
public:
    explicit MonthView(ScheduleView &sv, QWidget *parent = nullptr);

    struct Cell {
        QRectF rect;
        QDate day;
    };
    const QList<Cell> &cells() const { return m_cells; }
    std::optional<QDate> day_at(const QPointF &p) const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *ev) override;
    void leaveEvent(QEvent *ev) override;
    void mousePressEvent(QMouseEvent *ev) override;

private:
    ScheduleView &sv;
    QList<Cell> m_cells;
};
