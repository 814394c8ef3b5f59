#pragma once
// Section tiles: a rounded square in the section's hue with a white glyph,
// cached per theme, key and size.
#include <QIcon>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QString>

namespace icons {

struct Section {
    QString key;
    QString glyph;
    QString token;  // theme token of the tile's hue
};
// Every section key with its glyph and hue, in sidebar order.
const QList<Section> &SECTIONS();

// One tile picture; color is colour text as the live palette holds it.
QPixmap tile_pixmap(const QString &glyph, const QString &color, int size = 22, int ratio = 2);
// The tile of a section key in the current theme. An unknown key throws std::out_of_range.
QPixmap tile(const QString &section, int size = 22);
QIcon tile_icon(const QString &section, int size = 22);

// A fixed-size label showing a section's tile; follows theme switches.
class TileLabel : public QLabel {
    Q_OBJECT
public:
    explicit TileLabel(const QString &section, int size = 22, QWidget *parent = nullptr);
    void set_section(const QString &section);
    const QString &section() const { return m_section; }

private:
    void redraw();
    QString m_section;
    int m_size;
};

}  // namespace icons
