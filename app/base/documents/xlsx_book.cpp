#include "base/documents/xlsx_book.h"
#include "base/documents/doc_save.h"
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <zip.h>

namespace xlsx {

using office::ExtractError;
using office::XmlFeed;

namespace {

const QString kMacroType = QStringLiteral("application/vnd.ms-excel.sheet.macroEnabled.main+xml");
const QString kMacroTemplateType = QStringLiteral("application/vnd.ms-excel.template.macroEnabled.main+xml");
const QString kSheetType = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
const QString kTemplateType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml");

const office::PackageKind &excel_kind()
{
    static const office::PackageKind k{QStringLiteral("Excel"), QStringLiteral("통합 문서에 필요한 부분이 없습니다"),
                                       QStringLiteral("손상되었거나 Excel 통합 문서가 아닙니다")};
    return k;
}

// ------------------------------------------------------------ values

void serial_datetime(double serial, bool date1904, Value *out)
{
    // Day and fraction as the spreadsheet counts them, the fraction to the millisecond.
    const double day = std::floor(serial);
    qint64 ms = qint64(std::nearbyint((serial - day) * 86400000.0));
    if (serial >= 0 && serial < 1 && ms < 86400000) {
        const QTime t = QTime(0, 0).addMSecs(int(ms));
        out->kind = Value::Time;
        out->time = QTime(t.hour(), t.minute(), t.second());
        out->usec = int(ms % 1000) * 1000;
        return;
    }
    qint64 days = qint64(day);
    if (!date1904 && serial > 0 && serial < 60) ++days;  // the 1900 leap-year slip
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    QDateTime dt(epoch.addDays(days), QTime(0, 0), Qt::UTC);
    dt = dt.addMSecs(ms);
    out->kind = Value::DateTime;
    out->dt = dt;
}

Value number_value(const QString &raw, const office::CellFormat *fmt, bool date1904)
{
    Value v;
    const QString t = raw.trimmed();
    if (t.isEmpty()) return v;
    const bool realForm = t.contains(u'.') || t.contains(u'e') || t.contains(u'E');
    bool ok = false;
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
    if (fmt && fmt->date && d >= 0 && d < 2958466) {
        serial_datetime(d, date1904, &v);
        return v;
    }
    v.kind = Value::Real;  // also an integer too long for 64 bits
    v.d = d;
    return v;
}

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

QString real_text(double d)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// The typed text with every decimal digit of any script as an ASCII digit.
QString ascii_digits(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) out += c.isDigit() && c.unicode() >= 0x80 ? QChar(u'0' + c.digitValue()) : c;
    return out;
}

// The spreadsheet escape "_xHHHH_" of a cell text stands for the character of
// that UTF-16 code; "_x005F_" before such a pattern keeps it literal.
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

// Where a cell stands, as every reader takes it: the letters of its reference
// give the column and its digits the row, whatever row element holds it; a cell
// without a reference follows the one before it.
struct CellCursor {
    int row = 0, col = 0;
    void start_row(QStringView r)
    {
        row = r.isEmpty() ? row + 1 : r.toInt();
        col = 0;
    }
    void next_cell(QStringView ref)
    {
        if (ref.isEmpty()) {
            ++col;
            return;
        }
        col = office::column_of(ref);
        qsizetype k = 0;
        while (k < ref.size() && ref[k].isLetter()) ++k;
        if (k < ref.size()) row = ref.mid(k).toInt();
    }
};

} // namespace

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
        if (std::isfinite(v.d) && v.d == std::trunc(v.d) && std::fabs(v.d) < 1e18)
            return QString::number(qint64(v.d));
        return QString::asprintf("%.10g", v.d);
    case Value::Text: return v.s;
    case Value::DateTime: {
        const QTime t = v.dt.time();
        return v.dt.toString(t.hour() || t.minute() ? QStringLiteral("yyyy-MM-dd HH:mm") : QStringLiteral("yyyy-MM-dd"));
    }
    case Value::Date: return v.date.toString(QStringLiteral("yyyy-MM-dd"));
    case Value::Time: {
        QString s = v.time.toString(QStringLiteral("HH:mm:ss"));
        if (v.usec) s += QStringLiteral(".%1").arg(v.usec, 6, 10, QLatin1Char('0'));
        return s;
    }
    case Value::Duration: {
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
    return Value::text(text);
}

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
                    if (j + 1 < n && f[j + 1] == c) { j += 2; continue; }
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
        if ((c == u'$' || c.isLetter()) && (i == 0 || (!isWord(f[i - 1]) && f[i - 1] != u'$'))) {
            qsizetype j = i;
            const bool colAbs = f[j] == u'$';
            if (colAbs) ++j;
            const qsizetype colStart = j;
            while (j < n && j - colStart < 4 && f[j].unicode() < 128 && f[j].isLetter()) ++j;
            const qsizetype colLen = j - colStart;
            bool rowAbs = false;
            if (j < n && f[j] == u'$') { rowAbs = true; ++j; }
            const qsizetype rowStart = j;
            while (j < n && f[j].unicode() < 128 && f[j].isDigit()) ++j;
            const qsizetype rowLen = j - rowStart;
            const bool follows = j < n && (isWord(f[j]) || f[j] == u'(' || f[j] == u'$');
            const int col = colLen >= 1 && colLen <= 3 ? office::column_of(QStringView(f).mid(colStart, colLen)) : -1;
            const qint64 row = rowLen >= 1 && rowLen <= 7 ? f.mid(rowStart, rowLen).toLongLong() : -1;
            if (col >= 1 && col <= 16384 && row >= 1 && row <= 1048576 && !follows) {
                const int nc = colAbs ? col : col + dc;
                const qint64 nr = rowAbs ? row : row + dr;
                if (nc < 1 || nc > 16384 || nr < 1 || nr > 1048576) {
                    out += QStringLiteral("#REF!");
                } else {
                    QString letters;
                    for (int k = nc; k > 0; k = (k - 1) / 26) letters.prepend(QChar(u'A' + (k - 1) % 26));
                    out += (colAbs ? QStringLiteral("$") : QString()) + letters + (rowAbs ? QStringLiteral("$") : QString())
                        + QString::number(nr);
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

const Cell *Sheet::cell(int row, int col) const
{
    const auto it = cells.constFind(key(row, col));
    return it == cells.cend() ? nullptr : &*it;
}

const office::CellFormat *Workbook::format(int style) const
{
    if (style < 0 || size_t(style) >= m_formats.size()) return nullptr;
    return &m_formats[size_t(style)];
}

int Workbook::sheet_index(const QString &title) const
{
    for (int i = 0; i < sheets.size(); ++i)
        if (sheets[i].title == title) return i;
    return -1;
}

Workbook Workbook::open(const QString &path, int max_rows, int max_cols)
{
    return from_bytes(office::read_package_file(path, FILE_CAP, excel_kind()), max_rows, max_cols);
}

Workbook Workbook::from_bytes(const QByteArray &bytes, int max_rows, int max_cols)
{
    Workbook wb;
    wb.m_bytes = bytes;
    wb.m_maxRows = max_rows;
    wb.m_maxCols = max_cols;
    office::read_guarded(excel_kind(), [&wb] { wb.read(); });
    return wb;
}

namespace {

struct SharedGroup {
    int row = 0, col = 0;
    QString formula;
};

void read_sheet(office::ZipParts &zip, Sheet &sh, const QStringList &shared, const Workbook &wb, int maxRows,
                int maxCols, bool *hasFormulas)
{
    XmlFeed feed(zip, sh.part);
    QXmlStreamReader &x = feed.x;
    QHash<QString, SharedGroup> groups;
    struct Dependent { quint64 key; QString si; int row, col; };
    QList<Dependent> dependents;

    CellCursor at;
    int row = 0, col = 0, style = -1;
    QString type, v, ftext, fType, fSi, inl;
    bool inV = false, inF = false, inIs = false, inT = false, hasF = false, hasV = false;
    int phonetic = 0;
    while (feed.next()) {
        const auto tok = x.tokenType();
        if (tok == QXmlStreamReader::StartElement) {
            const QStringView n = x.name();
            const auto a = x.attributes();
            if (n == u"row") {
                at.start_row(a.value(QLatin1String("r")));
            } else if (n == u"c") {
                at.next_cell(a.value(QLatin1String("r")));
                row = at.row;
                col = at.col;
                type = a.value(QLatin1String("t")).toString();
                style = a.hasAttribute(QLatin1String("s")) ? a.value(QLatin1String("s")).toInt() : -1;
                v.clear(); ftext.clear(); fType.clear(); fSi.clear(); inl.clear();
                hasF = hasV = false;
            } else if (n == u"f") {
                inF = hasF = true;
                fType = a.value(QLatin1String("t")).toString();
                fSi = a.value(QLatin1String("si")).toString();
            } else if (n == u"v") {
                inV = hasV = true;
            } else if (n == u"is") {
                inIs = hasV = true;
            } else if (inIs && n == u"rPh") {
                ++phonetic;
            } else if (inIs && !phonetic && n == u"t") {
                inT = true;
            } else if (n == u"col") {
                const int lo = a.value(QLatin1String("min")).toInt();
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
            }
        } else if (tok == QXmlStreamReader::Characters) {
            if (inV) v += x.text();
            else if (inF) ftext += x.text();
            else if (inT) inl += x.text();
        } else if (tok == QXmlStreamReader::EndElement) {
            const QStringView n = x.name();
            if (n == u"v") inV = false;
            else if (n == u"f") inF = false;
            else if (n == u"t") inT = false;
            else if (n == u"rPh") --phonetic;
            else if (n == u"is") inIs = false;
            else if (n == u"c") {
                if (row < 1 || col < 1) continue;
                sh.max_row = std::max(sh.max_row, row);
                sh.max_col = std::max(sh.max_col, col);
                if (hasF) *hasFormulas = true;
                if (hasF && fType == u"shared" && !ftext.isEmpty()) groups.insert(fSi, {row, col, ftext});
                if (row > maxRows || col > maxCols) continue;
                Cell cell;
                cell.style = style;
                Value val;
                if (type == u"s") {
                    bool ok = false;
                    const int i = v.trimmed().toInt(&ok);
                    if (ok && i >= 0 && i < shared.size()) val = Value::text(shared[i]);
                } else if (type == u"b") {
                    if (hasV) { val.kind = Value::Bool; val.b = v.trimmed() == u"1" || v.trimmed() == u"true"; }
                } else if (type == u"str") {
                    if (hasV) val = Value::text(decode_escapes(v));
                } else if (type == u"e") {
                    if (hasV) val = Value::text(v);
                } else if (type == u"inlineStr") {
                    val = Value::text(decode_escapes(inl));
                } else if (type == u"d") {
                    if (hasV) val = iso_value(v);
                } else if (hasV) {
                    val = number_value(v, wb.format(style), wb.date1904);
                }
                if (hasF) {
                    cell.cached = val;
                    if (fType == u"shared" && ftext.isEmpty()) {
                        dependents.append({Sheet::key(row, col), fSi, row, col});
                        cell.value = Value::text(QStringLiteral("="));
                    } else if (fType == u"array" || fType == u"dataTable" || !ftext.isEmpty()) {
                        cell.value = Value::text(u'=' + ftext);
                    } else {
                        cell.value = val;
                        cell.cached = Value();
                    }
                } else {
                    cell.value = val;
                }
                sh.cells.insert(Sheet::key(row, col), cell);
            }
        }
    }
    for (const Dependent &d : dependents) {
        Cell &cell = sh.cells[d.key];
        const auto g = groups.constFind(d.si);
        if (g == groups.cend()) {  // no master: the value stands alone
            cell.value = cell.cached;
            cell.cached = Value();
            continue;
        }
        cell.value = Value::text(u'=' + translate_formula(g->formula, d.row - g->row, d.col - g->col));
    }
}

} // namespace

void Workbook::read()
{
    office::ZipParts zip(m_bytes, CAPS);
    m_wbPart = office::main_part(zip, QStringLiteral("xl/workbook.xml"));
    if (!zip.has(m_wbPart)) throw ExtractError("MissingPart");
    const QHash<QString, office::Rel> rels = office::read_rels(zip, m_wbPart);
    QString stylesPart;
    m_sstPart.clear(); m_calcChainPart.clear(); m_vbaPart.clear();
    for (const office::Rel &r : rels) {
        if (r.type.endsWith(u"/sharedStrings")) m_sstPart = r.target;
        else if (r.type.endsWith(u"/styles")) stylesPart = r.target;
        else if (r.type.endsWith(u"/calcChain")) m_calcChainPart = r.target;
        else if (r.type.endsWith(u"/vbaProject")) m_vbaPart = r.target;
    }
    if (!m_sstPart.isEmpty() && !zip.has(m_sstPart)) m_sstPart.clear();
    if (!m_vbaPart.isEmpty() && !zip.has(m_vbaPart)) m_vbaPart.clear();

    int activeTab = 0;
    QList<std::pair<QString, QString>> entries;  // every sheet: title, worksheet part or empty
    {
        XmlFeed feed(zip, m_wbPart);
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
                for (const QXmlStreamAttribute &at : a)
                    if (at.name() == u"id" && office::is_rels_ns(at.namespaceUri())) rid = at.value().toString();
                const office::Rel r = rels.value(rid);
                entries.append({a.value(QLatin1String("name")).toString(),
                                r.type.endsWith(u"/worksheet") && zip.has(r.target) ? r.target : QString()});
            }
        }
    }
    QStringList shared = office::read_shared_strings(zip, m_sstPart);
    for (QString &t : shared) t = decode_escapes(t);
    m_formats = office::read_cell_formats(zip, stylesPart);

    sheets.clear();
    active = 0;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].second.isEmpty()) continue;
        if (i == activeTab) active = int(sheets.size());
        Sheet sh;
        sh.title = entries[i].first;
        sh.part = entries[i].second;
        read_sheet(zip, sh, shared, *this, m_maxRows, m_maxCols, &m_hasFormulas);
        sheets.append(std::move(sh));
    }
    if (sheets.isEmpty()) throw ExtractError("MissingPart");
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
    qsizetype start = 0, tagEnd = 0, closeStart = 0, end = 0;
    QString text;  // character data directly inside
    bool selfClosing() const { return end == tagEnd; }
    QString attr(const char *n) const { return attrs.value(QLatin1String(n)).toString(); }
    QString prefix() const { const qsizetype c = qname.indexOf(u':'); return c < 0 ? QString() : qname.left(c + 1); }
};

