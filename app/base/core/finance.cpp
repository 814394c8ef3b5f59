/*
 * Reads typed won amounts into whole numbers and writes such numbers back as grouped digits, in 억
 * and 만, or as short labels; it also lists month keys. parse_won walks the text once and leaves
 * each run of digits to buffer_number, while the writers split an unsigned magnitude and put the
 * sign back in front. WON_LIMIT is not applied here: parse_won also returns amounts above it.
 */
#include "base/core/finance.h"
#include "base/core/clock.h"

#include <cmath>

namespace {

// The number of a buffer of digits and points: none for two points or no digit.
std::optional<double> buffer_number(const QByteArray &buf, bool &ok)
{
    ok = true;
    // Empty is not an error: ok stays true and the caller picks the default, 1 before 천 and 0
    // elsewhere. Malformed text returns none with ok false.
    if (buf.isEmpty()) return std::nullopt;
    if (buf.count('.') > 1 || buf == ".") {
        ok = false;
        return std::nullopt;
    }
    bool conv = false;
    const double v = buf.toDouble(&conv);  // C locale whatever the system's
    if (!conv) {
        ok = false;
        return std::nullopt;
    }
    return v;
}

QString digits_of(quint64 v) { return group_thousands(qint64(v)); }

}  // namespace

QString group_thousands(qint64 amount)
{
    const bool neg = amount < 0;
    // Through the unsigned magnitude, so the most negative value needs no special case.
    quint64 mag = neg ? quint64(0) - quint64(amount) : quint64(amount);
    QString digits = QString::number(mag);
    QString out;
    const int n = digits.size();
    for (int i = 0; i < n; ++i) {
        // A comma goes where the digits left are a multiple of three: with 7 digits before
        // positions 1 and 4, as in 1,234,000.
        if (i > 0 && (n - i) % 3 == 0) out += QLatin1Char(',');
        out += digits.at(i);
    }
    return neg ? QStringLiteral("-") + out : out;
}

QString won_limit_text() { return QStringLiteral("금액은 1조 원(1,000,000,000,000원)까지만 입력할 수 있습니다."); }

std::optional<qint64> parse_won(const QString &text)
{
    QString s = text;
    s.remove(QLatin1Char(',')).remove(QLatin1Char(' ')).remove(QStringLiteral("원"));
    if (s.isEmpty()) return std::nullopt;
    double sign = 1.0;
    if (s.front() == QLatin1Char('+') || s.front() == QLatin1Char('-')) {
        if (s.front() == QLatin1Char('-')) sign = -1.0;
        s.remove(0, 1);
    }
    // The section collects what the next 만 or 억 multiplies, and total holds what is already
    // multiplied. "1억2천만" adds 100,000,000, then makes a section of 2,000 and adds 20,000,000.
    double total = 0, section = 0;
    bool written = false;  // anything in the current section since the last 만 or 억
    QByteArray buf;
    bool ok = true;
    for (char32_t ch : s.toUcs4()) {
        if (QChar::isDigit(ch)) {
            buf.append(char('0' + QChar::digitValue(ch)));
            written = true;
        } else if (ch == U'.') {
            buf.append('.');
            written = true;
        } else if (ch == U'천') {
            const auto n = buffer_number(buf, ok);
            if (!ok) return std::nullopt;
            section += n.value_or(1.0) * 1000.0;
            buf.clear();
            written = true;
        } else if (ch == U'만' || ch == U'억') {
            const auto n = buffer_number(buf, ok);
            if (!ok) return std::nullopt;
            section += n.value_or(0.0);
            // A bare 만 means 10,000. The flag tells it from "0만", whose section is also 0 but must
            // stay so.
            if (!written) section = 1.0;
            total += section * (ch == U'만' ? 1e4 : 1e8);
            section = 0;
            buf.clear();
            written = false;
        } else {
            return std::nullopt;
        }
    }
    const auto n = buffer_number(buf, ok);
    if (!ok) return std::nullopt;
    total += section + n.value_or(0.0);
    // Rounded once, after the units are applied, so "1.5만" is exactly 15,000.
    const double r = std::nearbyint(sign * total);
    // 2^63: no amount at or beyond it fits the store's integers.
    if (!std::isfinite(r) || std::fabs(r) >= 9223372036854775808.0) return std::nullopt;
    return qint64(r);
}

QString won_text(qint64 amount, WonGap gap)
{
    return group_thousands(amount) + (gap == WonGap::Space ? QStringLiteral(" 원") : QStringLiteral("원"));
}

QString won_korean(qint64 amount)
{
    const bool neg = amount < 0;
    // Through the unsigned magnitude, so the smallest amount needs no special case.
    const quint64 mag = neg ? quint64(0) - quint64(amount) : quint64(amount);
    const quint64 eok = mag / 100000000ULL;
    const quint64 man = (mag % 100000000ULL) / 10000ULL;
    const quint64 rest = mag % 10000ULL;
    QStringList parts;
    if (eok) parts << digits_of(eok) + QStringLiteral("억");
    if (man) parts << digits_of(man) + QStringLiteral("만");
    // Units that are zero are left out, as in "1억 5 원", but an amount of zero still needs its "0".
    if (rest || parts.isEmpty()) parts << digits_of(rest);
    return (neg ? QStringLiteral("-") : QString()) + parts.join(QLatin1Char(' ')) + QStringLiteral(" 원");
}

QString won_short(qint64 amount)
{
    const bool neg = amount < 0;
    const quint64 a = neg ? quint64(0) - quint64(amount) : quint64(amount);
    const QString sign = neg ? QStringLiteral("-") : QString();
    // Integer rounding: an exact tie really is one, as no binary fraction would keep it.
    auto half_even = [](quint64 q, quint64 r, quint64 half) {
        return (r > half || (r == half && (q & 1))) ? q + 1 : q;
    };
    if (a >= 100000000ULL) {
        // Counts in tenths of 억, ties going to the even tenth: 125,000,000 gives 12 and "1.2억",
        // 135,000,000 gives 14 and "1.4억".
        const quint64 tenths = half_even(a / 10000000ULL, a % 10000000ULL, 5000000ULL);
        QString t = QString::number(tenths / 10);
        if (tenths % 10) t += QLatin1Char('.') + QString::number(tenths % 10);
        return sign + t + QStringLiteral("억");
    }
    // The unit is chosen before rounding, so 99,999,999 becomes "10,000만" and not "1억".
    if (a >= 10000ULL) return sign + digits_of(half_even(a / 10000ULL, a % 10000ULL, 5000ULL)) + QStringLiteral("만");
    return sign + digits_of(a);
}

QStringList recent_months(int n, const QDate &today)
{
    // An invalid date, the default, means the program's own clock, which tests can replace.
    const QDate d = today.isValid() ? today : clock_::today();
    int y = d.year(), m = d.month();
    QStringList out;
    for (int i = 0; i < n; ++i) {
        out.prepend(QStringLiteral("%1-%2").arg(y, 4, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')));
        // Steps back over the year's start: from January 2025, n = 2 gives "2024-12" and
        // "2025-01".
        if (--m == 0) {
            m = 12;
            --y;
        }
    }
    return out;
}
