#include "ui/schedule/toast.h"
#include "ui/common/plain_label.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

Toast::Toast(QWidget *parent) : QFrame(parent)
{
    setObjectName("Toast");
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(14, 8, 8, 8);
    lay->setSpacing(12);
    m_text = plain_label({}, {}, this);  // messages quote event titles
    m_undo = new QPushButton(QStringLiteral("되돌리기"), this);
    m_undo->setObjectName("ToolBtn");
    m_undo->setCursor(Qt::PointingHandCursor);
    lay->addWidget(m_text);
    lay->addWidget(m_undo);
    m_timer.setSingleShot(true);
    // A coarse timer may be set to end a little after its interval; the linger after the
    // pointer leaves must never be longer than it says.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    connect(m_undo, &QPushButton::clicked, this, &Toast::undo);
    hide();
}

void Toast::show_msg(const QString &message, std::function<void()> undo)
{
    m_text->setText(message);
    on_undo = std::move(undo);
    m_undo->setVisible(bool(on_undo));
    adjustSize();
    reposition();
    show();
    raise();
    m_timer.start(SHOW_MS);
}

void Toast::reposition()
{
    QWidget *p = parentWidget();
    if (!p) return;
    move((p->width() - width()) / 2, p->height() - height() - 26);
}

QString Toast::text() const { return m_text->text(); }

void Toast::undo()
{
    // Taken first: the undo may show a message of its own, with an undo of its own.
    auto fn = std::move(on_undo);
    on_undo = {};
    hide();
    m_timer.stop();
    if (fn) fn();
}

void Toast::enterEvent(QEnterEvent *ev)
{
    m_timer.stop();
    QFrame::enterEvent(ev);
}

void Toast::leaveEvent(QEvent *ev)
{
    if (isVisible()) m_timer.start(LINGER_MS);
    QFrame::leaveEvent(ev);
}