QList<Span> scan(const QString &xml, const QSet<QString> &names)
{
    QList<Span> out;
    XmlFeed feed(xml, CAPS);
    QXmlStreamReader &x = feed.x;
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
            s.closeStart = s.end == s.tagEnd ? s.end : xml.lastIndexOf(u'<', s.end - 1);
        }
    }
    return out;
}

struct Splice {
    qsizetype start, end;
    QString text;
};

QString apply(QString xml, QList<Splice> splices)
{
    std::stable_sort(splices.begin(), splices.end(), [](const Splice &a, const Splice &b) { return a.start > b.start; });
    for (const Splice &s : splices) xml.replace(s.start, s.end - s.start, s.text);
    return xml;
}

QString esc_text(const QString &s)
{
    // A character XML cannot hold gets the spreadsheet escape for its code.
    return office::escape_xml(s, [](char16_t u) {
        return QStringLiteral("_x") + QString::number(uint(u), 16).rightJustified(4, u'0').toUpper() + u'_';
    });
}

// A cell text for a string element: a literal "_xHHHH_" in it keeps its
// underscore escaped, so no reader takes it for a character code.
QString esc_value(const QString &s)
{
    static const QRegularExpression literal(QStringLiteral("_(?=x[0-9A-Fa-f]{4}_)"));
    if (!s.contains(QLatin1String("_x"))) return esc_text(s);
    QString t = s;
    t.replace(literal, QStringLiteral("_x005F_"));
    return esc_text(t);
}

