#include "base/documents/csv_format.h"
#include <QHash>
#include <algorithm>
#include <utility>

namespace csv {

QString delim_name(QChar d)
{
    switch (d.unicode()) {
    case u',': return QStringLiteral("쉼표");
    case u';': return QStringLiteral("세미콜론");
    case u'\t': return QStringLiteral("탭");
    case u'|': return QStringLiteral("세로줄");
    default: return QString(d);
    }
}

namespace {

// What a parse met besides the rows: a quote where quoting never puts one (inside
// an unquoted field, or text right after a closing quote), and a quoted field
// still open at the end of the text.
struct Quirks {
    bool stray = false;
    bool open_quote = false;
};

Rows parse_text(const QString &text, QChar delim, const std::function<void(double)> &progress, Quirks *quirks,
                QList<qsizetype> *ends)
{
    enum State { StartRecord, StartField, InField, InQuoted, QuoteInQuoted };
    Rows rows;
    QStringList row;
    QString field;
    State st = StartRecord;
    Quirks q;
    auto endField = [&] {
        row << field;
        field.clear();
    };
    const QChar *data = text.constData();
    // The runs are scanned on the bare code units: this is the loop a large file spends its time in.
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t sep = delim.unicode();
    const qsizetype n = text.size();
    if (ends) ends->clear();
    qsizetype i = 0;
    // Ends the row at the line end starting at i; a CR LF is one line end.
    auto endRecord = [&] {
        if (i < n && units[i] == u'\r' && i + 1 < n && units[i + 1] == u'\n') ++i;
        rows << row;
        row.clear();
        st = StartRecord;
        if (ends) *ends << std::min(n, i + 1);
    };
    auto isEnd = [](QChar c) { return c == u'\n' || c == u'\r'; };
    constexpr qsizetype kReportEvery = qsizetype(1) << 20;
    qsizetype nextReport = kReportEvery;
    for (; i < n; ++i) {
        if (progress && i >= nextReport) {
            progress(double(i) / double(n));
            nextReport = i + kReportEvery;
        }
        const QChar c = data[i];
        switch (st) {
        case StartRecord:
            if (isEnd(c)) {
                endRecord();
                break;
            }
            st = StartField;
            [[fallthrough]];
        case StartField:
            if (isEnd(c)) {
                endField();
                endRecord();
            } else if (c == u'"') st = InQuoted;
            else if (c == delim) endField();
            else {
                field += c;
                st = InField;
            }
            break;
        case InField: {
            // Plain characters are taken in one run: a long field costs one append.
            qsizetype j = i;
            while (j < n && units[j] != u'\n' && units[j] != u'\r' && units[j] != sep && units[j] != u'"') ++j;
            if (j > i) {
                field.append(data + i, j - i);
                i = j - 1;
                break;
            }
            if (isEnd(c)) {
                endField();
                endRecord();
            } else if (c == delim) {
                endField();
                st = StartField;
            } else {
                field += c;
                q.stray = true;
            }
            break;
        }
        case InQuoted: {
            qsizetype j = i;
            while (j < n && units[j] != u'"' && units[j] != u'\r') ++j;
            if (j > i) {
                field.append(data + i, j - i);
                i = j - 1;
                break;
            }
            if (c == u'\r') {
                // A CR LF inside a cell is the cell's line break; a lone CR stays.
                if (i + 1 < n && units[i + 1] == u'\n') ++i;
                field += data[i];
                break;
            }
            st = QuoteInQuoted;
            break;
        }
        case QuoteInQuoted:
            if (c == u'"') {
                field += c;
                st = InQuoted;
            } else if (c == delim) {
                endField();
                st = StartField;
            } else if (isEnd(c)) {
                endField();
                endRecord();
            } else {
                field += c;
                st = InField;
                q.stray = true;
            }
            break;
        }
    }
    q.open_quote = st == InQuoted;
    // The end of the text closes the last row as a line end would.
    if (st != StartRecord) {
        endField();
        i = n;
        endRecord();
    }
    if (progress) progress(1.0);
    if (quirks) *quirks = q;
    return rows;
}

bool holds_candidate(const QString &f)
{
    for (const char16_t d : DELIMS)
        if (f.contains(QChar(d))) return true;
    return false;
}

}  // namespace

Rows parse(const QString &text, QChar delim, const std::function<void(double)> &progress, QList<qsizetype> *ends)
{
    return parse_text(text, delim, progress, nullptr, ends);
}

namespace {

// The line ends outside quoted fields: which kinds occur.
struct Ends {
    bool crlf = false, lf = false, cr = false;
};
Ends row_ends(const QString &text)
{
    Ends e;
    bool quoted = false;
    const auto *u = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c == u'"') quoted = !quoted;
        else if (quoted) continue;
        else if (c == u'\r' && i + 1 < n && u[i + 1] == u'\n') {
            e.crlf = true;
            ++i;
        } else if (c == u'\n') e.lf = true;
        else if (c == u'\r') e.cr = true;
    }
    return e;
}

}  // namespace

QString newline_of(const QString &text)
{
    const Ends e = row_ends(text);
    if (e.crlf) return QStringLiteral("\r\n");
    if (e.lf) return QStringLiteral("\n");
    if (e.cr) return QStringLiteral("\r");
    if (text.contains(QLatin1String("\r\n"))) return QStringLiteral("\r\n");
    if (text.contains(u'\n')) return QStringLiteral("\n");
    if (text.contains(u'\r')) return QStringLiteral("\r");
    return QStringLiteral("\n");
}

