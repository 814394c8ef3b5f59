#include "base/documents/docx_page.h"
#include <QScopeGuard>
#include "base/core/errors.h"
#include <QRegularExpression>
#include <QSet>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace docx {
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
constexpr int kBreak = BREAK_KIND;
// The key of a page table's body element (tables are objects of their own).
const char *const kTableKey = "docxKey";

struct Kind {
    int level = 0;  // heading level 1 to 3, 0 otherwise
    enum List { None, Bullet, Number } list = None;
};

// How a paragraph opens on the page, from its style name and numbering.
Kind para_kind(const Paragraph &p)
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

QTextCharFormat run_format(const Run &run, int level)
{
    QTextCharFormat f;
    if (level > 0) {
        f.setFontPointSize(HEADING_PT[level]);
        f.setFontWeight(QFont::Bold);
    } else {
        if (run.size) f.setFontPointSize(*run.size);
        if (run.bold) f.setFontWeight(QFont::Bold);
    }
    if (run.italic) f.setFontItalic(true);
    if (run.underline) f.setFontUnderline(true);
    if (run.colour == Run::Rgb) f.setForeground(QColor(u'#' + run.rgb));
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
int kind_code(int level, Kind::List list) { return 1 + level * 3 + int(list); }

int kind_code_of(const QTextBlock &b)
{
    const QTextList *list = b.textList();
    const Kind::List k = !list                                                    ? Kind::None
                         : list->format().style() == QTextListFormat::ListDecimal ? Kind::Number
                                                                                  : Kind::Bullet;
    return kind_code(std::clamp(b.blockFormat().headingLevel(), 0, 3), k);
}

// What a save writes of a fragment's look.
QString char_sig(const QTextCharFormat &f)
{
    QString s =
        QStringLiteral("%1%2%3").arg(f.fontWeight() >= QFont::DemiBold).arg(f.fontItalic()).arg(f.fontUnderline());
    if (f.hasProperty(QTextFormat::FontPointSize)) s += QStringLiteral("|%1").arg(f.fontPointSize());
    if (f.hasProperty(QTextFormat::ForegroundBrush))
        s += u'|' + f.foreground().color().name() + QString::number(f.foreground().style());
    if (f.isImageFormat()) s += QStringLiteral("|img");
    return s;
}

// What a save writes of a page paragraph: kind, alignment, and each fragment's
// look, link and text.
QString block_sig(const QTextBlock &b)
{
    const QTextBlockFormat bf = b.blockFormat();
    QString s = QString::number(kind_code_of(b));
    s +=
        u'|'
        + (bf.hasProperty(QTextFormat::BlockAlignment) ? QString::number(int(bf.alignment() & Qt::AlignHorizontal_Mask))
                                                       : QStringLiteral("-"));
    s += u'|' + QString::number(bf.indent());
    for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (!frag.isValid()) continue;
        const QTextCharFormat f = frag.charFormat();
        s += QChar(0x1e) + char_sig(f) + QChar(0x1f) + f.stringProperty(kLinkRid) + QChar(0x1f)
             + f.stringProperty(kLinkAnchor) + QChar(0x1f) + frag.text();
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

bool is_break(const QTextCharFormat &f) { return f.objectType() == BREAK_OBJECT; }
bool is_section(const QTextCharFormat &f) { return is_break(f) && f.stringProperty(kBreak) == u"s"; }

// What a save writes of a fragment's text: a picture's stand-in left out, break
// objects as the breaks they stand for, line separators as line breaks.
QString fragment_text(const QTextFragment &frag)
{
    const QTextCharFormat f = frag.charFormat();
    QString raw = frag.text();
    if (is_section(f)) return {};  // the paragraph's properties carry it
    if (is_break(f)) {
        const QChar brk = f.stringProperty(kBreak) == u"c" ? COLUMN_BREAK : PAGE_BREAK;
        return QString(raw.count(QChar::ObjectReplacementCharacter), brk);
    }
    if (raw == IMAGE_MARK) return {};
    if (f.boolProperty(kImageMark)) raw.remove(IMAGE_MARK);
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
            if (f.fragment().isValid() && !f.fragment().charFormat().isImageFormat())
                text += fragment_text(f.fragment());
        paras << text;
    }
    return paras.join(LINE_BREAK);
}

// A break of the run as an object of the page, with the run's own format, so
// that an edited paragraph writes it back in a run like the one it came in.
QTextCharFormat break_format(QChar brk, const QTextCharFormat &run, const QFont &page)
{
    QTextCharFormat mark = run;
    // The layout sets the object on the baseline by the format's own font, so the
    // format names the page's font in full.
    mark.setFontFamilies(page.families());
    if (!mark.hasProperty(QTextFormat::FontPointSize)) mark.setFontPointSize(page.pointSizeF());
    mark.setObjectType(BREAK_OBJECT);
    mark.setProperty(kBreak, brk == PAGE_BREAK ? QStringLiteral("p") : QStringLiteral("c"));
    mark.setToolTip(brk == PAGE_BREAK ? QStringLiteral("쪽 나누기: 저장하면 그대로 남습니다")
                                      : QStringLiteral("단 나누기: 저장하면 그대로 남습니다"));
    return mark;
}

// A section break of the file as an object at the end of the paragraph that
// ends the section, so that it is deleted or kept whole with the paragraph it
// stands in, never lost with an empty line merged away.
QTextCharFormat section_format(const QString &sect, const QFont &page)
{
    QTextCharFormat mark;
    mark.setFontFamilies(page.families());
    mark.setFontPointSize(page.pointSizeF());
    mark.setObjectType(BREAK_OBJECT);
    mark.setProperty(kBreak, QStringLiteral("s"));
    mark.setProperty(SECTION_XML, sect);
    mark.setToolTip(QStringLiteral(
        "구역 나누기: 여기까지의 쪽 방향·단·머리글/바닥글·쪽 번호 설정이 끝납니다. 저장하면 그대로 남습니다"));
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
        if (c == PAGE_BREAK || c == COLUMN_BREAK) {
            flush();
            cur.insertText(QString(QChar::ObjectReplacementCharacter),
                           break_format(c, f, cur.document()->defaultFont()));
        } else if (c == LINE_BREAK) {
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

}  // namespace

int PageMap::load(QTextDocument *page, const Document &doc, const PageLook &look)
{
    int unsupported = 0;
    m_leadingPlaceholder = false;
    m_sources.clear();
    m_extras.clear();

    QTextCursor cur(page);
    // One edit for the whole fill: outside it every table inserted rescans all
    // the frames before it, which grows with the square of the tables.
    cur.beginEditBlock();
    const auto close = qScopeGuard([&cur] { cur.endEditBlock(); });
    bool fresh = true;  // the cursor stands in an empty paragraph not used yet
    QTextList *list = nullptr;
    Kind::List listKind = Kind::None;
    for (int index = 0; index < int(doc.body.size()); ++index) {
        const Element &e = doc.body[index];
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
                    list = cur.createList(k.list == Kind::Number ? QTextListFormat::ListDecimal
                                                                 : QTextListFormat::ListDisc);
                    listKind = k.list;
                }
            } else {
                list = nullptr;
                listKind = Kind::None;
            }
            for (const Run &run : e.p.runs) {
                if (run.picture) {
                    ++unsupported;
                    QTextCharFormat mark;
                    mark.setForeground(look.mark);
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
            if (!e.p.sect_xml.isEmpty())
                cur.insertText(QString(QChar::ObjectReplacementCharacter),
                               section_format(e.p.sect_xml, page->defaultFont()));
            unsupported += e.p.unsupported;
            Source src{{e.raw}, {}, e.p.losses};
            for (QTextBlock b = page->findBlockByNumber(first);
                 b.isValid() && b.blockNumber() <= cur.block().blockNumber(); b = b.next())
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
            tf.setBorderBrush(look.cell_line);
            QTextTable *t = cur.insertTable(e.t.rows, e.t.cols, tf);
            for (int r = 0; r < e.t.rows; ++r)
                for (int c = 0; c < e.t.cols; ++c) {
                    const QString text = e.t.cells.value(r).value(c);
                    if (text.isEmpty()) continue;
                    QTextCursor in = t->cellAt(r, c).firstCursorPosition();
                    insert_run_text(in, text, QTextCharFormat(), true);
                }
            unsupported += e.t.unsupported + e.t.nested;
            t->setProperty(kTableKey, index);
            Source src{{e.raw}, {table_sig(t)}, {}};
            src.losses[Losses::Other] = e.t.unsupported;
            src.losses[Losses::NestedTables] = e.t.nested;
            src.losses[Losses::TableFormat] = 1;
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
    return unsupported;
}

PageMap::Plan PageMap::plan(const QTextDocument *page, const Document &doc) const
{
    // The page's paragraphs and tables in order.
    struct Item {
        QTextBlock block;
        QTextTable *table = nullptr;
        int key() const { return table ? key_of_table(table) : key_of_block(block); }
    };
    QList<Item> items;
    QTextFrame *root = page->rootFrame();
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
                const QList<Paragraph> paras = make_paragraphs(doc, items[j].block, pl.losses);
                for (qsizetype n = 0; n < paras.size(); ++n) {
                    Out o{Out::Block, key, {}, {items[j].block}, nullptr, paras[n]};
                    o.more = n > 0;
                    pl.outs.append(o);
                }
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
    // An element the page no longer shows at all (merged into the paragraph
    // before, or deleted) loses what it held beyond its text too; a table that is
    // gone loses no formatting.
    QSet<int> shown;
    for (const Out &o : std::as_const(pl.outs)) shown.insert(o.key);
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it) {
        if (shown.contains(it.key()) || counted.contains(it.key())) continue;
        counted.insert(it.key());
        Losses gone = it->losses;
        gone[Losses::TableFormat] = 0;
        pl.losses += gone;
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

void PageMap::write(Document &doc, const Plan &pl)
{
    doc.clear_body();
    qsizetype extra = 0;
    const auto put_extras = [&](qsizetype at) {
        while (extra < pl.extras.size() && pl.extras[extra].first == at) doc.append_raw(pl.extras[extra++].second);
    };
    for (qsizetype k = 0; k < pl.outs.size(); ++k) {
        put_extras(k);
        const Out &o = pl.outs[k];
        if (o.kind == Out::Raw) {
            for (const QString &raw : o.raws) doc.append_raw(raw);
        } else if (o.kind == Out::Block) {
            doc.append_paragraph(o.para.style) = o.para;
        } else {
            write_table(doc, o.table);
        }
    }
    put_extras(pl.outs.size());
}

void PageMap::rebind(const Plan &pl, const QByteArray &bytes)
{
    // What was written is from now on each element's text in the file.
    std::optional<Document> saved;
    try {
        saved = Document::from_bytes(bytes);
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
            continue;
        }
        if (at >= saved->body.size()) return;  // not what was written: keep what is known
        const Element &e = saved->body[at++];
        if (o.key < 0) continue;
        Source &src = fresh[o.key];
        src.raws << e.raw;
        if (o.kind == Out::Block) {
            if (!o.more) src.sigs << block_sig(o.blocks.first());
            src.losses += e.p.losses;
        } else {
            src.sigs << table_sig(o.table);
            src.losses[Losses::Other] += e.t.unsupported;
            src.losses[Losses::NestedTables] += e.t.nested;
            src.losses[Losses::TableFormat] = 1;
        }
    }
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) m_sources.insert(it.key(), it.value());
}

QList<Paragraph> PageMap::make_paragraphs(const Document &doc, const QTextBlock &block, Losses &losses)
{
    const QTextBlockFormat bf = block.blockFormat();
    const int level = std::clamp(bf.headingLevel(), 0, 3);
    const QTextList *list = block.textList();
    Paragraph p;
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
            Run bullet;
            bullet.text = QStringLiteral("• ");
            p.runs.append(bullet);
            ++losses[Losses::ListMarks];
        }
    }
    QList<Paragraph> out;
    QString pastedHref;  // the address of the pasted link the last fragment was in
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (!frag.isValid()) continue;
        const QTextCharFormat f = frag.charFormat();
        if (is_section(f)) {
            // Each section break ends the paragraph written so far; the text
            // after it goes on in a paragraph of the same kind.
            for (qsizetype n = frag.text().count(QChar::ObjectReplacementCharacter); n > 0; --n) {
                p.sect_xml = f.stringProperty(SECTION_XML);
                out << p;
                p.runs.clear();
                p.sect_xml.clear();
            }
            pastedHref.clear();
            continue;
        }
        if (f.isImageFormat()) {
            // A picture pasted into the page: the save has no place for it.
            losses[Losses::Pasted] += int(frag.text().count(QChar::ObjectReplacementCharacter));
            continue;
        }
        Run run;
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
                run.colour = Run::Rgb;
                run.rgb = name.mid(1).toUpper();
            }
        }
        run.link.rid = f.stringProperty(kLinkRid);
        run.link.rel_ns = f.stringProperty(kLinkNs);
        run.link.anchor = f.stringProperty(kLinkAnchor);
        // A link pasted into the page has an address but no relationship in the
        // file: the text is written, the address cannot be.
        const QString href = f.isAnchor() && run.link.empty() ? f.anchorHref() : QString();
        if (!href.isEmpty() && href != pastedHref) ++losses[Losses::PastedLinks];
        pastedHref = href;
        p.runs.append(run);
    }
    // After the last section break, only a paragraph with text of its own.
    if (out.isEmpty() || !p.runs.isEmpty()) out << p;
    return out;
}

void PageMap::write_table(Document &doc, QTextTable *table)
{
    Table &t = doc.append_table(table->rows(), table->columns());
    if (doc.has_style(QStringLiteral("Table Grid"), QStringLiteral("table"))) t.style = QStringLiteral("Table Grid");
    for (int r = 0; r < table->rows(); ++r)
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (!cell.isValid() || cell.row() != r || cell.column() != c) continue;  // covered by a merged cell
            t.set_cell(r, c, cell_text(cell));
        }
}

}  // namespace docx
