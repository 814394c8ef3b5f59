/*
 * Shows one cell of the item panel, either holding an item or empty, as fixed when it is built.
 * Events pass through the hover card and then the drag handling before QFrame hands them to the
 * mouse, key and menu handlers here. Those handlers change nothing in the slot itself: adding,
 * editing and deleting go to the ItemWindow, and insertion goes to its hub as a payload made from
 * the item.
 */
#include "ui/world/item_slot.h"
#include "ui/common/plain_label.h"
#include "base/world/entity_payload.h"
#include "ui/common/hub.h"
#include "ui/common/elided_label.h"
#include "ui/world/item_window.h"
#include "ui/world/open_path.h"
#include "ui/world/panel_kit.h"
#include "base/world/world_tables.h"
#include "ui/common/deferred_delete.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

// win must not be null, since its hub is read before the body runs. An empty slot returns early,
// with no child widgets and no place in the Tab order.
ItemSlot::ItemSlot(const std::optional<QVariantMap> &item, ItemWindow *win, QWidget *parent)
    : QFrame(parent), DragMixin(win->hub), m_item(item), m_win(win)
{
    setFixedSize(68, 72);
    // Lets moves arrive with no button held, so that event() can pass them to the hover card.
    setMouseTracking(true);
    if (!m_item) {
        setObjectName(QStringLiteral("SlotEmpty"));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        return;
    }
    setObjectName(QStringLiteral("Slot"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    const QString path = row_text(*m_item, "path");
    // Looked up once, here: a file that disappears later is shown as missing only when the slot is
    // built again.
    m_missing = !path.isEmpty() && !QFileInfo::exists(path);

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 4, 2, 3);
    lay->setSpacing(0);
    auto *iconLabel = plain_label(icon(), QStringLiteral("SlotIcon"), this);
    iconLabel->setAlignment(Qt::AlignCenter);
    // Clicks and moves over the labels fall through to the slot, so its whole area reacts as one.
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *name = new ElidedLabel(row_text(*m_item, "name"), this);
    name->setObjectName(QStringLiteral("SlotName"));
    name->setAlignment(Qt::AlignCenter);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    lay->addWidget(iconLabel, 1);
    lay->addWidget(name);
    if (!path.isEmpty()) {
        auto *clip = new QLabel(QStringLiteral("📎"), this);
        clip->setObjectName(QStringLiteral("SlotClip"));
        clip->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Placed by hand outside the layout, over the top right of the 68 px wide slot, and raised
        // above the icon.
        clip->move(48, 2);
        clip->raise();
    }
    if (m_missing) {
        // The effect covers the child widgets too, so icon, name and clip all fade to 40%. The
        // slot takes ownership of it.
        auto *dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.4);
        setGraphicsEffect(dim);
    }
}

// The item's own icon wins, then the default of its kind; an empty slot or an unknown kind without
// an icon gives an empty string.
QString ItemSlot::icon() const
{
    if (!m_item) return {};
    const QString own = row_text(*m_item, "icon");
    return own.isEmpty() ? KIND_ICON.value(row_text(*m_item, "kind")) : own;
}

QString ItemSlot::hover_html() const
{
    if (!m_item) return QStringLiteral("<span style=\"color: #D1D5DB;\">빈 칸 — 클릭해서 아이템 추가</span>");
    const QVariantMap &it = *m_item;
    QStringList parts;
    // Item texts are escaped because the card is HTML. This arg() fills the three markers in one
    // pass, so a name containing "%3" is shown as typed.
    parts << QStringLiteral("<table><tr><td style=\"font-size: 24pt; padding-right: 10px;\">%1</td>"
                            "<td><b style=\"font-size: 11.5pt;\">%2</b><br>"
                            "<span style=\"color: #FCD34D;\">[%3]</span></td></tr></table>")
                 .arg(icon().toHtmlEscaped(), row_text(it, "name").toHtmlEscaped(),
                      KIND_LABEL().value(row_text(it, "kind")).toHtmlEscaped());
    const QString value = row_text(it, "value");
    if (!value.isEmpty())
        parts << QStringLiteral("<span style=\"color: #93C5FD;\">%1</span>").arg(value.toHtmlEscaped());
    const QString path = row_text(it, "path");
    if (!path.isEmpty()) {
        // A zero-width space after each separator gives a long path places to wrap: C:\a\b can
        // break after either backslash. This text is for display only.
        QString shown = path.toHtmlEscaped();
        shown.replace(QLatin1Char('\\'), QStringLiteral("\\\u200B"))
            .replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
        parts << QStringLiteral("<span style=\"color: #9CA3AF; font-size: 8.5pt;\">%1</span>").arg(shown);
        if (m_missing)
            parts << QStringLiteral("<b style=\"color: #F87171;\">⚠ 원본을 찾을 수 없습니다 (이동 또는 삭제됨)</b>");
    }
    const QString desc = row_text(it, "description");
    // Line breaks are turned into tags after escaping; the other way round the tags themselves
    // would be escaped and shown.
    if (!desc.isEmpty())
        parts << QStringLiteral("<hr>") + desc.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    QString tip = QStringLiteral("드래그 → 표에 놓기 · 더블클릭 → 바로 넣기");
    if (!path.isEmpty()) tip += QStringLiteral(" · 우클릭 → 열기");
    parts << QStringLiteral("<hr><span style=\"color: #9CA3AF; font-size: 8pt;\">%1</span>").arg(tip);
    return parts.join(QStringLiteral("<br>"));
}

