#include "ui/common/shaped_text.h"
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QInputMethodEvent>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <cmath>
#include <memory>

namespace shaped {
namespace {

// A few dozen texts in practice; a bound keeps a stream of changing ones from growing it.
constexpr qsizetype KEPT = 256;

struct Kept {
    std::shared_ptr<QTextLayout> layout;
    qreal width = 0, advance = 0, height = 0;
};

// Measures of a text by kind ('s' size with flags, 'i' ink, 'a' advance), kept.
QHash<QString, QRect> &measures()
{
    static QHash<QString, QRect> kept;
    return kept;
}

QHash<QString, Kept> &layouts()
{
    static QHash<QString, Kept> kept;
    return kept;
}

// The font's own key leaves out the resolution it is measured at: `at` stands for it.
QString key_of(const QFont &font, int at, int flags, const QString &text)
{
    return font.key() + QChar(0x1f) + QString::number(at) + QChar(0x1f) + QString::number(flags) + QChar(0x1f) + text;
}

// One line laid out as drawText lays out an unwrapped text: trailing blanks counted,
// left aligned in the line (the placement is done when it is drawn).
const Kept &layout_of(const QFont &font, int dpi, Qt::LayoutDirection dir, const QString &text)
{
    QHash<QString, Kept> &all = layouts();
    const QString key = key_of(font, dpi, int(dir), text);
    auto it = all.find(key);
    if (it != all.end()) return *it;
    if (all.size() >= KEPT) all.clear();
    Kept k;
    k.layout = std::make_shared<QTextLayout>(text, font);
    k.layout->setCacheEnabled(true);
    QTextOption option;
    option.setFlags(option.flags() | QTextOption::IncludeTrailingSpaces);
    option.setTextDirection(dir);
    option.setAlignment(Qt::AlignLeft);
    k.layout->setTextOption(option);
    k.layout->beginLayout();
    QTextLine line = k.layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
        k.width = line.naturalTextWidth();
        k.advance = line.horizontalAdvance();
        k.height = line.ascent() + line.descent();
    }
    k.layout->endLayout();
    return *all.insert(key, std::move(k));
}

}  // namespace

bool has_emoji(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if ((c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF)
            || (c >= 0x2300 && c <= 0x23FF) || c == 0xFE0F)
            return true;
    }
    return false;
}

namespace {

template <class F> QRect measured(const QFont &font, char kind, int flags, const QString &text, F measure)
{
    const QFontMetrics fm(font);  // its height tells one resolution from another
    QHash<QString, QRect> &all = measures();
    const QString key = QChar(kind) + key_of(font, fm.height(), flags, text);
    auto it = all.constFind(key);
    if (it != all.constEnd()) return *it;
    if (all.size() >= KEPT) all.clear();
    return *all.insert(key, measure(fm));
}

}  // namespace

QSize size(const QFont &font, int flags, const QString &text)
{
    return measured(font, 's', flags, text, [&](const QFontMetrics &fm) {
               return QRect(QPoint(0, 0), fm.size(flags, text));
           }).size();
}

QRect ink(const QFont &font, const QString &text)
{
    return measured(font, 'i', 0, text, [&](const QFontMetrics &fm) { return fm.boundingRect(text); });
}

int advance(const QFont &font, const QString &text)
{
    return measured(font, 'a', 0, text, [&](const QFontMetrics &fm) {
               return QRect(0, 0, fm.horizontalAdvance(text), 1);
           }).width();
}

bool draw(QPainter &painter, const QRect &rect, int flags, const QString &text)
{
    // What the kept layout cannot stand for: wrapping, mnemonics and tabs, more lines,
    // length variants, right to left, decorations of the font.
    constexpr int plain = Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignAbsolute | Qt::AlignTop
                          | Qt::AlignBottom | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip | Qt::TextShowMnemonic
                          | Qt::TextHideMnemonic | Qt::TextForceLeftToRight;
    if (text.isEmpty() || (flags & ~plain)) return false;
    for (const QChar c : text)
        if (c == u'&' || c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator || c == QChar(0x9c))
            return false;
    // Right to left is placed otherwise; a painter's own direction (Auto) finds it in the text.
    Qt::LayoutDirection dir = flags & Qt::TextForceLeftToRight ? Qt::LeftToRight : painter.layoutDirection();
    if (dir == Qt::RightToLeft || (dir == Qt::LayoutDirectionAuto && text.isRightToLeft())) return false;
    const QFont font = painter.font();
    if (font.underline() || font.overline() || font.strikeOut()) return false;
    if (painter.pen().style() == Qt::NoPen) return true;  // drawText draws nothing either

    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    const Kept &k = layout_of(font, dpi, dir, text);
    if (k.layout->lineCount() != 1) return false;
    const QRectF r(rect);
    qreal yoff = 0;
    if (flags & Qt::AlignBottom) yoff = r.height() - k.height;
    else if (flags & Qt::AlignVCenter) yoff = (r.height() - k.height) / 2;
    qreal boxX = 0;
    if (flags & Qt::AlignRight) boxX = r.width() - k.width;
    else if (flags & Qt::AlignHCenter) boxX = (r.width() - k.width) / 2;
    // The line itself is placed by its advance (trailing blanks included), as drawText does.
    qreal xoff = 0;
    if (flags & Qt::AlignRight) xoff = r.width() - k.advance;
    else if (flags & Qt::AlignHCenter) xoff = (r.width() - k.advance) / 2;
    const bool clip = !(flags & Qt::TextDontClip) && !r.contains(QRectF(r.x() + boxX, r.y() + yoff, k.width, k.height));
    if (clip) {
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
    }
    k.layout->lineAt(0).draw(&painter, QPointF(r.x() + xoff, r.y() + yoff));
    if (clip) painter.restore();
    return true;
}

}  // namespace shaped

