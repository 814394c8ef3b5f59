#pragma once
// A row of tool buttons that wraps onto further lines where its pane is narrower than
// the row, instead of cutting the buttons or scrolling them sideways. Spacings keep
// their width inside a line and vanish at a line's start; a stretch takes the spare
// width of its line, so what follows it stands at the line's right end. No item is
// wider than a line.
#include <QLayout>
#include <QList>

class QFrame;

class FlowRow : public QLayout {
public:
    explicit FlowRow(QWidget *parent = nullptr);
    ~FlowRow() override;

    void addSpacing(int px);
    void addStretch(int stretch = 1);
    // Qt::AlignRight: a line without a stretch stands at the right end.
    void setLineAlignment(Qt::Alignment side)
    {
        m_side = side;
        invalidate();
    }
    // Items that may be cut (elided) share their line: it holds as many as fit when
    // each is cut to `legible` px, and then each keeps its width up to the largest
    // common cap at which the line fits, never below its minimum. 0: off.
    void setShareLine(int legible)
    {
        m_legible = legible;
        invalidate();
    }

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Lays the items out in `rect`; only measures when `apply` is false. Gives the
    // height used.
    int arrange(const QRect &rect, bool apply) const;
    QList<QLayoutItem *> m_items;
    Qt::Alignment m_side = Qt::AlignLeft;
    int m_legible = 0;
};

namespace flow_row {

// The tool bar of a document tab (style hook `FmtBar`) whose row wraps.
struct WrapBar {
    QFrame *frame = nullptr;
    FlowRow *row = nullptr;
};
WrapBar wrap_bar(QWidget *parent);

}  // namespace flow_row
