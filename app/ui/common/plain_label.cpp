/*
 * Builds a KeptLabel fixed to plain text, so markup characters appear literally and its measures
 * can be kept.
 */
#include "ui/common/plain_label.h"
#include "ui/common/kept_label.h"

QLabel *plain_label(const QString &text, const QString &name, QWidget *parent, bool wrap)
{
    auto *l = new KeptLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    if (!name.isEmpty()) l->setObjectName(name);
    l->setWordWrap(wrap);
    return l;
}
