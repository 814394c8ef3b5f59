#pragma once
// The head row and the small flat buttons shared by the three panes of the work tab.
#include <QFrame>
#include <QString>
#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;

class PaneHeader : public QFrame {
    Q_OBJECT
public:
    // `section` is a section key or empty; without one the row begins with the title.
    explicit PaneHeader(const QString &title, const QString &section = {}, QWidget *parent = nullptr);

    QHBoxLayout *row() const { return m_row; }
    QLabel *title_label() const { return m_title; }
    // The row position just after the title, asked afresh each time so that
    // widgets inserted before the title are counted.
    int after_title() const;

private:
    QHBoxLayout *m_row = nullptr;
    QLabel *m_title = nullptr;
};

namespace workspace {

struct PaneHead {
    PaneHeader *frame = nullptr;
    QHBoxLayout *row = nullptr;
};

PaneHead _pane_header(const QString &title, const QString &section = {});
// A flat button of a pane header; `slot` runs on each click.
QPushButton *_tool_btn(const QString &text, const QString &tip, std::function<void()> slot);

}  // namespace workspace
