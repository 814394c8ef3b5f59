#include "ui/common/own_background.h"
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

namespace own_background {

namespace {

void fit(QWidget *w) { w->setAttribute(Qt::WA_OpaquePaintEvent, w->palette().brush(w->backgroundRole()).isOpaque()); }

// Sees the widget's paint event before the widget does, so the background lies under
// what the widget paints.
class Filter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        auto *w = static_cast<QWidget *>(o);
        if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) fit(w);
        else if (e->type() == QEvent::Paint && w->testAttribute(Qt::WA_OpaquePaintEvent)) {
            QPainter p(w);
            p.fillRect(w->rect(), w->palette().brush(w->backgroundRole()));
            QStyleOption opt;
            opt.initFrom(w);
            w->style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, w);
        }
        return false;
    }
};

}  // namespace

void paint(QWidget *w)
{
    fit(w);
    w->installEventFilter(new Filter(w));
}

}  // namespace own_background
