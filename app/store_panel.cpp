/*
 * A page showing one centred hint label; it keeps a reference to the caller's settings, which must
 * outlive it.
 */
#include "app/store_panel.h"
#include <QLabel>
#include <QVBoxLayout>

StorePanel::StorePanel(Settings &settings, QWidget *parent) : QWidget(parent), m_settings(settings)
{
    setObjectName("ContentArea");
    auto *lay = new QVBoxLayout(this);
    auto *hint = new QLabel(QStringLiteral("상점은 아직 준비 중입니다."), this);
    hint->setObjectName("EmptyHint");
    hint->setAlignment(Qt::AlignCenter);
    lay->addWidget(hint);
}
