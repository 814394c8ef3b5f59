/*
 * Counts the live guards and parks widgets while that count is above zero; the guard that brings
 * it back to zero passes the parked ones to deleteLater.
 */
#include "ui/common/deferred_delete.h"
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <utility>

namespace {
int g_guards = 0;
QList<QPointer<QWidget>> &parked()
{
    static QList<QPointer<QWidget>> list;
    return list;
}
}  // namespace

NestedLoopGuard::NestedLoopGuard() { ++g_guards; }

NestedLoopGuard::~NestedLoopGuard()
{
    if (--g_guards > 0) return;
    // A QPointer turns null when its widget has died in the meantime, and the loop skips it.
    const QList<QPointer<QWidget>> list = std::exchange(parked(), {});
    for (const QPointer<QWidget> &w : list)
        if (w) w->deleteLater();
}

bool NestedLoopGuard::active() { return g_guards > 0; }

void defer_delete(QWidget *w)
{
    if (!w) return;
    if (NestedLoopGuard::active()) parked() << QPointer<QWidget>(w);
    else w->deleteLater();
}

void _swap_scroll_widget(QScrollArea *scroll, QWidget *widget)
{
    // Taken out first, because setWidget deletes at once a widget the area still holds.
    QWidget *old = scroll->takeWidget();
    scroll->setWidget(widget);
    if (old) {
        old->hide();
        defer_delete(old);
    }
}
