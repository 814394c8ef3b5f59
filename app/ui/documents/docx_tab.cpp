#include "ui/documents/docx_tab.h"
#include "ui/documents/doc_progress.h"
#include "ui/common/flow_row.h"
#include "base/documents/doc_save.h"
#include "base/documents/docx_doc.h"
#include "ui/common/prompts.h"
#include "ui/theme/theme.h"
#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QTextObjectInterface>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace {

// Which break a break object stands for ('p' page, 'c' column).
constexpr int kBreak = DocxTab::BREAK_KIND;

// A package this large is read, parsed and written on a worker behind the
// pane's progress dialog: a Word file's text is packed several times over.
constexpr qint64 kQuietPackage = 256 * 1024;

QFont page_font()
{
    QFont f;
    f.setFamilies({QStringLiteral("Malgun Gothic"), QStringLiteral("Noto Sans CJK KR"), QStringLiteral("NanumGothic")});
    f.setPointSize(DocxTab::BASE_PT);
    return f;
}

// Draws a page, column or section break of the file as a grey label. It is one character
// of the page, so that it is deleted, moved or kept whole, never cut to a text
// that a save would write.
class BreakMark : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    static QString label(const QTextFormat &f)
    {
        const QString kind = f.property(kBreak).toString();
        return kind == u"c" ? DocxTab::COLUMN_MARK : kind == u"s" ? DocxTab::SECTION_MARK : DocxTab::PAGE_MARK;
    }
    static QFont font(QTextDocument *doc, const QTextFormat &f)
    {
        return f.toCharFormat().font().resolve(doc->defaultFont());
    }

    // The layout stands an object on the baseline: it is as high as the text
    // above the baseline, and its frame reaches down as far as the text does.
    QSizeF intrinsicSize(QTextDocument *doc, int, const QTextFormat &f) override
    {
        const QFontMetricsF fm(font(doc, f));
        return {fm.horizontalAdvance(label(f)) + 8, fm.ascent()};
    }
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int, const QTextFormat &f) override
    {
        const QFont fnt = font(doc, f);
        const QFontMetricsF fm(fnt);
        painter->save();
        const QColor ink(theme::LIGHT[QStringLiteral("text_3")]);
        painter->setPen(QPen(ink, 1, Qt::DotLine));
        painter->drawRect(QRectF(rect.left() + 1, rect.top() + 1, rect.width() - 2, rect.height() + fm.descent() - 2));
        painter->setFont(fnt);
        painter->setPen(ink);
        painter->drawText(QPointF(rect.left() + 4, rect.bottom()), label(f));
        painter->restore();
    }
};

// The page keeps its own font when the style sheet gives the widget another.
class DocPage : public QTextEdit {
public:
    explicit DocPage(QWidget *parent) : QTextEdit(parent)
    {
        document()->setDefaultFont(page_font());
        document()->documentLayout()->registerHandler(DocxTab::BREAK_OBJECT, new BreakMark(this));
    }

protected:
    void changeEvent(QEvent *e) override
    {
        QTextEdit::changeEvent(e);
        if (e->type() == QEvent::FontChange) document()->setDefaultFont(page_font());
    }
    // A break object means nothing outside the page (pasted back, it would come
    // as a stray character): copies carry the text around it only.
    QMimeData *createMimeDataFromSelection() const override
    {
        const std::unique_ptr<QMimeData> full(QTextEdit::createMimeDataFromSelection());
        auto *out = new QMimeData;
        const QString object(QChar::ObjectReplacementCharacter);
        out->setText(full->text().remove(object));
        if (full->hasHtml()) out->setHtml(full->html().remove(object));
        return out;
    }
};

}  // namespace

