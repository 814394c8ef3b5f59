/*
 * Reads a spreadsheet package into typed cell values and saves edits by splicing new text into the
 * original XML rather than generating the parts afresh. Reading runs from from_bytes() or
 * read_texts() into read(), which finds the parts, loads strings and formats, then streams each
 * worksheet through read_sheet(). Saving runs through patched(): patch_sheet() streams the
 * worksheets concerned and shares one SharedStrings, which is written after the last of them
 * because its indexes grow meanwhile. SheetPlace and CellCursor decide a cell's address for
 * reading and saving alike, so an edit meets the cell that was shown. written() reads the saved
 * bytes back.
 */
#include "base/documents/xlsx_book.h"
#include "base/documents/doc_save.h"
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <zip.h>

namespace xlsx {

using office::ExtractError;
using office::XmlFeed;

namespace {

// Two pairs, each a macro type and its plain counterpart. patched() swaps within a pair to match
// the target's name; a content type outside these four stays as written.
const QString kMacroType = QStringLiteral("application/vnd.ms-excel.sheet.macroEnabled.main+xml");
const QString kMacroTemplateType = QStringLiteral("application/vnd.ms-excel.template.macroEnabled.main+xml");
const QString kSheetType = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
const QString kTemplateType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml");

const office::PackageKind &excel_kind()
{
    // Built on the first call instead of at program start; the returned reference stays valid
    // afterwards, so callers may pass it on without a copy.
    static const office::PackageKind k{QStringLiteral("Excel"), QStringLiteral("통합 문서에 필요한 부분이 없습니다"),
                                       QStringLiteral("손상되었거나 Excel 통합 문서가 아닙니다")};
    return k;
}

// ------------------------------------------------------------ values

void serial_datetime(double serial, bool date1904, Value *out)
{
    // Day and fraction as the spreadsheet counts them, the fraction to the millisecond.
    const double day = std::floor(serial);
    // Rounding to whole milliseconds hides the binary error of the fraction: 0.5 gives 43200000,
    // noon. A fraction just under 1 can round up to 86400000, a full day, which the next test has
    // to let through.
    qint64 ms = qint64(std::nearbyint((serial - day) * 86400000.0));
    // A serial inside day zero is a time of day without a date: 0.75 becomes 18:00:00. When ms
    // came out as a full day, addMSecs() on a QTime would wrap to 00:00, so that case goes on as a
    // date and lands on the following midnight.
    if (serial >= 0 && serial < 1 && ms < 86400000) {
        const QTime t = QTime(0, 0).addMSecs(int(ms));
        out->kind = Value::Time;
        out->time = QTime(t.hour(), t.minute(), t.second());
        // The QTime is cut to whole seconds and the rest kept here in microseconds, so display()
        // and real comparisons have one place for the fraction: 250 ms is stored as 250000.
        out->usec = int(ms % 1000) * 1000;
        return;
    }
    qint64 days = qint64(day);
    // Serial 1 becomes 2 days after 1899-12-30, which is 1900-01-01, and 59 becomes 1900-02-28.
    // From 61 on the epoch fits without the extra day: 61 gives 1900-03-01. serial_of() undoes the
    // same shift, so both must change together.
    if (!date1904 && serial > 0 && serial < 60) ++days;  // the 1900 leap-year slip
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    // UTC has no daylight saving, so adding milliseconds cannot skip or repeat an hour as it could
    // in local time.
    QDateTime dt(epoch.addDays(days), QTime(0, 0), Qt::UTC);
    dt = dt.addMSecs(ms);
    out->kind = Value::DateTime;
    out->dt = dt;
}

// Decides what the raw text of a numeric cell is. Blank text gives None, a duration format a count
// of days, a date format a date or time, and a cell without such a format an Int or a Real. Text
// that is no finite number is kept as text, so nothing the file said is lost.
Value number_value(const QString &raw, const office::CellFormat *fmt, bool date1904)
{
    Value v;
    const QString t = raw.trimmed();
    if (t.isEmpty()) return v;
    const bool realForm = t.contains(u'.') || t.contains(u'e') || t.contains(u'E');
    bool ok = false;
    // Whole numbers go through toLongLong() because a double would lose digits beyond about 15. A
    // date or duration format sends them on to the double path: 45000 is then a day, not a count.
    // "3.0" has a point and stays Real.
    if (!realForm) {
        const qint64 i = t.toLongLong(&ok);
        if (ok && !(fmt && (fmt->date || fmt->elapsed))) {
            v.kind = Value::Int;
            v.i = i;
            return v;
        }
    }
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return Value::text(t);
    if (fmt && fmt->elapsed) {
        v.kind = Value::Duration;
        v.d = d;
        return v;
    }
    // In the 1900 count serial 2958465 is 9999-12-31, so the bound stops after the last four-digit
    // year. A negative or larger number stays a plain Real even under a date format.
    if (fmt && fmt->date && d >= 0 && d < 2958466) {
        serial_datetime(d, date1904, &v);
        return v;
    }
    v.kind = Value::Real;  // also an integer too long for 64 bits
    v.d = d;
    return v;
}

// The letters in the text choose the parser: a T means date and time, a colon alone a time,
// anything else a date. Text the chosen parser refuses comes back trimmed as text, without a try
// at the other two.
Value iso_value(const QString &raw)
{
    Value v;
    const QString t = raw.trimmed();
    if (t.contains(u'T')) {
        QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
        if (dt.isValid()) {
            v.kind = Value::DateTime;
            v.dt = dt;
            return v;
        }
    } else if (t.contains(u':')) {
        const QTime tm = QTime::fromString(t, Qt::ISODateWithMs);
        if (tm.isValid()) {
            v.kind = Value::Time;
            // Split as in serial_datetime(): seconds in the QTime, the fraction in usec.
            // "09:30:15.250" gives 09:30:15 and 250000.
            v.time = QTime(tm.hour(), tm.minute(), tm.second());
            v.usec = tm.msec() * 1000;
            return v;
        }
    } else {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (d.isValid()) {
            v.kind = Value::Date;
            v.date = d;
            return v;
        }
    }
    return Value::text(t);
}

QString real_text(double d)
{
    char buf[64];
    // Without a precision argument std::to_chars writes the shortest text that reads back as the
    // same double, and pays no heed to the locale: 0.1 is written as 0.1, with a point. That form
    // takes at most 24 characters, so the buffer cannot run out and the error code is not looked
    // at.
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// The typed text with every decimal digit of any script as an ASCII digit.
QString ascii_digits(const QString &s)
{
    QString out;
    out.reserve(s.size());
    // Works on single UTF-16 units: full-width "１２" becomes "12", while ASCII characters pass
    // through untouched. The length of the text does not change.
    for (QChar c : s) out += c.isDigit() && c.unicode() >= 0x80 ? QChar(u'0' + c.digitValue()) : c;
    return out;
}

// The spreadsheet escape "_xHHHH_" of a cell text stands for the character of
// that UTF-16 code; "_x005F_" before such a pattern keeps it literal.
QString decode_escapes(const QString &s)
{
    // Most cell texts hold no escape; this test spares them the regular expression.
    if (!s.contains(QLatin1String("_x"))) return s;
    // A match takes its closing underscore with it, which is what makes "_x005F_" work as a guard:
    // in "_x005F_x000D_" the first match gives "_", the remaining "x000D_" has no underscore in
    // front any more, and the result is the literal "_x000D_". esc_value() relies on this.
    static const QRegularExpression esc(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    out.reserve(s.size());
    qsizetype at = 0;
    for (auto it = esc.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(s).mid(at, m.capturedStart() - at);
        // Appended as a bare UTF-16 unit, so a character beyond U+FFFF written as two escapes, one
        // for each surrogate, comes together again.
        out += QChar(char16_t(m.captured(1).toUInt(nullptr, 16)));
        at = m.capturedEnd();
    }
    out += QStringView(s).mid(at);
    return out;
}

// Where a cell stands, as every reader takes it: the letters of its reference
// give the column and its digits the row, whatever row element holds it; a cell
// without a reference follows the one before it.
struct CellCursor {
    // Both start at 0, so a first row without a number becomes row 1 and a first cell without a
    // reference column 1.
    int row = 0, col = 0;
    // The reference of the first cell that leaves its row element or goes back
    // in its row.
    QString odd;
    // The number of the enclosing row element. `row` may move away from it when a cell's reference
    // names another row; the difference is what marks the sheet as odd.
    int rowElem = 0;
    void start_row(QStringView r)
    {
        // A row without a number follows `row`, which is where the last cell stood and not
        // necessarily the number of the last row element.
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
        // The reference is read in two halves: "B7" gives column 2 and row 7. Letters past XFD
        // give column -1, which read_sheet() drops. A reference without digits leaves the row as
        // it was.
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
    // In order of nesting; start() and end() move one step at a time, so the level always tells
    // which element the walk is directly or more deeply inside.
    enum Level { Outside, Data, Row, Cell };
    Level level = Outside;
    // Stays true after sheetData has ended. survey() and patch_sheet() treat a part that never set
    // it as missing its data, since there would be nowhere to put a cell.
    bool sawData = false;
    CellCursor at;

    // The level a start element enters, or -1 for any other element.
    int start(const XmlFeed &feed)
    {
        const QXmlStreamReader &x = feed.x;
        const int d = feed.depth();
        // Names count only at their own depth: worksheet is 1, sheetData 2, row 3, c 4. An element
        // called row or c inside an extension block therefore gives -1 and does not move the
        // cursor.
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
    int end(const XmlFeed &feed)
    {
        const int d = feed.depth();  // the depth of the element's parent
        // Only the end of the c itself brings the depth down to 3; the end of an f or v inside it
        // leaves 4. The depth is enough, so no name is compared here.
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

}  // namespace

bool Value::operator==(const Value &o) const
{
    // Kinds are compared first, so Int 1 and Real 1.0 are different values although both display
    // as "1". The switch names each kind without a default, which lets the compiler point out a
    // kind added later.
    if (kind != o.kind) return false;
    switch (kind) {
    case None: return true;
    case Bool: return b == o.b;
    case Int: return i == o.i;
    case Real:
    case Duration: return d == o.d;
    case Text: return s == o.s;
    case Date: return date == o.date;
    case DateTime: return dt == o.dt;
    case Time: return time == o.time && usec == o.usec;
    }
    return false;
}

// Gives the text the grid shows. The date and time forms written here are the ones value_for()
// parses back when the user edits such a cell, so the two have to be changed together.
QString display(const Value &v)
{
    switch (v.kind) {
    case Value::None: return {};
    case Value::Bool: return v.b ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case Value::Int: return QString::number(v.i);
    case Value::Real:
        // A whole Real prints without exponent or point: 3.0 shows as "3". The bound of 1e18 keeps
        // the cast inside qint64, whose largest value is about 9.2e18. Other numbers show ten
        // significant digits, so 2/3 reads 0.6666666667 and the text is less exact than the value.
        if (std::isfinite(v.d) && v.d == std::trunc(v.d) && std::fabs(v.d) < 1e18) return QString::number(qint64(v.d));
        return QString::asprintf("%.10g", v.d);
    case Value::Text: return v.s;
    case Value::DateTime: {
        // The clock appears only when hour or minute is set. Seconds are not shown, so 00:00:30 on
        // some day reads as the bare date.
        const QTime t = v.dt.time();
        return v.dt.toString(t.hour() || t.minute() ? QStringLiteral("yyyy-MM-dd HH:mm")
                                                    : QStringLiteral("yyyy-MM-dd"));
    }
    case Value::Date: return v.date.toString(QStringLiteral("yyyy-MM-dd"));
    case Value::Time: {
        QString s = v.time.toString(QStringLiteral("HH:mm:ss"));
        // Padded with zeros to six places, since usec counts microseconds: 5000 is shown as
        // ".005000".
        if (v.usec) s += QStringLiteral(".%1").arg(v.usec, 6, 10, QLatin1Char('0'));
        return s;
    }
    case Value::Duration: {
        // Durations are stored in days and shown to the nearest second. Hours run on past 24: 1.5
        // days is 129600 seconds and reads "36:00:00". The sign is set apart and the division done
        // on the absolute value, so -0.5 reads "-12:00:00".
        const qint64 secs = qint64(std::nearbyint(v.d * 86400.0));
        const qint64 a = std::llabs(secs);
        return QStringLiteral("%1%2:%3:%4")
            .arg(secs < 0 ? QStringLiteral("-") : QString())
            .arg(a / 3600)
            .arg((a / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(a % 60, 2, 10, QLatin1Char('0'));
    }
    }
    return {};
}

// Turns typed text into a value. Blank text gives None, which clears the cell on saving; a leading
// equals sign makes a formula, kept as text; after that come numbers, then TRUE and FALSE in any
// case, then plain text.
Value value_of(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};
    if (trimmed.startsWith(u'=')) return Value::text(trimmed);
    // Only the copy used for number tests loses its commas and foreign digits. "1,234" is read as
    // 1234, while text that turns out to be no number is returned with its commas.
    QString num = ascii_digits(trimmed);
    num.remove(u',');
    // Leading minus signs are counted so that they do not use up the 15-character limit below.
    qsizetype minus = 0;
    while (minus < num.size() && num[minus] == u'-') ++minus;
    static const QRegularExpression leadingZero(QStringLiteral("^-?0[0-9]+$"));
    static const QRegularExpression whole(QStringLiteral("^-?[0-9]+$"));
    static const QRegularExpression real(
        QStringLiteral("^-?([0-9]*\\.[0-9]+([eE][+-]?[0-9]+)?|[0-9]+[eE][+-]?[0-9]+)$"));
    // "007" stays text, so codes and phone numbers keep their zeros; "0" and "0.5" do not match
    // the pattern. Past 15 characters a double could no longer hold each digit, so a card-like
    // number stays text as well. The count takes in every character after the minus signs, point
    // and exponent included.
    if (leadingZero.match(num).hasMatch() || num.size() - minus > 15) return Value::text(trimmed);
    Value v;
    if (whole.match(num).hasMatch()) {
        v.kind = Value::Int;
        v.i = num.toLongLong();
        return v;
    }
    if (real.match(num).hasMatch()) {
        bool ok = false;
        const double d = num.toDouble(&ok);
        // A number such as 1e999 has the right form but no finite double; it falls back to text
        // instead of becoming infinity.
        if (ok && std::isfinite(d)) {
            v.kind = Value::Real;
            v.d = d;
            return v;
        }
        return Value::text(trimmed);
    }
    if (trimmed.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0
        || trimmed.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) {
        v.kind = Value::Bool;
        v.b = trimmed.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
        return v;
    }
    // Plain text is returned as typed, with its outer spaces, unlike the trimmed forms above.
    return Value::text(text);
}

namespace {

// The day count a date format shows a date or time by; none before the epoch.
std::optional<double> serial_of(const Value &v, bool date1904)
{
    // The reverse of serial_datetime() and bound to the same two epochs.
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    auto day_of = [&](const QDate &d) -> std::optional<double> {
        qint64 days = epoch.daysTo(d);
        if (days < 0) return std::nullopt;
        // 1900-01-01 lies 2 days after the epoch and must become serial 1; 1900-02-28 lies 60 days
        // after it and becomes 59. From 1900-03-01, day 61, the count agrees with the
        // spreadsheet's.
        if (!date1904 && days >= 2 && days <= 60) --days;  // the 1900 leap-year slip
        return double(days);
    };
    // The share of a day that has passed: 06:00 gives 21600000 / 86400000 = 0.25. The microseconds
    // are brought to milliseconds first.
    auto fraction = [](const QTime &t, int usec) { return (t.msecsSinceStartOfDay() + usec / 1000.0) / 86400000.0; };
    switch (v.kind) {
    case Value::Date: return day_of(v.date);
    case Value::DateTime: {
        const std::optional<double> d = day_of(v.dt.date());
        return d ? std::optional<double>(*d + fraction(v.dt.time(), 0)) : std::nullopt;
    }
    case Value::Time: return fraction(v.time, v.usec);
    default: return std::nullopt;
    }
}

}  // namespace

Value value_for(const QString &text, const Value &stored, const office::CellFormat *fmt, bool date1904)
{
    // Only a cell that already holds a date or time reads typed dates as such. In any other cell
    // "2026-03-15" goes through value_of() and stays text, so typing never changes the kind of a
    // column unasked.
    if (stored.kind != Value::Date && stored.kind != Value::DateTime && stored.kind != Value::Time)
        return value_of(text);
    // The forms display() writes: "2026-03-15", "2026-03-15 09:30", "14:30:00".
    static const QRegularExpression dateForm(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})(?: ([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?)?$"));
    static const QRegularExpression timeForm(
        QStringLiteral("^([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\\.([0-9]{1,6}))?)?$"));
    const QString t = text.trimmed();
    Value v;
    if (const QRegularExpressionMatch m = dateForm.match(t); m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // A group that took no part in the match has length 0: without a clock the time is
        // midnight, without seconds they are 0.
        const QTime tm = m.capturedLength(4) ? QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                                                     m.capturedLength(6) ? m.captured(6).toInt() : 0)
                                             : QTime(0, 0);
        // The pattern checks digits only. 2026-02-30 passes it but gives an invalid QDate, so v
        // stays None and the text falls through to value_of().
        if (d.isValid() && tm.isValid()) {
            // A pure Date cell stays one as long as no clock was typed; with a clock, or in a
            // DateTime or Time cell, the date becomes a DateTime.
            if (stored.kind == Value::Date && !m.capturedLength(4)) {
                v.kind = Value::Date;
                v.date = d;
            } else {
                v.kind = Value::DateTime;
                v.dt = QDateTime(d, tm, Qt::UTC);
            }
        }
    } else if (const QRegularExpressionMatch m = timeForm.match(t); m.hasMatch()) {
        const QTime tm(m.captured(1).toInt(), m.captured(2).toInt(), m.capturedLength(3) ? m.captured(3).toInt() : 0);
        if (tm.isValid()) {
            v.kind = Value::Time;
            v.time = tm;
            // The digits after the point are filled up on the right to microseconds: ".5" becomes
            // "500000", not 5.
            v.usec = m.capturedLength(4) ? m.captured(4).leftJustified(6, u'0').toInt() : 0;
        }
    }
    if (v.kind == Value::None) return value_of(text);
    // A cell with a date format stores a plain number and leaves the look to its style:
    // "2026-03-15 12:00" becomes 46096.5 in the 1900 count. Without such a format v keeps its date
    // kind and cell_xml() writes it as an ISO date.
    if (fmt && fmt->date) {
        // Written as the number the cell's own date format shows.
        const std::optional<double> serial = serial_of(v, date1904);
        // No serial exists for a day before the epoch; the typed text then goes through value_of()
        // and is stored as text.
        if (!serial) return value_of(text);
        Value n;
        n.kind = Value::Real;
        n.d = *serial;
        return n;
    }
    return v;
}

// Shifts the relative references of a formula by dr rows and dc columns, as a shared formula needs
// when a dependant gets its own copy. Parts marked with a dollar sign stay: "A1+$B$2" moved by one
// row and one column becomes "B2+$B$2". The text is walked once from the left, and whatever is not
// recognised as a reference is copied as it stands.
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
                    // A doubled mark stands for the mark itself, so it does not end the text: the
                    // scan steps over both and goes on.
                    if (j + 1 < n && f[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // For a text without a closing mark j equals n; mid() then stops at the end of the
            // string and the loop finishes.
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
        // A reference may only begin where no word is under way. In "Sheet1!A1" the word "Sheet1"
        // is copied whole by the fallback below, the exclamation mark ends it, and A1 is then seen
        // as a reference of its own.
        if ((c == u'$' || c.isLetter()) && (i == 0 || (!isWord(f[i - 1]) && f[i - 1] != u'$'))) {
            qsizetype j = i;
            const bool colAbs = f[j] == u'$';
            if (colAbs) ++j;
            const qsizetype colStart = j;
            while (j < n && j - colStart < 4 && f[j].unicode() < 128 && f[j].isLetter()) ++j;
            // The scan accepts a fourth letter so that a longer word shows up as length 4 and is
            // turned down, rather than being cut to three letters that look like a column.
            const qsizetype colLen = j - colStart;
            bool rowAbs = false;
            if (j < n && f[j] == u'$') {
                rowAbs = true;
                ++j;
            }
            const qsizetype rowStart = j;
            while (j < n && f[j].unicode() < 128 && f[j].isDigit()) ++j;
            const qsizetype rowLen = j - rowStart;
            // What comes next can still disprove a reference: LOG10( has three letters and two
            // digits like a cell address, but the bracket makes it a function name.
            const bool follows = j < n && (isWord(f[j]) || f[j] == u'(' || f[j] == u'$');
            const int col = colLen >= 1 && colLen <= 3 ? office::column_of(QStringView(f).mid(colStart, colLen)) : -1;
            const qint64 row = rowLen >= 1 && rowLen <= 7 ? f.mid(rowStart, rowLen).toLongLong() : -1;
            if (col >= 1 && col <= 16384 && row >= 1 && row <= 1048576 && !follows) {
                const int nc = colAbs ? col : col + dc;
                const qint64 nr = rowAbs ? row : row + dr;
                // A reference pushed off the sheet has no address left. The error text replaces
                // the whole reference, as the spreadsheet itself does, instead of wrapping or
                // clamping to another cell.
                if (nc < 1 || nc > 16384 || nr < 1 || nr > 1048576) {
                    out += QStringLiteral("#REF!");
                } else {
                    QString letters;
                    // Column letters count from 1 with no zero digit, hence the k - 1: 28 gives B,
                    // then 27 / 26 = 1 gives A, together "AB".
                    for (int k = nc; k > 0; k = (k - 1) / 26) letters.prepend(QChar(u'A' + (k - 1) % 26));
                    out += (colAbs ? QStringLiteral("$") : QString()) + letters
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

const Sheet::Range *Sheet::covering(int row, int col) const
{
    // Null for a cell outside any merge and also for the top left cell of one, because that cell
    // shows the content and is not hidden by the range.
    for (const Range &m : merges)
        if (row >= m.r1 && row <= m.r2 && col >= m.c1 && col <= m.c2 && !(row == m.r1 && col == m.c1)) return &m;
    return nullptr;
}

const Cell *Sheet::cell(int row, int col) const
{
    const auto it = cells.constFind(key(row, col));
    // Null for an address without a cell. The pointer leads into the container itself, so it must
    // not be kept across a change of `cells`.
    return it == cells.cend() ? nullptr : &*it;
}

const office::CellFormat *Workbook::format(int style) const
{
    // A cell without a style carries -1 and gets null here, as does an index past the table;
    // number_value() takes null as no format.
    if (style < 0 || size_t(style) >= m_formats.size()) return nullptr;
    return &m_formats[size_t(style)];
}

int Workbook::sheet_index(const QString &title) const
{
    // Compares titles exactly, with case, and gives the first match.
    for (int i = 0; i < sheets.size(); ++i)
        if (sheets[i].title == title) return i;
    return -1;
}

Workbook Workbook::open(const QString &path, int max_rows, int max_cols, const Progress &progress)
{
    return from_bytes(office::read_package_file(path, FILE_CAP, excel_kind()), max_rows, max_cols, progress);
}

Workbook Workbook::from_bytes(const QByteArray &bytes, int max_rows, int max_cols, const Progress &progress)
{
    Workbook wb;
    // The original package is kept for the life of the book: patched() builds every save from
    // these bytes, not from the cells in memory, which may cover only part of the sheet.
    wb.m_bytes = bytes;
    wb.m_maxRows = max_rows;
    wb.m_maxCols = max_cols;
    office::read_guarded(excel_kind(), [&] { wb.read(progress); });
    return wb;
}

namespace {

// The master cell of a shared formula. Its address is needed because a dependant's formula is the
// master's, translated by the distance between the two.
struct SharedGroup {
    int row = 0, col = 0;
    QString formula;
};

// A block of cells [r1, r2] x [c1, c2] whose values one formula gives.
struct Block {
    int r1, c1, r2, c2;
    bool holds(int r, int c) const { return r >= r1 && r <= r2 && c >= c1 && c <= c2; }
};

std::optional<Block> block_of(QStringView ref)
{
    static const QRegularExpression re(
        QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?([0-9]+)(?::\\$?([A-Za-z]{1,3})\\$?([0-9]+))?$"));
    const QRegularExpressionMatch m = re.match(ref.toString());
    if (!m.hasMatch()) return std::nullopt;
    // "A1:C3" gives rows 1 to 3 and columns 1 to 3; a lone "B2" gives a block of one cell. Corners
    // are taken in the order written, so a caller that needs them sorted has to check, as the
    // merge reading does.
    Block b{m.captured(2).toInt(), office::column_of(m.captured(1)), 0, 0};
    b.r2 = m.capturedLength(4) ? m.captured(4).toInt() : b.r1;
    b.c2 = m.capturedLength(3) ? office::column_of(m.captured(3)) : b.c1;
    return b;
}

// Reads a worksheet as a stream up to its first row past `maxRows`; `share`
// hears the part of the shown rows read so far. With `rowTexts`, each row's
// cells go there as the grid shows them instead of into the sheet; false when
// it ended the reading.
bool read_sheet(office::ZipParts &zip, Sheet &sh, const QStringList &shared, const Workbook &wb, int maxRows,
                int maxCols, const std::function<void(double)> &share,
                const std::function<bool(const QStringList &)> *rowTexts = nullptr)
{
    // Opened as a stream because the loop may leave early: a large sheet of which only the first
    // rows are shown need not be inflated whole.
    XmlFeed feed(zip, sh.part);
    QXmlStreamReader &x = feed.x;
    const qint64 stated = zip.stated_size(sh.part);
    QHash<QString, SharedGroup> groups;
    struct Dependent {
        quint64 key;
        QString si;
        int row, col;
    };
    // Dependants are collected and resolved after the loop, since a sheet may hold a dependant
    // before its master.
    QList<Dependent> dependents;

    SheetPlace place;
    int row = 0, col = 0, style = -1, rowsRead = 0;
    QString type, v, ftext, fType, fSi, inl;
    // The in... flags say which element the walk is inside now; hasF and hasV say whether the cell
    // had one at all. An empty v element so still gives an empty text for a string cell, whereas a
    // missing one gives None.
    bool inV = false, inF = false, inIs = false, inT = false, hasF = false, hasV = false;
    // A counter rather than a flag: t elements inside phonetic runs are left out of an inline
    // string until the last open rPh has ended.
    int phonetic = 0;
    QStringList texts;  // the row's cells, with rowTexts
    while (feed.next()) {
        const auto tok = x.tokenType();
        if (tok == QXmlStreamReader::StartElement) {
            const QStringView n = x.name();
            const auto a = x.attributes();
            const int level = place.start(feed);
            // True only for elements inside a cell, not for the c itself; the tests for depth 5
            // below then narrow it to direct children.
            const bool inCell = level < 0 && place.level == SheetPlace::Cell;
            if (level == SheetPlace::Row) {
                if (place.at.row > maxRows) {
                    // Rows past the shown ones are not read: the sheet is known to be larger.
                    sh.max_row = std::max(sh.max_row, place.at.row);
                    // `complete` tells patched() that formulas may stand beyond what was read.
                    // Leaving the loop here also passes over what follows sheetData in the part,
                    // such as the merged ranges.
                    sh.complete = false;
                    break;
                }
                // Reports every 256 rows. The larger of the two shares is used: bytes run ahead
                // when the sheet is short of maxRows, rows when the reading will stop early.
                if (share && (++rowsRead & 255) == 0) {
                    const double byBytes = stated > 0 ? double(feed.inflated()) / double(stated) : 0;
                    share(std::min(1.0, std::max(byBytes, double(place.at.row) / maxRows)));
                }
            } else if (level == SheetPlace::Cell) {
                row = place.at.row;
                col = place.at.col;
                type = a.value(QLatin1String("t")).toString();
                style = a.hasAttribute(QLatin1String("s")) ? a.value(QLatin1String("s")).toInt() : -1;
                v.clear();
                ftext.clear();
                fType.clear();
                fSi.clear();
                inl.clear();
                hasF = hasV = false;
            } else if (inCell && feed.depth() == 5 && n == u"f") {
                inF = hasF = true;
                fType = a.value(QLatin1String("t")).toString();
                fSi = a.value(QLatin1String("si")).toString();
            } else if (inCell && feed.depth() == 5 && n == u"v") {
                inV = hasV = true;
            } else if (inCell && feed.depth() == 5 && n == u"is") {
                inIs = hasV = true;
            } else if (inIs && n == u"rPh") {
                ++phonetic;
            } else if (inIs && !phonetic && n == u"t") {
                inT = true;
            } else if (n == u"col") {
                const int lo = a.value(QLatin1String("min")).toInt();
                // One col element may span all 16384 columns, so the range is clipped to the shown
                // ones before an entry is made for each column.
                const int hi = std::min(a.value(QLatin1String("max")).toInt(), maxCols);
                bool ok = false;
                const double w = a.value(QLatin1String("width")).toDouble(&ok);
                if (ok)
                    for (int c = std::max(1, lo); c <= hi; ++c) {
                        QString letters;
                        for (int k = c; k > 0; k = (k - 1) / 26) letters.prepend(QChar(u'A' + (k - 1) % 26));
                        sh.widths.insert(letters, w);
                    }
            } else if (n == u"drawing" || n == u"picture") {
                sh.has_drawing = true;
            } else if (n == u"mergeCell" && place.level == SheetPlace::Outside && feed.depth() == 3) {
                // A malformed reference or one with its corners the wrong way round is passed
                // over, so that r1 <= r2 and c1 <= c2 hold for every merge the sheet keeps.
                if (const std::optional<Block> b = block_of(a.value(QLatin1String("ref")));
                    b && b->r2 >= b->r1 && b->c2 >= b->c1)
                    sh.merges.append({b->r1, b->c1, b->r2, b->c2});
            }
        } else if (tok == QXmlStreamReader::Characters) {
            // The reader may deliver one text in several pieces, hence appending; the buffers are
            // cleared when the next cell starts.
            if (inV) v += x.text();
            else if (inF) ftext += x.text();
            else if (inT) inl += x.text();
        } else if (tok == QXmlStreamReader::EndElement) {
            const QStringView n = x.name();
            const int left = place.end(feed);
            if (left == SheetPlace::Row && rowTexts) {
                // A row element without cells still sends an empty list, so a listener can count
                // row elements. Its false ends the reading of this sheet at once.
                if (!(*rowTexts)(texts)) return false;
                texts.clear();
            } else if (left == SheetPlace::Cell) {
                // Row 0 comes from an unreadable number and column -1 from letters past XFD; such
                // a cell has no place in the grid and does not count towards its size.
                if (row < 1 || col < 1) continue;
                // Size and formula flag are taken before the column limit applies, so they also
                // speak for cells too far right to be shown.
                sh.max_row = std::max(sh.max_row, row);
                sh.max_col = std::max(sh.max_col, col);
                if (hasF) sh.formulas = true;
                // Recorded before the limit as well: a shown dependant may belong to a master that
                // stands past maxCols.
                if (hasF && fType == u"shared" && !ftext.isEmpty()) groups.insert(fSi, {row, col, ftext});
                if (row > maxRows || col > maxCols) continue;
                Cell cell;
                cell.style = style;
                Value val;
                if (type == u"s") {
                    bool ok = false;
                    const int i = v.trimmed().toInt(&ok);
                    // An index outside the table leaves the value None rather than failing the
                    // whole book.
                    if (ok && i >= 0 && i < shared.size()) val = Value::text(shared[i]);
                } else if (type == u"b") {
                    if (hasV) {
                        val.kind = Value::Bool;
                        val.b = v.trimmed() == u"1" || v.trimmed() == u"true";
                    }
                } else if (type == u"str") {
                    if (hasV) val = Value::text(decode_escapes(v));
                } else if (type == u"e") {
                    // Error codes such as #DIV/0! are shown as text and not run through
                    // decode_escapes().
                    if (hasV) val = Value::text(v);
                } else if (type == u"inlineStr") {
                    val = Value::text(decode_escapes(inl));
                } else if (type == u"d") {
                    if (hasV) val = iso_value(v);
                } else if (hasV) {
                    // Reached for a missing type as well as for "n": the style then decides
                    // whether the number is a date, a duration or just a number.
                    val = number_value(v, wb.format(style), wb.date1904);
                }
                // The list grows to the cell's column, so cells in B and D alone give four entries
                // with the first and third empty. Nothing is stored in the sheet in this mode.
                if (rowTexts) {
                    // A formula's value here is its cached result.
                    while (texts.size() < col) texts.append(QString());
                    texts[col - 1] = display(val);
                    continue;
                }
                if (hasF) {
                    cell.cached = val;
                    // A shared f without text is a dependant: its own formula is not in the cell.
                    // The lone equals sign is a placeholder that the loop after the reading
                    // replaces.
                    if (fType == u"shared" && ftext.isEmpty()) {
                        dependents.append({Sheet::key(row, col), fSi, row, col});
                        cell.value = Value::text(QStringLiteral("="));
                    } else if (fType == u"array" || fType == u"dataTable" || !ftext.isEmpty()) {
                        cell.value = Value::text(u'=' + ftext);
                    } else {
                        // An f element with neither text nor a block type carries no formula to
                        // show, so the result counts as the cell's own value.
                        cell.value = val;
                        cell.cached = Value();
                    }
                } else {
                    cell.value = val;
                }
                // A second cell with the same address replaces the first; patched() refuses an
                // edit of such an address.
                sh.cells.insert(Sheet::key(row, col), cell);
            } else if (n == u"v") {
                inV = false;
            } else if (n == u"f") {
                inF = false;
            } else if (n == u"t") {
                inT = false;
            } else if (n == u"rPh") {
                --phonetic;
            } else if (n == u"is") {
                inIs = false;
            }
        }
    }
    sh.odd = place.at.odd;
    for (const Dependent &d : dependents) {
        Cell &cell = sh.cells[d.key];
        const auto g = groups.constFind(d.si);
        if (g == groups.cend()) {  // no master: the value stands alone
            cell.value = cell.cached;
            cell.cached = Value();
            continue;
        }
        // With the master "A2*2" in B2, a dependant in B5 is 3 rows down and 0 columns across and
        // so gets "=A5*2".
        cell.value = Value::text(u'=' + translate_formula(g->formula, d.row - g->row, d.col - g->col));
    }
    return true;
}

}  // namespace

// Holds references only. It lives on the stack of read_texts(), whose parameters outlast the call
// to read().
struct Workbook::TextSink {
    const std::function<bool(const QString &)> &sheet;
    const std::function<bool(const QStringList &)> &row;
};

// Hands out titles and rows without building sheets: `sheet` hears a title, then `row` each of its
// rows, and false from either ends the whole reading. There is no read_guarded() here, so an
// ExtractError reaches the caller as it is, with its type name.
void Workbook::read_texts(const QByteArray &bytes, const office::Caps &caps,
                          const std::function<bool(const QString &)> &sheet,
                          const std::function<bool(const QStringList &)> &row)
{
    Workbook wb;
    wb.m_bytes = bytes;
    wb.m_caps = caps;
    wb.m_maxRows = std::numeric_limits<int>::max();
    wb.m_maxCols = 16384;  // the format's last column
    const TextSink sink{sheet, row};
    wb.read({}, &sink);
}

// The order matters: relationships name the parts, and strings and formats must be loaded before
// the first worksheet because read_sheet() resolves a cell's index and style on the spot.
void Workbook::read(const Progress &progress, const TextSink *texts)
{
    auto report = [&](double done) {
        if (progress) progress(std::clamp(done, 0.0, 1.0));
    };
    // One ZipParts serves all parts of the book, so the cap on the total size covers them
    // together.
    office::ZipParts zip(m_bytes, m_caps);
    m_wbPart = office::main_part(zip, QStringLiteral("xl/workbook.xml"));
    if (!zip.has(m_wbPart)) throw ExtractError("MissingPart");
    const QHash<QString, office::Rel> rels = office::read_rels(zip, m_wbPart);
    QString stylesPart;
    m_sstPart.clear();
    m_calcChainPart.clear();
    m_vbaPart.clear();
    for (const office::Rel &r : rels) {
        // Only the last segment of the type is compared, since the transitional and strict forms
        // of the format differ in what comes before it.
        if (r.type.endsWith(u"/sharedStrings")) m_sstPart = r.target;
        else if (r.type.endsWith(u"/styles")) stylesPart = r.target;
        else if (r.type.endsWith(u"/calcChain")) m_calcChainPart = r.target;
        else if (r.type.endsWith(u"/vbaProject")) m_vbaPart = r.target;
    }
    // A relationship may name a part the package does not hold. Clearing the name here keeps
    // patched() from asking for it, and a book without shared strings gets inline strings on
    // saving.
    if (!m_sstPart.isEmpty() && !zip.has(m_sstPart)) m_sstPart.clear();
    if (!m_vbaPart.isEmpty() && !zip.has(m_vbaPart)) m_vbaPart.clear();

    int activeTab = 0;
    // Sheets that are no worksheet stay in the list with an empty part, because activeTab counts
    // them too.
    QList<std::pair<QString, QString>> entries;  // every sheet: title, worksheet part or empty
    {
        XmlFeed feed(zip, m_wbPart, XmlFeed::Whole);
        QXmlStreamReader &x = feed.x;
        while (feed.next()) {
            if (x.tokenType() != QXmlStreamReader::StartElement) continue;
            const auto a = x.attributes();
            if (x.name() == u"workbookPr") {
                const QStringView v = a.value(QLatin1String("date1904"));
                date1904 = v == u"1" || v == u"true";
            } else if (x.name() == u"workbookView") {
                activeTab = a.value(QLatin1String("activeTab")).toInt();
            } else if (x.name() == u"sheet") {
                QString rid;
                // The id is known by its namespace and not by its prefix, which each writer may
                // choose. A rid that is not found gives an empty Rel, and the sheet then counts as
                // having no worksheet.
                for (const QXmlStreamAttribute &at : a)
                    if (at.name() == u"id" && office::is_rels_ns(at.namespaceUri())) rid = at.value().toString();
                const office::Rel r = rels.value(rid);
                entries.append({a.value(QLatin1String("name")).toString(),
                                r.type.endsWith(u"/worksheet") && zip.has(r.target) ? r.target : QString()});
            }
        }
    }
    report(0.02);
    QStringList shared = office::read_shared_strings(zip, m_sstPart, &m_sstCertain);
    for (QString &t : shared) t = decode_escapes(t);
    m_formats = office::read_cell_formats(zip, stylesPart);
    // The shared strings are read whole; the sheets only as far as they are shown.
    const double stringsShare = m_sstPart.isEmpty() ? 0.05 : 0.3;
    // The progress bar is shared out by guess: up to 0.3 for the strings, 0.05 when there are
    // none, and the rest in equal parts to the worksheets.
    report(stringsShare);

    sheets.clear();
    active = 0;
    int shown = 0;
    for (const auto &e : std::as_const(entries)) shown += e.second.isEmpty() ? 0 : 1;
    const double perSheet = (1.0 - stringsShare) / std::max(1, shown);
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].second.isEmpty()) continue;
        // Translates a position among all sheets into one among the kept ones: with a chart sheet
        // first and worksheets A and B after it, activeTab 2 becomes 1. If the active tab is
        // itself left out, `active` stays 0.
        if (i == activeTab) active = int(sheets.size());
        Sheet sh;
        sh.title = entries[i].first;
        sh.part = entries[i].second;
        if (texts) {
            if (!texts->sheet(sh.title)) return;
            if (!read_sheet(zip, sh, shared, *this, m_maxRows, m_maxCols, {}, &texts->row)) return;
            continue;
        }
        const double from = stringsShare + perSheet * double(sheets.size());
        read_sheet(zip, sh, shared, *this, m_maxRows, m_maxCols, [&](double d) { report(from + perSheet * d); });
        sheets.append(std::move(sh));
        report(from + perSheet);
    }
    // A book without a readable worksheet counts as damaged when it is to be shown. In text mode
    // `sheets` is empty by design and says nothing.
    if (sheets.isEmpty() && !texts) throw ExtractError("MissingPart");
}

// ------------------------------------------------------------ saving

namespace {

using office::XmlText;

// An element of interest with where its tags lie in the text.
struct Span {
    QString name, qname;
    QXmlStreamAttributes attrs;
    int depth = 0;
    int parent = -1;  // the nearest enclosing span of interest
    // Half-open offsets into the scanned text. For an element a holding one character, start is 0,
    // tagEnd 3, closeStart 4 and end 8. A self-closing one has tagEnd, closeStart and end all
    // alike, which selfClosing() tests.
    qsizetype start = 0, tagEnd = 0, closeStart = 0, end = 0;
    QString text;  // character data directly inside
    bool selfClosing() const { return end == tagEnd; }
    QString attr(const char *n) const { return attrs.value(QLatin1String(n)).toString(); }
    QString prefix() const
    {
        // The colon stays with the prefix, so it can be put straight in front of a local name:
        // "x:sst" gives "x:", and an unprefixed name gives nothing.
        const qsizetype c = qname.indexOf(u':');
        return c < 0 ? QString() : qname.left(c + 1);
    }
};

QList<Span> scan(const QString &xml, const QSet<QString> &names)
{
    QList<Span> out;
    XmlFeed feed(xml, CAPS);
    QXmlStreamReader &x = feed.x;
    // Two stacks: `open` has an entry for each open element so that ends pair up with starts,
    // `interest` only the wanted ones so that its last entry is the parent of the next.
    QList<int> open;  // per open element: its span index or -1
    QList<int> interest;
    while (feed.next()) {
        const auto tok = x.tokenType();
        if (tok == QXmlStreamReader::StartElement) {
            int idx = -1;
            if (names.contains(x.name().toString())) {
                Span s;
                s.name = x.name().toString();
                s.qname = x.qualifiedName().toString();
                s.attrs = x.attributes();
                s.depth = feed.depth();
                s.parent = interest.isEmpty() ? -1 : interest.last();
                // After a start element the reader stands just past the closing bracket of the
                // tag. Well-formed XML has no raw opening bracket inside an attribute value, so
                // the nearest one to the left begins this very tag.
                s.tagEnd = x.characterOffset();
                s.start = xml.lastIndexOf(u'<', s.tagEnd - 1);
                idx = int(out.size());
                out.append(std::move(s));
                interest.append(idx);
            }
            open.append(idx);
        } else if (tok == QXmlStreamReader::Characters) {
            if (!open.isEmpty() && open.last() >= 0) out[open.last()].text += x.text();
        } else if (tok == QXmlStreamReader::EndElement) {
            const int idx = open.isEmpty() ? -1 : open.takeLast();
            if (idx < 0) continue;
            interest.removeLast();
            Span &s = out[idx];
            s.end = x.characterOffset();
            // A self-closing element reports its end at the same offset as its start tag; there is
            // no closing tag to look for then.
            s.closeStart = s.end == s.tagEnd ? s.end : xml.lastIndexOf(u'<', s.end - 1);
        }
    }
    return out;
}

// Replaces [start, end) by `text`; equal offsets insert. The splices of one list must not overlap,
// and their offsets refer to the text before any of them is applied.
struct Splice {
    qsizetype start, end;
    QString text;
};

QString apply(QString xml, QList<Splice> splices)
{
    // Working from the back leaves the offsets of the splices still to come untouched.
    std::stable_sort(splices.begin(), splices.end(),
                     [](const Splice &a, const Splice &b) { return a.start > b.start; });
    for (const Splice &s : splices) xml.replace(s.start, s.end - s.start, s.text);
    return xml;
}

QString esc_text(const QString &s)
{
    // A character XML cannot hold gets the spreadsheet escape for its code.
    return office::escape_xml(s, [](char16_t u) {
        // A U+0001 becomes "_x0001_", four upper-case digits, the form decode_escapes() turns
        // back.
        return QStringLiteral("_x") + QString::number(uint(u), 16).rightJustified(4, u'0').toUpper() + u'_';
    });
}

// Whether `s` holds "xHHHH_" right after `at`: an underscore there starts an escape.
bool escape_follows(const QString &s, qsizetype at)
{
    // The last character looked at is at + 6, so a shorter tail cannot hold an escape.
    if (at + 6 >= s.size() || s[at + 1] != u'x' || s[at + 6] != u'_') return false;
    // isxdigit() is defined only for unsigned char values and EOF; other characters are handed
    // over as 0, which is no hex digit.
    for (qsizetype k = at + 2; k < at + 6; ++k)
        if (!isxdigit(s[k].unicode() < 128 ? int(s[k].unicode()) : 0)) return false;
    return true;
}

// A cell text for a string element: characters XML cannot hold become escapes,
// and an underscore of the text that would start an escape in what is written,
// with the escapes written after it, is itself written as "_x005F_". Every
// reader then gets back the text as it was typed.
QString esc_value(const QString &s)
{
    if (!s.contains(u'_')) return esc_text(s);
    // Worked through for the typed text "_x0041_": underscores land at 0 and 6, the one at 6 has
    // nothing behind it, the one at 0 is followed by "x0041_" and is replaced, giving
    // "_x005F_x0041_". Written unguarded, it would read back as "A".
    const QStringList pieces = s.split(u'_');
    QString out;
    QList<qsizetype> underscores;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i) {
            // Only underscores of the typed text are noted. Those that esc_text() adds for its own
            // escapes must stay as they are, or the escapes would be disabled.
            underscores << out.size();
            out += u'_';
        }
        out += esc_text(pieces[i]);
    }
    // From the end, so the places still to look at do not move; a replacement
    // keeps its leading underscore, so what precedes it reads the same.
    for (auto it = underscores.crbegin(); it != underscores.crend(); ++it)
        if (escape_follows(out, *it)) out.replace(*it, 1, QStringLiteral("_x005F_"));
    return out;
}

QString esc_attr(const QString &s)
{
    QString out = esc_text(s);
    out.replace(u'"', QStringLiteral("&quot;"));
    // An XML reader turns raw tabs and line feeds in an attribute value into spaces, so they are
    // written as references. This comes after esc_text(), which would otherwise escape the
    // ampersands written here.
    out.replace(u'\t', QStringLiteral("&#9;"));
    out.replace(u'\n', QStringLiteral("&#10;"));
    return out;
}

QString col_letters(int c)
{
    QString letters;
    for (int k = c; k > 0; k = (k - 1) / 26) letters.prepend(QChar(u'A' + (k - 1) % 26));
    return letters;
}

QString ref_of(int row, int col) { return col_letters(col) + QString::number(row); }

// Sets one attribute in a start tag's text, adding it when missing.
QString set_attr(const QString &tag, const QString &name, const QString &value)
{
    // The blank in front is part of the match, so "ref" is not found at the tail of a longer or
    // prefixed attribute name. It is put back in the replacement.
    const QRegularExpression re(
        QStringLiteral("(\\s)%1\\s*=\\s*(\"[^\"]*\"|'[^']*')").arg(QRegularExpression::escape(name)));
    QString out = tag;
    const QRegularExpressionMatch m = re.match(out);
    if (m.hasMatch()) {
        out.replace(m.capturedStart(), m.capturedLength(),
                    m.captured(1) + name + QStringLiteral("=\"") + esc_attr(value) + u'"');
        return out;
    }
    // A new attribute goes in front of whatever closes the tag, one or two characters.
    const qsizetype at = out.endsWith(QLatin1String("/>")) ? out.size() - 2 : out.size() - 1;
    out.insert(at, u' ' + name + QStringLiteral("=\"") + esc_attr(value) + u'"');
    return out;
}

QString prefix_of(QStringView qname)
{
    const qsizetype c = qname.indexOf(u':');
    return c < 0 ? QString() : qname.left(c + 1).toString();
}

// A self-closing start tag opened up around `inner`.
QString opened(const QString &tag, const QString &qname, const QString &inner)
{
    QString open = tag;
    // Expects a tag that ends in "/>" and cuts just those two characters; callers check for it
    // first. `<row r="5" />` would leave a blank behind, which trimmed() takes off.
    open.chop(2);
    return open.trimmed() + u'>' + inner + QStringLiteral("</") + qname + u'>';
}

// The shared strings of a save: existing plain entries are reused, new texts appended.
struct SharedStrings {
    // Without a table cell_xml() writes inline strings and leaves index_for() alone.
    bool exists = false;
    XmlText xml;
    Span root;
    bool hasRoot = false;
    // The index the next new entry gets. It counts formatted entries as well, since cells count
    // them too.
    int total = 0;
    QHash<QString, int> plain;
    QStringList appended;
    // Cells that now refer to the table minus those that no longer do; result() adds it to the
    // count attribute.
    qint64 refDelta = 0;

    int index_for(const QString &text)
    {
        const auto it = plain.constFind(text);
        if (it != plain.cend()) return *it;
        // A new text takes the next index and is remembered at once, so the same text typed into
        // several cells adds one entry.
        const int i = total++;
        appended << text;
        plain.insert(text, i);
        return i;
    }

    void load(const QByteArray &bytes)
    {
        exists = true;
        xml = XmlText::decode(bytes);
        for (const Span &s : scan(xml.text, {QStringLiteral("sst")}))
            if (s.depth == 1) {
                root = s;
                hasRoot = true;
            }
        // One entry per <si> of the root, counted as the reader counts them; only
        // entries of plain <t> text are reused, the first of equal ones.
        XmlFeed feed(xml.text, SAVE_CAPS);
        QXmlStreamReader &x = feed.x;
        bool inSi = false, rich = false, inT = false;
        QString text;
        while (feed.next()) {
            const auto tok = x.tokenType();
            if (tok == QXmlStreamReader::StartElement) {
                // Only si elements directly under the root are entries; the tests for depth 3
                // likewise take only direct children, so the t inside a formatted run is not read
                // as plain text.
                if (feed.depth() == 2 && x.name() == u"si") {
                    inSi = true;
                    rich = inT = false;
                    text.clear();
                } else if (inSi && feed.depth() == 3) {
                    // An entry with runs or phonetic guides is more than its text. Marking it rich
                    // keeps it out of `plain`, so a typed text does not take on its formatting.
                    if (x.name() == u"t") inT = true;
                    else if (x.name() == u"r" || x.name() == u"rPh") rich = true;
                }
            } else if (tok == QXmlStreamReader::Characters) {
                if (inT) text += x.text();
            } else if (tok == QXmlStreamReader::EndElement) {
                if (feed.depth() == 2) inT = false;
                else if (inSi && feed.depth() == 1) {
                    inSi = false;
                    // The index moves on for rich entries too, or all later ones would be off.
                    const int i = total++;
                    if (!rich) plain.insert(decode_escapes(text), i);  // later equal texts keep the first
                }
            }
        }
    }

    // A changed reference count alone is enough to rewrite the part, even when no text was added.
    bool changed() const { return !appended.isEmpty() || refDelta != 0; }

    QByteArray result() const
    {
        if (!hasRoot) return xml.encode();
        const QString p = root.prefix();
        QString added;
        for (const QString &t : appended)
            added += QStringLiteral("<%1si><%1t xml:space=\"preserve\">%2</%1t></%1si>").arg(p, esc_value(t));
        QString tag = xml.text.mid(root.start, root.tagEnd - root.start);
        // The two counts are updated only where the writer gave them. `count` is kept from going
        // below 0 in case the file stated too few.
        if (root.attrs.hasAttribute(QLatin1String("count")))
            tag = set_attr(tag, QStringLiteral("count"),
                           QString::number(std::max<qint64>(0, root.attr("count").toLongLong() + refDelta)));
        if (root.attrs.hasAttribute(QLatin1String("uniqueCount")))
            tag = set_attr(tag, QStringLiteral("uniqueCount"), QString::number(total));
        QList<Splice> sp;
        // A self-closing root has no end tag to insert before, so it is replaced by an opened one.
        // Otherwise the start tag and the point before the end tag are two separate splices that
        // cannot overlap.
        if (root.selfClosing()) {
            sp.append({root.start, root.end, opened(tag, root.qname, added)});
        } else {
            sp.append({root.closeStart, root.closeStart, added});
            sp.append({root.start, root.tagEnd, tag});
        }
        XmlText out = xml;
        out.text = apply(xml.text, sp);
        return out.encode();
    }
};

QString cell_attrs(const QXmlStreamAttributes *old, int row, int col, const char *type)
{
    QString a = QStringLiteral(" r=\"%1\"").arg(ref_of(row, col));
    if (old)
        for (const QXmlStreamAttribute &at : *old) {
            const QStringView n = at.qualifiedName();
            // The address and type are written anew for the new value. The attributes cm and vm
            // index metadata that belongs to the old content, so they go; others, above all the
            // style s, are carried over.
            if (n == u"r" || n == u"t" || n == u"cm" || n == u"vm") continue;
            a += u' ' + n.toString() + QStringLiteral("=\"") + esc_attr(at.value().toString()) + u'"';
        }
    if (type) a += QStringLiteral(" t=\"%1\"").arg(QLatin1String(type));
    return a;
}

// The new XML of one cell; empty when the cell goes away.
QString cell_xml(const QString &p, const QXmlStreamAttributes *old, int row, int col, const Value &v,
                 SharedStrings &sst)
{
    const bool styled = old && old->hasAttribute(QLatin1String("s"));
    // Each case fills its template with a single arg() call. Chained calls would look for
    // placeholders in text already put in, and a cell text such as "%3" would be damaged.
    switch (v.kind) {
    // Clearing a cell that has a style leaves an empty c element, so borders and fill stay;
    // without one the cell disappears.
    case Value::None: return styled ? QStringLiteral("<%1c%2/>").arg(p, cell_attrs(old, row, col, nullptr)) : QString();
    case Value::Bool:
        return QStringLiteral("<%1c%2><%1v>%3</%1v></%1c>").arg(p, cell_attrs(old, row, col, "b"), v.b ? u"1" : u"0");
    case Value::Int:
        return QStringLiteral("<%1c%2><%1v>%3</%1v></%1c>")
            .arg(p, cell_attrs(old, row, col, nullptr), QString::number(v.i));
    case Value::Real:
        return QStringLiteral("<%1c%2><%1v>%3</%1v></%1c>").arg(p, cell_attrs(old, row, col, nullptr), real_text(v.d));
    case Value::Text:
        // The formula goes in without its equals sign and without a v element: no result is known
        // for it yet, so a reader has to work it out.
        if (v.is_formula())
            return QStringLiteral("<%1c%2><%1f>%3</%1f></%1c>")
                .arg(p, cell_attrs(old, row, col, nullptr), esc_text(v.s.mid(1)));
        if (sst.exists) {
            // Pairs with the decrement in patch_sheet() for an old cell of type s, so replacing
            // one shared string by another leaves the count unchanged.
            ++sst.refDelta;
            return QStringLiteral("<%1c%2><%1v>%3</%1v></%1c>")
                .arg(p, cell_attrs(old, row, col, "s"), QString::number(sst.index_for(v.s)));
        }
        // Keeps the text inside the cell, which spares the package a new part. The xml:space
        // attribute guards leading and trailing blanks.
        return QStringLiteral("<%1c%2><%1is><%1t xml:space=\"preserve\">%3</%1t></%1is></%1c>")
            .arg(p, cell_attrs(old, row, col, "inlineStr"), esc_value(v.s));
    case Value::Date:
    case Value::DateTime:
    case Value::Time: {
        // A date cell without a date format: an ISO 8601 date, as the reader took it.
        QString iso;
        if (v.kind == Value::Date) iso = v.date.toString(Qt::ISODate);
        else if (v.kind == Value::DateTime) iso = v.dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        else {
            iso = v.time.toString(QStringLiteral("HH:mm:ss"));
            if (v.usec) iso += QStringLiteral(".%1").arg(v.usec, 6, 10, QLatin1Char('0'));
        }
        return QStringLiteral("<%1c%2><%1v>%3</%1v></%1c>").arg(p, cell_attrs(old, row, col, "d"), iso);
    }
    // Reached by a Duration, which is written as the text display() gives for it.
    default:
        return QStringLiteral("<%1c%2><%1is><%1t xml:space=\"preserve\">%3</%1t></%1is></%1c>")
            .arg(p, cell_attrs(old, row, col, "inlineStr"), esc_value(display(v)));
    }
}

using SheetEdits = QMap<std::pair<int, int>, Value>;

// What a first pass over an edited worksheet learns before anything is written.
struct SheetFacts {
    QHash<quint64, int> cells;            // edited addresses -> how many cells stand there
    QSet<int> rows;                       // the numbers of the row elements
    QHash<QString, SharedGroup> masters;  // shared groups whose master is edited, by si
    bool formulaTouched = false;          // an edited cell held a formula
};

// Reads the whole sheet without writing anything, so that a second patch_sheet() pass knows in
// advance which edited cells and rows exist and which edited cells are masters.
SheetFacts survey(office::ZipParts &zip, const QString &part, const SheetEdits &edits)
{
    SheetFacts facts;
    XmlFeed feed(zip, part, XmlFeed::Whole);
    QXmlStreamReader &x = feed.x;
    SheetPlace place;
    bool edited = false, inMaster = false;
    QString si, formula;
    while (feed.next()) {
        const auto tok = x.tokenType();
        if (tok == QXmlStreamReader::StartElement) {
            const int level = place.start(feed);
            if (level == SheetPlace::Row) {
                facts.rows.insert(place.at.row);
            } else if (level == SheetPlace::Cell) {
                edited = edits.contains({place.at.row, place.at.col});
                // A count above 1 means two cells share the address; patched() then refuses the
                // edit.
                if (edited) ++facts.cells[Sheet::key(place.at.row, place.at.col)];
            } else if (level < 0 && edited && place.level == SheetPlace::Cell && feed.depth() == 5
                       && x.name() == u"f") {
                facts.formulaTouched = true;
                const auto a = x.attributes();
                // True for dependants as well; which one it was shows only at the end of the f,
                // where a master has text and a dependant none.
                inMaster = a.value(QLatin1String("t")) == u"shared";
                si = a.value(QLatin1String("si")).toString();
                formula.clear();
            }
        } else if (tok == QXmlStreamReader::Characters) {
            if (inMaster) formula += x.text();
        } else if (tok == QXmlStreamReader::EndElement) {
            if (inMaster && feed.depth() == 4) {
                inMaster = false;
                if (!formula.isEmpty()) facts.masters.insert(si, {place.at.row, place.at.col, formula});
            }
            place.end(feed);
        }
    }
    if (!place.sawData) throw ExtractError("MissingPart");
    return facts;
}

// The text of one part read in splice mode, written out again piece by piece:
// what is copied comes out as it came in, what is put is new.
class SpliceOut {
public:
    // Keeps a reference, so the feed has to outlive this object.
    explicit SpliceOut(const XmlFeed &feed) : m_feed(feed) {}

    void begin()
    {
        // The form is known only after the first bytes have been read, so this is called after the
        // first next() and not in the constructor. The byte-order mark is put in as raw bytes, and
        // the encoders, made without a flag for it, add none of their own.
        switch (m_feed.form()) {
        case XmlText::Utf8Bom:
            m_out = "\xEF\xBB\xBF";
            m_enc = QStringEncoder(QStringConverter::Utf8);
            break;
        case XmlText::Utf16Le:
            m_out = "\xFF\xFE";
            m_enc = QStringEncoder(QStringConverter::Utf16LE);
            break;
        case XmlText::Utf16Be:
            m_out = "\xFE\xFF";
            m_enc = QStringEncoder(QStringConverter::Utf16BE);
            break;
        default: m_enc = QStringEncoder(QStringConverter::Utf8); break;
        }
        m_started = true;
    }
    bool started() const { return m_started; }
    qint64 copied() const { return m_copied; }

    void copy_to(qint64 pos)
    {
        // A position already passed is ignored, so two splices at the same place may both ask for
        // the copy.
        if (pos <= m_copied) return;
        m_out += m_enc.encode(
            QStringView(m_feed.window()).mid(qsizetype(m_copied - m_feed.window_base()), qsizetype(pos - m_copied)));
        m_copied = pos;
    }
    // Moves on without writing: what lies between is left out of the result. It never goes back,
    // which would write text twice.
    void skip_to(qint64 pos) { m_copied = std::max(m_copied, pos); }
    void put(const QString &text)
    {
        if (!text.isEmpty()) m_out += m_enc.encode(text);
    }
    void copy_rest() { copy_to(m_feed.window_base() + m_feed.window().size()); }

    // The text of the tag that ends at `tagEnd`, and where it begins.
    qint64 tag_start(qint64 tagEnd) const
    {
        // The same search as in scan(), but relative to the window, whose beginning moves as text
        // is released.
        const qsizetype at = m_feed.window().lastIndexOf(u'<', qsizetype(tagEnd - m_feed.window_base() - 1));
        return at < 0 ? tagEnd : m_feed.window_base() + at;
    }
    QString text(qint64 from, qint64 to) const
    {
        return m_feed.window().mid(qsizetype(from - m_feed.window_base()), qsizetype(to - from));
    }
    // Whether the tag that ends at `tagEnd` closes itself ("/>").
    bool ends_closed(qint64 tagEnd) const
    {
        const qsizetype at = qsizetype(tagEnd - m_feed.window_base());
        return at >= 2 && m_feed.window()[at - 2] == u'/';
    }
    QByteArray take() { return std::move(m_out); }

private:
    const XmlFeed &m_feed;
    QStringEncoder m_enc;
    QByteArray m_out;
    qint64 m_copied = 0;
    bool m_started = false;
};

struct SheetPatch {
    QByteArray bytes;      // empty when nothing had to change
    bool dropped = false;  // cached results were taken out
    // A pass without a survey guessed that cells and rows stand in order and
    // that a shared formula's master comes before its dependants; false when
    // the sheet proved otherwise, so the pass is made again with what it learned.
    bool sound = true;
    QString odd;  // where the sheet's addresses disagree with its rows (CellCursor)
};

// Streams one worksheet through: edited cells written anew, new cells put in
// their rows in column order and new rows in row order, dependants of an edited
// shared-formula master given their own formula, and, with `dropCached`, the
// cached result of every formula and formula block left out, so none can stay
// stale. Everything else is copied as it was.
// With `known` (a survey of the sheet) every decision is certain. Without it the
// one pass decides as it goes, as for a sheet written in order, and fills
// `learned` as a survey would; `sound` then says whether its guesses held.
SheetPatch patch_sheet(office::ZipParts &zip, const QString &part, const SheetEdits &edits, const SheetFacts *known,
                       SheetFacts *learned, SharedStrings &sst, bool dropCached,
                       const std::function<void(double)> &share)
{
    SheetPatch res;
    const bool guessing = !known;
    SheetFacts facts = known ? *known : SheetFacts();
    // New cells by row and column; rows without an element of their own. A pass
    // that guesses holds every edit as a new row until its row shows up.
    QMap<int, QMap<int, const Value *>> inserts, newRows;
    int maxRow = 0, maxCol = 0;
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        // An edit to None adds nothing. If a cell stands at the address it is met in the stream
        // and replaced there.
        if (it.value().kind == Value::None) continue;
        // With a survey, a cell known to exist is replaced in place and must not be put in a
        // second time.
        if (!guessing && facts.cells.contains(Sheet::key(it.key().first, it.key().second))) continue;
        auto &into = !guessing && facts.rows.contains(it.key().first) ? inserts : newRows;
        into[it.key().first][it.key().second] = &it.value();
        maxRow = std::max(maxRow, it.key().first);
        maxCol = std::max(maxCol, it.key().second);
    }
    // What a guessing pass put in as new, and the shared groups whose dependants
    // it passed before their edited master.
    QSet<quint64> madeCells;
    QSet<int> madeRows;
    QSet<QString> dependantsBefore;
    // These records matter only to a guessing pass, which compares them at the end with what the
    // sheet turned out to hold.
    auto made_cells = [&](const QMap<int, const Value *> &row, int r) {
        if (guessing)
            for (auto c = row.cbegin(); c != row.cend(); ++c) madeCells.insert(Sheet::key(r, c.key()));
    };
    auto made_rows = [&](auto from, auto to) {
        if (guessing)
            for (auto r = from; r != to; ++r) {
                madeRows.insert(r.key());
                made_cells(r.value(), r.key());
            }
    };
    bool changed = false;
    QString p;  // the prefix of the sheet's elements
    // Has a side effect: cell_xml() adds texts to `sst` and counts references. Each new cell must
    // therefore go through here exactly once in a pass.
    auto cells_xml = [&](const QMap<int, const Value *> &row, int r) {
        QString out;
        for (auto c = row.cbegin(); c != row.cend(); ++c) out += cell_xml(p, nullptr, r, c.key(), **c, sst);
        return out;
    };
    auto rows_xml = [&](auto from, auto to) {
        QString out;
        for (auto r = from; r != to; ++r)
            out += QStringLiteral("<%1row r=\"%2\">%3</%1row>").arg(p).arg(r.key()).arg(cells_xml(r.value(), r.key()));
        return out;
    };

    XmlFeed feed(zip, part, XmlFeed::Splice);
    QXmlStreamReader &x = feed.x;
    const qint64 stated = zip.stated_size(part);
    SpliceOut out(feed);
    SheetPlace place;
    QList<Block> blocks;                  // formula blocks seen so far; their other cells come after them
    QMap<int, const Value *> rowInserts;  // still to put into the current row
    bool dimensionDone = false;
    // A cell being written anew: everything up to its end is left out.
    bool replacing = false;
    QXmlStreamAttributes oldAttrs;
    const Value *newValue = nullptr;
    // A child of a cell being left out (a cached value) or replaced (a formula).
    int skipDepth = 0;
    QString afterSkip;
    bool cellHasFormula = false, cellInBlock = false;
    int rowsSeen = 0;
    // The shared formula of an edited cell, read by a guessing pass.
    std::optional<QString> masterSi;
    QString masterText;
    bool inMasterF = false;

    while (feed.next()) {
        if (!out.started()) out.begin();
        const auto tok = x.tokenType();
        // The offset just past the current token; tag_start() leads back from it to where the tag
        // begins.
        const qint64 off = x.characterOffset();
        if (tok == QXmlStreamReader::StartElement) {
            if (replacing && guessing && feed.depth() == 5 && x.name() == u"f") {
                // What the survey learns of an edited cell's formula.
                facts.formulaTouched = true;
                const auto a = x.attributes();
                if (a.value(QLatin1String("t")) == u"shared") masterSi = a.value(QLatin1String("si")).toString();
                inMasterF = true;
            }
            // Nothing inside a dropped element is looked at further. place.start() may be missed
            // here because the children of a cell do not change the level.
            if (replacing || skipDepth) continue;
            // Where the tag begins and what it says, looked up only where a splice needs them.
            const qint64 start = out.tag_start(off);
            const auto tag = [&] { return out.text(start, off); };
            const auto selfClosing = [&] { return out.ends_closed(off); };
            const int level = place.start(feed);
            if (level == SheetPlace::Data) {
                p = prefix_of(x.qualifiedName());
                // An empty, self-closed sheetData has no end tag before which rows could go, so it
                // is opened up around all the new rows at once.
                if (!newRows.isEmpty() && selfClosing()) {
                    out.copy_to(start);
                    out.skip_to(off);
                    out.put(opened(tag(), x.qualifiedName().toString(), rows_xml(newRows.cbegin(), newRows.cend())));
                    made_rows(newRows.cbegin(), newRows.cend());
                    newRows.clear();
                    changed = true;
                }
            } else if (level == SheetPlace::Row) {
                const int r = place.at.row;
                if (guessing) facts.rows.insert(r);
                // New rows with smaller numbers go in front of this one. Original text up to the
                // tag is copied first, then the new text put, which is the order every insertion
                // here keeps.
                if (!newRows.isEmpty() && newRows.firstKey() < r) {
                    const auto until = newRows.lowerBound(r);
                    out.copy_to(start);
                    out.put(rows_xml(newRows.cbegin(), until));
                    made_rows(newRows.cbegin(), until);
                    newRows.erase(newRows.cbegin(), until);
                    changed = true;
                }
                if (!inserts.isEmpty()) rowInserts = inserts.take(r);
                // The row exists after all, so its held edits become cells to insert into it
                // instead of a new row element. Smaller keys were dealt with just above.
                if (guessing && !newRows.isEmpty() && newRows.firstKey() == r) rowInserts = newRows.take(r);
                if (!rowInserts.isEmpty() && selfClosing()) {
                    out.copy_to(start);
                    out.skip_to(off);
                    out.put(opened(tag(), x.qualifiedName().toString(), cells_xml(rowInserts, r)));
                    made_cells(rowInserts, r);
                    rowInserts.clear();
                    changed = true;
                }
                if (share && (++rowsSeen & 1023) == 0 && stated > 0) share(double(feed.inflated()) / double(stated));
            } else if (level == SheetPlace::Cell) {
                const int r = place.at.row, c = place.at.col;
                // New cells left of this one go in front of it: with B and E to add and D
                // arriving, B is put in now and E waits for a later cell or the end of the row.
                if (!rowInserts.isEmpty() && rowInserts.firstKey() < c) {
                    QMap<int, const Value *> before;
                    while (!rowInserts.isEmpty() && rowInserts.firstKey() < c) {
                        const int first = rowInserts.firstKey();
                        before.insert(first, rowInserts.take(first));
                    }
                    out.copy_to(start);
                    out.put(cells_xml(before, r));
                    made_cells(before, r);
                    changed = true;
                }
                const auto e = edits.isEmpty() ? edits.cend() : edits.constFind({r, c});
                if (e != edits.cend()) {
                    if (guessing) {
                        ++facts.cells[Sheet::key(r, c)];
                        // The edit was held as a new cell; since the cell exists it is replaced
                        // instead, and leaving the entry would write the address twice.
                        rowInserts.remove(c);
                        masterText.clear();
                        masterSi.reset();
                    }
                    out.copy_to(start);
                    replacing = true;
                    oldAttrs = x.attributes();
                    newValue = &e.value();
                    // The old cell gives up its reference to the string table; cell_xml() counts a
                    // new one if the new value goes there too.
                    if (oldAttrs.value(QLatin1String("t")) == u"s") --sst.refDelta;
                    changed = true;
                } else {
                    cellHasFormula = false;
                    cellInBlock = false;
                    // Cells of an array or data table block other than the first hold a result but
                    // no f of their own, so the blocks are the only sign that their value is a
                    // cached one.
                    if (dropCached)
                        for (const Block &b : std::as_const(blocks))
                            if (b.holds(r, c)) cellInBlock = true;
                }
            } else if (level < 0 && place.level == SheetPlace::Cell && feed.depth() == 5) {
                if (x.name() == u"f") {
                    const auto a = x.attributes();
                    cellHasFormula = true;
                    const QStringView type = a.value(QLatin1String("t"));
                    if (dropCached && (type == u"array" || type == u"dataTable"))
                        if (const auto b = block_of(a.value(QLatin1String("ref")))) blocks.append(*b);
                    const auto m = type == u"shared" ? facts.masters.constFind(a.value(QLatin1String("si")).toString())
                                                     : facts.masters.cend();
                    // A shared formula passed before any edited master of its group is known. It
                    // is copied as it stands, and if the master turns up later that copy would
                    // point to nothing, so the pass counts as unsound.
                    if (guessing && type == u"shared" && m == facts.masters.cend())
                        dependantsBefore.insert(a.value(QLatin1String("si")).toString());
                    // The master is being overwritten, so the dependant's f is replaced by a plain
                    // one with its own translated formula; from then on it stands alone.
                    if (m != facts.masters.cend() && !(m->row == place.at.row && m->col == place.at.col)) {
                        out.copy_to(start);
                        skipDepth = 5;
                        const QString fp = prefix_of(x.qualifiedName());
                        afterSkip = QStringLiteral("<%1f>%2</%1f>")
                                        .arg(fp, esc_text(translate_formula(m->formula, place.at.row - m->row,
                                                                            place.at.col - m->col)));
                        changed = true;
                    }
                } else if (x.name() == u"v" && dropCached && (cellHasFormula || cellInBlock)) {
                    out.copy_to(start);
                    skipDepth = 5;
                    afterSkip.clear();
                    changed = res.dropped = true;
                }
            } else if (level < 0 && feed.depth() == 2 && x.name() == u"dimension" && !dimensionDone && maxRow > 0) {
                dimensionDone = true;
                const QString ref = x.attributes().value(QLatin1String("ref")).toString();
                if (const auto b = block_of(ref)) {
                    // The dimension stands ahead of the cells, so the new size is worked out from
                    // the edits alone: "A1:C10" with a new value in B12 becomes "A1:C12". A range
                    // already large enough is left untouched.
                    const int r2 = std::max(b->r2, maxRow), c2 = std::max(b->c2, maxCol);
                    if (r2 != b->r2 || c2 != b->c2) {
                        out.copy_to(start);
                        out.skip_to(off);
                        out.put(
                            set_attr(tag(), QStringLiteral("ref"),
                                     ref_of(std::min(b->r1, maxRow), std::min(b->c1, maxCol)) + u':' + ref_of(r2, c2)));
                        changed = true;
                    }
                }
            }
        } else if (tok == QXmlStreamReader::Characters) {
            if (inMasterF) masterText += x.text();
        } else if (tok == QXmlStreamReader::EndElement) {
            if (inMasterF && feed.depth() == 4) {
                inMasterF = false;
                if (masterSi && !masterText.isEmpty()) {
                    // Dependants already written out still refer to this master, which the edit
                    // takes away.
                    if (dependantsBefore.contains(*masterSi)) res.sound = false;
                    facts.masters.insert(*masterSi, {place.at.row, place.at.col, masterText});
                }
            }
            if (skipDepth) {
                // The depth falls to 4 exactly when the skipped child itself ends; ends deeper
                // inside leave it higher and are passed over.
                if (feed.depth() == skipDepth - 1) {
                    out.skip_to(off);
                    out.put(afterSkip);
                    skipDepth = 0;
                }
                continue;
            }
            const int level = place.end(feed);
            if (replacing) {
                if (level == SheetPlace::Cell) {
                    out.skip_to(off);
                    // Writes the new cell in place of the old one at its end. The result is empty
                    // for a cleared cell without a style, which removes it.
                    out.put(cell_xml(p, &oldAttrs, place.at.row, place.at.col, *newValue, sst));
                    replacing = false;
                }
                continue;
            }
            if (level == SheetPlace::Row) {
                // What is left here lies to the right of the last cell, so it goes directly in
                // front of the row's end tag.
                if (!rowInserts.isEmpty()) {
                    out.copy_to(out.tag_start(off));
                    out.put(cells_xml(rowInserts, place.at.row));
                    made_cells(rowInserts, place.at.row);
                    rowInserts.clear();
                    changed = true;
                }
                // Keep the text held in memory short.
                if (off - out.copied() > (1 << 18)) out.copy_to(off);
                // Only text already copied or skipped may go, since copy_to() still reads the rest
                // from the window. Copying in steps of more than 262144 characters keeps the
                // encoder from being called for each row.
                feed.release_before(out.copied());
            } else if (level == SheetPlace::Data && !newRows.isEmpty()) {
                out.copy_to(out.tag_start(off));
                out.put(rows_xml(newRows.cbegin(), newRows.cend()));
                made_rows(newRows.cbegin(), newRows.cend());
                newRows.clear();
                changed = true;
            }
        }
    }
    if (!place.sawData) throw ExtractError("MissingPart");
    res.odd = place.at.odd;
    // Handed over before the verdict, so the caller gets the counts and masters whatever comes of
    // the pass.
    if (learned) *learned = facts;
    if (guessing) {
        // A cell or row put in as new that the sheet holds after all, or an
        // edited master whose dependants came first: the guesses did not hold.
        for (const quint64 k : std::as_const(madeCells))
            if (facts.cells.contains(k)) res.sound = false;
        for (const int r : std::as_const(madeRows))
            if (facts.rows.contains(r)) res.sound = false;
        // No bytes are returned for an unsound pass; the caller also has to undo what it did to
        // `sst`.
        if (!res.sound) return res;
    }
    // Empty bytes tell patched() to leave the part as it is in the package.
    if (!changed) return res;
    out.copy_rest();
    res.bytes = out.take();
    return res;
}

QString part_name(const QString &absPartName)
{
    // Content types name parts with a leading slash, entries of the zip have none; this makes the
    // two comparable.
    return absPartName.startsWith(u'/') ? absPartName.mid(1) : absPartName;
}

const QString &unsure_strings_text()
{
    static const QString t = QStringLiteral(
        "이 통합 문서의 공유 문자열 표(sharedStrings)는 항목을 확실히 셀 수 없게 되어 있어(<si> 안에 <si>), "
        "셀이 어느 글자를 가리키는지 정할 수 없습니다. 고친 내용을 저장하지 않았습니다.");
    return t;
}

}  // namespace

QString uncertain_sheet_text(const QString &title, const QString &where)
{
    return QStringLiteral("시트 '%1'의 셀 주소(%2)가 행 번호나 순서와 맞지 않아, 고친 내용을 어느 셀에 쓸지 정할 수 "
                          "없습니다. 저장하지 않았습니다.")
        .arg(title, where);
}

// Builds the bytes of the saved package and leaves the book itself as it was. Changed parts gather
// in `replace` and dropped ones in `remove`; nothing is packed until every part has been worked
// out, so a refusal on the way yields no half-made package.
QByteArray Workbook::patched(const Edits &edits, bool keep_macros, bool macro_name, const Progress &progress) const
{
    try {
        office::ZipParts zip(m_bytes, SAVE_CAPS);
        QHash<QString, QByteArray> replace;
        QSet<QString> remove;
        SharedStrings sst;

        bool anyEdit = false;
        for (auto it = edits.cbegin(); it != edits.cend(); ++it)
            if (!it.value().isEmpty() && sheet_index(it.key()) >= 0) anyEdit = true;
        // Refused before any work is done: with entries that cannot be counted, an index written
        // into a cell might name another text.
        if (anyEdit && !m_sstCertain) throw FileError(unsure_strings_text());
        if (anyEdit && !m_sstPart.isEmpty()) sst.load(zip.read_all(m_sstPart));

        // Every sheet an edit reaches, and after any edit every sheet that may
        // hold formulas: their cached results may now be stale.
        QList<int> todo;
        // A sheet whose reading stopped early may hold formulas nobody has seen, so it is included
        // although its flag says nothing of them.
        for (int i = 0; i < sheets.size(); ++i)
            if (!edits.value(sheets[i].title).isEmpty() || (anyEdit && (sheets[i].formulas || !sheets[i].complete)))
                todo << i;
        bool formulaTouched = false, dropped = false;
        for (int k = 0; k < todo.size(); ++k) {
            const Sheet &sh = sheets[todo[k]];
            const SheetEdits mine = edits.value(sh.title);
            const auto share = [&](double d) {
                if (progress) progress(std::clamp((k + d) / double(todo.size()), 0.0, 1.0));
            };
            // One pass as a rule; a sheet out of order is surveyed and passed again.
            SheetFacts facts;
            // The first pass adds strings and shifts the reference count. If it proves unsound the
            // table is set back, or the second pass would count everything twice.
            const SharedStrings sstBefore = sst;
            SheetPatch r = patch_sheet(zip, sh.part, mine, nullptr, &facts, sst, anyEdit, share);
            if (!r.sound) {
                sst = sstBefore;
                facts = survey(zip, sh.part, mine);
                r = patch_sheet(zip, sh.part, mine, &facts, nullptr, sst, anyEdit, share);
            }
            // Of two cells with one address only one is shown; an edit of it
            // cannot say which of them it means.
            for (auto it = mine.cbegin(); it != mine.cend(); ++it)
                if (facts.cells.value(Sheet::key(it.key().first, it.key().second)) > 1)
                    throw FileError(
                        QStringLiteral("시트 '%1'에 주소가 같은 셀(%2)이 둘 이상 있어, 고친 내용을 어느 셀에 쓸지 "
                                       "정할 수 없습니다. 저장하지 않았습니다.")
                            .arg(sh.title, ref_of(it.key().first, it.key().second)));
            // Cells whose addresses leave their rows or go back: which cell an edit
            // means, and where a new one goes, cannot be told with certainty.
            if (!mine.isEmpty() && !r.odd.isEmpty()) throw FileError(uncertain_sheet_text(sh.title, r.odd));
            // Both sides count: an edit that overwrites a formula and one that puts a formula in
            // each make the stored calculation order outdated.
            formulaTouched |= facts.formulaTouched;
            for (const Value &v : mine) formulaTouched |= v.is_formula();
            dropped |= r.dropped;
            if (!r.bytes.isEmpty()) replace.insert(sh.part, r.bytes);
        }
        // Has to wait until the last sheet is done, because each sheet may have added texts.
        if (sst.changed()) replace.insert(m_sstPart, sst.result());

        // Drop what no longer holds: the calculation order after a formula change,
        // the macro project when the target keeps none.
        if (formulaTouched && !m_calcChainPart.isEmpty()) remove.insert(m_calcChainPart);
        if (!keep_macros && !m_vbaPart.isEmpty()) {
            remove.insert(m_vbaPart);
            // The macro project may have relationships of its own; that list and the parts it
            // names belong to the project and leave with it.
            const QString vbaRels = office::rels_name_of(m_vbaPart);
            if (zip.has(vbaRels)) {
                remove.insert(vbaRels);
                for (const office::Rel &r : office::read_rels(zip, m_vbaPart)) remove.insert(r.target);
            }
        }

        // Formulas are worked out again on opening: Excel follows the flag, and a
        // formula without a cached result is worked out by every reader.
        bool mayHoldFormulas = dropped || formulaTouched;
        for (const Sheet &sh : sheets) mayHoldFormulas |= sh.formulas || !sh.complete;
        if (anyEdit && mayHoldFormulas) {
            XmlText wb = XmlText::decode(zip.read_all(m_wbPart));
            const QList<Span> spans =
                scan(wb.text, {QStringLiteral("calcPr"), QStringLiteral("sheets"), QStringLiteral("functionGroups"),
                               QStringLiteral("externalReferences"), QStringLiteral("definedNames")});
            // Both point into `spans`, which does not change any more.
            const Span *calc = nullptr, *after = nullptr;
            for (const Span &s : spans) {
                // Only children of the workbook element count. The names asked for besides calcPr
                // stand before it in the order the format prescribes, so the last one seen marks
                // where a new calcPr may go.
                if (s.depth != 2) continue;
                if (s.name == u"calcPr") calc = &s;
                else after = &s;
            }
            QList<Splice> sp;
            if (calc) {
                if (calc->attr("fullCalcOnLoad") != u"1" && calc->attr("fullCalcOnLoad") != u"true")
                    sp.append({calc->start, calc->tagEnd,
                               set_attr(wb.text.mid(calc->start, calc->tagEnd - calc->start),
                                        QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"))});
            } else if (after) {
                sp.append(
                    {after->end, after->end, QStringLiteral("<%1calcPr fullCalcOnLoad=\"1\"/>").arg(after->prefix())});
            }
            if (!sp.isEmpty()) {
                wb.text = apply(wb.text, sp);
                replace.insert(m_wbPart, wb.encode());
            }
        }

        // Relationships to removed parts go with them.
        if (!remove.isEmpty()) {
            const QString relsName = office::rels_name_of(m_wbPart);
            if (zip.has(relsName)) {
                // Targets may be written relative to the workbook's folder, so each is resolved to
                // a full part name before the comparison. External targets are no parts and are
                // skipped.
                XmlText rels = XmlText::decode(zip.read_all(relsName));
                QList<Splice> sp;
                for (const Span &s : scan(rels.text, {QStringLiteral("Relationship")}))
                    if (s.attr("TargetMode") != u"External"
                        && remove.contains(office::resolve_target(office::folder_of(m_wbPart), s.attr("Target"))))
                        sp.append({s.start, s.end, QString()});
                if (!sp.isEmpty()) {
                    rels.text = apply(rels.text, sp);
                    replace.insert(relsName, rels.encode());
                }
            }
        }

        // Content types: removed parts leave, the workbook's type follows the target.
        const QString ctName = QStringLiteral("[Content_Types].xml");
        if (zip.has(ctName)) {
            XmlText ct = XmlText::decode(zip.read_all(ctName));
            QList<Splice> sp;
            for (const Span &s : scan(ct.text, {QStringLiteral("Override")})) {
                const QString part = part_name(s.attr("PartName"));
                if (remove.contains(part)) {
                    sp.append({s.start, s.end, QString()});
                } else if (part == m_wbPart) {
                    const QString type = s.attr("ContentType");
                    // Only the macro or plain half of the type is switched to fit the name; a
                    // template stays a template.
                    QString want = type;
                    if (macro_name && type == kSheetType) want = kMacroType;
                    else if (macro_name && type == kTemplateType) want = kMacroTemplateType;
                    else if (!macro_name && type == kMacroType) want = kSheetType;
                    else if (!macro_name && type == kMacroTemplateType) want = kTemplateType;
                    if (want != type)
                        sp.append(
                            {s.start, s.tagEnd,
                             set_attr(ct.text.mid(s.start, s.tagEnd - s.start), QStringLiteral("ContentType"), want)});
                }
            }
            if (!sp.isEmpty()) {
                ct.text = apply(ct.text, sp);
                replace.insert(ctName, ct.encode());
            }
        }
        // Nothing to change: the package goes out as it came in, byte for byte.
        if (replace.isEmpty() && remove.isEmpty()) return m_bytes;
        return office::rezip(m_bytes, replace, remove, QStringLiteral("Excel 파일을 만들지 못했습니다"));
    } catch (const ExtractError &e) {
        throw FileError(office::read_error_text(e.typeName(), excel_kind()));
    } catch (const std::bad_alloc &) {
        throw FileError(QStringLiteral("Excel 파일을 저장할 수 없습니다: 메모리가 부족합니다. 저장하지 않았습니다."));
    }
}

Workbook Workbook::written(const QString &path, const Edits &edits, bool keep_macros, bool macro_name,
                           const Progress &progress) const
{
    // Patching takes the first nine tenths of the progress; the write and the reading back follow
    // without reports.
    const QByteArray bytes = patched(edits, keep_macros, macro_name, [&](double d) {
        if (progress) progress(0.9 * d);
    });
    write_bytes_file(path, bytes);
    // The book is read again from the bytes just written, with the limits of the first reading, so
    // cells, formats and part names match the file.
    return from_bytes(bytes, m_maxRows, m_maxCols);
}

// The assignment comes last: if patching, writing or reading back throws, this book keeps its old
// content and the edits can be tried again.
void Workbook::save(const QString &path, const Edits &edits, bool keep_macros, bool macro_name,
                    const Progress &progress)
{
    *this = written(path, edits, keep_macros, macro_name, progress);
}

}  // namespace xlsx
