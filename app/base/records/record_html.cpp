/*
 * Builds the paper form as one HTML string. record_html first works out the values, among them the
 * category, the document number and the list of extra names, then collects the table rows in
 * `rows`, and last joins heading, table, date and signature line. The helpers label, section and
 * value insert their argument as it stands, so text from a record or template must go through esc
 * before it reaches them. The main table is six columns wide, and the cells of a row must add up
 * to that.
 */
#include "base/records/record_html.h"
#include "base/core/clock.h"
#include "base/core/defaults.h"
#include "base/core/record_extra.h"
#include "base/records/record_csv.h"
#include "base/records/record_doc.h"
#include <QDate>
#include <QStringList>

namespace records {

namespace {

// Absent and NULL values both read as empty text.
QString text_of(const QVariantMap &m, const QString &key) { return m.value(key).toString(); }

// User text into the form: never markup, line breaks kept, never an empty cell.
QString esc(const QString &s)
{
    if (s.isEmpty()) return QStringLiteral("&nbsp;");
    QString out;
    out.reserve(s.size() + 16);
    // One pass over the input, so the ampersand of an entity just written is not escaped a second
    // time, as it could be with replacements run one after another.
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#x27;"); break;
        case '\n': out += QLatin1String("<br>"); break;
        default: out += c;
        }
    }
    return out;
}

