#pragma once
// The schedule tab's event search: stored events found by title and place while the
// user types, each with its next occurrence, in a popup under the search box that
// never takes the focus from it.
#include "base/schedule/event_find.h"
#include <QListWidget>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QLineEdit;
class QMouseEvent;
class ScheduleView;

class EventSearch : public QObject {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole, DateRole };

    EventSearch(ScheduleView &sv, QLineEdit *box);

    // The results' list, made when first asked for.
    QListWidget *popup();
    bool showing() const;
    // Runs the search for the box's text.
    void run();
    // Shows and places the popup under the box.
    void place();
    void hide();
    // The box's own events; true when consumed.
    bool box_event(QEvent *ev);
    // Any mouse press in the application.
    void mouse_press(QObject *target);
    void move_selection(int step);
    void open_row(QListWidgetItem *item);

private:
    void _open(const QVariant &id, const QString &date);

    ScheduleView &m_sv;
    QLineEdit *m_box = nullptr;
    QListWidget *m_pop = nullptr;
    QTimer m_blur;
};