DocxTab::DocxTab(const QString &path, QWidget *parent) : FileTab(path, parent)
{
    QVBoxLayout *lay = doc_tabs::_layout(this);

    // The tool row wraps onto a second line in a narrow pane rather than scrolling.
    const flow_row::WrapBar bar = flow_row::wrap_bar(this);
    style_box = new QComboBox(this);
    style_box->addItems(
        {QStringLiteral("본문"), QStringLiteral("제목 1"), QStringLiteral("제목 2"), QStringLiteral("제목 3")});
    bar.row->addWidget(style_box);
    b_bold = doc_tabs::_btn(
        QStringLiteral("굵게"), QStringLiteral("굵게 (Ctrl+B)"), [this](bool v) { _fmt(v, {}, {}); }, true);
    b_italic = doc_tabs::_btn(
        QStringLiteral("기울임"), QStringLiteral("기울임 (Ctrl+I)"), [this](bool v) { _fmt({}, v, {}); }, true);
    b_under = doc_tabs::_btn(
        QStringLiteral("밑줄"), QStringLiteral("밑줄 (Ctrl+U)"), [this](bool v) { _fmt({}, {}, v); }, true);
    QFont f = b_bold->font();
    f.setWeight(QFont::Weight(800));
    b_bold->setFont(f);
    f = b_italic->font();
    f.setItalic(true);
    b_italic->setFont(f);
    f = b_under->font();
    f.setUnderline(true);
    b_under->setFont(f);
    for (QPushButton *b : {b_bold, b_italic, b_under}) bar.row->addWidget(b);
    bar.row->addSpacing(6);
    b_bullets = doc_tabs::_btn(QStringLiteral("• 목록"), QStringLiteral("글머리표 목록"),
                               [this](bool) { _list(QTextListFormat::ListDisc); });
    b_numbers = doc_tabs::_btn(QStringLiteral("1. 목록"), QStringLiteral("번호 목록"),
                               [this](bool) { _list(QTextListFormat::ListDecimal); });
    bar.row->addWidget(b_bullets);
    bar.row->addWidget(b_numbers);
    bar.row->addSpacing(6);
    const auto align_btn = [this](const QString &label, Qt::Alignment a) {
        return doc_tabs::_btn(label, label + QStringLiteral(" 정렬"), [this, a](bool) { _align(a); });
    };
    b_left = align_btn(QStringLiteral("왼쪽"), Qt::AlignLeft);
    b_center = align_btn(QStringLiteral("가운데"), Qt::AlignHCenter);
    b_right = align_btn(QStringLiteral("오른쪽"), Qt::AlignRight);
    for (QPushButton *b : {b_left, b_center, b_right}) bar.row->addWidget(b);
    bar.row->addStretch(1);
    lay->addWidget(bar.frame);

    notice = doc_tabs::_notice();
    notice->setParent(this);
    notice->hide();
    lay->addWidget(notice);

    m_edit = new DocPage(this);
    m_edit->setObjectName("DocPage");
    m_edit->setAcceptRichText(true);
    m_edit->setStyleSheet(QStringLiteral("#DocPage { background: %1; color: %2; selection-background-color: %3; "
                                         "selection-color: %2; }")
                              .arg(PAGE_PAPER, PAGE_INK, theme::LIGHT[QStringLiteral("selection")]));
    m_edit->document()->setDocumentMargin(36);
    lay->addWidget(m_edit, 1);

    connect(m_edit, &QTextEdit::textChanged, this, [this] { set_dirty(); });
    connect(m_edit, &QTextEdit::cursorPositionChanged, this, &DocxTab::_sync_toolbar);
    connect(style_box, &QComboBox::activated, this, &DocxTab::_apply_style);
    const std::pair<QKeySequence::StandardKey, QPushButton *> keys[] = {
        {QKeySequence::Bold, b_bold}, {QKeySequence::Italic, b_italic}, {QKeySequence::Underline, b_under}};
    for (const auto &[key, button] : keys) {
        auto *sc = new QShortcut(key, m_edit);
        sc->setContext(Qt::WidgetShortcut);
        connect(sc, &QShortcut::activated, button, &QPushButton::toggle);
    }
    load();
}

