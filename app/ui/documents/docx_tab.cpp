#include "ui/documents/docx_tab.h"
#include "base/documents/doc_save.h"
#include "base/documents/docx_doc.h"
#include "ui/common/prompts.h"
#include "ui/theme/theme.h"
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Where a fragment keeps the hyperlink of its run, so that a save writes it back.
constexpr int kLinkRid = QTextFormat::UserProperty + 1;
constexpr int kLinkNs = QTextFormat::UserProperty + 2;
constexpr int kLinkAnchor = QTextFormat::UserProperty + 3;
// Marks the stand-in text of a picture, which a save leaves out even when text
// typed next to it has joined its fragment.
constexpr int kImageMark = QTextFormat::UserProperty + 4;

QFont page_font()
{
    QFont f;
    f.setFamilies({QStringLiteral("Malgun Gothic"), QStringLiteral("Noto Sans CJK KR"), QStringLiteral("NanumGothic")});
    f.setPointSize(DocxTab::BASE_PT);
    return f;
}

// The page keeps its own font when the style sheet gives the widget another.
class DocPage : public QTextEdit {
public:
    explicit DocPage(QWidget *parent) : QTextEdit(parent) { document()->setDefaultFont(page_font()); }

protected:
    void changeEvent(QEvent *e) override
    {
        QTextEdit::changeEvent(e);
        if (e->type() == QEvent::FontChange) document()->setDefaultFont(page_font());
    }
};

struct Kind {
    int level = 0;  // heading level 1 to 3, 0 otherwise
    enum List { None, Bullet, Number } list = None;
};

// How a paragraph opens on the page, from its style name and numbering.
Kind para_kind(const docx::Paragraph &p)
{
    static const QRegularExpression heading(QStringLiteral("^(heading|제목)\\s*(\\d)"));
    const QString s = p.style.toLower();
    Kind k;
    if (s == u"title") {
        k.level = 1;
        return k;
    }
    const QRegularExpressionMatch m = heading.match(s);
    if (m.hasMatch()) {
        k.level = std::min(m.captured(2).toInt(), 3);
        return k;
    }
    if (s.contains(QLatin1String("list number"))) k.list = Kind::Number;
    else if (s.contains(QLatin1String("list")) || p.numbered) k.list = Kind::Bullet;
    return k;
}

QTextCharFormat run_format(const docx::Run &run, int level)
{
    QTextCharFormat f;
    if (level > 0) {
        f.setFontPointSize(DocxTab::HEADING_PT[level]);
        f.setFontWeight(QFont::Bold);
    } else {
        if (run.size) f.setFontPointSize(*run.size);
        if (run.bold) f.setFontWeight(QFont::Bold);
    }
    if (run.italic) f.setFontItalic(true);
    if (run.underline) f.setFontUnderline(true);
    if (run.colour == docx::Run::Rgb) f.setForeground(QColor(u'#' + run.rgb));
    if (!run.link.empty()) {
        f.setProperty(kLinkRid, run.link.rid);
        f.setProperty(kLinkNs, run.link.rel_ns);
        f.setProperty(kLinkAnchor, run.link.anchor);
    }
    return f;
}

std::optional<Qt::Alignment> alignment_of(const QString &jc)
{
    if (jc.isEmpty()) return std::nullopt;
    if (jc == u"center") return Qt::AlignHCenter;
    if (jc == u"right" || jc == u"end") return Qt::AlignRight;
    if (jc == u"both" || jc == u"distribute" || jc.endsWith(QLatin1String("Kashida")) || jc == u"thaiDistribute")
        return Qt::AlignJustify;
    return Qt::AlignLeft;
}

QString jc_of(Qt::Alignment a)
{
    const Qt::Alignment h = a & Qt::AlignHorizontal_Mask;
    if (h & Qt::AlignHCenter) return QStringLiteral("center");
    if (h & Qt::AlignRight) return QStringLiteral("right");
    if (h & Qt::AlignJustify) return QStringLiteral("both");
    return {};
}

