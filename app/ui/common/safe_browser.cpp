#include "ui/common/safe_browser.h"
#include "ui/common/prompts.h"
#include "ui/theme/theme.h"
#include <QCursor>
#include <algorithm>
#include <QDesktopServices>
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
    struct Range { int pos, len; QTextImageFormat fmt; };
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
void style_code_blocks(QTextDocument *doc)
{
    const QColor bg = theme::c(QStringLiteral("surface_3"));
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

QImage placeholder()
{
    QImage img(1, 1, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

} // namespace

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

void SafeBrowser::setMarkdown(const QString &text) { setMarkdownParts({MarkdownPart{text, false}}); }

void SafeBrowser::setMarkdownParts(const QList<MarkdownPart> &parts)
{
    m_parts = parts;
    render_parts();
}

void SafeBrowser::render_parts()
{
    QElapsedTimer clock;
    clock.start();
    // Built apart from the view: a document that is laid out while it is filled
    // costs many times the import itself.
    QTextDocument *old = document();
    auto *doc = new QTextDocument(this);  // its resources are asked of this view
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(old->defaultFont());
    doc->setDefaultStyleSheet(old->defaultStyleSheet());
    doc->setDefaultTextOption(old->defaultTextOption());
    doc->setDocumentMargin(old->documentMargin());
    doc->setResourceProvider(old->resourceProvider());
    qsizetype total = 0;
    for (const MarkdownPart &p : std::as_const(m_parts)) total += p.text.size();
    if (total > MARKDOWN_LIMIT) {
        QStringList texts;
        for (const MarkdownPart &p : std::as_const(m_parts)) texts << p.text;
        const QString text = texts.join(QStringLiteral("\n\n"));
        doc->setPlainText(QStringLiteral("※ 글이 길어(%1자) 서식 없이 일반 텍스트로 표시합니다.\n\n").arg(text.size()) + text);
    } else if (m_parts.size() == 1 && !m_parts.first().boxed) {
        doc->setMarkdown(m_parts.first().text, MD_SAFE);
    } else {
        QTextCursor cur(doc);
        bool first = true;
        for (const MarkdownPart &p : std::as_const(m_parts)) {
            if (p.boxed) {
                QTextFrameFormat box;
                box.setBackground(theme::c(QStringLiteral("accent_soft")));
                box.setBorder(1);
                box.setBorderBrush(theme::c(QStringLiteral("border")));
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
    style_code_blocks(doc);
    const bool mine = old->parent() == this;
    setDocument(doc);  // deletes the view's first document itself
    if (mine) delete old;
    m_lastRenderMs = clock.elapsed();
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
    const QString scheme = url.scheme().toLower();
    if (!WEB_SCHEMES.contains(scheme) || url.host().isEmpty()) {
        QToolTip::showText(QCursor::pos(), QStringLiteral("보안을 위해 웹 링크(http/https)만 열 수 있습니다"), parent);
        return false;
    }
    if (confirm &&
        !prompts().confirm(parent, QMessageBox::Question, QStringLiteral("링크 열기"),
                           QStringLiteral("브라우저에서 이 주소를 열까요?\n\n") + url.toString()))
        return false;
    return QDesktopServices::openUrl(url);
}
