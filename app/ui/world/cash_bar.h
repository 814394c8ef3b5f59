#pragma once
// The cash balance at the foot of the item panel: dragged onto "얼마나", edited by a
// double-click or its small button.
#include "ui/world/drag.h"
#include "ui/world/game_window.h"
#include <QFrame>

class QLabel;
class WorldPanel;

class CashBar : public QFrame, public HoverMixin, public DragMixin {
    Q_OBJECT
public:
    explicit CashBar(WorldPanel *win);
    void refresh();
    void edit();
    qint64 amount() const;  // throws TotalOutOfRange for a stored balance past 64 bits
    QString hover_html() const override;
    std::optional<QVariantMap> payload() const override;
    QString drag_icon() const override { return QStringLiteral("💰"); }
    QLabel *value_label() const { return m_value; }

protected:
    bool event(QEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    std::optional<qint64> shown_amount() const;  // none: too large to show
    WorldPanel *m_win = nullptr;
    QLabel *m_value = nullptr;
};
