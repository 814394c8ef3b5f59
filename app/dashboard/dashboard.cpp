/*
 * Shows the cash balance on a single card. The constructor builds the labels and fills them once;
 * later changes in the database appear only when refresh is called again.
 */
#include "app/dashboard/dashboard.h"
#include "app/db.h"
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

Dashboard::Dashboard(Database &db, QWidget *parent) : QWidget(parent), m_db(db)
{
    setObjectName("ContentArea");
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(28, 20, 28, 20);
    auto *card = new QFrame(this);
    card->setObjectName("Card");
    auto *cl = new QVBoxLayout(card);
    auto *title = new QLabel(QStringLiteral("현재 잔액"), card);
    title->setObjectName("CardHint");
    m_cash = new QLabel(card);
    m_cash->setObjectName("PageTitle");
    m_cash->setTextFormat(Qt::PlainText);
    cl->addWidget(title);
    cl->addWidget(m_cash);
    lay->addWidget(card);
    lay->addStretch(1);
    // Comes last because refresh writes to m_cash, which must exist by then.
    refresh();
}

void Dashboard::refresh()
{
    // The English locale groups digits with commas whatever the system locale: 1234567 becomes
    // "1,234,567 원".
    m_cash->setText(QLocale(QLocale::English).toString(m_db.cash()) + QStringLiteral(" 원"));
}
