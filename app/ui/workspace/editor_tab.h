#pragma once
// The text and code tab: a code editor with its highlighter and, for Markdown,
// a live preview in the safe view. A file goes back to disk in the encoding and
// with the line ends it had.
#include "ui/common/editor_tab_base.h"
#include <QByteArray>
#include <QStringList>

class CodeEditor;
class Highlighter;
class QLabel;
class QSplitter;
class QTimer;
class SafeBrowser;

const QStringList &MARKDOWN_EXT();

class EditorTab : public EditorTabBase {
    Q_OBJECT
public:
    // With a path the file is read at once; a failure to read throws.
    explicit EditorTab(const QString &path = QString(), QWidget *parent = nullptr);

    bool dirty() const override;
    QString title() const override;
    void load() override;
    void save(const QString &path = QString()) override;
    void apply_theme() override;

    const QString &encoding() const { return m_encoding; }
    // The line end a new line gets: CR LF when the file held any.
    const QString &newline() const { return m_newline; }
    bool is_markdown() const;
    // The text as held, "\n" for every line end, every other character as read.
    QString text() const;
    // The text as a save writes it: each line end as it was read, a new one as
    // `newline`.
    QString file_text() const;

    void toggle_preview();
    void _apply_highlighter();
    void _update_preview();

    CodeEditor *editor = nullptr;
    SafeBrowser *preview = nullptr;
    Highlighter *highlighter = nullptr;
    // Above the editor, shown when the file has lines too long to show whole.
    QLabel *notice = nullptr;
    // The preview renders this long after the last keystroke, at the least.
    static constexpr int PREVIEW_PAUSE_MS = 300;

private:
    void watchDocument();
    void dropHighlighter();

    QSplitter *m_split = nullptr;
    QTimer *m_previewTimer = nullptr;
    QString m_encoding = QStringLiteral("utf-8");
    QString m_newline;
    // The bytes last read, kept while the file on disk is what the tab read: an
    // unedited save writes them back as they are.
    std::optional<QByteArray> m_bytes;
    // Bytes of the file read as U+FFFD; writing the text back loses them.
    qsizetype m_badBytes = 0;
    qsizetype m_readSize = 0;
};
