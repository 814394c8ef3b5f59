/*
 * Runs the to-do tab: a field for new to-dos, a switch between open and finished ones, and a
 * scrolled list of rows that work by mouse or keys. A row does not write to the store itself; it
 * hands its copy of the to-do to the panel, which saves through run_or_tell() and then calls
 * _after_change(). That queues one rebuild for the next turn of the event loop and emits
 * changed(). A rebuild replaces the row widgets instead of updating them, so callbacks hold copies
 * of the to-do and a QPointer to the panel, never the row. Completing, deleting and clearing leave
 * an undo in the page's toast.
 */
#include "ui/schedule/todo_panel.h"
#include "ui/common/korean_calendar.h"
#include "base/core/clock.h"
#include "base/store/db.h"
#include "ui/common/prompts.h"
#include "ui/common/run_or_tell.h"
#include "base/schedule/event_model.h"
#include "ui/schedule/schedule_view.h"
#include "ui/schedule/toast.h"
#include "ui/theme/theme.h"
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace schedule {

namespace {

// Month and day without leading zeros: 7 March gives "3/7".
QString md(const QDate &d) { return QStringLiteral("%1/%2").arg(d.month()).arg(d.day()); }

// The date dialog of "날짜 선택…": a month calendar with today selected.
std::optional<QDate> ask_date(QWidget *parent)
{
    // Modal: the caller waits here and gets nullopt unless the dialog was accepted.
    QDialog dlg(parent);
    dlg.setObjectName("DueDateDialog");
    dlg.setWindowTitle(QStringLiteral("마감일"));
    auto *v = new QVBoxLayout(&dlg);
    auto *cal = new QCalendarWidget(&dlg);
    korean_calendar(cal);
    cal->setSelectedDate(clock_::today());
    cal->setGridVisible(false);
    v->addWidget(cal);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    v->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // Enter or a double-click on a day accepts the dialog at once, without a trip to the OK
    // button.
    QObject::connect(cal, &QCalendarWidget::activated, &dlg, &QDialog::accept);
    if (prompts().exec(dlg) != QDialog::Accepted) return std::nullopt;
    return cal->selectedDate();
}

}  // namespace

// Builds the menu but leaves showing it to the caller. on_pick gets the chosen day as iso() text,
// or an empty string for "no due date"; it is not called when the menu or the date dialog is
// dismissed. The menu deletes itself on closing, so its pointer must not be kept.
QMenu *due_menu(QWidget *parent, std::function<void(const QString &)> on_pick, bool allow_clear)
{
    auto *menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QDate today = clock_::today();
    const int wd = today.dayOfWeek();  // Monday 1 … Sunday 7
    // Days until Friday, today included: Wednesday gives (5-3+7)%7 = 2, Friday 0, Saturday 6. The
    // +7 keeps the left side from going negative, since % in C++ keeps the sign.
    const QDate friday = today.addDays((5 - wd + 7) % 7);
    const int toMonday = (1 - wd + 7) % 7;
    // The Monday after today: Wednesday gives (1-3+7)%7 = 5 and Sunday 1. On a Monday the formula
    // gives 0, which would offer today again, so a full week is taken instead.
    const QDate monday = today.addDays(toMonday == 0 ? 7 : toMonday);
    // on_pick is captured by value because the actions fire after this function has returned.
    auto pick = [menu, on_pick](const QString &text, const QDate &d) {
        QObject::connect(menu->addAction(text), &QAction::triggered, menu, [on_pick, d] { on_pick(iso(d)); });
    };
    pick(QStringLiteral("오늘"), today);
    pick(QStringLiteral("내일"), today.addDays(1));
    pick(QStringLiteral("이번 주 금요일 (") + md(friday) + ")", friday);
    pick(QStringLiteral("다음 주 월요일 (") + md(monday) + ")", monday);
    // The dialog hangs on the menu's parent, not on the menu, which closes and deletes itself once
    // an action is chosen.
    QObject::connect(menu->addAction(QStringLiteral("날짜 선택…")), &QAction::triggered, menu, [on_pick, parent] {
        if (const auto d = ask_date(parent)) on_pick(iso(*d));
    });
    if (allow_clear) {
        menu->addSeparator();
        QObject::connect(menu->addAction(QStringLiteral("마감일 없애기")), &QAction::triggered, menu,
                         [on_pick] { on_pick(QString()); });
    }
    return menu;
}

}  // namespace schedule

