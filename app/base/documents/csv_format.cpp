#include "base/documents/csv_format.h"
#include <QHash>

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

Rows parse(const QString &text, QChar delim)
{
    enum State { StartRecord, StartField, InField, InQuoted, QuoteInQuoted };
    Rows rows;
    QStringList row;
    QString field;
    State st = StartRecord;
    auto endField = [&] { row << field; field.clear(); };
    auto endRecord = [&] { rows << row; row.clear(); st = StartRecord; };
    for (const QChar c : text) {
        switch (st) {
        case StartRecord:
            if (c == u'\n') { endRecord(); break; }
            st = StartField;
            [[fallthrough]];
        case StartField:
            if (c == u'\n') { endField(); endRecord(); }
            else if (c == u'"') st = InQuoted;
            else if (c == delim) endField();
            else { field += c; st = InField; }
            break;
        case InField:
            if (c == u'\n') { endField(); endRecord(); }
            else if (c == delim) { endField(); st = StartField; }
            else field += c;
            break;
        case InQuoted:
            if (c == u'"') st = QuoteInQuoted;
            else field += c;
            break;
        case QuoteInQuoted:
            if (c == u'"') { field += c; st = InQuoted; }
            else if (c == delim) { endField(); st = StartField; }
            else if (c == u'\n') { endField(); endRecord(); }
            else { field += c; st = InField; }
            break;
        }
    }
    // The end of the text closes the last row as a line end would.
    if (st != StartRecord) {
        endField();
        endRecord();
    }
    return rows;
}

std::optional<QChar> sniff(const QString &sample_in)
{
    QString sample = sample_in;
    // A sample cut inside a row would count that row short.
    const qsizetype lastBreak = sample.lastIndexOf(u'\n');
    if (lastBreak > 0 && lastBreak < sample.size() - 1) sample.truncate(lastBreak + 1);

    std::optional<QChar> best;
    double bestConsistency = 0;
    int bestWidth = 0;
    for (const char16_t d : DELIMS) {
        QHash<int, int> freq;
        int rows = 0;
        for (const QStringList &r : parse(sample, QChar(d))) {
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
        const double consistency = double(count) / double(rows);
        if (consistency < 0.9) continue;
        if (consistency > bestConsistency || (consistency == bestConsistency && width > bestWidth)) {
            best = QChar(d);
            bestConsistency = consistency;
            bestWidth = width;
        }
    }
    return best;
}

QString write(const Rows &rows, QChar delim, const QString &newline)
{
    QString out;
    for (const QStringList &row : rows) {
        if (row.size() == 1 && row.first().isEmpty()) {
            out += QStringLiteral("\"\"") + newline;
            continue;
        }
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i) out += delim;
            const QString &f = row[i];
            if (f.contains(delim) || f.contains(u'"') || f.contains(u'\n') || f.contains(u'\r')) {
                QString q = f;
                q.replace(u'"', QStringLiteral("\"\""));
                out += u'"' + q + u'"';
            } else {
                out += f;
            }
        }
        out += newline;
    }
    return out;
}

} // namespace csv
