#include "ui/common/safe_browser.h"
#include "ui/common/prompts.h"
#include "ui/theme/theme.h"
#include "base/core/soft_breaks.h"
#include "ui/common/link_open.h"
#include <QAbstractTextDocumentLayout>
#include <QCursor>
#include <QPainter>
#include <QSet>
#include <QTextList>
#include <QTextTable>
#include <functional>
#include <algorithm>
#include <QApplication>
#include <QMimeData>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <memory>
#include <utility>
#include <QElapsedTimer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextFragment>
#include <QScrollBar>
#include <QToolTip>

namespace {

bool is_data_url(const QUrl &u) { return u.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0; }
bool is_data_name(const QString &s) { return s.trimmed().startsWith(QLatin1String("data:"), Qt::CaseInsensitive); }

// "data:[<media type>][;base64],<payload>"
QByteArray decode_data_url(const QString &url)
{
    const QString s = url.trimmed();
    const int comma = s.indexOf(',');
    if (comma < 0) return {};
    const QString head = s.mid(5, comma - 5);
    const QByteArray payload = s.mid(comma + 1).toLatin1();
    if (head.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
        return QByteArray::fromBase64(QByteArray::fromPercentEncoding(payload));
    return QByteArray::fromPercentEncoding(payload);
}

// Image names that are not data: are blanked in the document itself: Qt's image
// handler would otherwise try a file of that name on its own when the resource
// comes back empty, which on Windows can reach a network share. The ranges are
// collected first: changing a format merges and splits fragments under a walk.
// The part of a document a pass looks at: from `from` to `after` characters before the
// end (both kept as the pass changes what lies between).
struct Span {
    int from = 0;
    int after = 0;
    int to(const QTextDocument *doc) const { return doc->characterCount() - after; }
};

void blank_outside_images(QTextDocument *doc, const Span &span)
{
    struct Range {
        int pos, len;
        QTextImageFormat fmt;
    };
    QList<Range> ranges;
    const int to = span.to(doc);
    for (QTextBlock b = doc->findBlock(span.from); b.isValid() && b.position() < to; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid() || !frag.charFormat().isImageFormat()) continue;
            QTextImageFormat f = frag.charFormat().toImageFormat();
            if (is_data_name(f.name())) continue;
            f.setName(QString());
            ranges.append({frag.position(), frag.length(), f});
        }
    }
    QTextCursor cur(doc);
    for (const Range &r : std::as_const(ranges)) {
        cur.setPosition(r.pos);
        cur.setPosition(r.pos + r.len, QTextCursor::KeepAnchor);
        cur.setCharFormat(r.fmt);
    }
}

// Code blocks get a tinted background and wrap like the text around them: a long line
// would otherwise give the whole view a sideways scroll bar.
// The theme's colours a render uses, read on the interface thread.
struct Colours {
    QColor code_bg, table_line, table_head, box_bg, box_line;
    static Colours now()
    {
        return {theme::c(QStringLiteral("surface_3")), theme::c(QStringLiteral("border_strong")),
                theme::c(QStringLiteral("surface_3")), theme::c(QStringLiteral("accent_soft")),
                theme::c(QStringLiteral("border"))};
    }
};

void style_code_blocks(QTextDocument *doc, const QColor &bg, const Span &span)
{
    QTextCursor cur(doc);
    const int to = span.to(doc);
    for (QTextBlock b = doc->findBlock(span.from); b.isValid() && b.position() < to; b = b.next()) {
        QTextBlockFormat f = b.blockFormat();
        if (!f.hasProperty(QTextFormat::BlockCodeLanguage) && !f.hasProperty(QTextFormat::BlockCodeFence)) continue;
        f.setBackground(bg);
        f.setNonBreakableLines(false);
        cur.setPosition(b.position());
        cur.setBlockFormat(f);
    }
}

