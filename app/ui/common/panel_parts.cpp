/*
 * Opens links without asking, under the https rule, and builds title labels the style sheet can
 * address by name.
 */
#include "ui/common/panel_parts.h"
#include "ui/common/link_open.h"
#include <QLabel>

void open_https(const QString &url) { open_link(nullptr, url, links::Allow::Https); }

QLabel *section(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("PanelTitle"));
    return l;
}
