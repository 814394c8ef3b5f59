/*
 * Draws the rounded section tiles and the label that shows them. A section key is looked up in one
 * fixed table, which gives the glyph and the theme token of the hue; tile() turns these into a
 * picture through tile_pixmap() and keeps it in a cache keyed by theme, section and size.
 * TileLabel holds only its key and size and fetches its tile again when the theme notifier fires,
 * so a theme switch draws only those tiles that theme has not shown yet.
 */
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <stdexcept>

namespace icons {

const QList<Section> &SECTIONS()
{
    static const QList<Section> s = {
        {"brand", QString(QChar(0x2726)), "accent"},        {"dash", QString(QChar(0x25A6)), "hue_dash"},
        {"sched", QString(QChar(0x25F7)), "hue_sched"},     {"work", QString(QChar(0x2328)), "hue_work"},
        {"records", QString(QChar(0x2630)), "hue_records"}, {"item", QString(QChar(0x25C8)), "hue_item"},
        {"skill", QString(QChar(0x2726)), "hue_skill"},     {"quest", QString(QChar(0x2691)), "hue_quest"},
        {"category", QString(QChar(0x25A4)), "hue_manage"}, {"ai", QString(QChar(0x2727)), "hue_ai"},
        {"export", QString(QChar(0x21E9)), "hue_manage"},   {"folder", QString(QChar(0x25AD)), "hue_manage"},
        {"about", QString(QChar(0x2139)), "hue_manage"},    {"store", QString(QChar(0x20A9)), "hue_store"},
        {"explorer", QString(QChar(0x25AD)), "hue_work"},   {"editor", QString(QChar(0x270E)), "hue_skill"},
        {"claude", QString(QChar(0x273A)), "hue_claude"},
    };
    return s;
}

namespace {
// The result refers into the static table, so it stays valid after the call.
const Section &find_section(const QString &key)
{
    for (const Section &s : SECTIONS())
        if (s.key == key) return s;
    throw std::out_of_range("unknown section key: " + key.toStdString());
}

}  // namespace

QPixmap tile_pixmap(const QString &glyph, const QString &color, int size, int ratio)
{
    QPixmap pm(size * ratio, size * ratio);
    // From here on the painter counts in label units: size 22 at ratio 2 is 44 device pixels,
    // still addressed as 0 to 22.
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The inset keeps the antialiased edge inside the picture: at size 22 the rectangle runs from
    // 0.5 to 21.5.
    const QRectF r(0.5, 0.5, size - 1, size - 1);
    const QColor base = theme::parse_color(color);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, base.lighter(118));
    g.setColorAt(1, base.darker(112));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, size * 0.28, size * 0.28);
    QFont f;
    // Symbol faces first; on Linux the DejaVu and Noto faces hold these glyphs.
    f.setFamilies({QStringLiteral("Segoe UI Symbol"), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Noto Sans Symbols2"), QStringLiteral("Noto Sans CJK KR")});
    f.setBold(true);
    f.setPixelSize(int(size * 0.62));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, glyph);
    return pm;
}

QPixmap tile(const QString &section, int size)
{
    static QHash<QString, QPixmap> cache;  // never emptied: a few dozen small pictures
    // Looked up before the cache, so an unknown key throws and leaves no entry behind.
    const Section &s = find_section(section);
    const QString key = theme::current_name() + QLatin1Char('/') + section + QLatin1Char('/') + QString::number(size);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.insert(key, tile_pixmap(s.glyph, theme::P[s.token], size));
    return it.value();
}

QIcon tile_icon(const QString &section, int size) { return QIcon(tile(section, size)); }

TileLabel::TileLabel(const QString &section, int size, QWidget *parent)
    : QLabel(parent), m_section(section), m_size(size)
{
    find_section(section);  // an unknown key fails here, not at the first paint
    setFixedSize(size, size);
    setStyleSheet(QStringLiteral("background: transparent;"));
    setAlignment(Qt::AlignCenter);
    redraw();
    // With `this` as the context, the connection ends when the label is destroyed.
    connect(&theme::notifier(), &theme::Notifier::changed, this, [this] { redraw(); });
}

void TileLabel::set_section(const QString &section)
{
    // Throws before m_section changes, so a bad key leaves the old tile in place.
    find_section(section);
    m_section = section;
    redraw();
}

void TileLabel::redraw() { setPixmap(tile(m_section, m_size)); }

}  // namespace icons