// Tables read as one grid: a single border line between cells in the theme's colour,
// room around the text, the header row tinted and aligned as its column.
void style_tables(QTextDocument *doc, const Colours &colours, const Span &span)
{
    QList<QTextTable *> tables;
    const int to = span.to(doc);
    std::function<void(QTextFrame *)> collect = [&](QTextFrame *f) {
        for (QTextFrame *child : f->childFrames()) {
            if (child->lastPosition() < span.from || child->firstPosition() >= to) continue;
            if (auto *t = qobject_cast<QTextTable *>(child)) tables << t;
            collect(child);
        }
    };
    collect(doc->rootFrame());
    const QColor &line = colours.table_line;
    const QColor &head = colours.table_head;
    for (QTextTable *t : std::as_const(tables)) {
        QTextTableFormat f = t->format();
        f.setBorderCollapse(true);
        f.setCellSpacing(0);
        f.setCellPadding(0);
        f.setBorder(1);
        f.setBorderBrush(line);
        f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        f.setHeaderRowCount(1);
        t->setFormat(f);
        for (int r = 0; r < t->rows(); ++r)
            for (int c = 0; c < t->columns(); ++c) {
                QTextTableCell cell = t->cellAt(r, c);
                QTextTableCellFormat cf = cell.format().toTableCellFormat();
                cf.setTopPadding(4);
                cf.setBottomPadding(4);
                cf.setLeftPadding(8);
                cf.setRightPadding(8);
                if (r == 0) cf.setBackground(head);
                cell.setFormat(cf);
                if (r != 0) continue;
                // The header takes its column's alignment (the body's first cell).
                const Qt::Alignment col =
                    t->rows() > 1 ? t->cellAt(1, c).firstCursorPosition().blockFormat().alignment() : Qt::AlignLeft;
                QTextCursor in = cell.firstCursorPosition();
                QTextBlockFormat bf = in.blockFormat();
                bf.setAlignment(col);
                in.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
                in.mergeBlockFormat(bf);
            }
    }
}

// Bullet lists get their marks from the view (paintEvent): Qt sets a bullet only a
// space's width from the text, which in Korean fonts touches the first letter.
constexpr int kBulletStyle = QTextFormat::UserProperty + 1;

void take_bullets(QTextDocument *doc, const Span &span)
{
    QSet<QTextList *> seen;
    const int to = span.to(doc);
    for (QTextBlock b = doc->findBlock(span.from); b.isValid() && b.position() < to; b = b.next()) {
        QTextList *list = b.textList();
        if (!list || seen.contains(list)) continue;
        seen.insert(list);
        QTextListFormat f = list->format();
        const int style = f.style();
        if (style != QTextListFormat::ListDisc && style != QTextListFormat::ListCircle
            && style != QTextListFormat::ListSquare)
            continue;
        f.setProperty(kBulletStyle, style);
        f.setStyle(QTextListFormat::ListStyleUndefined);
        list->setFormat(f);
    }
}

// A block past LINE_LIMIT characters shows its beginning and its size: laying
// out megabytes of one paragraph is what freezes a view, whatever its breaks.
void cut_long_blocks(QTextDocument *doc, const Span &span)
{
    QList<std::pair<int, int>> cuts;  // (position of the cut, characters of the block)
    const int to = span.to(doc);
    for (QTextBlock b = doc->findBlock(span.from); b.isValid() && b.position() < to; b = b.next())
        if (b.length() - 1 > SafeBrowser::LINE_LIMIT)
            cuts.append({b.position() + SafeBrowser::LINE_LIMIT, b.length() - 1});
    QTextCursor cur(doc);
    for (auto c = cuts.crbegin(); c != cuts.crend(); ++c) {
        cur.setPosition(c->first);
        if (cur.positionInBlock() > 0 && QChar::isLowSurrogate(doc->characterAt(c->first).unicode()))
            cur.movePosition(QTextCursor::PreviousCharacter);  // a pair stays whole
        cur.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat note = cur.charFormat();
        note.setFontItalic(true);
        cur.insertText(
            QStringLiteral(" … (이 줄은 %L1자라 앞 %L2자만 표시합니다)").arg(c->second).arg(SafeBrowser::LINE_LIMIT),
            note);
    }
}