using namespace schedule;

// ---------------------------------------------------------------- InlineEdit

InlineEdit::InlineEdit(const QString &text, QWidget *parent) : QLineEdit(text, parent) { setObjectName("TodoEdit"); }

// Lets done() out once per editor. Enter or Escape leads to a rebuild that takes the focus away,
// and focusOutEvent() then reports again; without the flag a cancelled edit would be followed by a
// second report carrying the typed text, and be saved.
void InlineEdit::_report(const QString &text)
{
    if (m_reported) return;
    m_reported = true;
    emit done(text);
}

void InlineEdit::keyPressEvent(QKeyEvent *ev)
{
    if (ev->key() == Qt::Key_Return || ev->key() == Qt::Key_Enter) {
        _report(text());
        return;
    }
    if (ev->key() == Qt::Key_Escape) {
        _report(cancel_marker());
        return;
    }
    QLineEdit::keyPressEvent(ev);
}

// Clicking elsewhere keeps the edit, just as Enter does.
void InlineEdit::focusOutEvent(QFocusEvent *ev)
{
    QLineEdit::focusOutEvent(ev);
    _report(text());
}

// ---------------------------------------------------------------- TodoRow

namespace {

// The button takes no focus, so a click on it leaves the keyboard focus where it was, normally on
// a row's check box. With autoDefault off, Enter in a dialog does not press it.
QPushButton *small_button(const QString &text, const QString &name, const QString &tip, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

// Shows one to-do as it stood when the list was built; later changes appear through a new row, not
// through this one. An open to-do gets a star and either a due button or a calendar icon. A
// finished one gets only its completion time and the delete button.
TodoRow::TodoRow(TodoPanel &panel, const QVariantMap &td, QWidget *parent) : QFrame(parent), m_panel(panel), m_td(td)
{
    setObjectName("TodoItem");
    const bool done = td.value(u"done"_s).toBool();
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(6, 4, 4, 4);
    h->setSpacing(6);

    m_check = new QCheckBox(this);
    // Set before toggled is connected; otherwise building a row for a finished to-do would call
    // set_done() and write to the store.
    m_check->setChecked(done);
    m_check->setToolTip(done ? QStringLiteral("완료 표시 (Space) · Delete 삭제")
                             : QStringLiteral("완료 표시 (Space) · S 중요 · D 마감일 · F2 이름 바꾸기 · Delete 삭제"));
    // The check box is the row's focus holder, so the row's shortcut keys arrive there and are
    // picked up in eventFilter(). Space is left to the check box.
    m_check->installEventFilter(this);
    QPointer<TodoPanel> p(&panel);
    connect(m_check, &QCheckBox::toggled, this, [p, td](bool on) {
        if (p) p->set_done(td, on);
    });
    h->addWidget(m_check, 0, Qt::AlignTop);

    m_middle = new QVBoxLayout;
    m_middle->setSpacing(1);
    m_text = plain_label(td.value(u"text"_s).toString(), "TodoText", this, true);
    m_text->setProperty("done", done);
    m_text->setToolTip(QStringLiteral("더블클릭해서 고치기"));
    m_middle->addWidget(m_text);
    // The box stands as tall as the text's first line, so its mark sits on that line
    // however the font's line height comes out.
    m_text->ensurePolished();
    const QMargins tm = m_text->contentsMargins();
    m_check->setMinimumHeight(m_text->fontMetrics().height() + tm.top() + tm.bottom());
    const QString due = td.value(u"due"_s).toString();
    const DueLabel dl = due_label(due);
    // An open row has exactly one of m_due and m_icon: the labelled button when there is a due
    // label, else the icon added further down. The D key relies on this.
    if (!done && !dl.label.isEmpty()) {
        m_due = small_button(QStringLiteral("📅 ") + dl.label, "TodoDue",
                             QStringLiteral("마감 ") + due + QStringLiteral(" — 눌러서 바꾸기"), this);
        m_due->setProperty("state", dl.state);
        m_due->setCursor(Qt::PointingHandCursor);
        connect(m_due, &QPushButton::clicked, this, [this] { _pick_due(m_due); });
        m_middle->addWidget(m_due, 0, Qt::AlignLeft);
    }
    if (done) {
        const QDateTime at = QDateTime::fromString(td.value(u"done_at"_s).toString(), clock_::STAMP_FORMAT);
        // A missing or unreadable stamp just leaves the line out.
        if (at.isValid()) {
            m_doneAt = plain_label(QStringLiteral("완료 ") + at.toString("MM/dd HH:mm"), "CardHint", this);
            m_middle->addWidget(m_doneAt);
        }
    }
    h->addLayout(m_middle, 1);

    if (!done) {
        if (dl.label.isEmpty()) {
            m_icon = small_button(QStringLiteral("📅"), "TodoIcon", QStringLiteral("마감일 정하기"), this);
            connect(m_icon, &QPushButton::clicked, this, [this] { _pick_due(m_icon); });
            h->addWidget(m_icon, 0, Qt::AlignTop);
        }
        const bool star = td.value(u"star"_s).toBool();
        m_star = small_button(star ? QStringLiteral("★") : QStringLiteral("☆"), "TodoStar",
                              QStringLiteral("중요 표시 (중요한 할 일이 위로)"), this);
        m_star->setProperty("on", star);
        // The click writes the opposite of the star this row was built with.
        connect(m_star, &QPushButton::clicked, this, [p, td, star] {
            if (p) p->update_td(td, {{"star", !star}});
        });
        h->addWidget(m_star, 0, Qt::AlignTop);
    }
    m_x = small_button(QStringLiteral("×"), "RowX", QStringLiteral("삭제"), this);
    m_x->setFixedWidth(22);
    connect(m_x, &QPushButton::clicked, this, [p, td] {
        if (p) p->delete_td(td);
    });
    h->addWidget(m_x, 0, Qt::AlignTop);
}

// The menu returns at once and the choice comes later, when a rebuild may already have deleted
// this row. The callback therefore carries the to-do and the panel, not `this`. An empty choice
// clears the due date.
void TodoRow::_pick_due(QPushButton *anchor)
{
    QPointer<TodoPanel> p(&m_panel);
    const QVariantMap td = m_td;
    m_panel.pop_due_menu(anchor, [p, td](const QString &d) {
        if (p) p->update_td(td, {{"due", d}});
    });
}

// Puts an editor in place of the text; a finished to-do, or a row already being edited, is left
// alone. Nothing here takes the editor down again: rename() queues a rebuild even for a cancelled
// or unchanged text, and the new row comes without it.
void TodoRow::start_rename()
{
    if (m_td.value(u"done"_s).toBool() || m_edit) return;
    m_edit = new InlineEdit(m_td.value(u"text"_s).toString(), this);
    m_middle->insertWidget(0, m_edit);
    m_text->hide();
    QPointer<TodoPanel> p(&m_panel);
    const QVariantMap td = m_td;
    connect(m_edit, &InlineEdit::done, this, [p, td](const QString &text) {
        if (p) p->rename(td, text);
    });
    m_edit->show();  // a layout shows a new child only on the next turn, too late for the focus
    m_edit->setFocus(Qt::OtherFocusReason);
    // All selected, so that typing replaces it, with the cursor in front: a long text
    // shows its beginning.
    const int n = int(m_edit->text().size());
    m_edit->setSelection(n, -n);
}

// Handles the shortcuts of the focused check box. Returning true swallows the key, false lets the
// check box have it. Combinations with Ctrl, Alt or Meta pass through; Shift does not count, so
// Shift+S works like S.
bool TodoRow::eventFilter(QObject *obj, QEvent *ev)
{
    if (obj != m_check || ev->type() != QEvent::KeyPress) return QFrame::eventFilter(obj, ev);
    auto *ke = static_cast<QKeyEvent *>(ev);
    const auto mods = ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods != Qt::NoModifier) return false;
    QPushButton *due = m_due ? m_due : m_icon;
    switch (ke->key()) {
    case Qt::Key_S:
        // Goes through the button so that key and mouse share one handler. A finished row has no
        // star, and the key then passes on; D does the same.
        if (m_star) m_star->click();
        return bool(m_star);
    case Qt::Key_D:
        if (due) due->click();
        return bool(due);
    case Qt::Key_F2:
        start_rename();
        return true;
    case Qt::Key_Delete:
        // The row survives its own deletion here, because the rebuild waits for the event loop.
        m_x->click();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const QList<TodoRow *> all = m_panel.rows();
        // The neighbour in display order. At either end nothing moves: in a list of three, Down on
        // index 2 gives 3, which is out of range. The key is swallowed all the same, so it cannot
        // scroll the list.
        const int at = int(all.indexOf(this)) + (ke->key() == Qt::Key_Down ? 1 : -1);
        if (at >= 0 && at < all.size()) all[at]->check()->setFocus(Qt::OtherFocusReason);
        return true;
    }
    default: return false;
    }
}

