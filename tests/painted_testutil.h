#pragma once
// What a widget shows, read from its picture: the flat fill behind its text and the
// colour the text is drawn in, so a test checks what a user sees rather than the
// style text that asks for it.
#include <QColor>
#include <QHash>
#include <QImage>
#include <QWidget>
#include "ui/theme/theme.h"

struct Painted {
    QColor back;  // the most frequent colour
    QColor ink;   // the colour that stands out most against it
    double contrast() const { return theme::contrast(back, ink); }
};

inline Painted painted(QWidget *w)
{
    const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> count;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ++count[img.pixel(x, y)];
    Painted p;
    int most = -1;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            p.back = QColor(it.key());
        }
    double best = -1;
    for (auto it = count.cbegin(); it != count.cend(); ++it) {
        const double k = theme::contrast(QColor(it.key()), p.back);
        if (k > best) {
            best = k;
            p.ink = QColor(it.key());
        }
    }
    return p;
}