void add_soft_breaks(QTextDocument *doc, const Span &span)
{
    struct Range {
        int pos, len;
        QString text;
        QTextCharFormat fmt;
    };
    QList<Range> ranges;
    const int to = span.to(doc);
    for (QTextBlock b = doc->findBlock(span.from); b.isValid() && b.position() < to; b = b.next()) {
        if (b.length() <= soft_breaks::LONG_RUN) continue;
        qsizetype run = 0;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid() || frag.charFormat().isImageFormat()) {
                run = 0;
                continue;
            }
            QString broken = soft_breaks::with_soft_breaks(frag.text(), run);
            if (!broken.isEmpty())
                ranges.append({frag.position(), frag.length(), std::move(broken), frag.charFormat()});
        }
    }
    // From the end, so the positions before stay where they were.
    QTextCursor cur(doc);
    for (auto r = ranges.crbegin(); r != ranges.crend(); ++r) {
        cur.setPosition(r->pos);
        cur.setPosition(r->pos + r->len, QTextCursor::KeepAnchor);
        cur.insertText(r->text, r->fmt);
    }
}

QImage placeholder()
{
    QImage img(1, 1, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

}  // namespace

SafeBrowser::SafeBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenExternalLinks(false);
    setOpenLinks(false);
    setReadOnly(true);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Colours drawn into the document follow a theme switch.
    connect(&theme::notifier(), &theme::Notifier::changed, this, [this] {
        // A text shown through a worker is drawn again on one: it may be large.
        if (m_later) {
            renderMarkdownLater(m_parts.first().text);
            return;
        }
        if (!m_parts.isEmpty()) {
            const int at = verticalScrollBar()->value();
            render_parts();
            verticalScrollBar()->setValue(at);
        }
    });
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        try {
            open_web_link(this, url, true);
        } catch (...) {
            // Never let a failure cross the signal.
        }
    });
}

// The settings a rendered document takes over from the view.
struct SafeBrowser::Look {
    QFont font;
    QString style;
    QTextOption option;
    qreal margin = 4;
    Colours colours;
};

SafeBrowser::~SafeBrowser() = default;

SafeBrowser::Look SafeBrowser::look() const
{
    const QTextDocument *d = document();
    return {d->defaultFont(), d->defaultStyleSheet(), d->defaultTextOption(), d->documentMargin(), Colours::now()};
}

void SafeBrowser::setMarkdown(const QString &text) { setMarkdownParts({MarkdownPart{text, false}}); }

void SafeBrowser::setMarkdownParts(const QList<MarkdownPart> &parts)
{
    ++m_generation;  // a render still running is no longer wanted
    m_later = false;
    m_parts = parts;
    render_parts();
}

void SafeBrowser::render_parts()
{
    QElapsedTimer clock;
    clock.start();
    show_document(build(m_parts, look(), &m_starts));
    m_lastRenderMs = clock.elapsed();
}

void SafeBrowser::renderMarkdownLater(const QString &text)
{
    const quint64 generation = ++m_generation;
    const QList<MarkdownPart> parts{MarkdownPart{text, false}};
    // The document is made on a worker and handed to this view's thread; the
    // holder deletes it when the view has gone or a newer text came first.
    struct Holder {
        QTextDocument *doc = nullptr;
        ~Holder()
        {
            if (doc) doc->deleteLater();
        }
    };
    auto holder = std::make_shared<Holder>();
    QPointer<SafeBrowser> self(this);
    QThread *home = thread();
    const Look l = look();
    QThreadPool::globalInstance()->start([=] {
        QElapsedTimer clock;
        clock.start();
        holder->doc = build(parts, l);
        holder->doc->moveToThread(home);
        const qint64 ms = clock.elapsed();
        QMetaObject::invokeMethod(
            qApp,
            [self, holder, generation, parts, ms] {
                if (!self || self->m_generation != generation) return;
                QTextDocument *doc = std::exchange(holder->doc, nullptr);
                self->m_parts = parts;
                self->m_later = true;
                self->m_starts.clear();
                const int at = self->verticalScrollBar()->value();
                self->show_document(doc);
                self->verticalScrollBar()->setValue(at);
                self->m_lastRenderMs = ms;
                emit self->rendered();
            },
            Qt::QueuedConnection);
    });
}

