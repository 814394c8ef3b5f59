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
    // In precedence order: a later rule's format wins where matches overlap.
    QList<QPair<QRegularExpression, QTextCharFormat>> rules;

    // Foreground from the theme token as it is now.
    static QTextCharFormat _fmt(const QString &token, bool bold = false, bool italic = false);

protected:
    void highlightBlock(const QString &text) override;

private:
    QString m_language;
};