void DocxTab::load()
{
    // Read first: a file that cannot be read leaves the page as it was.
    std::optional<docx::Document> read;
    const QString file = path();
    doc_tabs::run_big_with_progress(QFileInfo(file).size() > kQuietPackage, QStringLiteral("열기"),
               QStringLiteral("'%1' 읽는 중…").arg(QFileInfo(file).fileName()),
               [&] { read.emplace(docx::Document::open(file)); });
    const docx::Document &doc = *read;

    _loading = true;
    QTextDocument *page = m_edit->document();
    const auto done = qScopeGuard([this, page] {
        page->setUndoRedoEnabled(true);
        _loading = false;
    });
    page->setUndoRedoEnabled(false);
    page->clear();
    page->setDefaultFont(page_font());
    const docx::PageLook look{QColor(theme::LIGHT[QStringLiteral("text_3")]),
                              QColor(theme::LIGHT[QStringLiteral("cell_line")])};
    unsupported = m_map.load(page, doc, look);
    page->setModified(false);
    m_edit->moveCursor(QTextCursor::Start);

    if (unsupported > 0) {
        // Untouched paragraphs and tables are written back as the file had them,
        // so the notice promises no loss a save would not make.
        notice->setText(
            QStringLiteral("이 문서의 이미지·도형 등 %1개 요소는 편집기에 보이지 않습니다. 그 요소가 든 문단이나 "
                           "표를 고치지 않으면 저장해도 그대로 남고, 고쳤다면 덮어쓰기 전에 무엇이 빠지는지 묻습니다.")
                .arg(unsupported));
        notice->show();
    } else {
        notice->clear();
        notice->hide();
    }
    m_template = doc.bytes();
    set_saved_mtime(file_mtime(path()));
    _loading = false;
    _dirty = false;
    emit dirtyChanged();
}

docx::Losses DocxTab::pending_losses() const
{
    try {
        return m_map.plan(m_edit->document(), docx::Document::from_bytes(m_template)).losses;
    } catch (const FileError &) {
        return {};
    }
}

QStringList DocxTab::describe(const docx::Losses &l)
{
    using L = docx::Losses;
    static const std::pair<L::Kind, const char *> lines[] = {
        {L::Pictures, "그림·도형 %1개 — 빠집니다"},
        {L::Pasted, "붙여 넣은 그림 %1개 — 저장되지 않습니다"},
        {L::Fields, "필드(쪽 번호·날짜 등) %1개 — 지금 보이는 글자로 바뀝니다"},
        {L::Tracked, "변경 내용 추적 %1곳 — 삽입은 받아들여지고 삭제된 글자는 빠집니다"},
        {L::Controls, "콘텐츠 컨트롤 %1개 — 컨트롤은 없어지고 글자만 남습니다"},
        {L::ListMarks, "목록 문단 %1개 — 번호·글머리표 대신 '• ' 글자로 저장됩니다"},
        {L::TableFormat, "고친 표 %1개 — 칸 병합·너비·색 없이 글자만 저장됩니다"},
        {L::NestedTables, "표 안의 표 %1개 — 표 모양은 빠지고 그 글자는 바깥 칸의 줄로 남습니다"},
        {L::PastedLinks, "붙여 넣은 링크 %1개 — 글자만 남고 링크 주소는 빠집니다"},
        {L::Comments, "메모 %1개 — 빠집니다"},
        {L::Notes, "각주·미주 표시 %1개 — 빠집니다"},
        {L::Bookmarks, "책갈피 %1개 — 빠집니다"},
        {L::Other, "수식·기호 등 그 밖의 요소 %1개 — 빠집니다"},
    };
    QStringList out;
    for (const auto &[kind, text] : lines)
        if (l[kind] > 0) out << QStringLiteral("· ") + QString::fromUtf8(text).arg(l[kind]);
    return out;
}

