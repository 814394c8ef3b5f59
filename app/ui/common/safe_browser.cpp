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
void blank_outside_images(QTextDocument *doc)
{
    struct Range {
        int pos, len;
        QTextImageFormat fmt;
    };
    QList<Range> ranges;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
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

void style_code_blocks(QTextDocument *doc, const QColor &bg)
{
    QTextCursor cur(doc);
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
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
void style_tables(QTextDocument *doc, const Colours &colours)
{
    QList<QTextTable *> tables;
    std::function<void(QTextFrame *)> collect = [&](QTextFrame *f) {
        for (QTextFrame *child : f->childFrames()) {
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

void take_bullets(QTextDocument *doc)
{
    QSet<QTextList *> seen;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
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
void cut_long_blocks(QTextDocument *doc)
{
    QList<std::pair<int, int>> cuts;  // (position of the cut, characters of the block)
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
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

void add_soft_breaks(QTextDocument *doc)
{
    struct Range {
        int pos, len;
        QString text;
        QTextCharFormat fmt;
    };
    QList<Range> ranges;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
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
    m_parts = parts;
    render_parts();
}

void SafeBrowser::render_parts()
{
    QElapsedTimer clock;
    clock.start();
    show_document(build(m_parts, look()));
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
                const int at = self->verticalScrollBar()->value();
                self->show_document(doc);
                self->verticalScrollBar()->setValue(at);
                self->m_lastRenderMs = ms;
                emit self->rendered();
            },
            Qt::QueuedConnection);
    });
}

QTextDocument *SafeBrowser::build(const QList<MarkdownPart> &parts, const Look &look)
{
    // Built apart from the view: a document that is laid out while it is filled
    // costs many times the import itself. Any thread may build one.
    auto *doc = new QTextDocument;
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(look.font);
    doc->setDefaultStyleSheet(look.style);
    doc->setDefaultTextOption(look.option);
    doc->setDocumentMargin(look.margin);
    qsizetype total = 0;
    for (const MarkdownPart &p : parts) total += p.text.size();
    if (total > MARKDOWN_LIMIT) {
        QStringList texts;
        for (const MarkdownPart &p : parts) texts << p.text;
        const QString text = texts.join(QStringLiteral("\n\n"));
        doc->setPlainText(QStringLiteral("※ 글이 길어(%1자) 서식 없이 일반 텍스트로 표시합니다.\n\n").arg(text.size())
                          + text);
    } else if (parts.size() == 1 && !parts.first().boxed) {
        doc->setMarkdown(parts.first().text, MD_SAFE);
    } else {
        QTextCursor cur(doc);
        bool first = true;
        for (const MarkdownPart &p : parts) {
            if (p.boxed) {
                QTextFrameFormat box;
                box.setBackground(look.colours.box_bg);
                box.setBorder(1);
                box.setBorderBrush(look.colours.box_line);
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
            cur.movePosition(QTextCursor::End);
            first = false;
        }
    }
    blank_outside_images(doc);
    style_code_blocks(doc, look.colours.code_bg);
    style_tables(doc, look.colours);
    take_bullets(doc);
    cut_long_blocks(doc);
    add_soft_breaks(doc);
    return doc;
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
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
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
