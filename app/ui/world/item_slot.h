#pragma once
// One square slot of the item panel: an item, or an empty slot that adds one.
#include "ui/world/drag.h"
#include "ui/world/game_window.h"
#include <QFrame>
#include <QVariantMap>

class ItemWindow;

class ItemSlot : public QFrame, public HoverMixin, public DragMixin {
    Q_OBJECT
public:
    ItemSlot(const std::optional<QVariantMap> &item, ItemWindow *win, QWidget *parent = nullptr);
    const std::optional<QVariantMap> &item() const { return m_item; }
    bool missing() const { return m_missing; }
    // The item's icon, or its kind's default icon when it has none.
    QString icon() const;
    QString hover_html() const override;
    std::optional<QVariantMap> payload() const override;
    QString drag_icon() const override { return icon(); }

protected:
    bool event(QEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    void insert();
    std::optional<QVariantMap> m_item;
    ItemWindow *m_win = nullptr;
    bool m_missing = false;
};