QString esc_attr(const QString &s)
{
    QString out = esc_text(s);
    out.replace(u'"', QStringLiteral("&quot;"));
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
    const QRegularExpression re(QStringLiteral("(\\s)%1\\s*=\\s*(\"[^\"]*\"|'[^']*')").arg(QRegularExpression::escape(name)));
    QString out = tag;
    const QRegularExpressionMatch m = re.match(out);
    if (m.hasMatch()) {
        out.replace(m.capturedStart(), m.capturedLength(), m.captured(1) + name + QStringLiteral("=\"") + esc_attr(value) + u'"');
        return out;
    }
    const qsizetype at = out.endsWith(QLatin1String("/>")) ? out.size() - 2 : out.size() - 1;
    out.insert(at, u' ' + name + QStringLiteral("=\"") + esc_attr(value) + u'"');
    return out;
}

// The shared strings of a save: existing plain entries are reused, new texts appended.
struct SharedStrings {
    bool exists = false;
    XmlText xml;
    QList<Span> spans;
    int total = 0;
    QHash<QString, int> plain;
    QStringList appended;
    qint64 refDelta = 0;

    int index_for(const QString &text)
    {
        const auto it = plain.constFind(text);
        if (it != plain.cend()) return *it;
        const int i = total++;
        appended << text;
        plain.insert(text, i);
        return i;
    }

