#include "ui/common/panel_parts.h"
#include <QDesktopServices>
#include <QLabel>
#include <QUrl>

void open_https(const QString &url)
{
    if (url.startsWith(QLatin1String("https://"))) QDesktopServices::openUrl(QUrl(url));
}

QLabel *section(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("PanelTitle"));
    return l;
}
