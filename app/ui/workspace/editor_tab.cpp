#include "ui/workspace/editor_tab.h"
#include "base/documents/doc_save.h"
#include "base/platform/paths.h"
#include "ui/common/prompts.h"
#include "ui/common/safe_browser.h"
#include "ui/documents/doc_tab.h"
#include "ui/common/code_editor.h"
#include "ui/workspace/highlighter.h"
#include "base/documents/text_io.h"
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QThread>
#include <memory>

const QStringList &MARKDOWN_EXT()
{
    static const QStringList exts = {QStringLiteral(".md"), QStringLiteral(".markdown")};
    return exts;
}

EditorTab::EditorTab(const QString &path, QWidget *parent) : EditorTabBase(parent)
{
#ifdef Q_OS_WIN
    m_newline = QStringLiteral("\r\n");
#else
    m_newline = QStringLiteral("\n");
#endif
    set_path(path);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    notice = doc_tabs::_notice(QString());
    notice->setParent(this);
    notice->hide();
    lay->addWidget(notice);
    m_split = new QSplitter(Qt::Horizontal, this);
    editor = new CodeEditor(m_split);
    preview = new SafeBrowser(m_split);
    preview->setObjectName("MdPreview");
    preview->hide();
    m_split->addWidget(editor);
    m_split->addWidget(preview);
    lay->addWidget(m_split, 1);

    // The preview follows the text after a pause in typing, rendered on a
    // worker, so that no keystroke waits for it.
    m_previewTimer = new QTimer(this);
    m_previewTimer->setSingleShot(true);
    connect(m_previewTimer, &QTimer::timeout, this, [this] {
        if (!preview->isHidden()) preview->renderMarkdownLater(editor->toPlainText());
    });
    watchDocument();
    connect(editor, &QPlainTextEdit::textChanged, this, &EditorTab::_update_preview);
    if (!path.isEmpty()) load();
}

bool EditorTab::dirty() const { return editor->document()->isModified(); }

QString EditorTab::title() const
{
    if (!path().isEmpty()) return EditorTabBase::title();
    return dirty() ? QStringLiteral("● 새 문서") : QStringLiteral("새 문서");
}

bool EditorTab::is_markdown() const
{
    return !path().isEmpty() && MARKDOWN_EXT().contains(paths::extension_of(path()));
}

void EditorTab::watchDocument()
{
    // Each load brings a document of its own.
    connect(editor->document(), &QTextDocument::modificationChanged, this, [this] { emit dirtyChanged(); });
}

QString EditorTab::file_text() const { return kept_breaks::text(editor->document(), m_newline); }

QString EditorTab::text() const
{
    QString t = file_text();
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return t;
}

void EditorTab::load()
{
    // A large file is read, decoded and laid out on a thread of its own.
    const QString file = path();
    const kept_breaks::Look look = kept_breaks::look_of(editor);
    QThread *home = thread();
    TextFile r;
    std::unique_ptr<QTextDocument> doc;
    auto job = [&](const std::function<void(double)> &progress) {
        r = read_text_file(file);
        if (progress) progress(0.2);
        doc.reset(kept_breaks::build(r.text, r.newline, look, [&](double share) {
            if (progress) progress(0.2 + 0.8 * share);
        }));
        doc->moveToThread(home);
    };
    if (QFileInfo(file).size() > QUIET_READ_LIMIT) {
        LongRead shown(file);
        shown.run([&](std::atomic<int> &pct) { job([&](double share) { pct = int(100 * share); }); });
    } else {
        job({});
    }

    const int pos = editor->textCursor().position();
    dropHighlighter();                          // it goes with the old document
    kept_breaks::adopt(editor, doc.release());  // a fresh undo history
    watchDocument();
    QTextCursor c = editor->textCursor();
    c.setPosition(std::min(pos, editor->document()->characterCount() - 1));
    editor->setTextCursor(c);
    m_encoding = r.encoding;
    m_newline = r.newline;
    m_badBytes = r.bad_bytes;
    m_readSize = r.bytes.size();
    m_bytes = std::move(r.bytes);
    set_saved_mtime(file_mtime(path()));
    _apply_highlighter();
    editor->_highlight_line();
    if (const qsizetype n = kept_breaks::long_lines(editor->document())) {
        notice->setText(QStringLiteral("아주 긴 줄이 %1개 있어 %2자마다 나누어 보여 주고 색 구분은 하지 않습니다. "
                                       "나눈 자리에는 줄바꿈이 없으며, 저장하면 원래의 한 줄로 씁니다.")
                            .arg(n)
                            .arg(kept_breaks::LINE_PIECE));
        notice->show();
    } else {
        notice->hide();
    }
    if (is_markdown() && preview->isHidden()) preview->show();
    if (!preview->isHidden()) preview->renderMarkdownLater(editor->toPlainText());
    emit dirtyChanged();
}

void EditorTab::save(const QString &target_arg)
{
    const QString target = target_arg.isEmpty() ? path() : target_arg;
    const bool own = tab_path_key(target) == tab_path_key(path());
    QByteArray bytes;
    QString encoding = m_encoding;
    const bool asRead = !dirty() && m_bytes;
    if (asRead) {
        // Unedited, the file is what was read: the same bytes go out again.
        bytes = *m_bytes;
    } else {
        if (own && m_badBytes) confirm_lossy_save(target, m_badBytes, m_readSize);
        const QString data = file_text();
        try {
            bytes = encode_text_file(data, encoding);
        } catch (const FileError &) {
            // Under another name the text goes out as UTF-8 instead.
            if (own) throw;
            encoding = QStringLiteral("utf-8");
            bytes = encode_text_file(data, encoding);
        }
    }
    write_bytes_file(target, bytes);

    const bool sameLanguage = language_of(target) == language_of(path());
    set_path(target);
    m_encoding = encoding;
    // The text as shown is on disk now, unless the bytes read went out again.
    if (!asRead) m_badBytes = 0;
    m_bytes = std::move(bytes);
    set_saved_mtime(file_mtime(target));
    editor->document()->setModified(false);
    // Highlighting again a text it already coloured only stalls a large file.
    if (!sameLanguage) _apply_highlighter();
    emit dirtyChanged();
}

void EditorTab::dropHighlighter()
{
    if (!highlighter) return;
    highlighter->setDocument(nullptr);
    delete highlighter;
    highlighter = nullptr;
}

void EditorTab::_apply_highlighter()
{
    dropHighlighter();
    const QString lang = language_of(path());
    // A file shown in pieces is not coloured: its constructs run across them.
    if (!lang.isEmpty() && kept_breaks::long_lines(editor->document()) == 0)
        highlighter = new Highlighter(editor->document(), lang);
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
    m_previewTimer->stop();
    if (!preview->isHidden()) preview->renderMarkdownLater(editor->toPlainText());
}

void EditorTab::_update_preview()
{
    if (preview->isHidden()) return;
    // The pause grows with what a render costs, so a large file renders less often.
    m_previewTimer->start(
        int(std::clamp<qint64>(PREVIEW_PAUSE_MS + 2 * preview->last_render_ms(), PREVIEW_PAUSE_MS, 3000)));
}