    void load(const QByteArray &bytes)
    {
        exists = true;
        xml = XmlText::decode(bytes);
        spans = scan(xml.text, {QStringLiteral("sst"), QStringLiteral("si"), QStringLiteral("t"), QStringLiteral("r"),
                                QStringLiteral("rPh")});
        QHash<int, int> siOf;  // span index of a si -> its number
        QHash<int, bool> rich;
        QHash<int, QString> text;
        for (int i = 0; i < spans.size(); ++i) {
            const Span &s = spans[i];
            if (s.name == u"si" && s.depth == 2) siOf.insert(i, total++);
            else if (s.parent >= 0 && spans[s.parent].name == u"si") {
                if (s.name == u"t") text[s.parent] += s.text;
                else rich[s.parent] = true;
            }
        }
        for (QString &t : text) t = decode_escapes(t);
        for (auto it = siOf.cbegin(); it != siOf.cend(); ++it)
            if (!rich.value(it.key()) && !plain.contains(text.value(it.key())))
                plain.insert(text.value(it.key()), it.value());
        // The first of equal plain texts is the one reused.
        for (auto it = siOf.cbegin(); it != siOf.cend(); ++it) {
            const QString t = text.value(it.key());
            if (!rich.value(it.key()) && plain.value(t) > it.value()) plain.insert(t, it.value());
        }
    }

