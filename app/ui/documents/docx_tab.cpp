#include "ui/documents/docx_tab.h"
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
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextList>
#include <QTextObjectInterface>
#include <QTextTable>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// Where a fragment keeps the hyperlink of its run, so that a save writes it back.
constexpr int kLinkRid = QTextFormat::UserProperty + 1;
constexpr int kLinkNs = QTextFormat::UserProperty + 2;
constexpr int kLinkAnchor = QTextFormat::UserProperty + 3;
// Marks the stand-in text of a picture, which a save leaves out even when text
// typed next to it has joined its fragment.
constexpr int kImageMark = QTextFormat::UserProperty + 4;
// What a page paragraph came from: the key of its body element, its own
// properties as read (without a section break), its kind then and its alignment
// value. They pass on to a paragraph split off with Enter, as Word passes a
// paragraph's style on.
constexpr int kKey = QTextFormat::UserProperty + 5;
constexpr int kPPr = QTextFormat::UserProperty + 6;
constexpr int kKind = QTextFormat::UserProperty + 7;
constexpr int kJc = QTextFormat::UserProperty + 8;
// A fragment's run properties as read, and how the fragment looked then: while
// it still looks so, the properties are written back as they were.
constexpr int kRPr = QTextFormat::UserProperty + 9;
constexpr int kRSig = QTextFormat::UserProperty + 10;
// Which break a break object stands for ('p' page, 'c' column).
constexpr int kBreak = DocxTab::BREAK_KIND;
// The key of a page table's body element (tables are objects of their own).
const char *const kTableKey = "docxKey";

QFont page_font()
{
    QFont f;
    f.setFamilies({QStringLiteral("Malgun Gothic"), QStringLiteral("Noto Sans CJK KR"), QStringLiteral("NanumGothic")});
    f.setPointSize(DocxTab::BASE_PT);
    return f;
}

// Draws a page or column break of the file as a grey label. It is one character
// of the page, so that it is deleted, moved or kept whole, never cut to a text
// that a save would write.
class BreakMark : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    static QString label(const QTextFormat &f)
    {
        return f.property(kBreak).toString() == u"c" ? DocxTab::COLUMN_MARK : DocxTab::PAGE_MARK;
    }
    static QFont font(QTextDocument *doc, const QTextFormat &f) { return f.toCharFormat().font().resolve(doc->defaultFont()); }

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
    // A numbering of its own says in the numbering part whether it counts or
    // bullets ("1. 2." from LibreOffice is a decimal numbering, whatever the style).
    const bool counts = p.numbered && !p.num_format.isEmpty() && p.num_format != u"bullet" && p.num_format != u"none";
    if (s.contains(QLatin1String("list number")) || counts) k.list = Kind::Number;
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

// Kind of a page paragraph as one number: heading level and list kind.
int kind_code(int level, Kind::List list)
{
    return 1 + level * 3 + int(list);
}

int kind_code_of(const QTextBlock &b)
{
    const QTextList *list = b.textList();
    const Kind::List k = !list ? Kind::None
        : list->format().style() == QTextListFormat::ListDecimal ? Kind::Number
                                                                 : Kind::Bullet;
    return kind_code(std::clamp(b.blockFormat().headingLevel(), 0, 3), k);
}

// What a save writes of a fragment's look.
QString char_sig(const QTextCharFormat &f)
{
    QString s = QStringLiteral("%1%2%3").arg(f.fontWeight() >= QFont::DemiBold).arg(f.fontItalic()).arg(f.fontUnderline());
    if (f.hasProperty(QTextFormat::FontPointSize)) s += QStringLiteral("|%1").arg(f.fontPointSize());
    if (f.hasProperty(QTextFormat::ForegroundBrush)) s += u'|' + f.foreground().color().name() + QString::number(f.foreground().style());
    if (f.isImageFormat()) s += QStringLiteral("|img");
    return s;
}

