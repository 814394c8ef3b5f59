#pragma once
// What the workbook's reader, its values and its patch writer share inside the
// library: the package kind, value parsing, cell references and the walk
// through a worksheet's rows and cells.
#include "base/documents/xlsx_book.h"
#include <QStringView>
#include <optional>

namespace xlsx::detail {

const office::PackageKind &excel_kind();

// A stored number as the cell's format shows it: a date, time or duration, else a number.
Value number_value(const QString &raw, const office::CellFormat *fmt, bool date1904);
// A cell of type "d": an ISO 8601 date, time or date with time.
Value iso_value(const QString &raw);
// The shortest text that reads back as `d`.
QString real_text(double d);
// The spreadsheet escape "_xHHHH_" of a cell text stands for the character of
// that UTF-16 code; "_x005F_" before such a pattern keeps it literal.
QString decode_escapes(const QString &s);

// Column 1 -> "A", 27 -> "AA".
QString col_letters(int c);

// A block of cells [r1, r2] x [c1, c2] whose values one formula gives.
struct Block {
    int r1, c1, r2, c2;
    bool holds(int r, int c) const { return r >= r1 && r <= r2 && c >= c1 && c <= c2; }
};
// "B2" or "A1:C3", with or without "$".
std::optional<Block> block_of(QStringView ref);

// The master of a shared formula: where it stands and its text.
struct SharedGroup {
    int row = 0, col = 0;
    QString formula;
};

// Where a cell stands, as every reader takes it: the letters of its reference
// give the column and its digits the row, whatever row element holds it; a cell
// without a reference follows the one before it.
struct CellCursor {
    int row = 0, col = 0;
    // The reference of the first cell that leaves its row element or goes back
    // in its row.
    QString odd;
    int rowElem = 0;
    void start_row(QStringView r)
    {
        row = r.isEmpty() ? row + 1 : r.toInt();
        rowElem = row;
        col = 0;
    }
    void next_cell(QStringView ref)
    {
        if (ref.isEmpty()) {
            ++col;
            return;
        }
        const int before = col;
        col = office::column_of(ref);
        qsizetype k = 0;
        while (k < ref.size() && ref[k].isLetter()) ++k;
        if (k < ref.size()) row = ref.mid(k).toInt();
        // The same address twice is told apart where an edit meets it.
        if (odd.isEmpty() && (row != rowElem || col < before)) odd = ref.toString();
    }
};

// Where a walk through a worksheet stands: sheetData, row and c count only in
// their places (worksheet > sheetData > row > c), for the reader and the writer
// alike, and a cell stands where its reference puts it.
struct SheetPlace {
    enum Level { Outside, Data, Row, Cell };
    Level level = Outside;
    bool sawData = false;
    CellCursor at;

    // The level a start element enters, or -1 for any other element.
    int start(const office::XmlFeed &feed)
    {
        const QXmlStreamReader &x = feed.x;
        const int d = feed.depth();
        if (level == Outside && d == 2 && x.name() == u"sheetData") {
            level = Data;
            sawData = true;
            return Data;
        }
        if (level == Data && d == 3 && x.name() == u"row") {
            at.start_row(x.attributes().value(QLatin1String("r")));
            level = Row;
            return Row;
        }
        if (level == Row && d == 4 && x.name() == u"c") {
            at.next_cell(x.attributes().value(QLatin1String("r")));
            level = Cell;
            return Cell;
        }
        return -1;
    }
    // The level an end element leaves, or -1.
    int end(const office::XmlFeed &feed)
    {
        const int d = feed.depth();  // the depth of the element's parent
        if (level == Cell && d == 3) {
            level = Row;
            return Cell;
        }
        if (level == Row && d == 2) {
            level = Data;
            return Row;
        }
        if (level == Data && d == 1) {
            level = Outside;
            return Data;
        }
        return -1;
    }
};

}  // namespace xlsx::detail
