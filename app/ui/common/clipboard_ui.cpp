/*
 * Puts text on the clipboard and tells the user so. A click on the button asks its getter for the
 * text at that moment, then runs the copy helper, which sets the clipboard and shows the notice.
 * The notice's state lives on the window's status bar as a style sheet and a property, so all
 * buttons in one main window share it.
 */
#include "ui/common/clipboard_ui.h"
#include "ui/theme/theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStatusBar>
#include <QToolTip>

namespace clipboard_ui {

namespace {
const char *const HOOKED = "_copiedNoticeHooked";
}

QIcon copy_icon(const QColor &color, int size)
{
    // Drawing uses logical units: at size 16 the pixmap is 32 pixels wide, yet the front sheet
    // starts at x = 0.34 * 16 = 5.44.
    const qreal s = size;
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF back(0.14 * s, 0.10 * s, 0.52 * s, 0.58 * s);
    const QRectF front(0.34 * s, 0.32 * s, 0.52 * s, 0.58 * s);
    QPen pen(color, 1.5);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(back, 2, 2);
    // Cut the back sheet's outline where the front sheet lies over it.
    p.save();
    // Clear mode erases to transparent whatever the brush colour, so the icon fits any background.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(front.adjusted(-1.5, -1.5, 1.5, 1.5), 3, 3);
    p.restore();
    p.drawRoundedRect(front, 2, 2);
    p.end();
    return QIcon(pm);
}

void notify_copied(QWidget *widget)
{
    if (!widget) return;
    if (auto *mw = qobject_cast<QMainWindow *>(widget->window())) {
        QStatusBar *bar = mw->statusBar();
        bar->setStyleSheet(QStringLiteral("QStatusBar { color: %1; font-weight: 700; }").arg(theme::P["success"]));
        // A second copy while the notice is up finds the flag set and adds no second listener.
        if (!bar->property(HOOKED).toBool()) {
            bar->setProperty(HOOKED, true);
            auto conn = std::make_shared<QMetaObject::Connection>();
            QPointer<QStatusBar> guard(bar);
            *conn = QObject::connect(bar, &QStatusBar::messageChanged, bar, [guard, conn](const QString &msg) {
                // The showMessage call below emits this signal too, so its own text must not reset
                // the style; the empty text sent on timeout does.
                if (msg == COPIED_MSG || !guard) return;
                guard->setStyleSheet(QString());
                guard->setProperty(HOOKED, false);
                QObject::disconnect(*conn);
            });
        }
        // Showing the same text again restarts its time.
        bar->showMessage(COPIED_MSG, COPIED_MS);
        return;
    }
    QToolTip::showText(widget->mapToGlobal(QPoint(0, widget->height())), COPIED_MSG, widget);
}

void copy_text(const QString &text, QWidget *widget)
{
    if (QClipboard *cb = QGuiApplication::clipboard()) cb->setText(text.isNull() ? QStringLiteral("") : text);
    notify_copied(widget);
}

CopyButton::CopyButton(Getter get_text, const QString &tip, QWidget *parent, const QString &label)
    : QPushButton(label, parent), m_get(std::move(get_text))
{
    setObjectName(QStringLiteral("ToolBtn"));
    setToolTip(tip);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(16, 16));
    redrawIcon();
    connect(this, &QPushButton::clicked, this, &CopyButton::onClicked);
    // The colour is baked into the pixmap, so a theme change needs a new icon.
    connect(&theme::notifier(), &theme::Notifier::changed, this, &CopyButton::redrawIcon);
}

void CopyButton::redrawIcon() { setIcon(copy_icon(theme::c("text_2"), 16)); }

void CopyButton::onClicked()
{
    std::optional<QString> text;
    try {
        if (m_get) text = m_get();
    } catch (const std::exception &e) {
        // A getter that fails copies nothing; the slot must not let it escape.
        qWarning("copy: %s", e.what());
        return;
    }
    // Only a missing value stops here; an empty string is still copied and announced.
    if (!text) return;
    copy_text(*text, this);
}

}  // namespace clipboard_ui
