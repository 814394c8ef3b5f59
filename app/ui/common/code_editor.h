#pragma once
// The plain-text code editor of a text tab: line-number gutter, current-line
// colour, four-space tabs and automatic indentation.
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextOption>
#include <QWidget>
#include <functional>

class CodeEditor;

// The gutter; the editor paints its numbers.
class LineArea : public QWidget {
    Q_OBJECT
public:
    explicit LineArea(CodeEditor *editor);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CodeEditor *m_editor = nullptr;
};

class CodeEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CodeEditor(QWidget *parent = nullptr);

    // 14 + the digit width × max(3, digits of the line count).
    int line_area_width() const;
    void paint_line_numbers(QPaintEvent *event);
    void _highlight_line();
    LineArea *line_area() const { return m_lineArea; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // A long line shown in pieces is copied as the one line it is.
    QMimeData *createMimeDataFromSelection() const override;

private:
    void updateGutterWidth();
    void updateGutter(const QRect &rect, int dy);

    LineArea *m_lineArea = nullptr;
};

// The family a code editor uses: "Consolas" when installed, else the system's
// fixed-width font.
QString code_font_family();

// A file's text in a plain-text editor with the line breaks it had. Qt's document
// turns "\r\n", a lone "\r", "\n", U+2029 and its frame marks into block breaks
// alike, and its plain-text view turns U+00A0 into a blank and U+2028 into "\n".
// A block remembers the break that stood before it when that was not the file's
// line end, so the text comes back with every character as it was read. Before,
// not after: Qt keeps a split block's data on its first part, and the break that
// ended the old line now ends the second part, while the new break between them
// carries none and takes the file's line end.
namespace kept_breaks {

// A line longer than this is shown in pieces of LINE_PIECE characters, one
// block each, joined without a break: laying out, highlighting and editing a
// block of millions of characters freezes the window for seconds.
inline constexpr qsizetype LONG_LINE = 10000;
inline constexpr qsizetype LINE_PIECE = 2000;

// What a built document takes over from the editor it will go to.
struct Look {
    QFont font;
    QTextOption option;
    qreal margin = 4;
    bool pieces = false;  // long lines in pieces (only for an editor that knows them)
};
Look look_of(const QPlainTextEdit *edit);

// A document holding `text`, built on the calling thread (a worker's, for a
// large file): no parent, no layout, no undo history, unmodified. `progress`
// hears the share done now and then.
QTextDocument *build(const QString &text, const QString &newline, const Look &look,
                     const std::function<void(double)> &progress = {});
// Gives the editor a built document (one that now lives on the editor's thread);
// the document the editor held before is deleted when the editor owned it.
void adopt(QPlainTextEdit *edit, QTextDocument *doc);
// build and adopt at once, on the interface thread.
void set(QPlainTextEdit *edit, const QString &text, const QString &newline);
// The text, each break as it stood, a break typed since as `newline`.
QString text(const QTextDocument *doc, const QString &newline);
// Whether the block is a piece that goes on the line of the block before.
bool joined(const QTextBlock &block);
// How many lines of the file were shown in pieces when the document was built.
qsizetype long_lines(const QTextDocument *doc);
// The text between two positions, pieces joined, every other break as "\n".
QString text_between(const QTextDocument *doc, int from, int to);

}  // namespace kept_breaks
