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
    qint64 amount() const;
    QString hover_html() const override;
    std::optional<QVariantMap> payload() const override;
    QString drag_icon() const override { return QStringLiteral("💰"); }
    QLabel *value_label() const { return m_value; }

protected:
    bool event(QEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    WorldPanel *m_win = nullptr;
    QLabel *m_value = nullptr;
};
