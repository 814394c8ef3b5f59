#include "ui/common/elided_label.h"
#include <QResizeEvent>

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
{
    setTextFormat(Qt::PlainText);
    setMinimumWidth(10);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Not elided here: measuring would style it before its maker names it, and a style
    // given too early is not given again. It is elided once placed, or when its font
    // comes from the style sheet.
    setText(m_full);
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
    ensurePolished();  // measure with the font the style sheet gives
    int w = std::max(10, width());
    if (m_maxWidth > 0) w = std::min(w, m_maxWidth);
    setText(fontMetrics().elidedText(m_full, m_mode, w));
}