void TodoRow::mouseDoubleClickEvent(QMouseEvent *ev)
{
    QFrame::mouseDoubleClickEvent(ev);
    start_rename();
}

// ---------------------------------------------------------------- TodoPanel

TodoPanel::TodoPanel(ScheduleView &sv, QWidget *parent) : QWidget(parent), m_sv(sv)
{
    setObjectName("AsideBody");
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(14, 14, 14, 10);
    v->setSpacing(8);

    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(4);
    input = new QLineEdit(this);
    input->setObjectName("TodoAdd");
    input->setPlaceholderText(QStringLiteral("+ 할 일 추가 (Enter)"));
    connect(input, &QLineEdit::returnPressed, this, &TodoPanel::add);
    addRow->addWidget(input, 1);
    m_dueBtn = new QPushButton(QStringLiteral("📅"), this);
    m_dueBtn->setObjectName("TodoIcon");
    m_dueBtn->setToolTip(QStringLiteral("새 할 일의 마감일"));
    m_dueBtn->setAutoDefault(false);
    connect(m_dueBtn, &QPushButton::clicked, this,
            [this] { pop_due_menu(m_dueBtn, [this](const QString &d) { set_new_due(d); }); });
    addRow->addWidget(m_dueBtn);
    v->addLayout(addRow);
    // Giving the panel the focus puts the cursor in the field for new to-dos.
    setFocusProxy(input);

    m_dueLine = plain_label({}, "CardHint", this);
    m_dueLine->hide();
    v->addWidget(m_dueLine);

    auto *seg = new QHBoxLayout;
    seg->setSpacing(0);
    m_openBtn = new QPushButton(this);
    m_openBtn->setObjectName("SegBtn");
    m_openBtn->setProperty("seg", "first");
    m_doneBtn = new QPushButton(this);
    m_doneBtn->setObjectName("SegBtn");
    m_doneBtn->setProperty("seg", "last");
    for (QPushButton *b : {m_openBtn, m_doneBtn}) {
        b->setCheckable(true);
        b->setAutoDefault(false);
        seg->addWidget(b);
    }
    m_openBtn->setChecked(true);
    // The two buttons share no button group, so a click on the chosen one would uncheck it.
    // show_list() sets both states each time and puts that right; its setChecked() calls do not
    // emit clicked, so they cannot loop back.
    connect(m_openBtn, &QPushButton::clicked, this, [this] { show_list(false); });
    connect(m_doneBtn, &QPushButton::clicked, this, [this] { show_list(true); });
    seg->addStretch(1);
    m_clearBtn = new QPushButton(QStringLiteral("완료 항목 비우기"), this);
    m_clearBtn->setObjectName("ToolBtn");
    m_clearBtn->setAutoDefault(false);
    connect(m_clearBtn, &QPushButton::clicked, this, &TodoPanel::clear_done);
    seg->addWidget(m_clearBtn);
    v->addLayout(seg);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->addWidget(m_scroll, 1);

    v->addWidget(plain_label(QStringLiteral("중요(☆)한 일이 위로, 그다음 마감이 빠른 순 · 더블클릭해서 고치기"),
                             "CardHint", this, true));
    // The list and the counts come with the page's first refresh (refresh_if_changed).
}