bool quoted_throughout(const QString &text, QChar delim)
{
    // At every field's start a quote; empty lines have no fields.
    const auto *u = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    const char16_t sep = delim.unicode();
    bool quoted = false, atStart = true, lineStart = true, any = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (quoted) {
            if (c == u'"') quoted = false;  // a doubled quote opens again at once
            continue;
        }
        const bool end = c == u'\r' || c == u'\n';
        if (atStart) {
            if (end && lineStart) continue;
            if (c != u'"') return false;
            quoted = true;
            any = true;
            atStart = lineStart = false;
            continue;
        }
        if (c == sep) atStart = true;
        else if (end) atStart = lineStart = true;
        else if (c == u'"') quoted = true;  // the second quote of a doubled pair
        else return false;                  // text after a closing quote
    }
    return any && !(atStart && !lineStart);
}

std::optional<QChar> sep_line(const QString &text, qsizetype *length)
{
    // "sep=" and one character, then the line end or the end of the text.
    if (text.size() < 5 || !text.startsWith(QLatin1String("sep="), Qt::CaseInsensitive)) return std::nullopt;
    const QChar d = text.at(4);
    if (d == u'"' || d == u'\n' || d == u'\r') return std::nullopt;
    qsizetype len = 5;
    if (len < text.size()) {
        if (text.at(len) == u'\r' && len + 1 < text.size() && text.at(len + 1) == u'\n') len += 2;
        else if (text.at(len) == u'\n' || text.at(len) == u'\r') len += 1;
        else return std::nullopt;
    }
    if (length) *length = len;
    return d;
}

std::optional<QChar> sniff(const QString &sample_in)
{
    QString sample = sample_in;
    // A sample cut inside a row would count that row short.
    const qsizetype lastBreak = std::max(sample.lastIndexOf(u'\n'), sample.lastIndexOf(u'\r'));
    if (lastBreak > 0 && lastBreak < sample.size() - 1) sample.truncate(lastBreak + 1);
    // That drops a last line the end of the text ends; one with a line break
    // after it ("합계" under a table) is left out alike, so the guess does not
    // turn on whether the file ends in a line break.

    struct Score {
        bool clean = false;
        double consistency = 0;
        int width = 0;
    };
    std::optional<QChar> best;
    Score bestScore;
    for (const char16_t d : DELIMS) {
        Quirks quirks;
        Rows parsed = parse_text(sample, QChar(d), {}, &quirks, nullptr);
        // A quoted field still open at the end was cut by the sample (or never
        // closed): its row says nothing about the width, unless it is all there is.
        if (quirks.open_quote) {
            if (parsed.size() > 1) parsed.removeLast();
            else quirks.stray = true;
        } else {
            while (!parsed.isEmpty() && parsed.last().isEmpty()) parsed.removeLast();
            if (parsed.size() > 1) parsed.removeLast();
        }
        QHash<int, int> freq;
        int rows = 0;
        for (const QStringList &r : std::as_const(parsed)) {
            if (r.isEmpty()) continue;
            ++freq[int(r.size())];
            ++rows;
        }
        if (rows == 0) continue;
        int width = 0, count = 0;
        for (auto it = freq.cbegin(); it != freq.cend(); ++it)
            if (it.value() > count || (it.value() == count && it.key() > width)) {
                width = it.key();
                count = it.value();
            }
        if (width < 2) continue;
        const Score s{!quirks.stray, double(count) / double(rows), width};
        if (s.consistency < 0.9) continue;
        const bool better = !best
                            || (s.clean != bestScore.clean               ? s.clean
                                : s.consistency != bestScore.consistency ? s.consistency > bestScore.consistency
                                                                         : s.width > bestScore.width);
        if (better) {
            best = QChar(d);
            bestScore = s;
        }
    }
    return best;
}

QChar guess(const QString &text) { return sniff(text.left(SNIFF_SAMPLE)).value_or(QChar(u',')); }

QString write_row(const QStringList &row, QChar delim, bool quote_candidates, bool quote_first, bool quote_all)
{
    if (row.size() == 1 && row.first().isEmpty()) return QStringLiteral("\"\"");
    QString out;
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (i) out += delim;
        const QString &f = row[i];
        if (quote_all || (quote_first && i == 0) || f.contains(delim) || f.contains(u'"') || f.contains(u'\n')
            || f.contains(u'\r') || (quote_candidates && holds_candidate(f))) {
            QString q = f;
            q.replace(u'"', QStringLiteral("\"\""));
            q.replace(QLatin1String("\r\n"), QLatin1String("\r\r\n"));
            out += u'"' + q + u'"';
        } else {
            out += f;
        }
    }
    return out;
}

QString write(const Rows &rows, QChar delim, const QString &newline, bool quote_candidates, bool quote_first)
{
    QString out;
    for (qsizetype r = 0; r < rows.size(); ++r)
        out += write_row(rows[r], delim, quote_candidates, quote_first && r == 0) + newline;
    return out;
}

bool needs_candidate_quotes(const Rows &rows, QChar delim, bool quote_first)
{
    // The reader guesses on the text with "\n" line ends.
    const QString plain = write(rows, delim, QStringLiteral("\n"), false, quote_first);
    const QChar seen = guess(plain);
    return !(seen == delim || parse(plain, seen) == rows);
}

QString write_reopenable(const Rows &rows, QChar delim, const QString &newline, bool quote_first)
{
    return write(rows, delim, newline, needs_candidate_quotes(rows, delim, quote_first), quote_first);
}

}  // namespace csv
