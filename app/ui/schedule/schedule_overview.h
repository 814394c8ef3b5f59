#pragma once
// The overview tab of the schedule's side panel: the next or running event of today
// with a countdown, today's list and the open to-dos with a quick add line.
#include "base/schedule/overview_card.h"
#include <QFrame>
#include <QPointer>
#include <QHash>
#include <QScrollArea>
#include <QVariantMap>
#include <functional>
#include <optional>

class QFontMetrics;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class ScheduleView;

// A frame that acts on a left-button release inside it.
class ClickFrame : public QFrame {
    Q_OBJECT
public:
    explicit ClickFrame(std::function<void()> on_click, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *ev) override;

private:
    std::function<void()> m_onClick;
};

// Today's events in the overview: each row painted, none made a widget, so a day of
// thousands of occurrences costs what is seen of it. Rows are measured when they or
// the width change; equal rows given again change nothing.
class TodayList : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QVariantMap entry;
        QString time;  // "종일" or HH:MM
        QString title;
        bool grey = false;  // a timed event that has ended
        bool operator==(const Row &o) const;
    };
    explicit TodayList(QWidget *parent = nullptr);

    void set_rows(QList<Row> rows);
    const QList<Row> &rows() const { return m_rows; }
    QRect row_rect(qsizetype i) const;
    qsizetype row_at(const QPoint &p) const;  // -1 for none
    qsizetype hovered() const { return m_hover; }
    // A left click released on the row it was pressed on.
    std::function<void(const QVariantMap &entry)> on_open;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *ev) override;
    void mousePressEvent(QMouseEvent *ev) override;
    void mouseReleaseEvent(QMouseEvent *ev) override;
    void mouseMoveEvent(QMouseEvent *ev) override;
    void leaveEvent(QEvent *ev) override;
    void changeEvent(QEvent *ev) override;

private:
    struct Layout {
        int width = -1;
        QList<int> tops;  // each row's top, then the bottom of the last
    };
    QFont _time_font() const;
    const QList<int> &_tops(int w) const;
    void _set_hover(qsizetype i);
    void _remeasure();

    QList<Row> m_rows;
    int _summed_advance(const QString &title, const QFontMetrics &fm) const;  // -1: left to the shaper
    mutable QList<int> m_advance;  // each title on one line, summed once; -1 where only shaping tells
    static constexpr int UNSHAPED = -2;
    mutable QList<int> m_shaped;  // the titles shaped whole, where the sum could not tell
    mutable QHash<char16_t, int> m_charAdvance;
    mutable Layout m_layouts[2];   // the last two widths asked for
    mutable int m_nextLayout = 0;
    qsizetype m_hover = -1, m_pressed = -1;
};

class ScheduleOverview : public QScrollArea {
    Q_OBJECT
public:
    explicit ScheduleOverview(ScheduleView &sv, QWidget *parent = nullptr);

    // Shows the page's view model and to-dos. The widgets are made again only when
    // what they stand for moved (the day, whether it has events, the open to-dos shown);
    // otherwise today's rows and the card are set in place, and equal ones change nothing.
    void render();
    // The clock moved (the tick, a visit): what has ended greys, the card counts down.
    void catch_up();
    int builds() const { return m_builds; }  // how often render made the widgets
    // After a to-do change: re-read the to-dos, render on the next turn, relabel the tab.
    void todo_update();

    QLineEdit *todo_input() const { return m_input; }
    QWidget *body() const { return m_body; }
    TodayList *today_list() const { return m_today; }
    QFrame *card() const { return m_card; }
    QLabel *kicker() const { return m_kicker; }
    QLabel *card_title() const { return m_cardTitle; }
    QLabel *card_meta() const { return m_cardMeta; }

private:
    void _clear(QLayout *lay);
    void _add_todo();
    void _open(const QVariantMap &entry);
    QList<QVariantMap> _today() const;
    void _set_rows(const QList<QVariantMap> &items, double now);
    void _show_card(const QList<QVariantMap> &items, double now);

    // What the widgets were made for: render makes them again only when this moves.
    struct Shape {
        QDate today;
        bool noEvents = true;
        QList<QVariantMap> shownTodos;  // the open to-dos the page lists, in order
        qsizetype openTodos = 0;
        bool operator==(const Shape &o) const = default;
    };
    void _build(const Shape &shape);

    ScheduleView &m_sv;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_lay = nullptr;
    QLineEdit *m_input = nullptr;
    TodayList *m_today = nullptr;  // kept across renderings, as the input line
    bool m_renderQueued = false;
    std::optional<Shape> m_shape;
    int m_builds = 0;
    double m_greyUntil = 0;  // the clock (hours) at which the next of today's events ends
    std::optional<QVariantMap> m_next;
    QPointer<QFrame> m_card;
    QPointer<QLabel> m_kicker, m_cardTitle, m_cardMeta;
};