namespace {

// What the view does to Markdown as Qt reads it, over one span of the document.
void finish_span(QTextDocument *doc, const Span &span, const Colours &colours)
{
    blank_outside_images(doc, span);
    style_code_blocks(doc, colours.code_bg, span);
    style_tables(doc, colours, span);
    take_bullets(doc, span);
    cut_long_blocks(doc, span);
    add_soft_breaks(doc, span);
}

// Puts `parts` in at the cursor, which stands at the document's end, one after another,
// each finished before the next begins; `first`: nothing stands before them. Where
// each begins goes to `starts`.
void put_parts(QTextCursor &cur, const QList<MarkdownPart> &parts, bool first, const Colours &colours,
               QList<int> &starts)
{
    QTextDocument *doc = cur.document();
    for (const MarkdownPart &p : parts) {
        const int start = cur.position();
        starts << start;
        if (p.boxed) {
            QTextFrameFormat box;
            box.setBackground(colours.box_bg);
            box.setBorder(1);
            box.setBorderBrush(colours.box_line);
            box.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            box.setPadding(8);
            box.setTopMargin(first ? 0 : 10);
            box.setBottomMargin(4);
            QTextFrame *frame = cur.insertFrame(box);
            QTextCursor in = frame->firstCursorPosition();
            in.insertMarkdown(p.text, MD_SAFE);
            cur = frame->lastCursorPosition();
            cur.movePosition(QTextCursor::NextBlock);  // out of the box
        } else {
            if (!first) cur.insertBlock(QTextBlockFormat(), QTextCharFormat());
            cur.insertMarkdown(p.text, MD_SAFE);
        }
        finish_span(doc, Span{start, 0}, colours);
        cur.movePosition(QTextCursor::End);
        first = false;
    }
}

qsizetype total_size(const QList<MarkdownPart> &parts)
{
    qsizetype total = 0;
    for (const MarkdownPart &p : parts) total += p.text.size();
    return total;
}

bool same_part(const MarkdownPart &a, const MarkdownPart &b) { return a.boxed == b.boxed && a.text == b.text; }

}  // namespace

QTextDocument *SafeBrowser::build(const QList<MarkdownPart> &parts, const Look &look, QList<int> *starts)
{
    // Built apart from the view: a document that is laid out while it is filled
    // costs many times the import itself. Any thread may build one.
    auto *doc = new QTextDocument;
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(look.font);
    doc->setDefaultStyleSheet(look.style);
    doc->setDefaultTextOption(look.option);
    doc->setDocumentMargin(look.margin);
    QList<int> at;
    if (total_size(parts) > MARKDOWN_LIMIT) {
        QStringList texts;
        for (const MarkdownPart &p : parts) texts << p.text;
        const QString text = texts.join(QStringLiteral("\n\n"));
        doc->setPlainText(QStringLiteral("※ 글이 길어(%1자) 서식 없이 일반 텍스트로 표시합니다.\n\n").arg(text.size())
                          + text);
        finish_span(doc, Span{}, look.colours);
    } else if (parts.size() == 1 && !parts.first().boxed) {
        doc->setMarkdown(parts.first().text, MD_SAFE);
        finish_span(doc, Span{}, look.colours);
    } else {
        QTextCursor cur(doc);
        put_parts(cur, parts, true, look.colours, at);
    }
    if (starts) *starts = at;
    return doc;
}

