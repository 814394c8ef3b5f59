#include "ui/common/elided_combo.h"
#include "ui/common/ui_text.h"
#include <QHelpEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>

int ElidedComboBox::text_width() const
{
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The label is drawn one pixel in from each side of the edit field.
    return style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).width() - 2;
}

QString ElidedComboBox::shown_text() const
{
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, text_width());
}

void ElidedComboBox::paintEvent(QPaintEvent *e)
{
    if (isEditable()) {
        QComboBox::paintEvent(e);
        return;
    }
    QStylePainter p(this);
    p.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    opt.currentText = shown_text();
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

bool ElidedComboBox::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip && toolTip().isEmpty() && !isEditable()) {
        auto *help = static_cast<QHelpEvent *>(e);
        if (shown_text() != currentText())
            QToolTip::showText(help->globalPos(), ui_text::plain_tip(currentText()), this);
        else QToolTip::hideText();
        return true;
    }
    return QComboBox::event(e);
}
