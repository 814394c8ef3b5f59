#pragma once
// The XLSX and XLSM tab: one worksheet at a time in a grid, the sheets as tabs
// below it and a formula bar above. Edits stay texts until the save writes them
// into the workbook as values; formulas show their last computed value as a tool
// tip, and macros stay in .xlsm files.
#include "ui/documents/doc_tab.h"
#include "base/documents/xlsx_book.h"
#include <QColor>
#include <QFont>
#include <QHash>
#include <QMap>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QTabBar;
class QTableWidgetItem;

class XlsxTab : public FileTab {
    Q_OBJECT
public:
    static inline const QString SAVE_FILTER = QStringLiteral("Excel 통합 문서 (*.xlsx);;모든 파일 (*)");
    static constexpr int MAX_R = 5000, MAX_C = 200, PAD_R = 30, PAD_C = 8;
    // Workbooks larger than this are read and saved on a thread of their own
    // behind a progress dialog, so the window keeps drawing.
    static constexpr qint64 QUIET_READ_LIMIT = 1024 * 1024;

    // Reads the file at once; a failure to read throws.
    explicit XlsxTab(const QString &path, QWidget *parent = nullptr);

    void load() override;
    void save(const QString &path = QString()) override;
    QString save_filter() const override { return SAVE_FILTER; }
    void apply_theme() override;

    void _show_sheet(int idx);
    void _on_current(int row, int column);
    void _commit_formula();
    void _on_item_changed(QTableWidgetItem *item);

    // The worksheet of the current sheet tab.
    const xlsx::Sheet *ws() const;
    // Whether the workbook's macro project is kept on saving.
    bool keeps_macros() const { return m_keepMacros; }

    std::optional<xlsx::Workbook> wb;
    // Pending edits: sheet title -> (row, column) of the grid -> text.
    QHash<QString, QMap<std::pair<int, int>, QString>> changes;

    QLabel *addr = nullptr;
    QLineEdit *formula = nullptr;
    QLabel *notice = nullptr;
    QTableWidget *table = nullptr;
    QTabBar *sheets = nullptr;

protected:
    std::optional<int> _sheet_index() const override;
    void _select_sheet(int idx) override;

private:
    // What the grid's cells take from the theme and the grid.
    struct CellLook {
        QColor func;
        QFont bold;
    };
    CellLook cell_look() const;
    // A grid item showing `text` for `cell`, dressed as the file formats the cell.
    QTableWidgetItem *cell_item(const xlsx::Cell &cell, const QString &text, const CellLook &look) const;
    void _show_notes(const xlsx::Sheet &sh);
    // After a save: the shown sheet's cells (keys) the save changed put in again.
    void _show_saved(const QList<quint64> &cells);

    bool m_keepMacros = false;
    bool m_busy = false;  // a read or save waits for its thread
};