void ShapedTextStyle::drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &pal, bool enabled,
                                   const QString &text, QPalette::ColorRole textRole) const
{
    // A disabled text may be drawn otherwise by the base style (dithered).
    if (!painter || !enabled || !shaped::has_emoji(text))
        return QProxyStyle::drawItemText(painter, rect, flags, pal, enabled, text, textRole);
    const QPen saved = painter->pen();
    if (textRole != QPalette::NoRole) painter->setPen(QPen(pal.brush(textRole), saved.widthF()));
    const bool drawn = shaped::draw(*painter, rect, flags, text);
    painter->setPen(saved);
    if (!drawn) QProxyStyle::drawItemText(painter, rect, flags, pal, enabled, text, textRole);
}

namespace {
// The sheet names no icon size, so a button's is the base style's.
QSize style_icon_size(const QWidget *w)
{
    const int e = w->style()->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, nullptr);
    return {e, e};
}
}  // namespace

ShapedButton::ShapedButton(QWidget *parent) : QPushButton(parent) { setIconSize(style_icon_size(this)); }

ShapedButton::ShapedButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setIconSize(style_icon_size(this));
}

QSize ShapedButton::sizeHint() const
{
    const QString t = text();
    if (!icon().isNull() || menu() || !shaped::has_emoji(t) || qobject_cast<QDialogButtonBox *>(parentWidget()))
        return QPushButton::sizeHint();
    ensurePolished();
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const QSize content = shaped::size(font(), Qt::TextShowMnemonic, t);
    opt.rect.setSize(content);
    return style()->sizeFromContents(QStyle::CT_PushButton, &opt, content, this);
}

void ShapedLineEdit::inputMethodEvent(QInputMethodEvent *e)
{
    QLineEdit::inputMethodEvent(e);
    m_composing = !e->preeditString().isEmpty();
}

std::optional<ShapedLineEdit::Placement> ShapedLineEdit::_placement(const QString &placeholder) const
{
    // Shown as the line edit shows it: no text and nothing being composed. A focused
    // field draws its cursor over the placeholder, so it is left to draw both.
    if (!text().isEmpty() || m_composing || hasFocus()) return std::nullopt;
    if (layoutDirection() != Qt::LeftToRight || placeholder.isRightToLeft() || !shaped::has_emoji(placeholder))
        return std::nullopt;
    for (const QObject *o : children())
        if (o->isWidgetType() && static_cast<const QWidget *>(o)->isVisibleTo(this)) return std::nullopt;
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    const QFontMetrics fm = fontMetrics();
    const int height = std::max(shaped::ink(font(), placeholder).height(), fm.height());
    // The line edit's own margins around its line: 2 px beside it, 1 px above or below.
    constexpr int side = 2, edge = 1;
    const Qt::Alignment va = QStyle::visualAlignment(Qt::LeftToRight, alignment());
    const int vertical = int(va & Qt::AlignVertical_Mask);
    int top = r.y() + (r.height() - height + 1) / 2;
    if (vertical == Qt::AlignBottom) top = r.y() + r.height() - height - edge;
    else if (vertical == Qt::AlignTop) top = r.y() + edge;
    const QRect line(r.x() + side, top, r.width() - 2 * side, height);
    // Too long to stand whole: the line edit elides it.
    if (shaped::advance(font(), placeholder) >= line.width() - 1) return std::nullopt;
    return Placement{r, line, int(va)};
}

void ShapedLineEdit::paintEvent(QPaintEvent *e)
{
    const QString placeholder = placeholderText();
    const std::optional<Placement> at = placeholder.isEmpty() ? std::nullopt : _placement(placeholder);
    if (!at) return QLineEdit::paintEvent(e);
    // The line edit draws all but the placeholder. Its setter asks a repaint at each
    // change, which from inside a paint would never end: those are held.
    const bool held = testAttribute(Qt::WA_UpdatesDisabled);
    auto set_quietly = [&](const QString &text) {
        setAttribute(Qt::WA_UpdatesDisabled, true);
        setPlaceholderText(text);
        setAttribute(Qt::WA_UpdatesDisabled, held);
    };
    set_quietly(QString());
    QLineEdit::paintEvent(e);
    set_quietly(placeholder);

    QPainter p(this);
    p.setClipRect(at->clip);
    p.setPen(palette().placeholderText().color());
    p.setLayoutDirection(Qt::LeftToRight);
    if (!shaped::draw(p, at->line, at->flags, placeholder)) p.drawText(at->line, at->flags, placeholder);
}
