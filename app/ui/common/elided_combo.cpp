/*
 * Sizes the box by its entries and draws the current one elided. Rows added, removed or changed
 * make the layout ask again, and both size hints then take the larger of Qt's own width and
 * entries_width. Painting and the tool tip share shown_text, so the tip appears just when the
 * drawn text differs from the entry. An editable box keeps QComboBox's own painting and tool tip.
 */
#include "ui/common/elided_combo.h"
#include "ui/common/ui_text.h"
#include <QAbstractItemModel>
#include <QHelpEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>
#include <algorithm>

ElidedComboBox::ElidedComboBox(QWidget *parent) : QComboBox(parent)
{
    // The width follows the entries, which a plain box with a fixed contents length does not ask again.
    auto refit = [this] { updateGeometry(); };
    connect(model(), &QAbstractItemModel::rowsInserted, this, refit);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, refit);
    connect(model(), &QAbstractItemModel::dataChanged, this, refit);
    connect(model(), &QAbstractItemModel::modelReset, this, refit);
}

int ElidedComboBox::entries_width() const
{
    const QFontMetrics fm = fontMetrics();
    int text = 0;
    for (int i = 0; i < count(); ++i) text = std::max(text, fm.horizontalAdvance(itemText(i)));
    // The limit is measured in the current font, as six times the Hangul syllable U+AC00.
    text = std::min(text, fm.horizontalAdvance(QString(MAX_CHARS, QChar(0xAC00))));
    // What the style takes around the text: padding, frame and the arrow.
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    opt.rect = QRect(0, 0, 1000, std::max(height(), 20));
    const int field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).width();
    // The style was asked about a trial box 1000 wide: an edit field of 970 means it takes 30 for
    // itself. A text of 60 then needs 60 + 2 + 30 + 1 = 93, where the 2 are the pixels text_width
    // takes off.
    return text + 2 + (1000 - field) + 1;
}

QSize ElidedComboBox::sizeHint() const
{
    QSize s = QComboBox::sizeHint();
    s.setWidth(std::max(s.width(), entries_width()));
    return s;
}

QSize ElidedComboBox::minimumSizeHint() const
{
    QSize s = QComboBox::minimumSizeHint();
    s.setWidth(std::max(s.width(), entries_width()));
    return s;
}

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
    // The label is drawn from the option, so the box's own entry stays whole.
    opt.currentText = shown_text();
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

bool ElidedComboBox::event(QEvent *e)
{
    // A tool tip set on the box itself goes before this one.
    if (e->type() == QEvent::ToolTip && toolTip().isEmpty() && !isEditable()) {
        auto *help = static_cast<QHelpEvent *>(e);
        if (shown_text() != currentText())
            QToolTip::showText(help->globalPos(), ui_text::plain_tip(currentText()), this);
        else QToolTip::hideText();
        return true;
    }
    return QComboBox::event(e);
}
