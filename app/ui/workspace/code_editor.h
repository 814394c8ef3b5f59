#pragma once
// The plain-text code editor of a text tab: line-number gutter, current-line
// colour, four-space tabs and automatic indentation.
#include <QPlainTextEdit>
#include <QWidget>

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
    CodeEditor *m_editor;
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

private:
    void updateGutterWidth();
    void updateGutter(const QRect &rect, int dy);

    LineArea *m_lineArea;
};

// The family a code editor uses: "Consolas" when installed, else the system's
// fixed-width font.
QString code_font_family();