// The rows in display order, read from the layout of the current list. Spacers, the stretch and
// the empty-list hint are skipped. Before the first list is built the result is empty.
QList<TodoRow *> TodoPanel::rows() const
{
    QList<TodoRow *> out;
    if (QWidget *list = m_scroll->widget()) {
        auto *lay = list->layout();
        for (int i = 0; lay && i < lay->count(); ++i) {
            if (auto *r = qobject_cast<TodoRow *>(lay->itemAt(i)->widget())) out << r;
        }
    }
    return out;
}

// Rebuilds without comparing, which is needed after a refused save or a cancelled rename: the
// stored rows are unchanged but the widgets show something else.
void TodoPanel::refresh() { _build_list(m_sv.db().todo_list()); }

void TodoPanel::showEvent(QShowEvent *ev)
{
    QWidget::showEvent(ev);
    // Makes up for a build that was put off while the tab was hidden, from the rows kept then and
    // without reading the store. The widget already counts as visible here, so _build_list() goes
    // all the way through.
    if (m_rowsStale) _build_list(m_builtRows);
}

// Takes the caller's rows if given, else reads the store. The day is compared as well as the rows
// because due labels are relative to today, and the theme because the rows are built under it. A
// queued rebuild also forces the work, since equal rows do not rule out an editor still standing
// open.
void TodoPanel::refresh_if_changed(const QList<QVariantMap> *current)
{
    Rows all = current ? *current : m_sv.db().todo_list();
    if (m_built && all == m_builtRows && m_builtDay == clock_::today() && m_builtTheme == theme::current_name()
        && !m_refreshQueued)
        return;
    _build_list(std::move(all));
}