// The tag stays open here: label() adds the optional height and then the closing bracket.
const QString LABEL = QStringLiteral(R"(<td bgcolor="#EEF1F6" align="center" width="15%" style="font-weight:bold;")");

QString label(const QString &html, int height = 0)
{
    return LABEL + (height ? QStringLiteral(R"( height="%1")").arg(height) : QString()) + QLatin1Char('>') + html
           + QStringLiteral("</td>");
}

QString section(const QString &text)
{
    return QStringLiteral(
               R"(<tr><td colspan="6" bgcolor="#DCE3EE" align="center" style="font-weight:bold; letter-spacing:2px;">)")
           + text + QStringLiteral("</td></tr>");
}

QString value(const QString &html, int colspan = 1)
{
    // arg() fills in the tag before html is joined, so a %1 typed by a user stays as typed.
    if (colspan > 1) return QStringLiteral(R"(<td colspan="%1">)").arg(colspan) + html + QStringLiteral("</td>");
    return QStringLiteral("<td>") + html + QStringLiteral("</td>");
}

// The date line as HTML. Only the first ten characters of created_at are parsed, so 2024-03-05
// with a time after it gives year 2024, month 03, day 05. A record without a stamp takes
// clock_::stamp() instead, and text that is no date is shown escaped as it is.
QString date_text(const QVariantMap &record)
{
    QString created = text_of(record, QStringLiteral("created_at"));
    if (created.isEmpty()) created = clock_::stamp();
    const QDate d = QDate::fromString(created.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) return esc(created);
    return QStringLiteral("%1 년 &nbsp; %2 월 &nbsp; %3 일")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

}  // namespace

QString record_html(const QVariantMap &record, const QVariantMap &tpl)
{
    const bool has_tpl = !tpl.isEmpty();
    const QString name = has_tpl ? text_of(tpl, QStringLiteral("name")) : QString();
    const QString color = defaults::category_color(has_tpl ? text_of(tpl, QStringLiteral("color")) : QString());

    const std::optional<qint64> id = records::id_of(record.value(QStringLiteral("id")));
    // A record that has no id yet shows the word for "new" instead of a number.
    const QString doc_no = id ? record_doc::number(*id) : QStringLiteral("신규");

    // The colour goes inside an attribute: escaped, so a stored value cannot end it.
    const QString chip = has_tpl ? QStringLiteral("<span style=\"background-color:") + esc(color)
                                       + QStringLiteral("; color:white; font-weight:bold;\">&nbsp; ") + esc(name)
                                       + QStringLiteral(" &nbsp;</span>")
                                 : QStringLiteral("&nbsp;");
    // The title is built from the raw name and escaped once as a whole; an already escaped name
    // would print its entities as text.
    const QString doc_title = esc(record_doc::title(name, record_doc::Spacing::Print));
    // Empty without a category or a description; esc() then yields a fixed space, so the paragraph
    // under the title still has content.
    const QString description = esc(has_tpl ? text_of(tpl, QStringLiteral("description")) : QString());

    const ExtraList extra = extra_from_variant(record.value(QStringLiteral("extra")));
    // The template's fields come first and are listed even when the record has no value for them;
    // the record's own names follow only when they are new and their value is not blank. Fields A,
    // B and a record with B, C and a blank D give A, B, C.
    QStringList names = has_tpl ? tpl.value(QStringLiteral("extra_fields")).toStringList() : QStringList();
    for (const auto &[n, v] : extra)
        if (!names.contains(n) && !v.trimmed().isEmpty()) names << n;

    QString rows;
    // Column sums: 1+5 here, six single cells in the next row, then 1+1+1+3.
    rows += QStringLiteral("<tr>") + label(QStringLiteral("제 목"))
            + value(QStringLiteral("<b>") + esc(text_of(record, QStringLiteral("title"))) + QStringLiteral("</b>"), 5)
            + QStringLiteral("</tr>");
    rows += QStringLiteral("<tr>") + label(QStringLiteral("분 류")) + value(has_tpl ? esc(name) : QStringLiteral("-"))
            + label(QStringLiteral("진행 상태")) + value(esc(text_of(record, QStringLiteral("status"))))
            + label(QStringLiteral("우선순위")) + value(esc(text_of(record, QStringLiteral("priority"))))
            + QStringLiteral("</tr>");
    rows += QStringLiteral("<tr>") + label(QStringLiteral("작 성 자"))
            + value(esc(text_of(record, QStringLiteral("author")))) + label(QStringLiteral("태 그"))
            + value(esc(text_of(record, QStringLiteral("tags"))), 3) + QStringLiteral("</tr>");
    rows += section(QStringLiteral("육하원칙 · 5W2H"));
    // f.ko and f.en come from the program's own field table and go in unescaped, since this label
    // carries markup of its own.
    for (const auto &f : defaults::FIELDS_5W2H())
        rows +=
            QStringLiteral("<tr>")
            + label(f.ko + QStringLiteral("<br><span style=\"font-size:8.5pt; color:#6B7280; font-weight:normal;\">")
                        + f.en + QStringLiteral("</span>"),
                    38)
            + value(esc(text_of(record, f.key)), 5) + QStringLiteral("</tr>");
    if (!names.isEmpty()) {
        rows += section(QStringLiteral("세 부 항 목"));
        // Two names share a row as 1+2+1+2 columns. With three names the third has no partner, so
        // its value spans 5 to fill the row.
        for (int i = 0; i < names.size(); i += 2) {
            rows += QStringLiteral("<tr>") + label(esc(names[i]));
            if (i + 1 < names.size())
                rows += value(esc(extra_get(extra, names[i])), 2) + label(esc(names[i + 1]))
                        + value(esc(extra_get(extra, names[i + 1])), 2);
            else rows += value(esc(extra_get(extra, names[i])), 5);
            rows += QStringLiteral("</tr>");
        }
    }
    rows += QStringLiteral("<tr>") + label(QStringLiteral("비고 /<br>특약사항"), 56)
            + value(esc(text_of(record, QStringLiteral("notes"))), 5) + QStringLiteral("</tr>");

    const QString author = text_of(record, QStringLiteral("author"));
    // Sixteen fixed spaces leave room to sign by hand when the author is blank; ordinary spaces
    // would collapse into one.
    QString sign_name;
    if (author.trimmed().isEmpty())
        for (int i = 0; i < 16; ++i) sign_name += QStringLiteral("&nbsp;");
    else sign_name = esc(author);

    QString html;
    html += QStringLiteral("<html><body style=\"font-family:'Malgun Gothic'; font-size:9.5pt; color:#1F2937;\">");
    html += QStringLiteral(R"(<table width="100%" cellspacing="0" cellpadding="0"><tr><td>)") + chip
            + QStringLiteral(R"(</td><td align="right" style="color:#6B7280;">문서번호 )") + doc_no
            + QStringLiteral("</td></tr></table>");
    html += QStringLiteral(
                R"(<p align="center" style="font-size:18pt; font-weight:bold; margin-top:14px; margin-bottom:2px;">)")
            + doc_title + QStringLiteral("</p>");
    html += QStringLiteral(R"(<p align="center" style="color:#6B7280; margin-top:0;">)") + description
            + QStringLiteral("</p>");
    html += QStringLiteral(R"(<table width="100%" border="1" cellspacing="0" cellpadding="7" )"
                           R"(style="border-collapse:collapse; border-color:#6B7280; margin-top:10px;">)")
            + rows + QStringLiteral("</table>");
    html += QStringLiteral(R"(<p align="center" style="margin-top:16px;">)")
            + QStringLiteral("위 내용을 5W2H(육하원칙) 기준에 따라 작성하고 기록으로 보관함.</p>");
    html += QStringLiteral(R"(<p align="center" style="font-size:11pt; margin-top:12px;">)") + date_text(record)
            + QStringLiteral("</p>");
    html += QStringLiteral(R"(<p align="right" style="font-size:10.5pt; margin-top:12px;">)")
            + QStringLiteral("작성자 : &nbsp;") + sign_name + QStringLiteral(" &nbsp; (인)</p>");
    html += QStringLiteral("</body></html>");
    return html;
}

}  // namespace records
