/*
 * Answers the label's size questions from kept measures when it shows plain text, and passes them
 * to QLabel otherwise. Each public measure first calls _current(), which compares the label's
 * present state with the stored Inputs and drops every kept answer on a difference. Only after
 * that may a kept value be read or a new one stored.
 */
#include "ui/common/kept_label.h"

// Whatever a kept measure depends on must be compared here, or a change to it leaves an old size
// in use. The style is held by a QPointer: it turns null when the style dies, so a new style at
// the same address still counts as a change.
bool KeptLabel::Inputs::operator==(const Inputs &o) const
{
    return text == o.text && font == o.font && alignment == o.alignment && wrap == o.wrap && framed == o.framed
           && buddy == o.buddy && plain == o.plain && margin == o.margin && indent == o.indent
           && maxWidth == o.maxWidth && dpi == o.dpi && ratio == o.ratio && margins == o.margins && minSize == o.minSize && policy == o.policy
           && direction == o.direction && interaction == o.interaction && style == o.style;
}

bool KeptLabel::_current() const
{
    // Polished first, as the label's own measures are: the sheet sets the font.
    ensurePolished();
    Inputs now{text(),
               font(),
               alignment(),
               wordWrap(),
               frameWidth() != 0,
               buddy() != nullptr,
               textFormat() == Qt::PlainText && pixmap().isNull() && picture().isNull() && !movie(),
               margin(),
               indent(),
               maximumWidth(),
               logicalDpiY(),  // a screen of another density measures the same font apart
               devicePixelRatioF(),
               contentsMargins(),
               minimumSize(),
               sizePolicy(),
               layoutDirection(),
               textInteractionFlags(),
               style()};
    if (!(now == m_inputs)) {
        m_inputs = std::move(now);
        m_hint.reset();
        m_minHint.reset();
        m_heights.clear();
    }
    return m_inputs.plain;
}

QSize KeptLabel::sizeHint() const
{
    if (!_current()) return QLabel::sizeHint();
    if (!m_hint) m_hint = QLabel::sizeHint();
    return *m_hint;
}

QSize KeptLabel::minimumSizeHint() const
{
    if (!_current()) return QLabel::minimumSizeHint();
    if (!m_minHint) m_minHint = QLabel::minimumSizeHint();
    return *m_minHint;
}

int KeptLabel::heightForWidth(int width) const
{
    if (!_current()) return QLabel::heightForWidth(width);
    // Up to four widths are kept, oldest first. With 100, 120, 140 and 160 held, asking for 180
    // measures anew and drops 100.
    for (const auto &[w, h] : m_heights)
        if (w == width) return h;
    const int h = QLabel::heightForWidth(width);
    if (m_heights.size() == 4) m_heights.erase(m_heights.begin());
    m_heights.append({width, h});
    return h;
}