    bool changed() const { return !appended.isEmpty() || refDelta != 0; }

    QByteArray result() const
    {
        const Span *root = nullptr;
        for (const Span &s : spans)
            if (s.name == u"sst" && s.depth == 1) root = &s;
        if (!root) return xml.encode();
        const QString p = root->prefix();
        QString added;
        for (const QString &t : appended)
            added += QStringLiteral("<%1si><%1t xml:space=\"preserve\">%2</%1t></%1si>").arg(p, esc_value(t));
        QString tag = xml.text.mid(root->start, root->tagEnd - root->start);
        if (root->attrs.hasAttribute(QLatin1String("count")))
            tag = set_attr(tag, QStringLiteral("count"),
                           QString::number(std::max<qint64>(0, root->attr("count").toLongLong() + refDelta)));
        if (root->attrs.hasAttribute(QLatin1String("uniqueCount")))
            tag = set_attr(tag, QStringLiteral("uniqueCount"), QString::number(total));
        QList<Splice> sp;
        if (root->selfClosing()) {
            QString open = tag;
            open.chop(2);
            sp.append({root->start, root->end, open.trimmed() + u'>' + added + QStringLiteral("</") + root->qname + u'>'});
        } else {
            sp.append({root->closeStart, root->closeStart, added});
            sp.append({root->start, root->tagEnd, tag});
        }
        XmlText out = xml;
        out.text = apply(xml.text, sp);
        return out.encode();
    }
};

struct SheetResult {
    QString xml;
    bool formulaTouched = false;
};

QString cell_attrs(const Span *old, int row, int col, const char *type)
{
    QString a = QStringLiteral(" r=\"%1\"").arg(ref_of(row, col));
    if (old)
        for (const QXmlStreamAttribute &at : old->attrs) {
            const QStringView n = at.qualifiedName();
            if (n == u"r" || n == u"t" || n == u"cm" || n == u"vm") continue;
            a += u' ' + n.toString() + QStringLiteral("=\"") + esc_attr(at.value().toString()) + u'"';
        }
    if (type) a += QStringLiteral(" t=\"%1\"").arg(QLatin1String(type));
    return a;
}

