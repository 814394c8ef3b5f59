#pragma once
// Line-by-line colouring of code by language; no state passes between lines,
// so an edit re-colours only the lines it touches.
#include <QHash>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <climits>

// File extension (lower case, with its dot) to language key.
const QHash<QString, QString> &EXT_LANG();
// Language key to its space-separated keyword list.
const QHash<QString, QString> &KEYWORDS();
// The language key of a path's extension; empty when it has none.
QString language_of(const QString &path);

class Highlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    Highlighter(QTextDocument *document, const QString &language);

    const QString &language() const { return m_language; }
    // Lines longer than this stay uncoloured.
    static constexpr int HIGHLIGHT_LIMIT = 10000;
    // A document of more lines is coloured this many lines at a time, one
    // stretch per turn of the event loop, so a large file never stalls the
    // window for the whole of it.
    static constexpr int CHUNK_LINES = 3000;
    // Whether every line has had its colours.
    bool done() const { return m_ready == INT_MAX; }
    // In precedence order: a later rule's format wins where matches overlap.
    QList<QPair<QRegularExpression, QTextCharFormat>> rules;

    // Foreground from the theme token as it is now.
    static QTextCharFormat _fmt(const QString &token, bool bold = false, bool italic = false);

protected:
    void highlightBlock(const QString &text) override;

private:
    void colourNext();

    QString m_language;
    int m_ready = INT_MAX;  // lines from this number on are not coloured yet
};
