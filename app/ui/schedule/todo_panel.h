#pragma once
// The schedule tab's to-do list: the open to-dos, starred first and then by due
// date, or the done ones, latest first. Every change goes straight to the store,
// is announced through `changed` and, where it loses something, offers an undo in
// the page's toast.
#include "base/schedule/todo_rules.h"
#include "ui/common/plain_label.h"
#include <QDate>
#include <QFrame>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <tuple>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ScheduleView;

namespace schedule {

// What InlineEdit reports when the user cancels with Esc.
inline QString cancel_marker() { return QString(QChar(0)); }

// A menu of due dates; `on_pick` gets "yyyy-MM-dd", or the empty text for no due date.
// The caller pops it up; it deletes itself when closed.
QMenu *due_menu(QWidget *parent, std::function<void(const QString &)> on_pick, bool allow_clear = true);

}  // namespace schedule

class TodoPanel;

// Renaming in place: reports exactly once, with its text on Enter or on losing the
// focus, with the cancel marker on Esc.
class InlineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit InlineEdit(const QString &text, QWidget *parent = nullptr);

signals:
    void done(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *ev) override;
    void focusOutEvent(QFocusEvent *ev) override;

private:
    void _report(const QString &text);
    bool m_reported = false;
};

class TodoRow : public QFrame {
    Q_OBJECT
public:
    TodoRow(TodoPanel &panel, const QVariantMap &td, QWidget *parent = nullptr);

    const QVariantMap &todo() const { return m_td; }
    QCheckBox *check() const { return m_check; }
    QLabel *text_label() const { return m_text; }
    QPushButton *due_button() const { return m_due; }    // open to-do with a due label
    QPushButton *due_icon() const { return m_icon; }     // open to-do without one
    QPushButton *star_button() const { return m_star; }  // open to-dos only
    QLabel *done_label() const { return m_doneAt; }      // done to-do with a done time
    QPushButton *delete_button() const { return m_x; }
    InlineEdit *editor() const { return m_edit; }

    // Double-click on an open to-do, or F2 on its box.
    void start_rename();

protected:
    void mouseDoubleClickEvent(QMouseEvent *ev) override;
    // The row's keys, taken on its focused box: S the star, D the due-date menu, F2
    // renames, Delete deletes, ↑/↓ move to the rows around.
    bool eventFilter(QObject *obj, QEvent *ev) override;

private:
    void _pick_due(QPushButton *anchor);

    TodoPanel &m_panel;
    QVariantMap m_td;
    QVBoxLayout *m_middle = nullptr;
    QCheckBox *m_check = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_due = nullptr;
    QPushButton *m_icon = nullptr;
    QPushButton *m_star = nullptr;
    QLabel *m_doneAt = nullptr;
    QPushButton *m_x = nullptr;
    QPointer<InlineEdit> m_edit;
};

class TodoPanel : public QWidget {
    Q_OBJECT
public:
    explicit TodoPanel(ScheduleView &sv, QWidget *parent = nullptr);

    QLineEdit *input = nullptr;  // the add line; the page focuses it when the tab opens

    bool show_done() const { return m_showDone; }
    QString new_due() const { return m_newDue; }

    void refresh();
    // The page's refresh: builds the list again only when the to-dos, the list shown,
    // the day (the due labels) or the theme changed since it was built; a row being
    // renamed stays as it is. `current`: the to-dos as the page has just read them
    // from the store, so the tab reads them no second time.
    void refresh_if_changed(const QList<QVariantMap> *current = nullptr);
    void add();
    void set_done(const QVariantMap &td, bool on);
    // False when the to-do is gone: then nothing at all happens.
    bool update_td(const QVariantMap &td, const QVariantMap &changes);
    void rename(const QVariantMap &td, const QString &text);
    void delete_td(const QVariantMap &td);  // `delete` of the to-do list
    void clear_done();
    // "할 일" (false) or "완료됨" (true).
    void show_list(bool done);
    // The due date of the next new to-do; empty for none.
    void set_new_due(const QString &due);
    // Pops the due menu up under `anchor`.
    void pop_due_menu(QPushButton *anchor, std::function<void(const QString &)> on_pick);

    QPushButton *open_button() const { return m_openBtn; }
    QPushButton *done_button() const { return m_doneBtn; }
    QPushButton *clear_button() const { return m_clearBtn; }
    QLabel *new_due_label() const { return m_dueLine; }
    QScrollArea *list_area() const { return m_scroll; }
    // The rows of the shown list, top to bottom.
    QList<TodoRow *> rows() const;

signals:
    void changed();

protected:
    void showEvent(QShowEvent *ev) override;

private:
    void _after_change();
    // The to-do whose row holds the focus, and that row's place in the list.
    std::pair<qint64, int> _focused_row() const;
    void _restore(const QList<QVariantMap> &rows);
    void _build_list(QList<QVariantMap> all);

    ScheduleView &m_sv;
    bool m_showDone = false;
    bool m_refreshQueued = false;
    // What the shown list was built from.
    bool m_built = false;
    bool m_rowsStale = false;  // read, but its rows wait for the list to be shown
    QList<QVariantMap> m_builtRows;
    QDate m_builtDay;
    QString m_builtTheme;
    QString m_newDue;
    QPushButton *m_dueBtn = nullptr;
    QLabel *m_dueLine = nullptr;
    QPushButton *m_openBtn = nullptr;
    QPushButton *m_doneBtn = nullptr;
    QPushButton *m_clearBtn = nullptr;
    QScrollArea *m_scroll = nullptr;
};