// The new XML of one cell; empty when the cell goes away.
QString cell_xml(const QString &p, const Span *old, int row, int col, const Value &v, SharedStrings &sst)
{
    const bool styled = old && old->attrs.hasAttribute(QLatin1String("s"));
    switch (v.kind) {
    case Value::None:
        return styled ? QStringLiteral("<%1c%2/>").arg(p, cell_attrs(old, row, col, nullptr)) : QString();
    case Value::Bool:
        return QStringLiteral("<%1c%2><%1v>%3</%1v></%1c>").arg(p, cell_attrs(old, row, col, "b"), v.b ? u"1" : u"0");
    case Value::Int:
        return QStringLiteral("<%1c%2><%1v>%3</%1v></%1c>").arg(p, cell_attrs(old, row, col, nullptr), QString::number(v.i));
    case Value::Real:
        return QStringLiteral("<%1c%2><%1v>%3</%1v></%1c>").arg(p, cell_attrs(old, row, col, nullptr), real_text(v.d));
    case Value::Text:
        if (v.is_formula())
            return QStringLiteral("<%1c%2><%1f>%3</%1f></%1c>").arg(p, cell_attrs(old, row, col, nullptr), esc_text(v.s.mid(1)));
        if (sst.exists) {
            ++sst.refDelta;
            return QStringLiteral("<%1c%2><%1v>%3</%1v></%1c>")
                .arg(p, cell_attrs(old, row, col, "s"), QString::number(sst.index_for(v.s)));
        }
        return QStringLiteral("<%1c%2><%1is><%1t xml:space=\"preserve\">%3</%1t></%1is></%1c>")
            .arg(p, cell_attrs(old, row, col, "inlineStr"), esc_value(v.s));
    default:
        return QStringLiteral("<%1c%2><%1is><%1t xml:space=\"preserve\">%3</%1t></%1is></%1c>")
            .arg(p, cell_attrs(old, row, col, "inlineStr"), esc_value(display(v)));
    }
}

