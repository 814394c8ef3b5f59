#pragma once
// User text inside widget texts: Qt reads "&" in button, action and menu texts as the
// mark of a shortcut letter (so "R&D" would show as "RD" with Alt+D), and guesses
// whether a tool tip is markup.
#include <QString>

namespace ui_text {

inline QString literal(const QString &user_text)
{
    QString s = user_text;
    return s.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// A tool tip that shows text from outside as plain text, never as markup.
inline QString plain_tip(const QString &text)
{
    if (text.isEmpty()) return {};
    // Rich text with the content escaped: Qt would otherwise guess the format.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace ui_text
