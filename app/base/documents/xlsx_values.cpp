/*
 * Turns cell text into typed Values and Values back into text. When reading, number_value()
 * interprets a number by its cell format and hands date serials to serial_datetime(), while
 * iso_value() parses date and time text. display() gives the text to show, and value_for() takes
 * edited text back, accepting the date and time forms display() writes and leaving the rest to
 * value_of(). serial_of() works in the opposite direction to serial_datetime(), so the epochs and
 * the early-1900 shift must match in both.
 */
#include "base/documents/xlsx_detail.h"
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <optional>

namespace xlsx {

namespace {

// Adds the day count to the epoch: in the 1900 system 45000 gives 2023-03-15. A serial from 0 up
// to 1 has no day part and becomes a Time, so 0.5 gives 12:00:00.
void serial_datetime(double serial, bool date1904, Value *out)
{
    // Day and fraction as the spreadsheet counts them, the fraction to the millisecond.
    const double day = std::floor(serial);
    qint64 ms = qint64(std::nearbyint((serial - day) * 86400000.0));
    // A fraction just short of a full day can round up to 86400000, which no QTime holds. The last
    // test keeps it out of this branch, and addMSecs() below carries it into the next day.
    if (serial >= 0 && serial < 1 && ms < 86400000) {
        const QTime t = QTime(0, 0).addMSecs(int(ms));
        out->kind = Value::Time;
        out->time = QTime(t.hour(), t.minute(), t.second());
        out->usec = int(ms % 1000) * 1000;
        return;
    }
    qint64 days = qint64(day);
    // Counted from 1899-12-30, serial 61 falls on 1900-03-01 but serials below 60 would land a day
    // early. The step moves serial 1 from 1899-12-31 to 1900-01-01; 59 and 60 both give
    // 1900-02-28.
    if (!date1904 && serial > 0 && serial < 60) ++days;  // the 1900 leap-year slip
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    QDateTime dt(epoch.addDays(days), QTime(0, 0), Qt::UTC);
    dt = dt.addMSecs(ms);
    out->kind = Value::DateTime;
    out->dt = dt;
}

// The typed text with every decimal digit of any script as an ASCII digit.
QString ascii_digits(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) out += c.isDigit() && c.unicode() >= 0x80 ? QChar(u'0' + c.digitValue()) : c;
    return out;
}

}  // namespace

