#pragma once
// A plain-text label that keeps its measures while nothing they depend on moves.
// A layout asks a wrapping label for its height at a width many times over while a
// page is set up, and each answer lays the whole text out again; this one answers
// from what it measured, and measures again when its text, font, margins, limits,
// alignment or style changed.
#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QSize>
#include <QSizePolicy>
#include <QStyle>
#include <QVarLengthArray>
#include <optional>

class KeptLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

private:
    // Everything a plain text's measure is made of besides the width asked for.
    struct Inputs {
        QString text;
        QFont font;
        Qt::Alignment alignment;
        bool wrap = false, framed = false, buddy = false, plain = false;
        int margin = 0, indent = 0, maxWidth = 0, dpi = 0;
        qreal ratio = 1;
        QMargins margins;
        QSize minSize;
        QSizePolicy policy;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        Qt::TextInteractionFlags interaction;
        QPointer<QStyle> style;
        bool operator==(const Inputs &o) const;
    };
    // False when this label's measure cannot be kept (rich text, a picture).
    bool _current() const;

    mutable Inputs m_inputs;
    mutable std::optional<QSize> m_hint, m_minHint;
    mutable QVarLengthArray<std::pair<int, int>, 4> m_heights;  // width, height
};