void SafeBrowser::updateMarkdownParts(const QList<MarkdownPart> &parts)
{
    // A stream adds parts at the end and drops the oldest after a note at the top: the
    // parts the view keeps stay laid out, and only what is new is read and put in.
    const qsizetype old = m_parts.size();
    qsizetype keepFrom = -1, head = 0;
    if (m_starts.size() == old && old > 0 && parts.size() > 1 && total_size(parts) <= MARKDOWN_LIMIT) {
        if (same_part(m_parts.first(), parts.first())) {
            keepFrom = 0;
        } else if (!parts.first().boxed) {
            // A new first part (the note) before a later one of the shown parts.
            for (qsizetype i = 1; i < old && keepFrom < 0; ++i)
                if (same_part(m_parts.at(i), parts.at(1))) keepFrom = i;
            head = 1;
        }
    }
    if (keepFrom < 0) {
        setMarkdownParts(parts);
        return;
    }
    qsizetype kept = 0;
    while (keepFrom + kept < old && head + kept < parts.size()
           && same_part(m_parts.at(keepFrom + kept), parts.at(head + kept)))
        ++kept;
    ++m_generation;
    m_later = false;
    QElapsedTimer clock;
    clock.start();
    QTextDocument *doc = document();
    const Colours colours = Colours::now();
    QTextCursor cur(doc);
    cur.beginEditBlock();
    // The end first, so that the places before it stay.
    cur.setPosition(keepFrom + kept < old ? m_starts.at(keepFrom + kept) : doc->characterCount() - 1);
    cur.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cur.removeSelectedText();
    QList<int> tail;
    put_parts(cur, parts.mid(head + kept), false, colours, tail);
    int shift = 0;
    if (head) {
        const int rest = doc->characterCount() - m_starts.at(keepFrom);
        cur.setPosition(0);
        cur.setPosition(m_starts.at(keepFrom), QTextCursor::KeepAnchor);
        cur.removeSelectedText();
        cur.setPosition(0);
        cur.insertMarkdown(parts.first().text, MD_SAFE);
        finish_span(doc, Span{0, rest}, colours);
        shift = doc->characterCount() - rest - m_starts.at(keepFrom);
    }
    cur.endEditBlock();
    QList<int> starts;
    starts.reserve(parts.size());
    if (head) starts << 0;
    for (qsizetype k = 0; k < kept; ++k) starts << m_starts.at(keepFrom + k) + shift;
    for (const int t : std::as_const(tail)) starts << t + shift;
    m_starts = std::move(starts);
    m_parts = parts;
    m_lastRenderMs = clock.elapsed();
}

void SafeBrowser::show_document(QTextDocument *doc)
{
    QTextDocument *old = document();
    doc->setParent(this);  // its resources are asked of this view
    doc->setResourceProvider(old->resourceProvider());
    const bool mine = old->parent() == this;
    setDocument(doc);  // deletes the view's first document itself
    if (mine) delete old;
}

QMimeData *SafeBrowser::createMimeDataFromSelection() const
{
    // The base's data fills in its text only when first asked, over any set here.
    const std::unique_ptr<QMimeData> full(QTextBrowser::createMimeDataFromSelection());
    auto *data = new QMimeData;
    if (!full) return data;
    const QString mark(soft_breaks::MARK);
    if (full->hasText()) data->setText(full->text().remove(mark));
    if (full->hasHtml()) data->setHtml(full->html().remove(mark));
    return data;
}

QString SafeBrowser::shown_text() const { return toPlainText().remove(soft_breaks::MARK); }

