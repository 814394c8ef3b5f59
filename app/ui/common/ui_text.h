#pragma once
// User text inside button, action and menu texts: Qt reads "&" there as the
// mark of a shortcut letter, so "R&D" would show as "RD" with Alt+D.
#include <QString>

namespace ui_text {

inline QString literal(const QString &user_text)
{
    QString s = user_text;
    return s.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace ui_text
