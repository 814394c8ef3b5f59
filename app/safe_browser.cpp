/*
 * Shows Markdown in a read-only browser that answers the document's resource requests itself and
 * sends link clicks through one check. setMarkdown parses the text and then blanks outside image
 * names; loadResource decodes data: URLs and gives a blank pixel or an empty string for other
 * names. A click reaches open_web_link, which tests scheme and host, asks the user and only then
 * hands the address to the desktop.
 */
#include "app/safe_browser.h"
#include "app/prompts.h"
#include <QCursor>
#include <QDesktopServices>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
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
    // 5 is the length of "data:". In "data:image/png;base64,AAAA" the comma is at index 21, so the
    // head is the 16 characters "image/png;base64".
    const QString head = s.mid(5, comma - 5);
    const QByteArray payload = s.mid(comma + 1).toLatin1();
    // Percent escapes are undone before Base64, since an encoded URL may carry "=" or "+" as %3D
    // or %2B.
    if (head.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
        return QByteArray::fromBase64(QByteArray::fromPercentEncoding(payload));
    return QByteArray::fromPercentEncoding(payload);
}

// Image names that are not data: are blanked in the document itself: Qt's image
// handler would otherwise try a file of that name on its own when the resource
// comes back empty, which on Windows can reach a network share.
void blank_outside_images(QTextDocument *doc)
{
    QTextCursor cur(doc);
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid() || !frag.charFormat().isImageFormat()) continue;
            QTextImageFormat f = frag.charFormat().toImageFormat();
            if (is_data_name(f.name())) continue;
            f.setName(QString());
            // Position and anchor select exactly this fragment, so the new format leaves the
            // neighbouring text alone.
            cur.setPosition(frag.position());
            cur.setPosition(frag.position() + frag.length(), QTextCursor::KeepAnchor);
            cur.setCharFormat(f);
        }
    }
}

QImage placeholder()
{
    QImage img(1, 1, QImage::Format_ARGB32);
    // A new QImage has uninitialized pixels, so it must be filled before use.
    img.fill(Qt::transparent);
    return img;
}

} // namespace

SafeBrowser::SafeBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenExternalLinks(false);
    // With this off, a click neither navigates nor loads a page; it still emits anchorClicked,
    // which the handler below takes.
    setOpenLinks(false);
    setReadOnly(true);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        try {
            open_web_link(this, url, true);
        } catch (...) {
            // Never let a failure cross the signal.
        }
    });
}

void SafeBrowser::setMarkdown(const QString &text)
{
    QTextDocument *doc = document();
    doc->setMarkdown(text, MD_SAFE);
    // Walks the parsed fragments, so it has to follow the parsing.
    blank_outside_images(doc);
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

bool open_web_link(QWidget *parent, const QString &url, bool confirm)
{
    return open_web_link(parent, QUrl(url), confirm);
}

bool open_web_link(QWidget *parent, const QUrl &url, bool confirm)
{
    const QString scheme = url.scheme().toLower();
    // A matching scheme is not enough: "https:page" has no host and is refused too.
    if (!WEB_SCHEMES.contains(scheme) || url.host().isEmpty()) {
        QToolTip::showText(QCursor::pos(), QStringLiteral("보안을 위해 웹 링크(http/https)만 열 수 있습니다"), parent);
        return false;
    }
    if (confirm &&
        !prompts().confirm(parent, QMessageBox::Question, QStringLiteral("링크 열기"),
                           QStringLiteral("브라우저에서 이 주소를 열까요?\n\n") + url.toString()))
        return false;
    // True means the desktop accepted the request, not that the page loaded.
    return QDesktopServices::openUrl(url);
}
