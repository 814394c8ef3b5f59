/*
 * Builds the tabs, buttons, emoji rows and labels that the panels share, and carries out their
 * common key, delete and undo actions. The builders return widgets that in part have no parent
 * yet, so the caller places them in a layout. Callbacks are copied into the connections and live
 * as long as the button or group they are tied to.
 */
#include "ui/world/panel_kit.h"
#include "ui/common/plain_label.h"
#include <QComboBox>
#include "base/store/db.h"
#include "ui/common/hub.h"
#include "ui/common/prompts.h"
#include "ui/common/ui_text.h"
#include "ui/world/drag.h"
#include "ui/common/deferred_delete.h"
#include "ui/common/elided_label.h"
#include "ui/common/line_fill.h"
#include "ui/world/world_panel.h"
#include "base/world/world_tables.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

TabsRow _tabs_row(const QStringList &labels, std::function<void(int)> on_change)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(3);
    // The row layout is both the target and the owner, so the button group goes when the layout
    // does.
    QButtonGroup *group = _tab_buttons(labels, row, row, false, std::move(on_change));
    row->addStretch(1);
    return {row, group};
}

QButtonGroup *_tab_buttons(const QStringList &labels, QLayout *into, QObject *owner, bool elide,
                           std::function<void(int)> on_change)
{
    auto *group = new QButtonGroup(owner);
    group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        // Group names are the user's: "R&D" must not turn into a shortcut letter.
        QPushButton *b =
            elide ? new Elided<QPushButton>(labels.at(i)) : new QPushButton(ui_text::literal(labels.at(i)));
        b->setObjectName(QStringLiteral("GameTab"));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        group->addButton(b, i);
        into->addWidget(b);
    }
    // idClicked comes from a click and not from setChecked(), so a panel can move the checked tab
    // from code without running on_change.
    QObject::connect(group, &QButtonGroup::idClicked, group, [on_change](int id) { on_change(id); });
    return group;
}

QPushButton *_game_button(const QString &text, std::function<void()> slot, bool primary)
{
    auto *b = new QPushButton(text);
    b->setObjectName(primary ? QStringLiteral("GameButtonPrimary") : QStringLiteral("GameButton"));
    b->setCursor(Qt::PointingHandCursor);
    QObject::connect(b, &QPushButton::clicked, b, [slot] { slot(); });
    return b;
}

QWidget *_emoji_row(const QString &kind, QLineEdit *target_edit)
{
    auto *w = new QWidget;
    auto *lay = new QHBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    // The buttons can outlive the edit they fill; the QPointer turns a click after that into no
    // action.
    QPointer<QLineEdit> target = target_edit;
    for (const QString &e : EMOJIS.value(kind).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        auto *b = new QPushButton(e, w);
        b->setFixedSize(30, 28);
        b->setStyleSheet(QStringLiteral("font-size: 13pt; padding: 0;"));
        QObject::connect(b, &QPushButton::clicked, w, [target, e] {
            if (target) target->setText(e);
        });
        lay->addWidget(b);
    }
    lay->addStretch(1);
    return w;
}

QComboBox *_group_box(const QStringList &groups, const QString &current, const QString &placeholder, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    // The empty first entry lets the user choose no group.
    box->addItem(QString());
    box->addItems(groups);
    line_fill::set(box, current);
    box->lineEdit()->setPlaceholderText(placeholder);
    return box;
}

QLabel *_hint_label(const QString &text)
{
    auto *l = plain_label(text, QStringLiteral("GameHint"));
    l->setWordWrap(true);
    return l;
}

bool _key_action(QWidget *widget, QKeyEvent *event, const std::function<void()> &insert,
                 const std::function<void()> &edit, const std::function<void()> &remove)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: insert(); return true;
    case Qt::Key_F2: edit(); return true;
    case Qt::Key_Delete: remove(); return true;
    case Qt::Key_Menu: {
        const QPoint centre = widget->rect().center();
        // Qt sends no context menu event for this key press by itself here, so one is made: the
        // centre in the widget's own coordinates and the same point on the screen. sendEvent()
        // returns after the handler has run, so the event may live on the stack.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, centre, widget->mapToGlobal(centre));
        QCoreApplication::sendEvent(widget, &menu);
        return true;
    }
    default: return false;
    }
}

bool _confirm_delete(QWidget *parent, const QString &name)
{
    return prompts().confirm(parent, QMessageBox::Question, QStringLiteral("삭제"),
                             QStringLiteral("'%1'을(를) 삭제할까요?").arg(name));
}

void _offer_restore(WorldPanel *win, const QString &table, const QVariantMap &row)
{
    // The undo may be clicked after the panel is gone. The database is therefore held apart from
    // the panel, and table and row are copied: the row comes back either way, and the refresh is
    // left out when no panel remains. The database itself must outlive the offer.
    QPointer<WorldPanel> panel = win;
    Database *db = &win->db;
    const QString name = row.value(QStringLiteral("name")).toString();
    win->hub.offer_undo(QStringLiteral("'%1'을(를) 삭제했습니다").arg(name), [panel, db, table, row] {
        db->wm_restore(table, row);
        if (panel) panel->refresh();
    });
}
