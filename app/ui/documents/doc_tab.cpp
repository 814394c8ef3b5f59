/*
 * Builds the tool-row widgets of the document tabs and keeps their dirty flag and undo stack.
 * Clearing cells records the old texts as a step before emptying them; undo takes the newest step,
 * returns to its sheet if it names another one, then restores single cells or refills the whole
 * grid. The grid functions work on m_table and do nothing while it is null. The shortcuts are
 * bound by _setup_sheet_keys, which also empties the stack.
 */
#include "ui/documents/doc_tab.h"
#include "ui/common/plain_label.h"
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace doc_tabs {

QString _col_name(int i)
{
    QString out;
    // The letters have no zero digit, so each round takes one off before dividing. Column 27
    // starts at n = 28: 27 % 26 gives B, then n = 1 gives A, making "AB".
    for (int n = i + 1; n > 0; n = (n - 1) / 26) out.prepend(QChar('A' + (n - 1) % 26));
    return out;
}

QVBoxLayout *_layout(QWidget *tab)
{
    auto *lay = new QVBoxLayout(tab);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    return lay;
}

namespace {
// A pane narrower than the tool row scrolls it sideways instead of squeezing its
// buttons; the row's scroll bar takes room only while it is needed.
class BarScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QScrollArea::resizeEvent(e);
        fit();
    }
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        // The row's contents can change size while the pane keeps its own, which sends no resize
        // event here.
        if (obj == widget() && e->type() == QEvent::LayoutRequest) fit();
        return QScrollArea::eventFilter(obj, e);
    }

private:
    void fit()
    {
        QWidget *row = widget();
        if (!row) return;
        // Depends on widths alone, so the height set below cannot flip it and the resize that
        // follows settles.
        const bool over = row->minimumSizeHint().width() > width();
        setFixedHeight(row->sizeHint().height() + (over ? horizontalScrollBar()->sizeHint().height() : 0));
    }
};
}  // namespace

Bar _bar(QWidget *parent)
{
    auto *frame = new BarScroll(parent);
    frame->setObjectName("FmtBar");
    frame->setWidgetResizable(true);
    frame->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *inner = new QWidget(frame);
    inner->setObjectName("FmtBarRow");
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    frame->setWidget(inner);  // the scroll area filters the row's events from here on
    return {frame, row};
}

QPushButton *_btn(const QString &text, const QString &tip, std::function<void(bool)> slot, bool checkable)
{
    auto *b = new QPushButton(text);
    b->setObjectName("ToolBtn");
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    b->setCheckable(checkable);
    // toggled also fires when code changes the checked state, so the slot hears that as well as
    // clicks.
    if (checkable) QObject::connect(b, &QPushButton::toggled, b, [slot](bool on) { slot(on); });
    else QObject::connect(b, &QPushButton::clicked, b, [slot] { slot(false); });
    return b;
}

QLabel *_notice(const QString &text)
{
    auto *l = plain_label(text, "FmtNotice", nullptr, true);
    return l;
}

}  // namespace doc_tabs

FileTab::FileTab(const QString &path, QWidget *parent) : EditorTabBase(parent) { set_path(path); }

void FileTab::set_dirty(bool on)
{
    if (_loading || on == _dirty) return;
    _dirty = on;
    emit dirtyChanged();
}

QAbstractItemView *FileTab::table() const { return m_table; }

void FileTab::_after_save(const QString &path)
{
    set_path(path);
    set_saved_mtime(file_mtime(path));
    // Set directly because set_dirty would emit nothing on an already clean tab; here listeners
    // are told after each save.
    _dirty = false;
    emit dirtyChanged();
}

void FileTab::_setup_sheet_keys(QTableWidget *grid)
{
    _undo_stack.clear();
    auto *del = new QShortcut(QKeySequence::Delete, grid);
    del->setContext(Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, &FileTab::_clear_cells);
    auto *undo = new QShortcut(QKeySequence::Undo, grid);
    undo->setContext(Qt::WidgetShortcut);
    connect(undo, &QShortcut::activated, this, &FileTab::_undo);
}

void FileTab::_push_undo(UndoStep step)
{
    // The step is stamped with the sheet current now, so push before switching sheets.
    step.sheet = _sheet_index();
    _undo_stack.append(std::move(step));
    while (_undo_stack.size() > UNDO_LIMIT) _undo_stack.removeFirst();
}

void FileTab::_clear_cells()
{
    if (!m_table) return;
    QList<QTableWidgetItem *> hit;
    for (QTableWidgetItem *it : m_table->selectedItems())
        if (!it->text().isEmpty()) hit << it;
    if (hit.isEmpty()) return;
    UndoStep step;
    step.kind = QStringLiteral("cells");
    for (QTableWidgetItem *it : hit) step.cells.append({it->row(), it->column(), it->text()});
    _push_undo(std::move(step));
    for (QTableWidgetItem *it : hit) it->setText(QString());
}

void FileTab::_undo()
{
    if (!m_table || _undo_stack.isEmpty()) return;
    const UndoStep step = _undo_stack.takeLast();
    if (step.sheet && step.sheet != _sheet_index()) _select_sheet(*step.sheet);
    if (step.kind == u"cells") {
        for (const auto &[r, c, text] : step.cells) {
            // The grid may have shrunk since the step was recorded; cells now outside it are
            // skipped.
            if (r >= m_table->rowCount() || c >= m_table->columnCount()) continue;
            QTableWidgetItem *it = m_table->item(r, c);
            if (!it) {
                it = new QTableWidgetItem;
                m_table->setItem(r, c, it);
            }
            it->setText(text);  // through the grid's change notification, as an edit
        }
    } else {
        _fill(step.grid);
    }
    // An undo counts as an edit, even when it brings back the saved texts.
    set_dirty(true);
}
