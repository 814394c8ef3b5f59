#include "ui/main_window/notices.h"
#include "ui/common/plain_label.h"
#include "ui/common/restyle.h"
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

// A server's text on the bar: as long as a few lines, and every run of more than
// BREAK_RUN characters without a blank given places to wrap (zero-width spaces),
// so no word is wider than the window and no text pushes it wider.
constexpr int SHOWN_CHARS = 300;
constexpr int TIP_CHARS = 2000;
constexpr int BREAK_RUN = 24;

QString breakable(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / BREAK_RUN);
    int run = 0;
    for (const QChar c : text) {
        if (c.isSpace()) run = 0;
        else if (!c.isLowSurrogate() && ++run > BREAK_RUN) {
            out += QChar(0x200B);
            run = 1;
        }
        out += c;
    }
    return out;
}

QString cut(const QString &text, int n)
{
    if (text.size() <= n) return text;
    int end = n;
    if (text.at(end).isLowSurrogate()) --end;  // never half a character
    return text.left(end) + QStringLiteral("…");
}
}  // namespace

NoticeBar::NoticeBar(QWidget *parent) : QFrame(parent)
{
    setObjectName("NoticeBar");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 10, 8);
    row->setSpacing(8);
    m_icon = plain_label({}, "NoticeIcon", this);
    row->addWidget(m_icon);
    m_text = plain_label({}, "NoticeText", this);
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
    m_text->setText(breakable(cut(text, SHOWN_CHARS)));
    // The whole text, wrapped (rich text wraps in a tool tip, plain text does not).
    m_text->setToolTip(QStringLiteral("<p>") + breakable(cut(text, TIP_CHARS)).toHtmlEscaped()
                       + QStringLiteral("</p>"));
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
    repolish(this);
    show();
}