// What a save writes of a page paragraph: kind, alignment, and each fragment's
// look, link and text.
QString block_sig(const QTextBlock &b)
{
    const QTextBlockFormat bf = b.blockFormat();
    QString s = QString::number(kind_code_of(b));
    s += u'|' + (bf.hasProperty(QTextFormat::BlockAlignment) ? QString::number(int(bf.alignment() & Qt::AlignHorizontal_Mask))
                                                           : QStringLiteral("-"));
    s += u'|' + QString::number(bf.indent());
    for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (!frag.isValid()) continue;
        const QTextCharFormat f = frag.charFormat();
        s += QChar(0x1e) + char_sig(f) + QChar(0x1f) + f.stringProperty(kLinkRid) + QChar(0x1f) + f.stringProperty(kLinkAnchor)
            + QChar(0x1f) + frag.text();
    }
    return s;
}

QString cell_text(const QTextTableCell &cell);

QString table_sig(QTextTable *t)
{
    QString s = QStringLiteral("%1x%2").arg(t->rows()).arg(t->columns());
    for (int r = 0; r < t->rows(); ++r)
        for (int c = 0; c < t->columns(); ++c) {
            const QTextTableCell cell = t->cellAt(r, c);
            s += QChar(0x1e);
            if (cell.isValid() && cell.row() == r && cell.column() == c) s += cell_text(cell);
        }
    return s;
}

int key_of_table(const QTextTable *t)
{
    const QVariant v = t->property(kTableKey);
    return v.isValid() ? v.toInt() : -1;
}

int key_of_block(const QTextBlock &b)
{
    const QVariant v = b.blockFormat().property(kKey);
    return v.isValid() ? v.toInt() : -1;
}

// Text that a page holds as characters of its own.
QString plain(QString text)
{
    text.replace(QChar::LineSeparator, u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

bool is_break(const QTextCharFormat &f)
{
    return f.objectType() == DocxTab::BREAK_OBJECT;
}

// What a save writes of a fragment's text: a picture's stand-in left out, break
// objects as the breaks they stand for, line separators as line breaks.
QString fragment_text(const QTextFragment &frag)
{
    const QTextCharFormat f = frag.charFormat();
    QString raw = frag.text();
    if (is_break(f)) {
        const QChar brk = f.stringProperty(kBreak) == u"c" ? docx::COLUMN_BREAK : docx::PAGE_BREAK;
        return QString(raw.count(QChar::ObjectReplacementCharacter), brk);
    }
    if (raw == DocxTab::IMAGE_MARK) return {};
    if (f.boolProperty(kImageMark)) raw.remove(DocxTab::IMAGE_MARK);
    return plain(raw);
}

QString cell_text(const QTextTableCell &cell)
{
    QStringList paras;
    for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
        const QTextBlock b = it.currentBlock();
        if (!b.isValid()) continue;  // a table inside the cell: pasted, not from the file
        QString text;
        for (QTextBlock::iterator f = b.begin(); !f.atEnd(); ++f)
            if (f.fragment().isValid() && !f.fragment().charFormat().isImageFormat()) text += fragment_text(f.fragment());
        paras << text;
    }
    return paras.join(docx::LINE_BREAK);
}

// A break of the run as an object of the page, with the run's own format, so
// that an edited paragraph writes it back in a run like the one it came in.
QTextCharFormat break_format(QChar brk, const QTextCharFormat &run)
{
    QTextCharFormat mark = run;
    // The layout sets the object on the baseline by the format's own font, so the
    // format names the page's font in full.
    const QFont page = page_font();
    mark.setFontFamilies(page.families());
    if (!mark.hasProperty(QTextFormat::FontPointSize)) mark.setFontPointSize(page.pointSizeF());
    mark.setObjectType(DocxTab::BREAK_OBJECT);
    mark.setProperty(kBreak, brk == docx::PAGE_BREAK ? QStringLiteral("p") : QStringLiteral("c"));
    mark.setToolTip(brk == docx::PAGE_BREAK ? QStringLiteral("쪽 나누기: 저장하면 그대로 남습니다")
                                            : QStringLiteral("단 나누기: 저장하면 그대로 남습니다"));
    return mark;
}

// Puts a run's text at the cursor: its page and column breaks as their
// stand-ins; its line breaks as line separators inside the paragraph, or, in a
// table cell (whose paragraphs the reader joins with line breaks), as paragraphs.
void insert_run_text(QTextCursor &cur, const QString &text, const QTextCharFormat &f, bool inCell)
{
    QString piece;
    const auto flush = [&] {
        if (!piece.isEmpty()) cur.insertText(piece, f);
        piece.clear();
    };
    for (QChar c : text) {
        if (c == docx::PAGE_BREAK || c == docx::COLUMN_BREAK) {
            flush();
            cur.insertText(QString(QChar::ObjectReplacementCharacter), break_format(c, f));
        } else if (c == docx::LINE_BREAK) {
            if (inCell) {
                flush();
                cur.insertBlock();
            } else {
                piece += QChar::LineSeparator;
            }
        } else {
            piece += c;
        }
    }
    flush();
}

} // namespace

