#pragma once
// Texts with a colour emoji, measured and laid out once per process. Qt 6.4 keeps no
// metrics for a scaled bitmap font: every measure or layout of such a text decodes the
// emoji's picture again (about a fifth of a millisecond each), and a page that opens
// with a few of them pays that at each of its buttons' measures and paints.
#include <QProxyStyle>
#include <QLineEdit>
#include <QPushButton>
#include <optional>

class QPainter;

namespace shaped {

// True when `text` holds a character that a colour emoji font draws.
bool has_emoji(QStringView text);

// QFontMetrics(font).size(flags, text), boundingRect(text) and horizontalAdvance(text),
// kept for the next widget that asks.
QSize size(const QFont &font, int flags, const QString &text);
QRect ink(const QFont &font, const QString &text);
int advance(const QFont &font, const QString &text);

// What painter.drawText(rect, flags, text) draws, from a layout kept for the painter's
// font. Only one line of plain text, left to right, with nothing drawn under or
// through it; false, with nothing drawn, for anything else.
bool draw(QPainter &painter, const QRect &rect, int flags, const QString &text);

}  // namespace shaped

// The application's style: an item text with an emoji (a button's label, a label's
// plain text) is drawn from its kept layout; everything else as the base style does.
class ShapedTextStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &pal, bool enabled,
                      const QString &text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
};

// A push button whose emoji text is measured once per process (a plain button measures
// its text at every new widget). Its icon size is set at once to the style's own: left
// unset, every look at the button asks the sheet for it, which builds the button a
// rule of its own for that.
class ShapedButton : public QPushButton {
    Q_OBJECT
public:
    explicit ShapedButton(QWidget *parent = nullptr);
    explicit ShapedButton(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;
};

// A line edit whose emoji placeholder is drawn from its kept layout: the plain one lays
// it out anew at every paint. Where it is not the plain case (focused, a side widget
// shown, right to left, too long to fit whole) the line edit draws it itself.
class ShapedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void paintEvent(QPaintEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;

private:
    struct Placement {
        QRect clip, line;
        int flags = 0;
    };
    std::optional<Placement> _placement(const QString &placeholder) const;
    bool m_composing = false;  // an input method's text not yet committed hides the placeholder
};