namespace detail {

Value number_value(const QString &raw, const office::CellFormat *fmt, bool date1904)
{
    Value v;
    const QString t = raw.trimmed();
    if (t.isEmpty()) return v;
    const bool realForm = t.contains(u'.') || t.contains(u'e') || t.contains(u'E');
    bool ok = false;
    if (!realForm) {
        const qint64 i = t.toLongLong(&ok);
        // A whole number in a date or elapsed cell must go on to the double path, or a date cell
        // holding 45000 would come back as a plain Int.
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
    // Outside this range the number stays a number: -5 in a date cell gives Real -5, as the Int
    // branch has already passed it over.
    if (fmt && fmt->date && d >= 0 && d < 2958466) {
        serial_datetime(d, date1904, &v);
        return v;
    }
    v.kind = Value::Real;  // also an integer too long for 64 bits
    v.d = d;
    return v;
}

// One character picks the only parser tried: T for date with time, a colon for time alone,
// otherwise a date. What that parser refuses, such as 2026-02-30, comes back as trimmed Text.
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

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale. That fits well within 64 bytes, so the error code is not looked at.
QString real_text(double d)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// Each group becomes one UTF-16 unit: a_x000A_b gives a, a line feed and b. Matches do not
// overlap, so an escaped underscore works: _x005F_x000A_ yields _ and then the copied rest x000A_,
// leaving the literal _x000A_.
QString decode_escapes(const QString &s)
{
    if (!s.contains(QLatin1String("_x"))) return s;
    static const QRegularExpression esc(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    out.reserve(s.size());
    qsizetype at = 0;
    for (auto it = esc.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(s).mid(at, m.capturedStart() - at);
        out += QChar(char16_t(m.captured(1).toUInt(nullptr, 16)));
        at = m.capturedEnd();
    }
    out += QStringView(s).mid(at);
    return out;
}

}  // namespace detail

// Kinds are not converted first, so Int 1 and Real 1.0 differ. A Time needs both parts compared,
// as time holds whole seconds and usec the rest.
bool Value::operator==(const Value &o) const
{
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

QString display(const Value &v)
{
    switch (v.kind) {
    case Value::None: return {};
    case Value::Bool: return v.b ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case Value::Int: return QString::number(v.i);
    case Value::Real:
        // Whole values skip %.10g, which would write 12345678901 as 1.23456789e+10. The 1e18 limit
        // keeps the cast within qint64, and isfinite() keeps out infinity, which equals its own
        // trunc().
        if (std::isfinite(v.d) && v.d == std::trunc(v.d) && std::fabs(v.d) < 1e18) return QString::number(qint64(v.d));
        return QString::asprintf("%.10g", v.d);
    case Value::Text: return v.s;
    case Value::DateTime: {
        const QTime t = v.dt.time();
        return v.dt.toString(t.hour() || t.minute() ? QStringLiteral("yyyy-MM-dd HH:mm")
                                                    : QStringLiteral("yyyy-MM-dd"));
    }
    case Value::Date: return v.date.toString(QStringLiteral("yyyy-MM-dd"));
    case Value::Time: {
        QString s = v.time.toString(QStringLiteral("HH:mm:ss"));
        if (v.usec) s += QStringLiteral(".%1").arg(v.usec, 6, 10, QLatin1Char('0'));
        return s;
    }
    case Value::Duration: {
        // Hours do not wrap at 24: 1.5 days is 129600 seconds and shows as 36:00:00. The sign is
        // split off so it appears once, -0.25 giving -6:00:00.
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

// Picks a kind from the typed text alone. Commas are dropped only in the copy used for the number
// tests, so 1,234 gives Int 1234 while ordinary text keeps its commas.
Value value_of(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};
    if (trimmed.startsWith(u'=')) return Value::text(trimmed);
    QString num = ascii_digits(trimmed);
    num.remove(u',');
    qsizetype minus = 0;
    while (minus < num.size() && num[minus] == u'-') ++minus;
    static const QRegularExpression leadingZero(QStringLiteral("^-?0[0-9]+$"));
    static const QRegularExpression whole(QStringLiteral("^-?[0-9]+$"));
    static const QRegularExpression real(
        QStringLiteral("^-?([0-9]*\\.[0-9]+([eE][+-]?[0-9]+)?|[0-9]+[eE][+-]?[0-9]+)$"));
    // Entries that would lose digits as numbers stay text: 007 would become 7, and past 15 digits
    // a double may not hold them all. The limit also keeps toLongLong() below from overflowing. A
    // lone 0 does not match leadingZero and becomes an Int.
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
    // Plain text comes back as typed, outer blanks included, unlike the trimmed branches above.
    return Value::text(text);
}

namespace {

// The day count a date format shows a date or time by; none before the epoch.
std::optional<double> serial_of(const Value &v, bool date1904)
{
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    auto day_of = [&](const QDate &d) -> std::optional<double> {
        qint64 days = epoch.daysTo(d);
        if (days < 0) return std::nullopt;
        // Reverses the step in serial_datetime(): 1900-01-01 is 2 days after the epoch and becomes
        // 1, 1900-02-28 goes from 60 to 59, and 1900-03-01 stays 61.
        if (!date1904 && days >= 2 && days <= 60) --days;  // the 1900 leap-year slip
        return double(days);
    };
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

// The stored kind decides whether text may be read as a date or time at all. Text that fits
// neither form, or names an impossible day, falls back to value_of().
Value value_for(const QString &text, const Value &stored, const office::CellFormat *fmt, bool date1904)
{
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
        const QTime tm = m.capturedLength(4) ? QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                                                     m.capturedLength(6) ? m.captured(6).toInt() : 0)
                                             : QTime(0, 0);
        if (d.isValid() && tm.isValid()) {
            // A bare day stays a Date only over a stored Date; otherwise it becomes a DateTime at
            // midnight. A typed clock time gives a DateTime even over a Date, so it is not
            // dropped.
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
            // Padding on the right reads the digits as a fraction: .5 becomes 500000 microseconds,
            // not 5.
            v.usec = m.capturedLength(4) ? m.captured(4).leftJustified(6, u'0').toInt() : 0;
        }
    }
    if (v.kind == Value::None) return value_of(text);
    if (fmt && fmt->date) {
        // Written as the number the cell's own date format shows.
        const std::optional<double> serial = serial_of(v, date1904);
        // A day before the epoch has no serial, so the text goes to value_of(). Otherwise
        // 2026-03-15 09:30 becomes Real 46096.3958 in the 1900 system.
        if (!serial) return value_of(text);
        Value n;
        n.kind = Value::Real;
        n.d = *serial;
        return n;
    }
    return v;
}

}  // namespace xlsx
