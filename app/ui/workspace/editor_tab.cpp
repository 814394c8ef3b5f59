#include "ui/workspace/editor_tab.h"
#include "base/documents/doc_save.h"
#include "base/core/paths.h"
#include "ui/common/prompts.h"
#include "ui/common/safe_browser.h"
#include "ui/workspace/code_editor.h"
#include "ui/workspace/highlighter.h"
#include "base/workspace/text_io.h"
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>

const QStringList &MARKDOWN_EXT()
{
    static const QStringList exts = {QStringLiteral(".md"), QStringLiteral(".markdown")};
    return exts;
}

namespace {

// Qt's document turns "\r\n", a lone "\r", "\n", U+2029 and its frame marks into
// block breaks alike, and its plain-text view turns U+00A0 into a blank and
// U+2028 into "\n". A block remembers which break stood before it in the file, so
// that the text comes back with every character as it was read. Before, not
// after: Qt keeps a split block's data on its first part, and the break that
// ended the old line now ends the second part, while the new break between
// them carries none and takes the file's line end.
struct BlockBreak : QTextBlockUserData {
    explicit BlockBreak(QString s) : text(std::move(s)) {}
    QString text;
};

bool is_break(QChar ch)
{
    return ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QChar::ParagraphSeparator
        || ch == QChar(0xFDD0) || ch == QChar(0xFDD1);
}

// The block breaks of `text` in order, as the document will make them.
QStringList breaks_of(const QString &text)
{
    QStringList out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            out << QStringLiteral("\r\n");
            ++i;
        } else if (is_break(ch)) {
            out << QString(ch);
        }
    }
    return out;
}

// True when the file's bytes did not all decode: the U+FFFD in the text stand for
// bytes that a save would lose.
bool decoded_lossily(const QString &path, const QString &text, const QString &encoding)
{
    if (!text.contains(QChar::ReplacementCharacter)) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return true;
    QByteArray data = f.readAll();
    if (encoding == QLatin1String("utf-8-sig")) data.remove(0, 3);
    QString strict;
    return !text_codec::decode_strict(data, encoding == QLatin1String("cp949") ? encoding : QStringLiteral("utf-8"),
                                      &strict);
}

} // namespace

EditorTab::EditorTab(const QString &path, QWidget *parent) : EditorTabBase(parent)
{
#ifdef Q_OS_WIN
    m_newline = QStringLiteral("\r\n");
#else
    m_newline = QStringLiteral("\n");
#endif
    set_path(path);
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_split = new QSplitter(Qt::Horizontal, this);
    editor = new CodeEditor(m_split);
    preview = new SafeBrowser(m_split);
    preview->setObjectName("MdPreview");
    preview->hide();
    m_split->addWidget(editor);
    m_split->addWidget(preview);
    lay->addWidget(m_split);

    connect(editor->document(), &QTextDocument::modificationChanged, this, [this] { emit dirtyChanged(); });
    connect(editor, &QPlainTextEdit::textChanged, this, &EditorTab::_update_preview);
    if (!path.isEmpty()) load();
}

bool EditorTab::dirty() const
{
    return editor->document()->isModified();
}

QString EditorTab::title() const
{
    if (!path().isEmpty()) return EditorTabBase::title();
    return dirty() ? QStringLiteral("● 새 문서") : QStringLiteral("새 문서");
}

bool EditorTab::is_markdown() const
{
    return !path().isEmpty() && MARKDOWN_EXT().contains(paths::extension_of(path()));
}

void EditorTab::setText(const QString &text)
{
    editor->setPlainText(text);
    const QStringList breaks = breaks_of(text);
    QTextBlock b = editor->document()->begin().next();
    for (const QString &br : breaks) {
        if (!b.isValid()) break;
        if (br != QLatin1String("\n")) b.setUserData(new BlockBreak(br));
        b = b.next();
    }
}

QString EditorTab::text() const
{
    QString out;
    const QTextDocument *doc = editor->document();
    out.reserve(doc->characterCount());
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b != doc->begin()) {
            const auto *br = dynamic_cast<const BlockBreak *>(b.userData());
            out += br ? br->text : QStringLiteral("\n");
        }
        out += b.text();
    }
    return out;
}

void EditorTab::load()
{
    const TextRead r = read_text(path());
    const bool lossy = decoded_lossily(path(), r.text, r.encoding);
    const int pos = editor->textCursor().position();
    setText(r.text);  // a fresh undo history
    QTextCursor c = editor->textCursor();
    c.setPosition(std::min(pos, editor->document()->characterCount() - 1));
    editor->setTextCursor(c);
    m_encoding = r.encoding;
    m_newline = r.newline;
    m_lossy = lossy;
    editor->document()->setModified(false);
    set_saved_mtime(file_mtime(path()));
    _apply_highlighter();
    if (is_markdown() && preview->isHidden()) {
        preview->show();
        _update_preview();
    }
}

void EditorTab::save(const QString &target_arg)
{
    const QString target = target_arg.isEmpty() ? path() : target_arg;
    const bool own = tab_path_key(target) == tab_path_key(path());
    if (own && m_lossy) confirm_lossy_save(target);

    QString data = text();
    if (m_newline != QLatin1String("\n")) data.replace(QLatin1Char('\n'), m_newline);
    QString encoding = m_encoding;
    QByteArray probe;
    if (!own && !text_codec::encode_strict(data, encoding, &probe)) encoding = QStringLiteral("utf-8");
    write_text_file(target, data, encoding);

    set_path(target);
    m_encoding = encoding;
    m_lossy = false;
    set_saved_mtime(file_mtime(target));
    editor->document()->setModified(false);
    _apply_highlighter();
    emit dirtyChanged();
}

void EditorTab::_apply_highlighter()
{
    if (highlighter) {
        highlighter->setDocument(nullptr);
        delete highlighter;
        highlighter = nullptr;
    }
    const QString lang = language_of(path());
    if (!lang.isEmpty()) highlighter = new Highlighter(editor->document(), lang);
}

void EditorTab::apply_theme()
{
    _apply_highlighter();
    editor->_highlight_line();
    editor->line_area()->update();
}

void EditorTab::toggle_preview()
{
    preview->setVisible(preview->isHidden());
    _update_preview();
}

void EditorTab::_update_preview()
{
    if (preview->isHidden()) return;
    const int scroll = preview->verticalScrollBar()->value();
    preview->setMarkdown(editor->toPlainText());
    preview->verticalScrollBar()->setValue(scroll);
}
