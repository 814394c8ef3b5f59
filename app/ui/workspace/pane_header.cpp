/*
 * Builds a pane's head row from an optional section tile, the title and a stretch, so that widgets
 * added later stand at the right edge, and makes the flat buttons that go into such a row.
 */
#include "ui/workspace/pane_header.h"
#include "ui/common/plain_label.h"
#include "ui/theme/icons.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

PaneHeader::PaneHeader(const QString &title, const QString &section, QWidget *parent) : QFrame(parent)
{
    setObjectName("PaneHeader");
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 8, 8, 8);
    m_row->setSpacing(4);
    if (!section.isEmpty()) {
        m_row->addWidget(new icons::TileLabel(section, 20, this));
        m_row->addSpacing(4);
    }
    m_title = plain_label(title, "PaneTitle", this);
    m_row->addWidget(m_title);
    m_row->addStretch(1);
}

int PaneHeader::after_title() const { return m_row->indexOf(m_title) + 1; }

namespace workspace {

PaneHead _pane_header(const QString &title, const QString &section)
{
    auto *frame = new PaneHeader(title, section);
    return {frame, frame->row()};
}

QPushButton *_tool_btn(const QString &text, const QString &tip, std::function<void()> slot)
{
    auto *b = new QPushButton(text);
    b->setObjectName("ToolBtn");
    // A button that shows only an icon character takes a narrow padding: six of them
    // have to fit in the explorer's 270 px head row.
    const bool icon_only = std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
    // True for a text such as "✕", and for an empty one too, since none_of holds on an empty
    // range.
    b->setProperty("compact", icon_only);
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    // An empty function is left unconnected, because calling one throws; the button is also the
    // connection's context, so the slot is dropped with it.
    if (slot) QObject::connect(b, &QPushButton::clicked, b, [slot = std::move(slot)] { slot(); });
    return b;
}

}  // namespace workspace
