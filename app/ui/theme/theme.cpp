/*
 * Holds the light and dark colour tables, keeps one live copy of the table in force and turns its
 * tokens into colours, a Qt palette and a style sheet. A theme change goes through apply: the mode
 * is resolved to a table name, the table is copied into the live palette, and the application gets
 * palette, style and sheet before listeners are told. Colour look-ups read that live palette, so
 * they follow the last apply. The contrast helpers work on plain colours and shift one only when
 * it reads too poorly on its backgrounds.
 */
#include "ui/theme/theme.h"
#include "base/platform/color_scheme.h"
#include "ui/theme/style_sheet.h"
#include "ui/common/shaped_text.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPointer>
#include <cmath>
#include <future>
#include <stdexcept>

namespace theme {

// Builds the look-up table and the token order side by side. A token listed twice keeps its first
// place in m_order but takes its last value, so the order never holds duplicates.
PaletteMap::PaletteMap(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    for (const auto &[k, v] : entries) {
        const QString key = QString::fromLatin1(k);
        if (!m_values.contains(key)) m_order << key;
        m_values.insert(key, QString::fromLatin1(v));
    }
}

// Throws on an unknown token, so a misspelt name shows up at once and not as an invalid colour.
// The reference points into m_values: copy the string if it must outlive an assign.
const QString &PaletteMap::operator[](const QString &token) const
{
    const auto it = m_values.constFind(token);
    if (it == m_values.constEnd()) throw std::out_of_range("unknown theme token: " + token.toStdString());
    return it.value();
}

void PaletteMap::assign(const PaletteMap &other)
{
    // Without this check, assigning a palette to itself would clear the source before it is copied
    // and leave both containers empty.
    if (&other == this) return;
    m_order.clear();
    m_values.clear();
    m_order = other.m_order;
    m_values = other.m_values;
}

// Values are text that parse_color reads: "#RRGGBB", or "rgba(r, g, b, a)" with alpha from 0 to 1.
// A token added here needs an entry in DARK as well, or looking it up throws std::out_of_range
// once the dark palette is live.
const PaletteMap LIGHT = {
    {"bg", "#F3F4F9"},
    {"surface", "#FFFFFF"},
    {"surface_2", "#FAFAFB"},
    {"surface_3", "#F1F2F5"},
    {"border", "#E3E5EA"},
    {"border_strong", "#CDD1D9"},
    {"divider", "#ECEEF1"},
    {"text", "#0F1424"},
    {"text_2", "#4A5165"},
    {"text_3", "#8A91A3"},
    {"text_on_accent", "#FFFFFF"},
    {"accent", "#5452E0"},
    {"accent_hover", "#4846CC"},
    {"accent_soft", "#EEEEFF"},
    {"accent_soft_2", "#E2E2FD"},
    {"accent_text", "#4341C4"},
    {"focus", "#8F8DF5"},
    {"success", "#0E9F6E"},
    {"warning", "#D97706"},
    {"danger", "#E5484D"},
    {"danger_soft", "#FFF0F0"},
    {"side_bg", "#F6F6FB"},
    {"side_border", "#E6E7EB"},
    {"side_text", "#4A5165"},
    {"side_text_active", "#0F1424"},
    {"side_hover", "#EFEFF3"},
    {"side_active", "#E8E8FC"},
    {"side_section", "#9AA0B1"},
    {"brand", "#0F1424"},
    {"input_bg", "#FFFFFF"},
    {"selection", "#E3E2FF"},
    {"row_alt", "#FBFBFC"},
    {"paper_bg", "#ECEEF2"},
    {"paper", "#FFFFFF"},
    {"paper_border", "#DCDFE6"},
    {"label_cell", "#F6F7F9"},
    {"section_cell", "#EEEFF5"},
    {"cell_line", "#D5D9E1"},
    {"frame_line", "#2B3142"},
    {"cell_hover", "#F8F9FB"},
    {"cell_focus", "#F4F4FF"},
    {"hint_label", "#FDE68A"},
    {"hint_value", "#FFFBEB"},
    {"chart_income", "#2a78d6"},
    {"chart_expense", "#eb6834"},
    {"chart_grid", "#EDEFF2"},
    {"chart_axis", "#CDD1D9"},
    {"chart_hover", "#F4F5F7"},
    {"code_bg", "#FFFFFF"},
    {"code_gutter", "#FAFAFB"},
    {"code_gutter_text", "#B4BAC6"},
    {"code_gutter_cur", "#3A4152"},
    {"code_line", "#F6F6FF"},
    {"code_kw", "#7C3AED"},
    {"code_str", "#0F8A4B"},
    {"code_num", "#B45309"},
    {"code_com", "#9AA0B1"},
    {"code_func", "#1D5BD8"},
    {"code_key", "#1D5BD8"},
    {"code_tag", "#7C3AED"},
    {"game_frame", "#232838"},
    {"game_frame_border", "#11141D"},
    {"game_body", "#E6E9EF"},
    {"game_well", "#F5F6F9"},
    {"game_slot", "#FFFFFF"},
    {"game_slot_border", "#C9CFDA"},
    {"game_slot_empty", "#E9ECF2"},
    {"game_text", "#1C2232"},
    {"game_text_2", "#5D6478"},
    {"game_gold", "#F5B83D"},
    {"game_tab", "#4D5469"},
    {"game_tab_hover", "#5E6680"},
    {"game_amber", "#F59E0B"},
    {"game_amber_dark", "#B45309"},
    {"game_on_amber", "#1B2030"},
    {"gold_top", "#FEF3C7"},
    {"gold_bottom", "#FCD34D"},
    {"gold_border", "#D97706"},
    {"gold_border_hover", "#B45309"},
    {"cash_chip", "#B45309"},
    {"cash_value_bg", "#FFFDF6"},
    {"cash_value_border", "#E5C07B"},
    {"cash_value_text", "#1C2232"},
    {"quest_group_bg", "#3B6FB6"},
    {"quest_group_text", "#FFFFFF"},
    {"hue_dash", "#6366F1"},
    {"hue_sched", "#0EA5A4"},
    {"hue_work", "#F59E0B"},
    {"hue_records", "#8B5CF6"},
    {"hue_item", "#F97316"},
    {"hue_skill", "#3B82F6"},
    {"hue_quest", "#10B981"},
    {"hue_manage", "#64748B"},
    {"hue_ai", "#EC4899"},
    {"hue_claude", "#D97757"},
    {"hue_store", "#CA8A04"},
    {"hover_bg", "rgba(16, 20, 32, 0.86)"},
    {"hover_border", "rgba(255, 255, 255, 0.10)"},
};

// Must carry the same tokens as LIGHT. assign replaces the whole live table, so a token missing
// here does not fall back to its light value.
const PaletteMap DARK = {
    {"bg", "#0B0D12"},
    {"surface", "#12151C"},
    {"surface_2", "#161A22"},
    {"surface_3", "#1C212B"},
    {"border", "#232835"},
    {"border_strong", "#2F3544"},
    {"divider", "#1C212B"},
    {"text", "#E8EAF0"},
    {"text_2", "#A2A9B9"},
    {"text_3", "#6A7284"},
    {"text_on_accent", "#FFFFFF"},
    {"accent", "#7C7FFF"},
    {"accent_hover", "#9295FF"},
    {"accent_soft", "#1C1E3A"},
    {"accent_soft_2", "#252850"},
    {"accent_text", "#A9ABFF"},
    {"focus", "#7C7FFF"},
    {"success", "#3DD68C"},
    {"warning", "#F5B544"},
    {"danger", "#FF6369"},
    {"danger_soft", "#2A1517"},
    {"side_bg", "#0E1016"},
    {"side_border", "#1A1E28"},
    {"side_text", "#949CAE"},
    {"side_text_active", "#FFFFFF"},
    {"side_hover", "#161A23"},
    {"side_active", "#1C1E3A"},
    {"side_section", "#5C6477"},
    {"brand", "#FFFFFF"},
    {"input_bg", "#0F1218"},
    {"selection", "#2B2E5C"},
    {"row_alt", "#141820"},
    {"paper_bg", "#0B0D12"},
    {"paper", "#13161E"},
    {"paper_border", "#252A37"},
    {"label_cell", "#191D27"},
    {"section_cell", "#1F2436"},
    {"cell_line", "#2A303E"},
    {"frame_line", "#5A6278"},
    {"cell_hover", "#171B24"},
    {"cell_focus", "#1A1C34"},
    {"hint_label", "#5B4A12"},
    {"hint_value", "#2A2410"},
    {"chart_income", "#3987e5"},
    {"chart_expense", "#d95926"},
    {"chart_grid", "#1E232E"},
    {"chart_axis", "#2F3544"},
    {"chart_hover", "#171B24"},
    {"code_bg", "#12151C"},
    {"code_gutter", "#12151C"},
    {"code_gutter_text", "#454D60"},
    {"code_gutter_cur", "#C9CED9"},
    {"code_line", "#171A26"},
    {"code_kw", "#C3A6FF"},
    {"code_str", "#7EE0A6"},
    {"code_num", "#FFB86B"},
    {"code_com", "#5F687B"},
    {"code_func", "#7DB7FF"},
    {"code_key", "#7DB7FF"},
    {"code_tag", "#C3A6FF"},
    {"game_frame", "#1A1E2B"},
    {"game_frame_border", "#07080C"},
    {"game_body", "#141822"},
    {"game_well", "#10131B"},
    {"game_slot", "#1B2030"},
    {"game_slot_border", "#2C3346"},
    {"game_slot_empty", "#151925"},
    {"game_text", "#E8EAF0"},
    {"game_text_2", "#8D95A8"},
    {"game_gold", "#F5B83D"},
    {"game_tab", "#2A3044"},
    {"game_tab_hover", "#353C55"},
    {"game_amber", "#F5A524"},
    {"game_amber_dark", "#A86A10"},
    {"game_on_amber", "#1B2030"},
    {"gold_top", "#3A2E12"},
    {"gold_bottom", "#2A220E"},
    {"gold_border", "#8A6418"},
    {"gold_border_hover", "#C08E2E"},
    {"cash_chip", "#B45309"},
    {"cash_value_bg", "#141822"},
    {"cash_value_border", "#5A4A20"},
    {"cash_value_text", "#F5E6B8"},
    {"quest_group_bg", "#26355A"},
    {"quest_group_text", "#DCE6F7"},
    {"hue_dash", "#818CF8"},
    {"hue_sched", "#14B8A6"},
    {"hue_work", "#F59E0B"},
    {"hue_records", "#A78BFA"},
    {"hue_item", "#FB923C"},
    {"hue_skill", "#60A5FA"},
    {"hue_quest", "#34D399"},
    {"hue_manage", "#94A3B8"},
    {"hue_ai", "#F472B6"},
    {"hue_claude", "#E08A6B"},
    {"hue_store", "#FACC15"},
    {"hover_bg", "rgba(26, 30, 44, 0.90)"},
    {"hover_border", "rgba(255, 255, 255, 0.14)"},
};

namespace {
// Starts as a copy of LIGHT, so look-ups work before the first apply. It has to stay below LIGHT:
// objects at namespace scope in one source file are initialised in the order they are written.
PaletteMap g_live = LIGHT;
// Names the table g_live was copied from; apply changes the two together.
QString g_current = QStringLiteral("light");
}  // namespace

// A reference, so it can't be pointed at another table. Switching themes changes the contents
// through assign, and code holding P sees the new colours without fetching it again.
PaletteMap &P = g_live;
// A starting value only: apply overwrites it with the result of pick_font before the sheet is
// built.
QString FONT_FAMILY = QStringLiteral("Malgun Gothic");
#ifdef Q_OS_WIN
const QStringList FALLBACK_FAMILIES;  // the system's own font linking is quick
#else
const QStringList FALLBACK_FAMILIES = {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Color Emoji")};
#endif

// Takes table names, not modes: "system" throws, so pass a mode through resolve first. The
// reference is to one of the two constants, which no apply changes.
const PaletteMap &palette(const QString &name)
{
    if (name == QLatin1String("light")) return LIGHT;
    if (name == QLatin1String("dark")) return DARK;
    throw std::out_of_range("unknown palette: " + name.toStdString());
}

QString text_on(const QColor &background)
{
    // Lightness is the mean of the largest and smallest channel, from 0 to 255. The light accent
    // #5452E0 gives (224 + 82) / 2 = 153 and gets white text; the dark accent #7C7FFF gives about
    // 190 and gets the dark text.
    return background.lightness() > 160 ? QStringLiteral("#111827") : QStringLiteral("white");
}

// The WCAG contrast ratio, from 1 for equal colours to 21 for black on white: (1 + 0.05) / (0 +
// 0.05). The order of the arguments doesn't matter, and alpha is not taken into account.
double contrast(const QColor &a, const QColor &b)
{
    auto lum = [](const QColor &c) {
        // Undoes the sRGB curve, since the luminance weights below apply to linear light. Near
        // black the curve is a straight line, hence the two cases.
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    double la = lum(a), lb = lum(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

// Returns the colour itself if it reaches the ratio on every background, otherwise the same hue
// and saturation made darker or lighter until it does. An adjusted colour is opaque, whatever
// alpha came in.
QColor readable(const QColor &colour, const QList<QColor> &backgrounds, double ratio)
{
    auto reaches = [&](const QColor &c) {
        for (const QColor &bg : backgrounds)
            if (contrast(c, bg) < ratio) return false;
        return true;
    };
    // An invalid colour or an empty background list comes back unchanged, as there is nothing to
    // measure against.
    if (!colour.isValid() || backgrounds.isEmpty() || reaches(colour)) return colour;
    // Painting asks for the same few colours over and over.
    static QHash<QString, QColor> cache;
    // The key holds everything the result depends on, backgrounds included, so a theme change
    // needs no cache reset. name() leaves out alpha, which plays no part in the search either.
    QString key = colour.name() + QString::number(ratio);
    for (const QColor &bg : backgrounds) key += bg.name();
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    // Darker on light backgrounds, lighter on dark ones: the side where black or white
    // reads better against them on average.
    double dark = 0, light = 0;
    // On white alone black scores 21 and white 1, so the colour is darkened. On one white and one
    // black background both sums are 22, and the tie goes to darkening.
    for (const QColor &bg : backgrounds) {
        dark += contrast(Qt::black, bg);
        light += contrast(Qt::white, bg);
    }
    const bool darken = dark >= light;
    float h = 0, s = 0, l = 0, a = 1;
    colour.getHslF(&h, &s, &l, &a);
    h = std::max(h, 0.0f);  // greys report no hue
    // In eight bits per channel, as the colour is written into the style sheet.
    auto shade = [&](double lightness) { return QColor(QColor::fromHslF(h, s, float(lightness), a).rgb()); };
    // Lightness moves the luminance one way only at a fixed hue and saturation: the
    // smallest step that reaches the ratio, found by halving.
    double near = l, far = darken ? 0.0 : 1.0;
    // Here far is plain black or white, the most contrast this side can give. If even that falls
    // short, as with a ratio above 21, it is returned as the nearest thing possible and the search
    // is skipped.
    if (!reaches(shade(far))) {
        cache.insert(key, shade(far));
        return shade(far);
    }
    // near holds a lightness that falls short and far one that passes. Lightening from 0.2 tries
    // 0.6 first; if that passes, far becomes 0.6 and 0.4 is next. After 24 halvings the gap is
    // under one ten-millionth, far finer than an eight-bit step.
    for (int i = 0; i < 24; ++i) {
        const double mid = (near + far) / 2;
        (reaches(shade(mid)) ? far : near) = mid;
    }
    // Taken from far, the end that passed, and not from near or the last midpoint, which may have
    // failed.
    QColor out = shade(far);
    // Rounding to eight bits may land a hair short: step on until it reads.
    for (int i = 0; i < 8 && !reaches(out); ++i) out = QColor((darken ? out.darker(102) : out.lighter(102)).rgb());
    // Keeps the cache from growing with each new colour on this path. Dropped entries are simply
    // worked out again when next asked for.
    if (cache.size() > 512) cache.clear();
    cache.insert(key, out);
    return out;
}

// One colour that reads on plain, alternate and accent_soft rows alike. The backgrounds come from
// the live palette, so call it again after a theme change and don't keep the result.
QColor readable_in_list(const QColor &colour)
{
    return readable(colour,
                    {c(QStringLiteral("surface")), c(QStringLiteral("row_alt")), c(QStringLiteral("accent_soft"))});
}

// Reads both notations used in the tables. Text it can't make sense of yields an invalid QColor,
// not an exception, so callers can test isValid.
QColor parse_color(const QString &text)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("rgba(")) && t.endsWith(QLatin1Char(')'))) {
        // Cuts off the five characters of "rgba(" and the closing bracket: "rgba(16, 20, 32,
        // 0.86)" has 22 characters, so 16 are taken from position 5, leaving "16, 20, 32, 0.86".
        const QStringList parts = t.mid(5, t.size() - 6).split(QLatin1Char(','));
        if (parts.size() == 4) {
            QColor col(parts[0].trimmed().toInt(), parts[1].trimmed().toInt(), parts[2].trimmed().toInt());
            col.setAlphaF(parts[3].trimmed().toFloat());
            return col;
        }
        return {};
    }
    return QColor::fromString(t);
}

// Looks up and parses afresh on each call, so the answer follows the theme; an unknown token
// throws.
QColor c(const QString &token) { return parse_color(P[token]); }

const QString &current_name() { return g_current; }

// Needs a running QGuiApplication, as the font database does. A font installed after the first
// call is not noticed until restart.
QString pick_font()
{
    // Reading every installed family is slow; the pick holds for the process.
    static const QString picked = pick_font(QFontDatabase::families());
    return picked;
}

QString pick_font(const QStringList &installed)
{
    static const QStringList candidates = {
        QStringLiteral("Pretendard"),
        QStringLiteral("Pretendard Variable"),
        QStringLiteral("SUIT"),
        QStringLiteral("Malgun Gothic"),
#ifndef Q_OS_WIN
        // Korean faces a Linux desktop usually has.
        QStringLiteral("Noto Sans CJK KR"),
        QStringLiteral("NanumGothic"),
#endif
    };
    // The order of the candidates is the preference, not the order of the installed list. Names
    // must match exactly, including case. The final fallback is returned without checking that it
    // is installed.
    for (const QString &f : candidates)
        if (installed.contains(f)) return f;
    return QStringLiteral("Segoe UI");
}

// Turns a mode into a table name. Anything other than "light" or "dark", such as "system", follows
// the desktop.
QString resolve(const QString &mode)
{
    if (mode == QLatin1String("light") || mode == QLatin1String("dark")) return mode;
    // With no application object yet the desktop isn't asked, and light is the answer.
    if (!qGuiApp) return QStringLiteral("light");
    return platform::ColorSchemeMonitor::instance().is_dark() ? QStringLiteral("dark") : QStringLiteral("light");
}

// Reads the table it is given and not the live one, so it can build a palette for a theme that
// isn't in force. A missing token throws.
QPalette qpalette(const PaletteMap &p)
{
    auto col = [&p](const char *t) { return parse_color(p[QString::fromLatin1(t)]); };
    QPalette pal;
    const struct {
        QPalette::ColorRole role;
        QColor colour;
    } roles[] = {
        {QPalette::Window, col("bg")},
        {QPalette::WindowText, col("text")},
        {QPalette::Base, col("input_bg")},
        {QPalette::AlternateBase, col("row_alt")},
        {QPalette::Text, col("text")},
        {QPalette::Button, col("surface")},
        {QPalette::ButtonText, col("text")},
        {QPalette::Highlight, col("accent")},
        {QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF)},
        {QPalette::ToolTipBase, col("surface_3")},
        {QPalette::ToolTipText, col("text")},
        {QPalette::PlaceholderText, col("text_3")},
        {QPalette::Link, col("accent_text")},
        {QPalette::Light, col("surface_3")},
        {QPalette::Midlight, col("border")},
        {QPalette::Mid, col("border_strong")},
        {QPalette::Dark, col("border_strong")},
        {QPalette::Shadow, QColor(0, 0, 0)},
        {QPalette::BrightText, QColor(0xFF, 0xFF, 0xFF)},
    };
    for (const auto &r : roles) pal.setColor(QPalette::All, r.role, r.colour);
    const QColor faint = col("text_3");
    // Has to come after the loop: QPalette::All covers the disabled group too and would overwrite
    // these three with the normal text colour.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, faint);
    pal.setColor(QPalette::Disabled, QPalette::Text, faint);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, faint);
    return pal;
}

