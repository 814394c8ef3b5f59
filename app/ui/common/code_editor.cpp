#include "ui/common/code_editor.h"
#include "ui/theme/theme.h"
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <optional>
#include <vector>

QString code_font_family()
{
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        if (families.contains(QStringLiteral("Consolas"))) return QStringLiteral("Consolas");
        // The desktop's fixed font can be one that fontconfig does not mark as fixed
        // pitch (a dual-width CJK "Mono"), and Qt then draws it proportionally.
        // "monospace" is an alias: ask what it resolves to.
        const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        const QFontInfo resolved{QFont(fixed)};
        if (resolved.fixedPitch()) return resolved.family();
        for (const QString &known : {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                                     QStringLiteral("Noto Mono"), QStringLiteral("Nimbus Mono PS")})
            if (families.contains(known) && QFontDatabase::isFixedPitch(known)) return known;
        for (const QString &family : families)
            if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family)) return family;
        return fixed;
    }();
    return family;
}

LineArea::LineArea(CodeEditor *editor) : QWidget(editor), m_editor(editor) {}

QSize LineArea::sizeHint() const { return QSize(m_editor->line_area_width(), 0); }

void LineArea::paintEvent(QPaintEvent *event) { m_editor->paint_line_numbers(event); }

CodeEditor::CodeEditor(QWidget *parent) : QPlainTextEdit(parent), m_lineArea(new LineArea(this))
{
    setObjectName("CodeEditor");
    QFont f(code_font_family(), 10);
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    setFont(f);
    // The application's style sheet gives every widget the interface font; code
    // stays monospaced.
    setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: 10pt;").arg(f.family()));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabStopDistance(4 * QFontMetricsF(f).horizontalAdvance(QLatin1Char(' ')));

    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateGutterWidth(); });
    connect(this, &QPlainTextEdit::updateRequest, this, &CodeEditor::updateGutter);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CodeEditor::_highlight_line);
    updateGutterWidth();
    _highlight_line();
}

int CodeEditor::line_area_width() const
{
    int digits = 1;
    for (int n = std::max(1, blockCount()); n >= 10; n /= 10) ++digits;
    return 14 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(3, digits);
}

void CodeEditor::updateGutterWidth()
{
    setViewportMargins(line_area_width(), 0, 0, 0);
    const QRect cr = contentsRect();
    m_lineArea->setGeometry(QRect(cr.left(), cr.top(), line_area_width(), cr.height()));
}

void CodeEditor::updateGutter(const QRect &rect, int dy)
{
    if (dy) m_lineArea->scroll(0, dy);
    else m_lineArea->update(0, rect.y(), m_lineArea->width(), rect.height());
}

void CodeEditor::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        setTabStopDistance(4 * QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')));
        updateGutterWidth();
    }
}

void CodeEditor::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect cr = contentsRect();
    m_lineArea->setGeometry(QRect(cr.left(), cr.top(), line_area_width(), cr.height()));
}

void CodeEditor::paint_line_numbers(QPaintEvent *event)
{
    QPainter p(m_lineArea);
    p.fillRect(event->rect(), theme::c("code_gutter"));
    p.setFont(font());
    const QColor plain = theme::c("code_gutter_text");
    const QColor current = theme::c("code_gutter_cur");
    const int cursorLine = textCursor().blockNumber();
    const int lineHeight = fontMetrics().height();
    const int right = m_lineArea->width() - 8;

    QTextBlock block = firstVisibleBlock();
    // With a long line in pieces, the number is the file's line: pieces after
    // the first carry none.
    const bool pieces = kept_breaks::long_lines(document()) > 0;
    int line = block.blockNumber() + 1;
    if (pieces) {
        line = 0;
        for (QTextBlock b = document()->begin(); b.isValid() && b.blockNumber() <= block.blockNumber(); b = b.next())
            if (!kept_breaks::joined(b)) ++line;
    }
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        const bool numbered = !pieces || !kept_breaks::joined(block);
        if (block.isVisible() && numbered && top + height >= event->rect().top()) {
            p.setPen(block.blockNumber() == cursorLine ? current : plain);
            p.drawText(0, top, right, lineHeight, Qt::AlignRight, QString::number(line));
        }
        top += height;
        block = block.next();
        if (block.isValid() && (!pieces || !kept_breaks::joined(block))) ++line;
    }
}

