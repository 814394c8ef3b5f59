/*
 * Drops a widget's applied style, applies it anew and schedules a repaint.
 */
#include "ui/common/restyle.h"
#include <QStyle>
#include <QWidget>

void repolish(QWidget *w)
{
    if (!w) return;
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}