DocxTab::DocxTab(const QString &path, QWidget *parent) : FileTab(path, parent)
{
    QVBoxLayout *lay = doc_tabs::_layout(this);

    // The tool row wraps onto a second line in a narrow pane rather than scrolling.
    const flow_row::Bar bar = flow_row::bar(this);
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
    m_sources.clear();
    m_extras.clear();

    QTextCursor cur(page);
    bool fresh = true;  // the cursor stands in an empty paragraph not used yet
    QTextList *list = nullptr;
    Kind::List listKind = Kind::None;
    const QColor markColour(theme::LIGHT[QStringLiteral("text_3")]);
    for (int index = 0; index < int(doc.body.size()); ++index) {
        const docx::Element &e = doc.body[index];
        if (e.tag == u"p") {
            if (!fresh) cur.insertBlock();
            fresh = false;
            const int first = cur.block().blockNumber();
            const Kind k = para_kind(e.p);
            if (QTextList *inherited = cur.currentList()) inherited->remove(cur.block());
            QTextBlockFormat bf;
            if (k.level) bf.setHeadingLevel(k.level);
            if (const auto a = alignment_of(e.p.align)) bf.setAlignment(*a);
            bf.setProperty(kKey, index);
            bf.setProperty(kKind, kind_code(k.level, k.list));
            bf.setProperty(kJc, e.p.align);
            if (!e.p.ppr_xml.isEmpty()) bf.setProperty(kPPr, e.p.ppr_xml);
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
                QTextCharFormat f = run_format(run, k.level);
                if (!run.rpr_xml.isEmpty()) {
                    f.setProperty(kRSig, char_sig(f));
                    f.setProperty(kRPr, run.rpr_xml);
                }
                // A line break stays inside its paragraph, so a list item of two
                // lines stays one item.
                insert_run_text(cur, run.text, f, false);
            }
            unsupported += e.p.unsupported;
            Source src{{e.raw}, {}, e.p.losses, e.p.sect_xml};
            for (QTextBlock b = page->findBlockByNumber(first); b.isValid() && b.blockNumber() <= cur.block().blockNumber();
                 b = b.next())
                src.sigs << block_sig(b);
            m_sources.insert(index, src);
        } else if (e.tag == u"tbl") {
            if (e.t.rows == 0 || e.t.cols == 0) continue;
            if (cur.position() == 0) m_leadingPlaceholder = true;
            QTextTableFormat tf;
            tf.setBorder(1);
            tf.setCellPadding(4);
            tf.setCellSpacing(0);
            tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            tf.setBorderCollapse(true);
            tf.setBorderBrush(QColor(theme::LIGHT[QStringLiteral("cell_line")]));
            QTextTable *t = cur.insertTable(e.t.rows, e.t.cols, tf);
            for (int r = 0; r < e.t.rows; ++r)
                for (int c = 0; c < e.t.cols; ++c) {
                    const QString text = e.t.cells.value(r).value(c);
                    if (text.isEmpty()) continue;
                    QTextCursor in = t->cellAt(r, c).firstCursorPosition();
                    insert_run_text(in, text, QTextCharFormat(), true);
                }
            unsupported += e.t.unsupported;
            t->setProperty(kTableKey, index);
            Source src{{e.raw}, {table_sig(t)}, {}, {}};
            src.losses[docx::Losses::Other] = e.t.unsupported;
            src.losses[docx::Losses::TableFormat] = 1;
            m_sources.insert(index, src);
            cur.movePosition(QTextCursor::End);
            fresh = true;
            list = nullptr;
            listKind = Kind::None;
        } else if (e.tag != u"sectPr") {
            // Content controls, bookmarks and the like at body level: not on the
            // page, and written back where they stood.
            ++unsupported;
            m_extras.append({index, e.raw});
        }
    }
    page->setModified(false);
    m_edit->moveCursor(QTextCursor::Start);

    if (unsupported > 0) {
        // Untouched paragraphs and tables are written back as the file had them,
        // so the notice promises no loss a save would not make.
        notice->setText(QStringLiteral("이 문서의 이미지·도형 등 %1개 요소는 편집기에 보이지 않습니다. 그 요소가 든 문단이나 "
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

DocxTab::Plan DocxTab::plan(const docx::Document &doc) const
{
    // The page's paragraphs and tables in order.
    struct Item {
        QTextBlock block;
        QTextTable *table = nullptr;
        int key() const { return table ? key_of_table(table) : key_of_block(block); }
    };
    QList<Item> items;
    QTextFrame *root = m_edit->document()->rootFrame();
    std::function<void(QTextFrame *)> walk = [&](QTextFrame *frame) {
        for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
            if (frame == root && it == root->begin() && m_leadingPlaceholder && it.currentBlock().length() <= 1) {
                QTextFrame::iterator next = it;
                ++next;
                if (!next.atEnd() && qobject_cast<QTextTable *>(next.currentFrame())) continue;
            }
            if (QTextFrame *child = it.currentFrame()) {
                if (auto *table = qobject_cast<QTextTable *>(child)) items.append({QTextBlock(), table});
                else walk(child);
            } else {
                items.append({it.currentBlock(), nullptr});
            }
        }
    };
    walk(root);

    Plan pl;
    QSet<int> counted;
    // What is written anew loses what its element held beyond the page, once.
    const auto lose = [&](int key) {
        const auto src = m_sources.constFind(key);
        if (src != m_sources.cend() && !counted.contains(key)) {
            counted.insert(key);
            pl.losses += src->losses;
        }
    };
    for (qsizetype i = 0; i < items.size();) {
        const Item &it = items[i];
        const int key = it.key();
        const auto src = m_sources.constFind(key);
        if (it.table) {
            if (src != m_sources.cend() && src->sigs == QStringList{table_sig(it.table)}) {
                pl.outs.append({Out::Raw, key, src->raws, {}, it.table, {}});
            } else {
                pl.outs.append({Out::Table, key, {}, {}, it.table, {}});
                lose(key);
            }
            ++i;
            continue;
        }
        // The page paragraphs of one element stand in a row; Enter may have split
        // new ones off at either end, which carry its key and are written anew.
        qsizetype m = 1;
        while (key >= 0 && i + m < items.size() && !items[i + m].table && items[i + m].key() == key) ++m;
        const auto page_written = [&](qsizetype from, qsizetype to) {
            for (qsizetype j = from; j < to; ++j) {
                Out o{Out::Block, key, {}, {items[j].block}, nullptr, {}};
                o.para = make_paragraph(doc, items[j].block, pl.losses);
                pl.outs.append(o);
            }
        };
        const auto matches = [&](qsizetype from) {
            for (qsizetype j = 0; j < src->sigs.size(); ++j)
                if (block_sig(items[from + j].block) != src->sigs[j]) return false;
            return true;
        };
        qsizetype rawAt = -1;
        if (src != m_sources.cend() && m >= src->sigs.size()) {
            if (matches(i)) rawAt = i;
            else if (matches(i + m - src->sigs.size())) rawAt = i + m - src->sigs.size();
        }
        if (rawAt < 0) {
            lose(key);
            page_written(i, i + m);
        } else {
            page_written(i, rawAt);
            Out o{Out::Raw, key, src->raws, {}, nullptr, {}};
            for (qsizetype j = 0; j < src->sigs.size(); ++j) o.blocks << items[rawAt + j].block;
            pl.outs.append(o);
            page_written(rawAt + src->sigs.size(), i + m);
        }
        i += m;
    }
    // A section break goes with the last page paragraph of the element that ended it.
    for (qsizetype k = pl.outs.size() - 1; k >= 0; --k) {
        Out &o = pl.outs[k];
        if (o.kind != Out::Block || o.key < 0 || !counted.contains(o.key)) continue;
        const QString &sect = m_sources.value(o.key).sect;
        bool last = true;
        for (qsizetype j = k + 1; j < pl.outs.size() && last; ++j)
            last = !(pl.outs[j].kind == Out::Block && pl.outs[j].key == o.key);
        if (last && !sect.isEmpty()) o.para.sect_xml = sect;
    }
    // Elements the page does not show go back before the first element that
    // followed them in the file.
    qsizetype e = 0;
    for (qsizetype k = 0; k < pl.outs.size(); ++k) {
        const int key = pl.outs[k].key;
        if (key < 0) continue;
        while (e < m_extras.size() && m_extras[e].first < key) pl.extras.append({int(k), m_extras[e++].second});
    }
    while (e < m_extras.size()) pl.extras.append({int(pl.outs.size()), m_extras[e++].second});
    return pl;
}

docx::Losses DocxTab::pending_losses() const
{
    try {
        return plan(docx::Document::from_bytes(m_template)).losses;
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

    // The file at the tab's path is the template, for a save under another name
    // too. When it is gone, the package as last loaded or saved stands in for it.
    std::optional<docx::Document> doc;
    try {
        doc = QFileInfo::exists(path()) ? docx::Document::open(path()) : docx::Document::from_bytes(m_template);
    } catch (const FileError &e) {
        throw FileError(QStringLiteral("원본 문서를 서식으로 다시 열 수 없어 저장하지 않았습니다.\n%1").arg(e.message()));
    }
    const Plan pl = plan(*doc);
    if (ownFile && pl.losses.total() > 0)
        confirm_save(QStringLiteral("지원하지 않는 요소 %1개가 원본에서 빠지거나 바뀝니다.\n%2\n그래도 덮어쓸까요?")
                         .arg(pl.losses.total())
                         .arg(describe(pl.losses).join(u'\n')));

    doc->clear_body();
    qsizetype extra = 0;
    const auto put_extras = [&](qsizetype at) {
        while (extra < pl.extras.size() && pl.extras[extra].first == at) doc->append_raw(pl.extras[extra++].second);
    };
    for (qsizetype k = 0; k < pl.outs.size(); ++k) {
        put_extras(k);
        const Out &o = pl.outs[k];
        if (o.kind == Out::Raw) {
            for (const QString &raw : o.raws) doc->append_raw(raw);
        } else if (o.kind == Out::Block) {
            doc->append_paragraph(o.para.style) = o.para;
        } else {
            write_table(*doc, o.table);
        }
    }
    put_extras(pl.outs.size());
    // A page that holds just what the file held writes the file's own bytes.
    const QByteArray bytes = doc->same_as_read() ? doc->bytes() : doc->package();
    write_bytes_file(target, bytes);

    m_template = bytes;
    rebind(pl, bytes);
    m_edit->document()->setModified(false);
    _after_save(target);
}

void DocxTab::rebind(const Plan &pl, const QByteArray &bytes)
{
    // What was written is from now on each element's text in the file.
    std::optional<docx::Document> saved;
    try {
        saved = docx::Document::from_bytes(bytes);
    } catch (const FileError &) {
        return;
    }
    QHash<int, Source> fresh;
    qsizetype at = 0, extra = 0;
    for (qsizetype k = 0; k < pl.outs.size(); ++k) {
        while (extra < pl.extras.size() && pl.extras[extra].first == k) {
            ++extra;
            ++at;
        }
        const Out &o = pl.outs[k];
        if (o.kind == Out::Raw) {
            at += o.raws.size();
            if (o.key < 0) continue;
            const Source &was = m_sources[o.key];
            Source &src = fresh[o.key];
            src.raws << was.raws;
            src.sigs << was.sigs;
            src.losses += was.losses;
            src.sect = was.sect;
            continue;
        }
        if (at >= saved->body.size()) return;  // not what was written: keep what is known
        const docx::Element &e = saved->body[at++];
        if (o.key < 0) continue;
        Source &src = fresh[o.key];
        src.sect = m_sources.value(o.key).sect;
        src.raws << e.raw;
        if (o.kind == Out::Block) {
            src.sigs << block_sig(o.blocks.first());
            src.losses += e.p.losses;
        } else {
            src.sigs << table_sig(o.table);
            src.losses[docx::Losses::Other] += e.t.unsupported;
            src.losses[docx::Losses::TableFormat] = 1;
        }
    }
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) m_sources.insert(it.key(), it.value());
}

docx::Paragraph DocxTab::make_paragraph(const docx::Document &doc, const QTextBlock &block, docx::Losses &losses) const
{
    const QTextBlockFormat bf = block.blockFormat();
    const int level = std::clamp(bf.headingLevel(), 0, 3);
    const QTextList *list = block.textList();
    docx::Paragraph p;
    if (bf.hasProperty(kPPr) && bf.intProperty(kKind) == kind_code_of(block)) {
        // Still the kind it was read as: its own properties (style, numbering,
        // spacing) go back, with the alignment it has now.
        p.ppr_xml = bf.stringProperty(kPPr);
        const QString jc = bf.stringProperty(kJc);
        const std::optional<Qt::Alignment> was = alignment_of(jc);
        const bool same = bf.hasProperty(QTextFormat::BlockAlignment)
            ? was && (*was & Qt::AlignHorizontal_Mask) == (bf.alignment() & Qt::AlignHorizontal_Mask)
            : !was;
        p.align = same ? jc : jc_of(bf.alignment());
    } else {
        QString style;
        if (level > 0 && doc.has_style(QStringLiteral("Heading %1").arg(level)))
            style = QStringLiteral("Heading %1").arg(level);
        else if (list) {
            const QString name = list->format().style() == QTextListFormat::ListDecimal ? QStringLiteral("List Number")
                                                                                      : QStringLiteral("List Bullet");
            if (doc.has_style(name)) style = name;
        }
        p.style = style;
        if (bf.hasProperty(QTextFormat::BlockAlignment)) p.align = jc_of(bf.alignment());
        if (list && style.isEmpty()) {
            docx::Run bullet;
            bullet.text = QStringLiteral("• ");
            p.runs.append(bullet);
            ++losses[docx::Losses::ListMarks];
        }
    }
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (!frag.isValid()) continue;
        const QTextCharFormat f = frag.charFormat();
        if (f.isImageFormat()) {
            // A picture pasted into the page: the save has no place for it.
            losses[docx::Losses::Pasted] += int(frag.text().count(QChar::ObjectReplacementCharacter));
            continue;
        }
        docx::Run run;
        run.text = fragment_text(frag);
        if (run.text.isEmpty()) continue;
        if (f.hasProperty(kRPr) && char_sig(f) == f.stringProperty(kRSig)) run.rpr_xml = f.stringProperty(kRPr);
        if (level == 0) {
            run.bold = f.fontWeight() >= QFont::DemiBold;
            if (f.hasProperty(QTextFormat::FontPointSize) && std::fabs(f.fontPointSize() - BASE_PT) > 0.1)
                run.size = f.fontPointSize();
        }
        run.italic = f.fontItalic();
        run.underline = f.fontUnderline();
        // The picture stand-in's grey is the page's, not the document's, also for
        // text typed next to it, which takes its look.
        if (f.hasProperty(QTextFormat::ForegroundBrush) && !f.boolProperty(kImageMark)) {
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
    return p;
}

void DocxTab::write_table(docx::Document &doc, QTextTable *table) const
{
    docx::Table &t = doc.append_table(table->rows(), table->columns());
    if (doc.has_style(QStringLiteral("Table Grid"), QStringLiteral("table"))) t.style = QStringLiteral("Table Grid");
    for (int r = 0; r < table->rows(); ++r)
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (!cell.isValid() || cell.row() != r || cell.column() != c) continue;  // covered by a merged cell
            t.set_cell(r, c, cell_text(cell));
        }
}

void DocxTab::_sync_toolbar()
{
    _syncing = true;
    QTextCharFormat f = m_edit->currentCharFormat();
    if (f.hasProperty(kBreak)) {
        // Text typed right after a break takes the run's look, not the break's.
        for (int prop : {int(kBreak), int(QTextFormat::ObjectType), int(QTextFormat::TextToolTip)})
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
