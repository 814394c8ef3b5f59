#pragma once
// Light and dark theme: named colour tokens, the two palettes, the live palette
// and the one notification of a switch. Interface thread only.
#include <QColor>
#include <QHash>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <utility>

class QApplication;

namespace theme {

// A map from theme token to colour text that keeps the tokens' order.
// Reading a name that is not a token throws std::out_of_range: there is no
// fallback colour, so a typo shows up at once.
class PaletteMap {
public:
    PaletteMap() = default;
    PaletteMap(std::initializer_list<std::pair<const char *, const char *>> entries);

    const QString &operator[](const QString &token) const;
    bool contains(const QString &token) const { return m_values.contains(token); }
    const QStringList &tokens() const { return m_order; }  // in palette order
    int size() const { return m_order.size(); }

    // Empties the map and refills it from other; the object stays the same.
    void assign(const PaletteMap &other);

private:
    QStringList m_order;
    QHash<QString, QString> m_values;
};

extern const PaletteMap LIGHT;
extern const PaletteMap DARK;
// "light" → LIGHT, "dark" → DARK; anything else throws std::out_of_range.
const PaletteMap &palette(const QString &name);

// The live palette: one object for the process, refilled in place by apply.
extern PaletteMap &P;

// The current colour of a token; "#RRGGBB" or "rgba(r, g, b, a)".
QColor c(const QString &token);
// Parses one colour text as held in a palette.
QColor parse_color(const QString &text);
// Text colour that reads on a filled chip of `background`: dark on light fills, else white.
QString text_on(const QColor &background);
// Contrast ratio of two opaque colours by relative luminance, from 1 to 21.
double contrast(const QColor &a, const QColor &b);
// `colour` itself when it reaches `ratio` against every one of `backgrounds`; else the
// nearest shade of its hue that does: darker on light backgrounds, lighter on dark ones.
// Fixed colours (statuses, categories, tags) stay as stated wherever they already read.
QColor readable(const QColor &colour, const QList<QColor> &backgrounds, double ratio = 3.0);
// The same against the surfaces a list or table paints its rows on in the current theme:
// plain and alternate rows and the selected row.
QColor readable_in_list(const QColor &colour);

// "light" or "dark" of the last apply; "light" before any.
const QString &current_name();
// The interface font of the last apply; "Malgun Gothic" before any.
extern QString FONT_FAMILY;
// Named after FONT_FAMILY in the style sheet for the symbols and emoji it lacks. The
// system's own fallback finds the same faces, but only after matching every face
// before them, again for each size and weight a screen uses.
extern const QStringList FALLBACK_FAMILIES;

// The first installed interface font of the known lists; "Segoe UI" when none is.
QString pick_font();
QString pick_font(const QStringList &installed);  // the same rule over a given family list
// "light" and "dark" stay; anything else ("system", empty, unknown) follows
// the desktop's colour scheme.
QString resolve(const QString &mode);
QPalette qpalette(const PaletteMap &p);
// The application style sheet (style_sheet.cpp). An empty font means FONT_FAMILY.
QString build_qss(const PaletteMap &p, const QString &font = {});

// Applies a theme mode to the application: font, live palette, Qt palette,
// style sheet, then notifier().changed once, at the end of every apply.
// Returns "light" or "dark".
QString apply(QApplication &app, const QString &mode = QStringLiteral("system"));

class Notifier : public QObject {
    Q_OBJECT
signals:
    void changed(const QString &name);  // "light" or "dark"
};
Notifier &notifier();

}  // namespace theme