// Brings the counts up to date first and then, only if the tab is visible, replaces the list.
// Clearing m_refreshQueued makes a timer still pending from _after_change() do nothing.
void TodoPanel::_build_list(Rows all)
{
    m_refreshQueued = false;
    m_built = true;
    m_builtRows = all;
    m_builtDay = clock_::today();
    m_builtTheme = theme::current_name();
    QList<QVariantMap> done;
    for (const QVariantMap &t : all) {
        if (t.value(u"done"_s).toBool()) done << t;
    }
    const qsizetype nDone = done.size(), nOpen = all.size() - nDone;
    m_openBtn->setText(QStringLiteral("할 일 %1").arg(nOpen));
    m_doneBtn->setText(QStringLiteral("완료됨 %1").arg(nDone));
    m_clearBtn->setVisible(m_showDone && nDone > 0);

    QList<QVariantMap> shown;
    if (m_showDone) {
        shown = done;
        // Latest finished first. The stamps are compared as text, so the order depends on a stamp
        // format that sorts by time; equal stamps keep the store's order.
        std::stable_sort(shown.begin(), shown.end(), [](const QVariantMap &a, const QVariantMap &b) {
            return a.value(u"done_at"_s).toString() > b.value(u"done_at"_s).toString();
        });
    } else {
        shown = open_todos(all);
    }
    // The rows are widgets, a hundred of them and more: they are made when the list
    // is first seen, not for a tab nobody opened.
    m_rowsStale = !isVisible();
    // The counts are already right at this point; the old row widgets stay until showEvent()
    // builds the new ones.
    if (m_rowsStale) return;

    auto *list = new QWidget;
    list->setObjectName("AsideBody");
    auto *lay = new QVBoxLayout(list);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    for (const QVariantMap &t : shown) lay->addWidget(new TodoRow(*this, t, list));
    if (shown.isEmpty()) {
        lay->addSpacing(30);
        const QString text = m_showDone ? QStringLiteral("완료한 할 일이 없습니다.")
                                        : QStringLiteral("할 일이 없습니다 🎉\n위 칸에 적고 Enter를 누르면 추가됩니다.");
        QLabel *empty = plain_label(text, "EmptyHint", list, true);
        empty->setAlignment(Qt::AlignCenter);
        lay->addWidget(empty);
    }
    lay->addStretch(1);

    // A row acted on by its keys keeps the focus in the list: on the same to-do where
    // it is still shown, else on the row that took its place.
    const auto [focusId, focusAt] = _focused_row();
    // The old list may hold the row whose button brought us here: it goes later.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(list);
    // The focus was not on a row, for instance in the input field, and must not be pulled into the
    // list.
    if (focusAt < 0) return;
    const QList<TodoRow *> now = rows();
    TodoRow *target = nullptr;
    for (TodoRow *r : now)
        if (r->todo().value(u"id"_s).toLongLong() == focusId) target = r;
    // The to-do is gone from this list, so its position decides, capped at the last row. With five
    // rows and the last one deleted, min(4, 3) picks index 3; deleting index 1 picks the row that
    // moved up to 1.
    if (!target && !now.isEmpty()) target = now.value(std::min<int>(focusAt, int(now.size()) - 1));
    if (target) {
        target->check()->setFocus(Qt::OtherFocusReason);
        m_scroll->ensureWidgetVisible(target);
    } else {
        // The list has become empty, so the focus goes to the field above it instead of getting
        // lost.
        input->setFocus(Qt::OtherFocusReason);
    }
}