void CodeEditor::_highlight_line()
{
    QTextEdit::ExtraSelection sel;
    sel.format.setBackground(theme::c("code_line"));
    sel.format.setProperty(QTextFormat::FullWidthSelection, true);
    sel.cursor = textCursor();
    sel.cursor.clearSelection();
    setExtraSelections({sel});
    // The current number changes colour with the line.
    m_lineArea->update();
}

QMimeData *CodeEditor::createMimeDataFromSelection() const
{
    if (kept_breaks::long_lines(document()) == 0) return QPlainTextEdit::createMimeDataFromSelection();
    // The base's data fills in its text only when first asked, over any set here.
    const QTextCursor c = textCursor();
    auto *data = new QMimeData;
    data->setText(kept_breaks::text_between(document(), c.selectionStart(), c.selectionEnd()));
    return data;
}

void CodeEditor::keyPressEvent(QKeyEvent *event)
{
    // The keypad's Enter carries the keypad flag; that is no modifier here.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Between two pieces of a long line there is no character: Backspace,
    // Delete and the arrows step over the seam, as on one line.
    if (kept_breaks::long_lines(document()) > 0 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
        QTextCursor c = textCursor();
        const QTextBlock b = c.block();
        const bool atStart = c.positionInBlock() == 0 && kept_breaks::joined(b);
        const bool atEnd = c.atBlockEnd() && b.next().isValid() && kept_breaks::joined(b.next());
        const QTextCursor::MoveMode mode =
            mods == Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
        const int key = event->key();
        if (!c.hasSelection() && mods == Qt::NoModifier
            && ((key == Qt::Key_Backspace && atStart) || (key == Qt::Key_Delete && atEnd))) {
            c.movePosition(key == Qt::Key_Backspace ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter);
            if (key == Qt::Key_Backspace) c.deletePreviousChar();
            else c.deleteChar();
            setTextCursor(c);
            return;
        }
        if ((key == Qt::Key_Left && atStart) || (key == Qt::Key_Right && atEnd)) {
            const auto op = key == Qt::Key_Left ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter;
            c.movePosition(op, mode, 2);
            setTextCursor(c);
            return;
        }
    }
    if (event->key() == Qt::Key_Tab && mods == Qt::NoModifier) {
        insertPlainText(QStringLiteral("    "));
        return;
    }
    if (enter && mods == Qt::NoModifier) {
        const QString line = textCursor().block().text();
        qsizetype n = 0;
        while (n < line.size() && (line[n] == QLatin1Char(' ') || line[n] == QLatin1Char('\t'))) ++n;
        QString indent = line.left(n);
        static const QString kOpeners = QStringLiteral(":{[(");
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && kOpeners.contains(trimmed.back())) indent += QStringLiteral("    ");
        QTextCursor c = textCursor();
        c.beginEditBlock();
        c.insertBlock();
        c.insertText(indent);
        c.endEditBlock();
        setTextCursor(c);
        return;
    }
    if (enter && mods == Qt::ShiftModifier) {
        // The base would put a line separator (U+2028) into the file; a text file
        // wants a real line end, only without the indentation.
        textCursor().insertBlock();
        ensureCursorVisible();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

namespace kept_breaks {

namespace {

struct Break : QTextBlockUserData {
    explicit Break(QString s) : text(std::move(s)) {}
    QString text;
};

// A character the document takes for the end of a block.
bool is_break(QChar ch)
{
    return ch == u'\n' || ch == u'\r' || ch == QChar::ParagraphSeparator || ch == QChar(0xFDD0) || ch == QChar(0xFDD1);
}

}  // namespace

Look look_of(const QPlainTextEdit *edit)
{
    const QTextDocument *doc = edit->document();
    return {doc->defaultFont(), doc->defaultTextOption(), doc->documentMargin(),
            qobject_cast<const CodeEditor *>(edit) != nullptr};
}

QTextDocument *build(const QString &text, const QString &newline, const Look &look,
                     const std::function<void(double)> &progress)
{
    auto *doc = new QTextDocument;
    doc->setDefaultFont(look.font);
    doc->setDefaultTextOption(look.option);
    doc->setDocumentMargin(look.margin);
    doc->setUndoRedoEnabled(false);
    const qsizetype n = text.size();
    const QChar *u = text.constData();
    // The text as the document holds it: every break as one "\n", a long line
    // cut into pieces. `before` says, for each block after the first, what stood
    // before it: the file's line end (none), another break, or nothing (a piece).
    QString shown;
    std::vector<std::optional<QString>> before;
    qsizetype longLines = 0;
    const auto put_line = [&](qsizetype from, qsizetype to) {
        if (!look.pieces || to - from <= LONG_LINE) {
            shown.append(QStringView(u + from, to - from));
            return;
        }
        ++longLines;
        for (qsizetype at = from; at < to;) {
            qsizetype end = std::min(to, at + LINE_PIECE);
            if (end < to && QChar::isHighSurrogate(u[end - 1].unicode())) --end;  // a pair stays whole
            if (at > from) {
                shown += u'\n';
                before.push_back(QString());
            }
            shown.append(QStringView(u + at, end - at));
            at = end;
        }
    };
    if (look.pieces) shown.reserve(n + n / LINE_PIECE + 1);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (!is_break(u[i])) continue;
        const qsizetype len = u[i] == u'\r' && i + 1 < n && u[i + 1] == u'\n' ? 2 : 1;
        const QStringView br(u + i, len);
        put_line(lineStart, i);
        shown += u'\n';
        before.push_back(br == newline ? std::nullopt : std::optional<QString>(br.toString()));
        i += len - 1;
        lineStart = i + 1;
    }
    put_line(lineStart, n);
    if (progress) progress(0.2);
    // In pieces that end after a line feed, so the progress moves.
    constexpr qsizetype kPiece = qsizetype(1) << 18;
    QTextCursor cur(doc);
    const qsizetype m = shown.size();
    for (qsizetype at = 0; at < m;) {
        qsizetype end = std::min(m, at + kPiece);
        if (end < m) {
            const qsizetype lf = shown.indexOf(u'\n', end);
            end = lf < 0 ? m : lf + 1;
        }
        cur.insertText(QStringView(shown).mid(at, end - at).toString());
        at = end;
        if (progress) progress(0.2 + 0.6 * double(at) / double(m));
    }
    // Each block after a break that is not the line end remembers it.
    QTextBlock b = doc->begin().next();
    for (const std::optional<QString> &br : before) {
        if (!b.isValid()) break;
        if (br) b.setUserData(new Break(*br));
        b = b.next();
    }
    doc->setProperty("longLines", longLines);
    if (progress) progress(0.9);
    // The editor makes a text layout for every block when it first lays the
    // document out; made here, that work stays off the interface thread.
    for (QTextBlock blk = doc->begin(); blk.isValid(); blk = blk.next()) blk.layout();
    doc->setUndoRedoEnabled(true);
    doc->setModified(false);
    if (progress) progress(1.0);
    return doc;
}

bool joined(const QTextBlock &block)
{
    const auto *br = dynamic_cast<const Break *>(block.userData());
    return br && br->text.isEmpty();
}

qsizetype long_lines(const QTextDocument *doc) { return doc->property("longLines").toLongLong(); }

QString text_between(const QTextDocument *doc, int from, int to)
{
    QString out;
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        if (b.position() > from) out += joined(b) ? QString() : QStringLiteral("\n");
        const int start = std::max(from, b.position()) - b.position();
        const int end = std::min(to, b.position() + b.length() - 1) - b.position();
        if (end > start) out += b.text().mid(start, end - start);
    }
    return out;
}

void adopt(QPlainTextEdit *edit, QTextDocument *doc)
{
    doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
    // The editor deletes only the document it made itself; one adopted before
    // is the editor's child.
    QTextDocument *old = edit->document();
    const bool adopted = old && old->parent() == edit;
    doc->setParent(edit);
    edit->setDocument(doc);
    if (adopted) delete old;
    // Nothing else tells the gutter that the count changed with the document.
    emit edit->blockCountChanged(doc->blockCount());
}

void set(QPlainTextEdit *edit, const QString &text, const QString &newline)
{
    adopt(edit, build(text, newline, look_of(edit)));
}

QString text(const QTextDocument *doc, const QString &newline)
{
    QString out;
    out.reserve(doc->characterCount());
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b != doc->begin()) {
            const auto *br = dynamic_cast<const Break *>(b.userData());
            out += br ? br->text : newline;
        }
        out += b.text();
    }
    return out;
}

}  // namespace kept_breaks