// Text that a page holds as characters of its own.
QString plain(QString text)
{
    text.replace(QChar::LineSeparator, u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

} // namespace

DocxTab::DocxTab(const QString &path, QWidget *parent) : FileTab(path, parent)
{
    QVBoxLayout *lay = doc_tabs::_layout(this);

    const doc_tabs::Bar bar = doc_tabs::_bar(this);
    style_box = new QComboBox(this);
    style_box->addItems({QStringLiteral("본문"), QStringLiteral("제목 1"), QStringLiteral("제목 2"), QStringLiteral("제목 3")});
    bar.row->addWidget(style_box);
    b_bold = doc_tabs::_btn(QStringLiteral("굵게"), QStringLiteral("굵게 (Ctrl+B)"), [this](bool v) { _fmt(v, {}, {}); }, true);
    b_italic = doc_tabs::_btn(QStringLiteral("기울임"), QStringLiteral("기울임 (Ctrl+I)"), [this](bool v) { _fmt({}, v, {}); }, true);
    b_under = doc_tabs::_btn(QStringLiteral("밑줄"), QStringLiteral("밑줄 (Ctrl+U)"), [this](bool v) { _fmt({}, {}, v); }, true);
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
    b_bullets = doc_tabs::_btn(QStringLiteral("• 목록"), QStringLiteral("글머리표 목록"), [this](bool) { _list(QTextListFormat::ListDisc); });
    b_numbers = doc_tabs::_btn(QStringLiteral("1. 목록"), QStringLiteral("번호 목록"), [this](bool) { _list(QTextListFormat::ListDecimal); });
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
    const docx::Document doc = docx::Document::open(path());

    _loading = true;
    QTextDocument *page = m_edit->document();
    const auto done = qScopeGuard([this, page] {
        page->setUndoRedoEnabled(true);
        _loading = false;
    });
    page->setUndoRedoEnabled(false);
    page->clear();
    page->setDefaultFont(page_font());
    unsupported = 0;
    m_leadingPlaceholder = false;

    QTextCursor cur(page);
    bool fresh = true;  // the cursor stands in an empty paragraph not used yet
    QTextList *list = nullptr;
    Kind::List listKind = Kind::None;
    const QColor markColour = theme::c(QStringLiteral("text_3"));
    for (const docx::Element &e : doc.body) {
        if (e.tag == u"p") {
            if (!fresh) cur.insertBlock();
            fresh = false;
            const Kind k = para_kind(e.p);
            if (QTextList *inherited = cur.currentList()) inherited->remove(cur.block());
            QTextBlockFormat bf;
            if (k.level) bf.setHeadingLevel(k.level);
            if (const auto a = alignment_of(e.p.align)) bf.setAlignment(*a);
            cur.setBlockFormat(bf);
            cur.setBlockCharFormat(QTextCharFormat());
            if (k.list != Kind::None) {
                if (list && listKind == k.list) {
                    list->add(cur.block());
                } else {
                    list = cur.createList(k.list == Kind::Number ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
                    listKind = k.list;
                }
            } else {
                list = nullptr;
                listKind = Kind::None;
            }
            for (const docx::Run &run : e.p.runs) {
                if (run.picture) {
                    ++unsupported;
                    QTextCharFormat mark;
                    mark.setForeground(markColour);
                    mark.setProperty(kImageMark, true);
                    cur.insertText(IMAGE_MARK, mark);
                }
                if (run.text.isEmpty()) continue;
                const QTextCharFormat f = run_format(run, k.level);
                const QStringList lines = run.text.split(u'\n');
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    // A line break of the file starts a paragraph of the same format and list.
                    if (i > 0) cur.insertBlock(cur.blockFormat(), QTextCharFormat());
                    if (!lines[i].isEmpty()) cur.insertText(lines[i], f);
                }
            }
            unsupported += e.p.unsupported;
        } else if (e.tag == u"tbl") {
            if (e.t.rows == 0 || e.t.cols == 0) continue;
            if (cur.position() == 0) m_leadingPlaceholder = true;
            QTextTableFormat tf;
            tf.setBorder(1);
            tf.setCellPadding(4);
            tf.setCellSpacing(0);
            tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            tf.setBorderCollapse(true);
            tf.setBorderBrush(theme::c(QStringLiteral("cell_line")));
            QTextTable *t = cur.insertTable(e.t.rows, e.t.cols, tf);
            for (int r = 0; r < e.t.rows; ++r)
                for (int c = 0; c < e.t.cols; ++c) {
                    const QString text = e.t.cells.value(r).value(c);
                    if (!text.isEmpty()) t->cellAt(r, c).firstCursorPosition().insertText(text);
                }
            unsupported += e.t.unsupported;
            cur.movePosition(QTextCursor::End);
            fresh = true;
            list = nullptr;
            listKind = Kind::None;
        } else if (e.tag != u"sectPr") {
            ++unsupported;  // content controls, bookmarks and the like at body level
        }
    }
    page->setModified(false);
    m_edit->moveCursor(QTextCursor::Start);

    if (unsupported > 0) {
        notice->setText(QStringLiteral("이 문서의 이미지·도형 등 %1개 요소는 편집기에서 지원하지 않아, 저장 시 빠집니다. "
                                       "'다른 이름'으로 저장하는 것을 권장합니다.")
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

void DocxTab::save(const QString &target_arg)
{
    const QString target = target_arg.isEmpty() ? path() : target_arg;
    if (unsupported > 0 && !_warned_lossy && tab_path_key(target) == tab_path_key(path())) {
        if (prompts().ask(this, QMessageBox::Warning, QStringLiteral("저장"),
                          QStringLiteral("지원하지 않는 요소 %1개(이미지 등)가 원본에서 빠집니다.\n그래도 덮어쓸까요?").arg(unsupported),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            throw SaveCancelled(QStringLiteral("저장하지 않았습니다."));
        _warned_lossy = true;
    }

    // The file at the tab's path is the template, for a save under another name
    // too. When it is gone, the package as last loaded or saved stands in for it.
    std::optional<docx::Document> doc;
    try {
        doc = QFileInfo::exists(path()) ? docx::Document::open(path()) : docx::Document::from_bytes(m_template);
    } catch (const FileError &e) {
        throw FileError(QStringLiteral("원본 문서를 서식으로 다시 열 수 없어 저장하지 않았습니다.\n%1").arg(e.message()));
    }
    doc->clear_body();
    QTextFrame *root = m_edit->document()->rootFrame();
    std::function<void(QTextFrame *)> walk = [&](QTextFrame *frame) {
        for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
            if (frame == root && it == root->begin() && m_leadingPlaceholder && it.currentBlock().length() <= 1) {
                QTextFrame::iterator next = it;
                ++next;
                if (!next.atEnd() && qobject_cast<QTextTable *>(next.currentFrame())) continue;
            }
            if (QTextFrame *child = it.currentFrame()) {
                if (auto *table = qobject_cast<QTextTable *>(child)) write_table(*doc, table);
                else walk(child);
            } else {
                write_block(*doc, it.currentBlock());
            }
        }
    };
    walk(root);
    const QByteArray bytes = doc->package();
    write_bytes_file(target, bytes);

    m_template = bytes;
    m_edit->document()->setModified(false);
    _after_save(target);
}

void DocxTab::write_block(docx::Document &doc, const QTextBlock &block) const
{
    const QTextBlockFormat bf = block.blockFormat();
    const int level = std::clamp(bf.headingLevel(), 0, 3);
    const QTextList *list = block.textList();
    QString style;
    if (level > 0 && doc.has_style(QStringLiteral("Heading %1").arg(level)))
        style = QStringLiteral("Heading %1").arg(level);
    else if (list) {
        const QString name = list->format().style() == QTextListFormat::ListDecimal ? QStringLiteral("List Number")
                                                                                  : QStringLiteral("List Bullet");
        if (doc.has_style(name)) style = name;
    }
    docx::Paragraph &p = doc.append_paragraph(style);
    if (bf.hasProperty(QTextFormat::BlockAlignment)) p.align = jc_of(bf.alignment());
    if (list && style.isEmpty()) {
        docx::Run bullet;
        bullet.text = QStringLiteral("• ");
        p.runs.append(bullet);
    }
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (!frag.isValid()) continue;
        const QTextCharFormat f = frag.charFormat();
        QString raw = frag.text();
        if (raw == IMAGE_MARK) continue;
        if (f.boolProperty(kImageMark)) raw.remove(IMAGE_MARK);
        docx::Run run;
        run.text = plain(raw);
        if (run.text.isEmpty()) continue;
        if (level == 0) {
            run.bold = f.fontWeight() >= QFont::DemiBold;
            if (f.hasProperty(QTextFormat::FontPointSize) && std::fabs(f.fontPointSize() - BASE_PT) > 0.1)
                run.size = f.fontPointSize();
        }
        run.italic = f.fontItalic();
        run.underline = f.fontUnderline();
        if (f.hasProperty(QTextFormat::ForegroundBrush)) {
            const QColor c = f.foreground().color();
            const QString name = c.name();
            if (f.foreground().style() != Qt::NoBrush && c.isValid() && name != u"#000000" && name != u"#1f2937"
                && name != u"#9ca3af") {
                run.colour = docx::Run::Rgb;
                run.rgb = name.mid(1).toUpper();
            }
        }
        run.link.rid = f.stringProperty(kLinkRid);
        run.link.rel_ns = f.stringProperty(kLinkNs);
        run.link.anchor = f.stringProperty(kLinkAnchor);
        p.runs.append(run);
    }
}

void DocxTab::write_table(docx::Document &doc, QTextTable *table) const
{
    docx::Table &t = doc.append_table(table->rows(), table->columns());
    if (doc.has_style(QStringLiteral("Table Grid"), QStringLiteral("table"))) t.style = QStringLiteral("Table Grid");
    for (int r = 0; r < table->rows(); ++r)
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (!cell.isValid() || cell.row() != r || cell.column() != c) continue;  // covered by a merged cell
            QTextCursor cur = cell.firstCursorPosition();
            cur.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            t.set_cell(r, c, plain(cur.selectedText()));
        }
}

void DocxTab::_sync_toolbar()
{
    _syncing = true;
    const QTextCharFormat f = m_edit->currentCharFormat();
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