void DocxTab::save(const QString &target_arg)
{
    const QString target = target_arg.isEmpty() ? path() : target_arg;
    const bool ownFile = tab_path_key(target) == tab_path_key(path());
    if (!dirty()) {
        // Nothing was edited: the file stays as it is, and a copy gets the very
        // bytes that were read.
        if (!ownFile || !QFileInfo::exists(path())) write_bytes_file(target, m_template);
        m_edit->document()->setModified(false);
        _after_save(target);
        return;
    }

    // The package the tab read (or last wrote) is the template, whatever now
    // stands at its path: the page's paragraphs and tables refer to its styles,
    // numbering, notes and relationships, and another program's package around
    // them would leave those references dangling. The pane has asked before an
    // outside version is overwritten.
    const bool big = m_template.size() > kQuietPackage;
    const QString label = QStringLiteral("'%1' 저장하는 중…").arg(QFileInfo(target).fileName());
    std::optional<docx::Document> doc;
    doc_tabs::run_big_with_progress(big, QStringLiteral("저장"), label, [&] { doc.emplace(docx::Document::from_bytes(m_template)); });
    const docx::PageMap::Plan pl = m_map.plan(m_edit->document(), *doc);
    if (ownFile && pl.losses.total() > 0)
        confirm_save(QStringLiteral("지원하지 않는 요소 %1개가 원본에서 빠지거나 바뀝니다.\n%2\n그래도 덮어쓸까요?")
                         .arg(pl.losses.total())
                         .arg(describe(pl.losses).join(u'\n')));

    // The page's tables are read here; the package is put together and written
    // on the worker.
    docx::PageMap::write(*doc, pl);
    QByteArray bytes;
    doc_tabs::run_big_with_progress(big, QStringLiteral("저장"), label, [&] {
        // A page that holds just what the file held writes the file's own bytes.
        bytes = doc->same_as_read() ? doc->bytes() : doc->package();
        write_bytes_file(target, bytes);
    });

    m_template = bytes;
    m_map.rebind(pl, bytes);
    m_edit->document()->setModified(false);
    _after_save(target);
}

void DocxTab::_sync_toolbar()
{
    _syncing = true;
    QTextCharFormat f = m_edit->currentCharFormat();
    if (f.hasProperty(kBreak)) {
        // Text typed right after a break takes the run's look, not the break's.
        for (int prop :
             {int(kBreak), int(DocxTab::SECTION_XML), int(QTextFormat::ObjectType), int(QTextFormat::TextToolTip)})
            f.clearProperty(prop);
        m_edit->setCurrentCharFormat(f);
    }
    b_bold->setChecked(f.fontWeight() >= QFont::DemiBold);
    b_italic->setChecked(f.fontItalic());
    b_under->setChecked(f.fontUnderline());
    style_box->setCurrentIndex(std::clamp(m_edit->textCursor().blockFormat().headingLevel(), 0, 3));
    _syncing = false;
}

void DocxTab::_fmt(std::optional<bool> bold, std::optional<bool> italic, std::optional<bool> underline)
{
    if (_syncing) return;
    QTextCharFormat f;
    if (bold) f.setFontWeight(*bold ? QFont::Bold : QFont::Normal);
    if (italic) f.setFontItalic(*italic);
    if (underline) f.setFontUnderline(*underline);
    m_edit->mergeCurrentCharFormat(f);
    m_edit->setFocus();
}

void DocxTab::_apply_style(int idx)
{
    idx = std::clamp(idx, 0, 3);
    QTextCursor cur = m_edit->textCursor();
    cur.beginEditBlock();
    QTextBlockFormat bf;
    bf.setHeadingLevel(idx);
    cur.mergeBlockFormat(bf);
    // The look of the level, on every paragraph the change reached.
    QTextCharFormat f;
    f.setFontPointSize(HEADING_PT[idx]);
    f.setFontWeight(idx > 0 ? QFont::Bold : QFont::Normal);
    QTextCursor sel(m_edit->document());
    sel.setPosition(cur.selectionStart());
    sel.movePosition(QTextCursor::StartOfBlock);
    sel.setPosition(cur.selectionEnd(), QTextCursor::KeepAnchor);
    sel.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    sel.mergeCharFormat(f);
    sel.mergeBlockCharFormat(f);
    cur.mergeCharFormat(f);  // and the text typed next
    cur.endEditBlock();
    m_edit->setTextCursor(cur);
    m_edit->setFocus();
}

void DocxTab::_list(QTextListFormat::Style style)
{
    QTextCursor cur = m_edit->textCursor();
    QTextList *current = cur.currentList();
    cur.beginEditBlock();
    if (current && current->format().style() == style) {
        current->remove(cur.block());
        QTextBlockFormat bf = cur.blockFormat();
        bf.setIndent(0);
        cur.setBlockFormat(bf);
    } else {
        cur.createList(style);
    }
    cur.endEditBlock();
    m_edit->setFocus();
}

void DocxTab::_align(Qt::Alignment a)
{
    m_edit->setAlignment(a);
    m_edit->setFocus();
}

#include "docx_tab.moc"
