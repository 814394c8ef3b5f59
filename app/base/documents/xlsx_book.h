#pragma once
// An Excel workbook as the XLSX tab shows and edits it: the worksheets with the
// cells of their first rows and columns (formulas as text beginning with "=",
// with the cached value beside them), bold and fill of each cell, the column
// widths, and a save that patches the package: only the parts an edit must
// change are written anew, every other part is copied byte for byte.
#include "base/documents/office_package.h"
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>
#include <utility>
#include <vector>

namespace xlsx {

// Reading caps for a package that may come from anywhere. A worksheet is read
// only as far as it is shown, so these bound the parts read whole and the shown
// rows; a save streams every part it rewrites through SAVE_CAPS.
inline constexpr qint64 FILE_CAP = 200ll * 1024 * 1024;
inline constexpr office::Caps CAPS{128ll * 1024 * 1024, 512ll * 1024 * 1024, 256, true};
inline constexpr office::Caps SAVE_CAPS{512ll * 1024 * 1024, 1024ll * 1024 * 1024, 256, true};

// Hears how far a long read or save has come, from 0 to 1.
using Progress = std::function<void(double)>;

struct Value {
    enum Kind { None, Bool, Int, Real, Text, Date, DateTime, Time, Duration };
    Kind kind = None;
    bool b = false;
    qint64 i = 0;
    double d = 0;  // Real; Duration in days
    QString s;     // Text (a formula is text beginning with "=")
    QDateTime dt;  // DateTime (milliseconds kept)
    QDate date;
    QTime time;
    int usec = 0;  // Time: microseconds beyond the whole second

    static Value text(const QString &t)
    {
        Value v;
        v.kind = Text;
        v.s = t;
        return v;
    }
    bool is_formula() const { return kind == Text && s.startsWith(u'='); }
    bool operator==(const Value &o) const;
};

struct Cell {
    Value value;   // with formulas as text
    Value cached;  // the formula's last computed value, or none
    int style = -1;
    bool rich = false;  // its text is made of formatted runs, which a typed text does not keep
};

struct Sheet {
    QString title;
    QString part;
    int max_row = 0;  // largest used row and column, 1-based (0 when empty)
    int max_col = 0;
    bool has_drawing = false;       // charts or images (in the part read)
    bool complete = true;           // read to its end; false when the reading stopped after the shown rows
    bool formulas = false;          // the part read holds formulas
    QHash<quint64, Cell> cells;     // by key(row, col), 1-based, within the read limits
    QHash<QString, double> widths;  // column letters -> width in characters
    struct Range {
        int r1, c1, r2, c2;  // 1-based, inclusive
    };
    QList<Range> merges;  // merged ranges, shown as one cell
    // The first cell of the part read whose address leaves its row element or
    // goes back in its row; empty when every cell stands where its row says. No
    // edit of such a sheet is saved.
    QString odd;
    // The merged range that covers (row, col) without starting there, or none.
    const Range *covering(int row, int col) const;

    static quint64 key(int row, int col) { return (quint64(quint32(row)) << 32) | quint32(col); }
    const Cell *cell(int row, int col) const;
};

// Pending values of one save: sheet title -> (row, column) 1-based -> value.
using Edits = QMap<QString, QMap<std::pair<int, int>, Value>>;

class Workbook {
public:
    // Reads the file; a worksheet is read up to its first row past max_rows, and
    // cells beyond max_cols are counted, not kept. Throws FileError with a
    // Korean sentence. May run on any thread.
    static Workbook open(const QString &path, int max_rows, int max_cols, const Progress &progress = {});
    static Workbook from_bytes(const QByteArray &bytes, int max_rows, int max_cols, const Progress &progress = {});

    QList<Sheet> sheets;  // the worksheets in workbook order
    int active = 0;       // index into sheets
    bool date1904 = false;
    bool has_macros() const { return !m_vbaPart.isEmpty(); }
    // False when the shared strings cannot be told apart with certainty: the
    // texts shown may not be the ones meant, and no edit is saved.
    bool strings_certain() const { return m_sstCertain; }
    const office::CellFormat *format(int style) const;
    int sheet_index(const QString &title) const;

    // The package with the edits written in; `keep_macros` false drops the macro
    // part. `macro_name` tells which kind of workbook the target is (.xlsm or not).
    // After an edit no formula keeps a cached result: every formula is worked
    // out again when the file is next opened.
    QByteArray patched(const Edits &edits, bool keep_macros, bool macro_name, const Progress &progress = {}) const;
    // Writes patched() to `path` atomically and reads back what it wrote; the
    // workbook itself stays as it is, so this may run on another thread.
    Workbook written(const QString &path, const Edits &edits, bool keep_macros, bool macro_name,
                     const Progress &progress = {}) const;
    // written(), and on success becomes that package.
    void save(const QString &path, const Edits &edits, bool keep_macros, bool macro_name,
              const Progress &progress = {});
    const QByteArray &bytes() const { return m_bytes; }

    // The worksheets' cells as the grid shows them (formulas by their cached
    // results), read as a stream and kept one row at a time: `sheet` hears each
    // worksheet's title in workbook order, `row` the texts of each of its row
    // elements by column from A (empty for a cell without a value). Either
    // returning false ends the reading. The package is read with `caps`; throws
    // office::ExtractError.
    static void read_texts(const QByteArray &bytes, const office::Caps &caps,
                           const std::function<bool(const QString &title)> &sheet,
                           const std::function<bool(const QStringList &cells)> &row);

private:
    struct TextSink;
    void read(const Progress &progress, const TextSink *texts = nullptr);

    QByteArray m_bytes;
    office::Caps m_caps = CAPS;
    int m_maxRows = 0, m_maxCols = 0;
    QString m_wbPart, m_sstPart, m_calcChainPart, m_vbaPart;
    bool m_sstCertain = true;
    std::vector<office::CellFormat> m_formats;
};

// ---- texts of cells

// What the grid shows for a stored value.
QString display(const Value &v);
// The value a typed text is saved as.
Value value_of(const QString &text);
// The value a text typed into a cell that held `stored` is saved as: a date,
// date with time or time in the form the grid shows them, typed into a cell
// that held one, stays that kind (the others as value_of). With a date format
// on the cell (`fmt`), it is written as the serial number the format shows.
Value value_for(const QString &text, const Value &stored, const office::CellFormat *fmt, bool date1904);
// The sentence a save of an edit into a sheet whose addresses disagree with its
// rows fails with.
QString uncertain_sheet_text(const QString &title, const QString &where);
// A formula moved by (rows, cols): relative A1 references follow, $-fixed parts stay.
QString translate_formula(const QString &formula, int rows, int cols);

}  // namespace xlsx