SheetResult patch_sheet(const QString &title, const QString &xml, const QMap<std::pair<int, int>, Value> &edits,
                        SharedStrings &sst)
{
    SheetResult res;
    const QList<Span> spans = scan(xml, {QStringLiteral("sheetData"), QStringLiteral("row"), QStringLiteral("c"),
                                         QStringLiteral("f"), QStringLiteral("dimension")});
    int sheetData = -1, dimension = -1;
    struct CellAt { int span, row, col, f = -1; };
    struct RowAt { int span, row; QList<CellAt> cells; };
    QList<RowAt> rows;
    QHash<int, int> rowOfSpan;
    QHash<int, std::pair<int, int>> cellOfSpan;  // c span -> (row index, cell index)
    CellCursor cursor;  // the reader's own rule, so an edit meets the cell the grid showed
    QHash<quint64, CellAt> cellAt;
    for (int i = 0; i < spans.size(); ++i) {
        const Span &s = spans[i];
        if (s.name == u"sheetData" && sheetData < 0) sheetData = i;
        else if (s.name == u"dimension" && dimension < 0) dimension = i;
        else if (s.name == u"row" && s.parent == sheetData && sheetData >= 0) {
            cursor.start_row(s.attrs.value(QLatin1String("r")));
            rowOfSpan.insert(i, int(rows.size()));
            rows.append({i, cursor.row, {}});
        } else if (s.name == u"c" && rowOfSpan.contains(s.parent)) {
            RowAt &row = rows[rowOfSpan.value(s.parent)];
            cursor.next_cell(s.attrs.value(QLatin1String("r")));
            cellOfSpan.insert(i, {rowOfSpan.value(s.parent), int(row.cells.size())});
            row.cells.append({i, cursor.row, cursor.col});
        } else if (s.name == u"f" && cellOfSpan.contains(s.parent)) {
            const auto [r, c] = cellOfSpan.value(s.parent);
            rows[r].cells[c].f = i;
        }
    }
    if (sheetData < 0) throw ExtractError("MissingPart");
    QSet<quint64> twice;
    for (const RowAt &r : rows)
        for (const CellAt &c : r.cells) {
            const quint64 k = Sheet::key(c.row, c.col);
            if (cellAt.contains(k)) twice.insert(k);
            cellAt.insert(k, c);
        }
    // Of two cells with one address only one is shown; an edit of it cannot say
    // which of them it means.
    for (auto it = edits.cbegin(); it != edits.cend(); ++it)
        if (twice.contains(Sheet::key(it.key().first, it.key().second)))
            throw FileError(QStringLiteral("시트 '%1'에 주소가 같은 셀(%2)이 둘 이상 있어, 고친 내용을 어느 셀에 쓸지 "
                                           "정할 수 없습니다. 저장하지 않았습니다.")
                                .arg(title, ref_of(it.key().first, it.key().second)));

    const QString p = spans[sheetData].prefix();
    QList<Splice> splices;
    QSet<QString> unshare;  // shared groups whose master is edited
    QHash<QString, CellAt> masters;
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        const auto c = cellAt.constFind(Sheet::key(it.key().first, it.key().second));
        if (c == cellAt.cend()) continue;
        if (c->f >= 0) res.formulaTouched = true;
        if (spans[c->span].attr("t") == u"s") --sst.refDelta;
        if (c->f >= 0 && spans[c->f].attr("t") == u"shared" && !spans[c->f].text.isEmpty()) {
            unshare.insert(spans[c->f].attr("si"));
            masters.insert(spans[c->f].attr("si"), *c);
        }
    }
    // Cells that leaned on an edited master's formula get their own copy of it.
    if (!unshare.isEmpty())
        for (const CellAt &c : std::as_const(cellAt)) {
            if (c.f < 0 || edits.contains({c.row, c.col})) continue;
            const Span &f = spans[c.f];
            if (f.attr("t") != u"shared" || !f.text.isEmpty() || !unshare.contains(f.attr("si"))) continue;
            const CellAt m = masters.value(f.attr("si"));
            const QString formula = translate_formula(spans[m.f].text, c.row - m.row, c.col - m.col);
            splices.append({f.start, f.end, QStringLiteral("<%1f>%2</%1f>").arg(f.prefix(), esc_text(formula))});
        }

    int maxRow = 0, maxCol = 0;
    QMap<int, QMap<int, QString>> inserts;  // new cells by row and column
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        const auto [row, col] = it.key();
        const Value &v = it.value();
        if (v.is_formula()) res.formulaTouched = true;
        const auto c = cellAt.constFind(Sheet::key(row, col));
        if (c != cellAt.cend()) {
            const Span &old = spans[c->span];
            splices.append({old.start, old.end, cell_xml(p, &old, row, col, v, sst)});
        } else if (v.kind != Value::None) {
            inserts[row][col] = cell_xml(p, nullptr, row, col, v, sst);
            maxRow = std::max(maxRow, row);
            maxCol = std::max(maxCol, col);
        }
    }

    // New cells go into their row in column order; new rows in row order.
    QMap<int, QString> newRows;
    for (auto it = inserts.cbegin(); it != inserts.cend(); ++it) {
        const int row = it.key();
        const RowAt *existing = nullptr;
        for (const RowAt &r : rows)
            if (r.row == row) existing = &r;
        if (!existing) {
            QString cells;
            for (const QString &c : it.value()) cells += c;
            newRows.insert(row, QStringLiteral("<%1row r=\"%2\">%3</%1row>").arg(p).arg(row).arg(cells));
            continue;
        }
        const Span &rs = spans[existing->span];
        if (rs.selfClosing()) {
            QString open = xml.mid(rs.start, rs.tagEnd - rs.start);
            open.chop(2);
            QString cells;
            for (const QString &c : it.value()) cells += c;
            splices.append({rs.start, rs.end, open.trimmed() + u'>' + cells + QStringLiteral("</") + rs.qname + u'>'});
            continue;
        }
        QMap<qsizetype, QString> at;
        for (auto ci = it.value().cbegin(); ci != it.value().cend(); ++ci) {
            qsizetype pos = rs.closeStart;
            for (const CellAt &c : existing->cells)
                if (c.col > ci.key()) { pos = spans[c.span].start; break; }
            at[pos] += ci.value();
        }
        for (auto a = at.cbegin(); a != at.cend(); ++a) splices.append({a.key(), a.key(), a.value()});
    }
    if (!newRows.isEmpty()) {
        const Span &sd = spans[sheetData];
        if (sd.selfClosing()) {
            QString open = xml.mid(sd.start, sd.tagEnd - sd.start);
            open.chop(2);
            QString all;
            for (const QString &r : newRows) all += r;
            splices.append({sd.start, sd.end, open.trimmed() + u'>' + all + QStringLiteral("</") + sd.qname + u'>'});
        } else {
            QMap<qsizetype, QString> at;
            for (auto it = newRows.cbegin(); it != newRows.cend(); ++it) {
                qsizetype pos = sd.closeStart;
                for (const RowAt &r : rows)
                    if (r.row > it.key()) { pos = spans[r.span].start; break; }
                at[pos] += it.value();
            }
            for (auto a = at.cbegin(); a != at.cend(); ++a) splices.append({a.key(), a.key(), a.value()});
        }
    }

    // The used range grows to take in new cells.
    if (dimension >= 0 && maxRow > 0) {
        const Span &d = spans[dimension];
        const QString ref = d.attr("ref");
        const QStringList ends = ref.split(u':');
        static const QRegularExpression cellRe(QStringLiteral("^\\$?([A-Za-z]+)\\$?([0-9]+)$"));
        const auto a = cellRe.match(ends.value(0));
        const auto b = cellRe.match(ends.value(ends.size() - 1));
        if (a.hasMatch() && b.hasMatch()) {
            const int r1 = a.captured(2).toInt(), c1 = office::column_of(a.captured(1));
            const int r2 = b.captured(2).toInt(), c2 = office::column_of(b.captured(1));
            const int nr2 = std::max(r2, maxRow), nc2 = std::max(c2, maxCol);
            if (nr2 != r2 || nc2 != c2) {
                const QString tag = set_attr(xml.mid(d.start, d.tagEnd - d.start), QStringLiteral("ref"),
                                             ref_of(std::min(r1, maxRow), std::min(c1, maxCol)) + u':' + ref_of(nr2, nc2));
                splices.append({d.start, d.tagEnd, tag});
            }
        }
    }
    res.xml = apply(xml, splices);
    return res;
}

