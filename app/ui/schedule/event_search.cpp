/*
 * Searches the stored events at each change of the box's text and lists the hits in a popup owned
 * by the schedule view. The box keeps the focus, so keys reach the list through box_event() and
 * outside presses through mouse_press(); the owner has to forward both, as no event filter is
 * installed here. A click or Enter on a row ends in _open(), which clears the search, shows the
 * week of the hit and opens the edit dialog. Hit rows carry an id and a date as item data, while
 * message rows carry neither and cannot be selected.
 */
#include "ui/schedule/event_search.h"
#include "base/core/errors.h"
#include "base/core/clock.h"
#include "ui/schedule/schedule_view.h"
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

using namespace schedule;

EventSearch::EventSearch(ScheduleView &sv, QLineEdit *box) : QObject(&sv), m_sv(sv), m_box(box)
{
    connect(m_box, &QLineEdit::textChanged, this, &EventSearch::run);

    // Losing the focus does not close the list at once. After 150 ms it hides only if the box is
    // still without focus and the pointer is not over the list.
    m_blur.setSingleShot(true);
    m_blur.setInterval(150);
    connect(&m_blur, &QTimer::timeout, this, [this] {
        const bool overPop = showing() && m_pop->rect().contains(m_pop->mapFromGlobal(QCursor::pos()));
        if (!m_box->hasFocus() && !overPop && !(m_pop && m_pop->underMouse())) hide();
    });
}

QListWidget *EventSearch::popup()
{
    // Made at the first search: a page opened without one does not build the list.
    if (m_pop) return m_pop;
    m_pop = new QListWidget(&m_sv);
    m_pop->setObjectName("SearchPop");
    m_pop->setWordWrap(true);
    m_pop->setFocusPolicy(Qt::NoFocus);
    m_pop->viewport()->setFocusPolicy(Qt::NoFocus);
    m_pop->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pop->hide();
    // Opened on the next turn: the list must not lose its rows inside its own click.
    connect(m_pop, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (!item || !item->data(IdRole).isValid()) return;
        // The id and date are copied out now, because the item may be gone when the call runs.
        QTimer::singleShot(
            0, this, [this, id = item->data(IdRole), date = item->data(DateRole).toString()] { _open(id, date); });
    });
    return m_pop;
}

bool EventSearch::showing() const { return m_pop && m_pop->isVisible(); }

void EventSearch::run()
{
    const QString q = m_box->text().trimmed();
    if (q.isEmpty()) {
        if (m_pop) m_pop->clear();
        hide();
        return;
    }
    popup()->clear();
    QList<SearchHit> hits;
    try {
        hits = search_events(m_sv.all_events(), q, clock_::today(), m_sv.hol());
    } catch (const std::exception &e) {
        // run() follows every keystroke, so a failed read shows as a row in the list and not as a
        // message box.
        auto *item = new QListWidgetItem(QStringLiteral("일정을 읽지 못했습니다: ") + error_text(e), m_pop);
        item->setFlags(Qt::NoItemFlags);
        place();
        return;
    }
    if (hits.isEmpty()) {
        auto *item = new QListWidgetItem(QStringLiteral("찾는 일정이 없습니다."), m_pop);
        item->setFlags(Qt::NoItemFlags);
    }
    for (const SearchHit &h : hits) {
        auto *item = new QListWidgetItem(hit_text(h), m_pop);
        item->setData(IdRole, h.event.value("id"));
        // The date of the occurrence found, which for a repeating event can differ from the
        // event's own date; _open() compares the two.
        item->setData(DateRole, iso(h.shown));
    }
    place();
}

void EventSearch::place()
{
    const QPoint corner = m_box->mapTo(&m_sv, QPoint(m_box->width(), m_box->height()));
    popup();
    const int n = m_pop->count();
    const int rowH = n ? m_pop->sizeHintForRow(0) : 0;
    // The first row's height stands for all rows: three rows of 30 give 104. Above 360 the list
    // scrolls.
    const int h = n ? std::clamp(rowH * n + 14, 48, 360) : 48;
    // `corner` is the box's lower right in the view's coordinates, so the right edges of box and
    // popup line up.
    m_pop->setGeometry(corner.x() - 340, corner.y() + 4, 340, h);
    m_pop->show();
    m_pop->raise();
}

void EventSearch::hide()
{
    m_blur.stop();
    if (m_pop) m_pop->hide();
}

bool EventSearch::box_event(QEvent *ev)
{
    if (ev->type() == QEvent::FocusOut) {
        m_blur.start();
        return false;
    }
    if (ev->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent *>(ev)->key();
    if (key == Qt::Key_Escape) {
        // Clearing a text emits textChanged, and run() then hides the list.
        m_box->clear();
        return true;
    }
    if (!showing()) return false;
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
        move_selection(key == Qt::Key_Down ? 1 : -1);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Without a selection Enter takes the first selectable row. If there are only message
        // rows, the key is consumed and nothing opens.
        QListWidgetItem *item = m_pop->selectedItems().value(0);
        for (int i = 0; !item && i < m_pop->count(); ++i) {
            if (m_pop->item(i)->flags() & Qt::ItemIsSelectable) item = m_pop->item(i);
        }
        if (item) open_row(item);
        return true;
    }
    return false;
}

// Covers presses on widgets that take no focus, where the box gets no FocusOut and the blur timer
// does not start.
void EventSearch::mouse_press(QObject *target)
{
    auto *w = qobject_cast<QWidget *>(target);
    if (!w || !showing()) return;
    if (w == m_box || w == m_pop || m_pop->isAncestorOf(w)) return;
    hide();
}

void EventSearch::move_selection(int step)
{
    if (!m_pop) return;
    QList<QListWidgetItem *> selectable;
    for (int i = 0; i < m_pop->count(); ++i) {
        if (m_pop->item(i)->flags() & Qt::ItemIsSelectable) selectable << m_pop->item(i);
    }
    if (selectable.isEmpty()) return;
    const qsizetype n = selectable.size();
    const qsizetype at = selectable.indexOf(m_pop->selectedItems().value(0));
    // With nothing selected, Down starts at the first row and Up at the last. Otherwise it wraps:
    // for three rows, Up from row 0 gives (0 - 1 + 3) % 3 = 2.
    const qsizetype next = at < 0 ? (step > 0 ? 0 : n - 1) : (at + step + n) % n;
    m_pop->setCurrentItem(selectable[next]);
    selectable[next]->setSelected(true);
    m_pop->scrollToItem(selectable[next]);
}

void EventSearch::open_row(QListWidgetItem *item)
{
    if (item && item->data(IdRole).isValid()) _open(item->data(IdRole), item->data(DateRole).toString());
}

void EventSearch::_open(const QVariant &id, const QString &date)
{
    // Looked up again by id, since the event may have gone since the search ran.
    const auto ev = m_sv._real(id);
    if (!ev) return;
    const QDate shown = pk(date);
    m_box->clear();
    hide();
    m_sv.model().anchor = shown;
    m_sv.set_view("week");
    // An invalid date stands for the event's own day.
    m_sv.open_edit(ev, shown != pk(ev->value("date").toString()) ? shown : QDate());
}