QString apply(QApplication &app, const QString &mode)
{
    // The monitor notes the desktop's own palette before ours replaces it,
    // so "system" can still guess later when the desktop has no portal.
    platform::ColorSchemeMonitor::instance();
    const QString name = resolve(mode);
    // The sheet's pictures are drawn and written beside the font look-up: the first
    // picture written loads every image plugin. They are in place before the sheet is.
    const PaletteMap &colours = palette(name);
    // The task reads LIGHT or DARK through colours and not P, because P is rewritten below while
    // the task may still be running.
    auto pictures = std::async(std::launch::async, [&colours] { ensure_arrow_images(colours); });
    FONT_FAMILY = pick_font();
    // The live palette and its name change before anyone is notified, so a listener that calls c
    // or current_name gets the new theme.
    P.assign(colours);
    g_current = name;
    app.setPalette(qpalette(P));
    // Under the sheet, once: texts with an emoji are drawn from layouts kept for them.
    static QPointer<QStyle> shaped_style;
    // The application owns the style it is given and may delete it. The QPointer then turns null,
    // and the next apply makes a new one and avoids a dangling pointer.
    if (!shaped_style) {
        shaped_style = new ShapedTextStyle;
        app.setStyle(shaped_style);
    }
    const QString sheet = build_qss(P, FONT_FAMILY);
    // Waits for the drawing to finish. An exception thrown in the task comes out here, before the
    // new sheet is set.
    pictures.get();
    app.setStyleSheet(sheet);
    // Once at the end of every apply, after palette and style sheet are in place.
    emit notifier().changed(name);
    // The resolved name, so a caller that passed "system" learns which table was applied.
    return name;
}

// Created on the first call, so listeners can connect before any theme has been applied.
Notifier &notifier()
{
    static Notifier *n = new Notifier();  // outlives every listener
    return *n;
}

}  // namespace theme