// The to-do id and position of the row holding the window's focus, be it on the check box or the
// rename editor; position -1 means no row has it. It looks at the list now in the scroll area, so
// _build_list() must ask before taking that list out.
std::pair<qint64, int> TodoPanel::_focused_row() const
{
    QWidget *list = m_scroll->widget();
    QWidget *f = window() ? window()->focusWidget() : nullptr;
    if (!list || !f || !list->isAncestorOf(f)) return {0, -1};
    const QList<TodoRow *> all = rows();
    for (int i = 0; i < all.size(); ++i)
        if (all[i]->isAncestorOf(f)) return {all[i]->todo().value(u"id"_s).toLongLong(), i};
    return {0, -1};
}

// Called after a write, and also when the widgets merely need to match the store again. The
// rebuild waits a turn because the caller is often a signal handler of a row that it would
// replace; several calls in one turn share one rebuild. changed() goes out at once, and if a
// listener rebuilds the list first, the cleared flag stops the timer's rebuild.
void TodoPanel::_after_change()
{
    if (!m_refreshQueued) {
        m_refreshQueued = true;
        QTimer::singleShot(0, this, [this] {
            if (m_refreshQueued) refresh();
        });
    }
    emit changed();
}

void TodoPanel::show_list(bool done)
{
    m_showDone = done;
    m_openBtn->setChecked(!done);
    m_doneBtn->setChecked(done);
    refresh();
}

// Keeps the due date for the next new to-do and shows it below the field; an empty string drops
// it. The focus returns to the field so that typing can go on after the menu.
void TodoPanel::set_new_due(const QString &due)
{
    m_newDue = due;
    if (due.isEmpty()) {
        m_dueLine->hide();
    } else {
        m_dueLine->setText(QStringLiteral("📅 새 할 일 마감: ") + due_label(due).label + " (" + due + ")");
        m_dueLine->show();
    }
    input->setFocus();
}

// popup() does not wait, so on_pick runs after this returns and must not refer to the caller's
// locals.
void TodoPanel::pop_due_menu(QPushButton *anchor, std::function<void(const QString &)> on_pick)
{
    QMenu *menu = due_menu(this, std::move(on_pick), true);
    menu->popup(anchor->mapToGlobal(anchor->rect().bottomLeft()));
}

void TodoPanel::add()
{
    const QString text = input->text().trimmed();
    if (text.isEmpty()) return;
    // The typed text stays in the field when the store refuses it.
    if (!run_or_tell(this, QStringLiteral("할 일"), QStringLiteral("할 일을 저장하지 못했습니다."), [&] {
            m_sv.db().todo_save({{"text", text}, {"done", false}, {"due", m_newDue}, {"star", false}});
        }))
        return;
    input->clear();
    set_new_due({});
    // A new to-do is open, so it would not show in the finished list.
    if (m_showDone) show_list(false);
    _after_change();
    input->setFocus();
}

