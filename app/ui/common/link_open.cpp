/*
 * Checks an address against its caller's rule, asks the user if told to, and passes it to the
 * installed Prompts; a refused address returns false before any question appears.
 */
#include "ui/common/link_open.h"
#include "ui/common/prompts.h"
#include <QUrl>

bool open_link(QWidget *parent, const QString &address, links::Allow allow, bool ask)
{
    if (!links::allowed(address, allow)) return false;
    const QUrl url(address);
    if (ask
        && !prompts().confirm(parent, QMessageBox::Question, QStringLiteral("링크 열기"),
                              QStringLiteral("브라우저에서 이 주소를 열까요?\n\n") + url.toString()))
        return false;
    return prompts().open_url(url);
}

bool open_local(const QString &path) { return prompts().open_url(QUrl::fromLocalFile(path)); }