std::optional<QVariantMap> ItemSlot::payload() const
{
    if (!m_item) return std::nullopt;
    return item_payload(*m_item);
}

bool ItemSlot::event(QEvent *e)
{
    // Any handler below may rebuild the panel (a dialog, a menu, a drag, an insertion):
    // this slot then stays alive until the handler has returned.
    NestedLoopGuard guard;
    // The hover card sees each event without consuming it. When drag_event returns true, the event
    // ends there and the handlers below do not run for it.
    hover_event(this, e);
    if (drag_event(this, e)) return true;
    return QFrame::event(e);
}

void ItemSlot::insert()
{
    if (const auto p = payload()) m_win->hub.wm_insert(*p);
}

void ItemSlot::mouseReleaseEvent(QMouseEvent *e)
{
    QFrame::mouseReleaseEvent(e);
    // Acts on the release, and only for an empty slot; a filled one leaves single clicks to the
    // drag and double-click handling.
    if (!m_item && e->button() == Qt::LeftButton) m_win->add_item();
}

void ItemSlot::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (m_item && e->button() == Qt::LeftButton) insert();
    else QFrame::mouseDoubleClickEvent(e);
}

void ItemSlot::keyPressEvent(QKeyEvent *e)
{
    if (m_item) {
        // Edit and delete work on copies of the item and the window pointer, so they need nothing
        // from this slot if the panel is rebuilt meanwhile.
        const QVariantMap item = *m_item;
        ItemWindow *win = m_win;
        if (_key_action(
                this, e, [this] { insert(); }, [win, item] { win->edit_item(item); },
                [win, item] { win->delete_item(item); }))
            return;
    }
    QFrame::keyPressEvent(e);
}

void ItemSlot::contextMenuEvent(QContextMenuEvent *e)
{
    if (!m_item) return;
    HoverCard::hide_card();
    const QVariantMap item = *m_item;
    const QString path = row_text(item, "path");
    // The menu runs its own event loop, in which the window may be destroyed. The QPointer then
    // turns null and the check after exec stops; item and path are copies for the same reason.
    QPointer<ItemWindow> win = m_win;
    QMenu menu;
    QAction *ins = menu.addAction(QStringLiteral("표에 넣기"));
    // These stay null for an item without a path. A null choice has already returned by the time
    // they are compared, so they cannot match by accident.
    QAction *open = nullptr, *reveal = nullptr;
    if (!path.isEmpty()) {
        open = menu.addAction(QStringLiteral("열기"));
        reveal = menu.addAction(QStringLiteral("폴더 위치 열기"));
    }
    QAction *edit = menu.addAction(QStringLiteral("수정"));
    menu.addSeparator();
    QAction *del = menu.addAction(QStringLiteral("삭제"));
    QAction *picked = menu.exec(e->globalPos());
    if (!picked || !win) return;
    if (picked == ins) win->hub.wm_insert(item_payload(item));
    else if (picked == open) open_path(win, path);
    else if (picked == reveal) open_path(win, path, true);
    else if (picked == edit) win->edit_item(item);
    else if (picked == del) win->delete_item(item);
}
