#include "ui/common/elided_label.h"
#include <QResizeEvent>

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
{
    setTextFormat(Qt::PlainText);
    setMinimumWidth(10);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    elide();  // the whole text until it is polished and placed
}

void ElidedLabel::changeEvent(QEvent *e)
{
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange) elide();
}

void ElidedLabel::set_full_text(const QString &text)
{
    m_full = text;
    elide();
}

void ElidedLabel::set_elide(Qt::TextElideMode mode, int max_width)
{
    m_mode = mode;
    m_maxWidth = max_width;
    elide();
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(10, QLabel::minimumSizeHint().height()); }

void ElidedLabel::resizeEvent(QResizeEvent *e)
{
    QLabel::resizeEvent(e);
    elide();
}

void ElidedLabel::elide()
{
    // Not yet polished, it has not its style sheet's font: it is elided again when that
    // font comes, and polishing it here would style it before its maker names it.
    if (!testAttribute(Qt::WA_WState_Polished)) {
        setText(m_full);
        return;
    }
    int w = std::max(10, width());
    if (m_maxWidth > 0) w = std::min(w, m_maxWidth);
    setText(fontMetrics().elidedText(m_full, m_mode, w));
}