void SafeBrowser::paintEvent(QPaintEvent *e)
{
    QTextBrowser::paintEvent(e);
    // Marks the document itself does not draw: bullets set apart from their text, and a
    // bar beside quoted text.
    QTextDocument *doc = document();
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF shown = QRectF(viewport()->rect()).translated(scroll);
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-scroll);
    const QColor bar = theme::c(QStringLiteral("border_strong"));
    const QColor ink = palette().color(QPalette::Text);
    // From the block at the top of the view, back over those still in sight (cells of
    // a table beside it) and one more, whose bar may reach down into the view: a walk
    // from the document's start would cost every block above on each paint.
    QTextBlock b = doc->findBlock(std::max(0, layout->hitTest(shown.topLeft(), Qt::FuzzyHit)));
    if (!b.isValid()) b = doc->begin();
    while (b.previous().isValid() && layout->blockBoundingRect(b.previous()).bottom() >= shown.top()) b = b.previous();
    if (b.previous().isValid()) b = b.previous();
    for (; b.isValid(); b = b.next()) {
        const QRectF r = layout->blockBoundingRect(b);
        if (r.bottom() < shown.top()) continue;
        if (r.top() > shown.bottom()) break;
        const QTextBlockFormat bf = b.blockFormat();
        if (const int level = bf.intProperty(QTextFormat::BlockQuoteLevel); level > 0) {
            // Down to the next block while it is quoted too, so one quote shows one bar.
            qreal bottom = r.bottom();
            const QTextBlock next = b.next();
            if (next.isValid() && next.blockFormat().intProperty(QTextFormat::BlockQuoteLevel) > 0)
                bottom = std::max(bottom, layout->blockBoundingRect(next).top());
            const qreal step = bf.leftMargin() / level;
            for (int i = 0; i < level; ++i)
                p.fillRect(QRectF(r.left() + i * step + step * 0.3, r.top(), 3, bottom - r.top()), bar);
        }
        QTextList *list = b.textList();
        if (!list || !b.layout() || b.layout()->lineCount() == 0) continue;
        const int style = list->format().intProperty(kBulletStyle);
        if (!style) continue;
        const QFontMetricsF fm(b.charFormat().font());
        const QRectF text = b.layout()->lineAt(0).naturalTextRect();
        const qreal size = std::max<qreal>(4, fm.lineSpacing() / 3.5);
        const qreal x = r.left() + text.left() - fm.height() * 0.55 - size;
        const qreal y = r.top() + text.top() + fm.height() / 2 - size / 2;
        const QRectF mark(x, y, size, size);
        p.setPen(style == QTextListFormat::ListCircle ? QPen(ink, 1.2) : Qt::NoPen);
        p.setBrush(style == QTextListFormat::ListCircle ? QBrush() : QBrush(ink));
        if (style == QTextListFormat::ListSquare) p.drawRect(mark);
        else p.drawEllipse(mark);
    }
}

QVariant SafeBrowser::loadResource(int type, const QUrl &name)
{
    if (is_data_url(name)) {
        const QByteArray bytes = decode_data_url(name.toString(QUrl::FullyEncoded));
        if (type == QTextDocument::ImageResource) {
            QImage img;
            if (img.loadFromData(bytes)) return img;
            return placeholder();
        }
        return QString();
    }
    // A non-null value, so the document does not go and look for a file itself.
    if (type == QTextDocument::ImageResource) return placeholder();
    return QString();
}

int stream_render_interval(qint64 last_render_ms)
{
    // The view renders at most a fifth of the time, never more often than every 120 ms.
    return int(std::clamp<qint64>(4 * last_render_ms, 120, 5000));
}

bool open_web_link(QWidget *parent, const QString &url, bool confirm)
{
    return open_web_link(parent, QUrl(url), confirm);
}

bool open_web_link(QWidget *parent, const QUrl &url, bool confirm)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    if (!links::allowed(address, links::Allow::Web)) {
        QToolTip::showText(QCursor::pos(), QStringLiteral("보안을 위해 웹 링크(http/https)만 열 수 있습니다"), parent);
        return false;
    }
    return open_link(parent, address, links::Allow::Web, confirm);
}
