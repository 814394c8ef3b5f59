#pragma once
// The base of the document tabs (CSV, XLSX, DOCX, image): an explicit dirty flag
// muted while loading, the after-save step and, for the grid tabs, the Delete and
// Ctrl+Z keys of the grid with a bounded stack of undo steps. Also the small
// widgets every document tab builds its tool row from.
#include "ui/common/editor_tab_base.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <tuple>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace doc_tabs {

// Spreadsheet column letters of a zero-based column: 0 "A", 25 "Z", 26 "AA".
QString _col_name(int i);

// The tab's own vertical layout, without margins or spacing.
QVBoxLayout *_layout(QWidget *tab);

// The tool row at the top of a document tab.
struct Bar {
    QFrame *frame = nullptr;
    QHBoxLayout *row = nullptr;
};
Bar _bar(QWidget *parent);
// A tool-row button; a checkable one passes its new state to `slot`.
QPushButton *_btn(const QString &text, const QString &tip, std::function<void(bool)> slot, bool checkable = false);
// The warning line under the tool row, hidden until it has something to say.
QLabel *_notice(const QString &text = QString());

}  // namespace doc_tabs

class FileTab : public EditorTabBase {
    Q_OBJECT
public:
    static constexpr int UNDO_LIMIT = 30;
    using Rows = QList<QStringList>;

    // One undo step: "cells" with (row, column, old text) triples, or "grid" with
    // a snapshot of every text of the grid.
    struct UndoStep {
        QString kind;
        std::optional<int> sheet;
        QList<std::tuple<int, int, QString>> cells;
        Rows grid;
    };

    explicit FileTab(const QString &path, QWidget *parent = nullptr);

    bool dirty() const override { return _dirty; }
    // Does nothing while loading or when the flag already is `on`.
    void set_dirty(bool on = true);

    QAbstractItemView *table() const override;
    const QList<UndoStep> &undo_stack() const { return _undo_stack; }

    // The Delete and Ctrl+Z actions of the grid.
    void _clear_cells();
    void _undo();

protected:
    // The last step of every successful save.
    void _after_save(const QString &path);
    // Binds Delete and Undo on the grid itself (not inside a cell editor).
    void _setup_sheet_keys(QTableWidget *grid);
    virtual std::optional<int> _sheet_index() const { return std::nullopt; }
    // Makes a sheet current again for an undo (the XLSX tab).
    virtual void _select_sheet(int) {}
    // Refills the whole grid from a snapshot (the CSV tab).
    virtual void _fill(const Rows &) {}
    void _push_undo(UndoStep step);
    void _clear_undo() { _undo_stack.clear(); }

    QTableWidget *m_table = nullptr;
    bool _dirty = false;
    bool _loading = false;

private:
    QList<UndoStep> _undo_stack;
};
