/*
 * Converts between A1-style cell addresses and numbers, and shifts the references inside a
 * formula's text. The sheet patcher uses block_of to read the areas of array formulas and data
 * tables as well as the sheet's used range. It uses translate_formula to give each dependant of an
 * edited shared-formula master a formula of its own, which in turn writes moved columns through
 * col_letters. Nothing here keeps state between calls.
 */
#include "base/documents/xlsx_detail.h"
#include <QRegularExpression>

namespace xlsx {

namespace detail {

QString col_letters(int c)
{
    QString letters;
    // Letters have no zero digit, so 1 is taken off before each division: 28 gives B, then k = 27
    // / 26 = 1 gives A, hence "AB". Zero or less gives an empty text.
    for (int k = c; k > 0; k = (k - 1) / 26) letters.prepend(QChar(u'A' + (k - 1) % 26));
    return letters;
}

std::optional<Block> block_of(QStringView ref)
{
    static const QRegularExpression re(
        QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?([0-9]+)(?::\\$?([A-Za-z]{1,3})\\$?([0-9]+))?$"));
    const QRegularExpressionMatch m = re.match(ref.toString());
    if (!m.hasMatch()) return std::nullopt;
    Block b{m.captured(2).toInt(), office::column_of(m.captured(1)), 0, 0};
    // Groups 3 and 4 are empty for a single cell, which becomes a block of one: "B2" gives rows 2
    // to 2, columns 2 to 2.
    b.r2 = m.capturedLength(4) ? m.captured(4).toInt() : b.r1;
    b.c2 = m.capturedLength(3) ? office::column_of(m.captured(3)) : b.c1;
    return b;
}

}  // namespace detail

// Scans left to right, copying everything but A1 references as it stands, so a leading "=" is
// optional.
QString translate_formula(const QString &f, int dr, int dc)
{
    if (dr == 0 && dc == 0) return f;
    QString out;
    out.reserve(f.size() + 8);
    const qsizetype n = f.size();
    auto isWord = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'\\'; };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = f[i];
        if (c == u'"' || c == u'\'') {  // a text or a quoted sheet name runs to its closing mark
            qsizetype j = i + 1;
            while (j < n) {
                if (f[j] == c) {
                    // A doubled mark is an escaped one and does not end the text.
                    if (j + 1 < n && f[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += f.mid(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        if (c == u'[') {  // structured references stay as written
            const qsizetype j = f.indexOf(u']', i);
            const qsizetype end = j < 0 ? n : j + 1;
            out += f.mid(i, end - i);
            i = end;
            continue;
        }
        // A reference can start only at the start of a word, so the E5 in 1E5 stays a number's
        // exponent.
        if ((c == u'$' || c.isLetter()) && (i == 0 || (!isWord(f[i - 1]) && f[i - 1] != u'$'))) {
            qsizetype j = i;
            const bool colAbs = f[j] == u'$';
            if (colAbs) ++j;
            const qsizetype colStart = j;
            while (j < n && j - colStart < 4 && f[j].unicode() < 128 && f[j].isLetter()) ++j;
            const qsizetype colLen = j - colStart;
            bool rowAbs = false;
            if (j < n && f[j] == u'$') {
                rowAbs = true;
                ++j;
            }
            const qsizetype rowStart = j;
            while (j < n && f[j].unicode() < 128 && f[j].isDigit()) ++j;
            const qsizetype rowLen = j - rowStart;
            // Rules out names that merely begin like a reference, such as the function LOG10(
            // whose letters and digits would pass as a cell.
            const bool follows = j < n && (isWord(f[j]) || f[j] == u'(' || f[j] == u'$');
            const int col = colLen >= 1 && colLen <= 3 ? office::column_of(QStringView(f).mid(colStart, colLen)) : -1;
            const qint64 row = rowLen >= 1 && rowLen <= 7 ? f.mid(rowStart, rowLen).toLongLong() : -1;
            if (col >= 1 && col <= 16384 && row >= 1 && row <= 1048576 && !follows) {
                const int nc = colAbs ? col : col + dc;
                const qint64 nr = rowAbs ? row : row + dr;
                // Moved off the grid, as A1 is by one row up, the reference has no target left.
                if (nc < 1 || nc > 16384 || nr < 1 || nr > 1048576) {
                    out += QStringLiteral("#REF!");
                } else {
                    out += (colAbs ? QStringLiteral("$") : QString()) + detail::col_letters(nc)
                           + (rowAbs ? QStringLiteral("$") : QString()) + QString::number(nr);
                }
                i = j;
                continue;
            }
            // Not a reference: copy the word whole so its tail is not taken for one.
            qsizetype k = i + 1;
            while (k < n && (isWord(f[k]) || f[k] == u'$')) ++k;
            out += f.mid(i, k - i);
            i = k;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace xlsx
