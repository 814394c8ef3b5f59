#include "ui/main_window/notices.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QStyle>

namespace {
const QMap<QString, QString> &ICONS()
{
    static const QMap<QString, QString> icons{{QStringLiteral("info"), QStringLiteral("⬆")}};
    return icons;
}
}  // namespace

NoticeBar::NoticeBar(QWidget *parent) : QFrame(parent)
{
    setObjectName("NoticeBar");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 10, 8);
    row->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setObjectName("NoticeIcon");
    m_icon->setTextFormat(Qt::PlainText);
    row->addWidget(m_icon);
    m_text = new QLabel(this);
    m_text->setObjectName("NoticeText");
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(6);
    row->addLayout(m_actions);
    close_btn = new QPushButton(QStringLiteral("✕"), this);
    close_btn->setObjectName("NoticeClose");
    close_btn->setToolTip(QStringLiteral("닫기"));
    close_btn->setCursor(Qt::PointingHandCursor);
    connect(close_btn, &QPushButton::clicked, this, &QWidget::hide);
    row->addWidget(close_btn);
    hide();
}

void NoticeBar::show_notice(const QString &text, const QString &kind, const QList<Action> &actions, bool closable)
{
    m_icon->setText(ICONS().value(kind));
    m_text->setText(text);
    // An action may be what replaces the notice: its button is still in its click handler.
    for (QPushButton *b : std::as_const(m_buttons)) {
        m_actions->removeWidget(b);
        b->hide();
        b->deleteLater();
    }
    m_buttons.clear();
    for (const Action &a : actions) {
        auto *b = new QPushButton(a.label, this);
        b->setCursor(Qt::PointingHandCursor);
        if (a.primary) b->setObjectName("Primary");
        const auto run = a.run;
        connect(b, &QPushButton::clicked, this, [run] {
            if (run) run();
        });
        m_actions->addWidget(b);
        m_buttons << b;
    }
    close_btn->setVisible(closable);
    setProperty("kind", kind);
    style()->unpolish(this);
    style()->polish(this);
    show();
}