// Reads the to-do afresh by its id and lays only the given keys over it. The caller's copy may be
// old: starring from a row built before a due date was changed writes the star and keeps the new
// date. Returns false when the id is no longer stored or the save failed.
bool TodoPanel::update_td(const QVariantMap &td, const QVariantMap &changes)
{
    const qint64 id = td.value(u"id"_s).toLongLong();
    for (QVariantMap fresh : m_sv.db().todo_list()) {
        if (fresh.value(u"id"_s).toLongLong() != id) continue;
        for (auto it = changes.begin(); it != changes.end(); ++it) fresh.insert(it.key(), it.value());
        QPointer<TodoPanel> self(this);
        const bool saved = run_or_tell(this, QStringLiteral("할 일"), QStringLiteral("할 일을 저장하지 못했습니다."),
                                       [&] { m_sv.db().todo_save(fresh); });
        // Runs after a failed save too, so that a check box the user has just ticked goes back to
        // the stored state. The panel is checked first because it may have gone during
        // run_or_tell().
        if (self) _after_change();  // shows what is stored
        return saved;
    }
    return false;
}

void TodoPanel::set_done(const QVariantMap &td, bool on)
{
    // Only a saved tick is announced; unticking, or a failed save, shows no toast.
    if (!update_td(td, {{"done", on}}) || !on) return;
    QPointer<TodoPanel> self(this);
    m_sv.toast->show_msg(QStringLiteral("✔ '") + td.value(u"text"_s).toString() + QStringLiteral("' 완료"), [self, td] {
        if (self) self->update_td(td, {{"done", false}});
    });
}

// The marker is compared with the untrimmed text, as the editor sent it. A cancelled, blank or
// unchanged name writes nothing, but still needs the rebuild to replace the editor with a plain
// row.
void TodoPanel::rename(const QVariantMap &td, const QString &text)
{
    const QString t = text.trimmed();
    if (text != cancel_marker() && !t.isEmpty() && t != td.value(u"text"_s).toString()) update_td(td, {{"text", t}});
    else _after_change();
}

// The undo puts back the row the store returned on deletion, not the caller's possibly older copy.
// An empty row means there is nothing to bring back, so no undo is offered.
void TodoPanel::delete_td(const QVariantMap &td)
{
    QVariantMap row;
    if (!run_or_tell(this, QStringLiteral("할 일"), QStringLiteral("할 일을 삭제하지 못했습니다."),
                     [&] { row = m_sv.db().todo_delete(td.value(u"id"_s).toLongLong()); }))
        return;
    _after_change();
    if (row.isEmpty()) return;
    QPointer<TodoPanel> self(this);
    m_sv.toast->show_msg(QStringLiteral("할 일 '") + row.value(u"text"_s).toString()
                             + QStringLiteral("'을(를) 삭제했습니다."),
                         [self, row] {
                             if (self) self->_restore({row});
                         });
}

void TodoPanel::clear_done()
{
    Rows rows;
    if (!run_or_tell(this, QStringLiteral("할 일"), QStringLiteral("완료한 할 일을 비우지 못했습니다."),
                     [&] { rows = m_sv.db().todo_clear_done(); }))
        return;
    _after_change();
    if (rows.isEmpty()) return;
    QPointer<TodoPanel> self(this);
    // The undo holds all the removed rows. The toast keeps a single undo, so the next message
    // shown replaces this one.
    m_sv.toast->show_msg(QStringLiteral("완료한 할 일 %1개를 비웠습니다.").arg(rows.size()), [self, rows] {
        if (self) self->_restore(rows);
    });
}

// Puts deleted rows back, as the undo of both delete_td() and clear_done(). The list is rebuilt
// even after a failure, since some rows may have been restored before it. The closing message
// appears only on success and has no undo of its own.
void TodoPanel::_restore(const QList<QVariantMap> &rows)
{
    QPointer<TodoPanel> self(this);
    const bool restored = run_or_tell(this, QStringLiteral("할 일"), QStringLiteral("되돌리지 못했습니다."), [&] {
        for (const QVariantMap &r : rows) m_sv.db().todo_restore(r);
    });
    if (!self) return;
    _after_change();
    if (!restored) return;
    m_sv.toast->show_msg(QStringLiteral("되돌렸습니다."));
}