QString part_name(const QString &absPartName) { return absPartName.startsWith(u'/') ? absPartName.mid(1) : absPartName; }

} // namespace

QByteArray Workbook::patched(const Edits &edits, bool keep_macros, bool macro_name) const
{
    try {
        office::ZipParts zip(m_bytes, CAPS);
        QHash<QString, QByteArray> replace;
        QSet<QString> remove;
        SharedStrings sst;
        if (!m_sstPart.isEmpty()) sst.load(zip.read_all(m_sstPart));

        bool formulaTouched = false, anyEdit = false;
        for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
            if (it.value().isEmpty()) continue;
            const int i = sheet_index(it.key());
            if (i < 0) continue;
            const XmlText xml = XmlText::decode(zip.read_all(sheets[i].part));
            const SheetResult r = patch_sheet(it.key(), xml.text, it.value(), sst);
            formulaTouched |= r.formulaTouched;
            anyEdit = true;
            XmlText out = xml;
            out.text = r.xml;
            replace.insert(sheets[i].part, out.encode());
        }
        if (sst.changed()) replace.insert(m_sstPart, sst.result());

        // Drop what no longer holds: the calculation order after a formula change,
        // the macro project when the target keeps none.
        if (formulaTouched && !m_calcChainPart.isEmpty()) remove.insert(m_calcChainPart);
        if (!keep_macros && !m_vbaPart.isEmpty()) {
            remove.insert(m_vbaPart);
            const QString vbaRels = office::rels_name_of(m_vbaPart);
            if (zip.has(vbaRels)) {
                remove.insert(vbaRels);
                for (const office::Rel &r : office::read_rels(zip, m_vbaPart)) remove.insert(r.target);
            }
        }

        // Formulas are worked out again on opening, so no cached result goes stale.
        if (anyEdit && (m_hasFormulas || formulaTouched)) {
            XmlText wb = XmlText::decode(zip.read_all(m_wbPart));
            const QList<Span> spans =
                scan(wb.text, {QStringLiteral("calcPr"), QStringLiteral("sheets"), QStringLiteral("functionGroups"),
                               QStringLiteral("externalReferences"), QStringLiteral("definedNames")});
            const Span *calc = nullptr, *after = nullptr;
            for (const Span &s : spans) {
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
                sp.append({after->end, after->end, QStringLiteral("<%1calcPr fullCalcOnLoad=\"1\"/>").arg(after->prefix())});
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
                    QString want = type;
                    if (macro_name && type == kSheetType) want = kMacroType;
                    else if (macro_name && type == kTemplateType) want = kMacroTemplateType;
                    else if (!macro_name && type == kMacroType) want = kSheetType;
                    else if (!macro_name && type == kMacroTemplateType) want = kTemplateType;
                    if (want != type)
                        sp.append({s.start, s.tagEnd,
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
    }
}

void Workbook::save(const QString &path, const Edits &edits, bool keep_macros, bool macro_name)
{
    const QByteArray bytes = patched(edits, keep_macros, macro_name);
    write_bytes_file(path, bytes);
    Workbook fresh = from_bytes(bytes, m_maxRows, m_maxCols);
    *this = std::move(fresh);
}

} // namespace xlsx
