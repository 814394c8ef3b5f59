#pragma once
// The week view (an all-day header over a 24-hour time grid) and the month view.
// They hold no schedule data: a paint asks the schedule tab for the shown days and
// their entries and reads every colour from the live theme. The week's header and grid
// keep their last painting while none of that moved, so a visit copies it back.
#include "ui/common/paint_cache.h"
#include <QColor>
#include <QDate>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QVariantMap>
#include <QWidget>
#include <optional>
#include <vector>

class QLabel;
class QPainter;
class QScrollArea;
class QScrollBar;
class ScheduleView;

namespace schedule {

struct Lane;
QColor _col(const QString &token, std::optional<double> alpha = std::nullopt);
QFont _font(const QWidget *w, double size, bool bold = false, bool italic = false);

struct EventStyle {
    QColor background, border;
    bool dashed = false;
    QColor text;
};
EventStyle _event_style(const QVariantMap &entry);

// Fills that leave the same pixels as one antialiased fillRect but stay on this thread:
// the ground of a whole-pixel rectangle, and a translucent column.
void fill_ground(QPainter &p, const QRect &r, const QColor &c);
void fill_column(QPainter &p, const QRectF &r, const QColor &c);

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
    int draws() const { return m_draws; }  // paints that drew the entries, not copied them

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
    // What the header's cached painting shows: when any of it moves, it is drawn again.
    struct Look {
        QSize size;
        qreal dpr = 0;
        QList<QDate> days;
        QList<QVariantMap> events;  // the model's entries, compared by identity
        QSet<QDate> hol;
        QDate today;
        QString hover;
        int scrolled = 0;
        double colW = 0;
        QString theme;
        QFont font;
        bool operator==(const Look &o) const;
    };
    QRectF _band() const;  // where the entries show
    void _place_bar();
    void _paint(QPainter &p);

    ScheduleView &sv;
    QScrollArea *body_scroll = nullptr;
    LookCache<Look> m_cache;
    int m_draws = 0;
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
    int draws() const { return m_draws; }  // paints that drew the blocks, not copied them
    // The day column and half hour under a point.
    std::optional<std::pair<QDate, double>> slot_at(const QPointF &p) const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *ev) override;
    void mouseMoveEvent(QMouseEvent *ev) override;
    void mouseReleaseEvent(QMouseEvent *ev) override;

private:
    // What the grid's cached painting shows: when any of it moves, it is drawn again.
    struct Look {
        QSize size;
        qreal dpr = 0;
        QList<QDate> days;
        QList<QVariantMap> events;  // the model's entries, compared by identity
        QDate today;
        QString hover, theme;
        QFont font;
        bool operator==(const Look &o) const;
    };
    void _paint(QPainter &p, const QRectF &exposed);  // all but the now mark
    void _block(QPainter &p, const QVariantMap &e, const schedule::Lane &at, const QDate &day, double x, double cw,
                const QRectF &exposed);
    const schedule::EventStyle &_plain_style(const QString &kind);  // an entry that is no proposal

    ScheduleView &sv;
    std::vector<std::pair<QString, schedule::EventStyle>> m_styles;  // by kind, for one paint
    LookCache<Look> m_cache;
    bool m_dragged = false;  // the last paint showed a drag
    int m_draws = 0;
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
