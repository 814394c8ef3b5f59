#include "ui/records/exporter.h"
#include "base/core/clock.h"
#include "base/core/defaults.h"
#include "base/core/errors.h"
#include "base/core/record_extra.h"
#include "base/platform/fs_replace.h"
#include "base/records/record_csv.h"
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTextDocument>

namespace exporter {

namespace {

// Absent and NULL values both read as empty text.
QString text_of(const QVariantMap &m, const QString &key) { return m.value(key).toString(); }

// User text into the form: never markup, line breaks kept, never an empty cell.
QString esc(const QString &s)
{
    if (s.isEmpty()) return QStringLiteral("&nbsp;");
    QString out;
    out.reserve(s.size() + 16);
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
    if (colspan > 1) return QStringLiteral(R"(<td colspan="%1">)").arg(colspan) + html + QStringLiteral("</td>");
    return QStringLiteral("<td>") + html + QStringLiteral("</td>");
}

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

[[noreturn]] void raise_open(const platform::FsResult &r, const QString &path)
{
    const QString text = QStringLiteral("파일을 열 수 없습니다: %1 (%2)").arg(path, r.reason);
    if (r.kind == platform::FsFail::AccessDenied) throw AccessDeniedError(text);
    throw FileError(text);
}

}  // namespace

QString record_html(const QVariantMap &record, const QVariantMap &tpl)
{
    const bool has_tpl = !tpl.isEmpty();
    const QString name = has_tpl ? text_of(tpl, QStringLiteral("name")) : QString();
    const QString color = defaults::category_color(has_tpl ? text_of(tpl, QStringLiteral("color")) : QString());

    const std::optional<qint64> id = records::id_of(record.value(QStringLiteral("id")));
    const QString doc_no = id ? QStringLiteral("5W2H-%1").arg(*id, 5, 10, QLatin1Char('0')) : QStringLiteral("신규");

    // The colour goes inside an attribute: escaped, so a stored value cannot end it.
    const QString chip = has_tpl ? QStringLiteral("<span style=\"background-color:") + esc(color)
                                       + QStringLiteral("; color:white; font-weight:bold;\">&nbsp; ") + esc(name)
                                       + QStringLiteral(" &nbsp;</span>")
                                 : QStringLiteral("&nbsp;");
    const QString doc_title = has_tpl ? esc(name) + QStringLiteral(" 5W2H 기록서") : QStringLiteral("5W2H 기록서");
    const QString description = esc(has_tpl ? text_of(tpl, QStringLiteral("description")) : QString());

    const ExtraList extra = extra_from_variant(record.value(QStringLiteral("extra")));
    QStringList names = has_tpl ? tpl.value(QStringLiteral("extra_fields")).toStringList() : QStringList();
    for (const auto &[n, v] : extra)
        if (!names.contains(n) && !v.trimmed().isEmpty()) names << n;

    QString rows;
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
    for (const auto &f : defaults::FIELDS_5W2H())
        rows +=
            QStringLiteral("<tr>")
            + label(f.ko + QStringLiteral("<br><span style=\"font-size:8.5pt; color:#6B7280; font-weight:normal;\">")
                        + f.en + QStringLiteral("</span>"),
                    38)
            + value(esc(text_of(record, f.key)), 5) + QStringLiteral("</tr>");
    if (!names.isEmpty()) {
        rows += section(QStringLiteral("세 부 항 목"));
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

std::unique_ptr<QTextDocument> build_document(const QVariantMap &record, const QVariantMap &tpl)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setHtml(record_html(record, tpl));
    return doc;
}

std::unique_ptr<QPrinter> make_printer(const QString &pdf_path)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 12, 18, 12),
                                       QPageLayout::Millimeter));
    if (!pdf_path.isEmpty()) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf_path);
    }
    return printer;
}

namespace {

// A device or pipe the user names (/dev/stdout) is written as it is: a rename
// would put a plain file in its place.
bool special_target(const QString &path)
{
    const QFileInfo fi(platform::write_target(path));
    return fi.exists() && !fi.isFile() && !fi.isDir();
}

// A PDF that ends with its trailer, whose cross-reference table stands where the
// trailer says: a write cut short (a full disk) leaves neither.
bool pdf_whole(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray all = f.readAll();
    if (!all.startsWith("%PDF-") || !all.trimmed().endsWith("%%EOF")) return false;
    const qsizetype at = all.lastIndexOf("startxref");
    if (at < 0) return false;
    bool ok = false;
    const qint64 xref = all.mid(at + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    return ok && xref > 0 && xref < at && all.mid(xref, 4) == "xref";
}

// Why the file stopped short, as the system says it: one more write to it fails the
// same way (a full disk, a size limit).
QString short_write_reason(const QString &file)
{
    QFile f(file);
    platform::FsResult r = platform::open_for_write(f, false);
    if (r.ok()) r = platform::write_all(f, QByteArray(1 << 16, '\0'));
    if (r.ok()) r = platform::sync_file(f);
    return r.ok() ? QStringLiteral("파일이 끝까지 쓰이지 않았습니다") : r.reason;
}

void print_pdf(QTextDocument &doc, const QString &file)
{
    const auto printer = make_printer(file);
    doc.print(printer.get());
    // A printer that could not start leaves an old file as it was: that is no success either.
    if (printer->printerState() == QPrinter::Error || QFileInfo(file).size() == 0)
        throw FileError(QStringLiteral("PDF 파일을 만들지 못했습니다."));
}

}  // namespace

void export_pdf(const QVariantMap &record, const QVariantMap &tpl, const QString &path)
{
    // Open and close at once: a locked or read-only target fails here, before any
    // printing, and keeps its content.
    if (QFileInfo::exists(path)) {
        QFile probe(path);
        const platform::FsResult r = platform::open_for_write(probe, false);
        if (!r.ok()) raise_open(r, path);
    }
    const auto doc = build_document(record, tpl);
    if (special_target(path)) {
        print_pdf(*doc, path);
        return;
    }
    // Printed beside the target and checked whole before it replaces the old file:
    // Qt's PDF engine does not report a write that failed.
    const platform::FsResult r = platform::atomic_replace(path, [&](const QString &tmp) {
        print_pdf(*doc, tmp);
        if (!pdf_whole(tmp))
            throw FileError(QStringLiteral("PDF 파일을 끝까지 쓰지 못했습니다: %1 (%2)")
                                .arg(path, short_write_reason(tmp)));
    });
    if (!r.ok()) {
        if (r.kind == platform::FsFail::AccessDenied) raise_open(r, path);
        throw FileError(QStringLiteral("PDF 파일을 저장하지 못했습니다: %1 (%2)").arg(path, r.reason));
    }
}

void export_csv(const QList<QVariantMap> &records, const QMap<qint64, QVariantMap> &templates, const QString &path)
{
    const QByteArray data = records::csv_bytes(records, templates);
    if (special_target(path)) {
        QFile out(path);
        const platform::FsResult r = platform::open_for_write(out, true);
        if (!r.ok()) raise_open(r, path);
        const platform::FsResult w = platform::write_all(out, data);
        if (!w.ok()) throw FileError(QStringLiteral("파일을 쓰지 못했습니다: %1 (%2)").arg(path, w.reason));
        return;
    }
    // Through the one atomic replace: a failure midway leaves the old file as it was.
    if (QFileInfo(platform::write_target(path)).isDir())
        raise_open({platform::FsFail::AccessDenied, QStringLiteral("폴더입니다")}, path);
    const platform::FsResult w = platform::atomic_write(path, data);
    if (w.ok()) return;
    if (w.kind == platform::FsFail::AccessDenied) raise_open(w, path);
    throw FileError(QStringLiteral("파일을 쓰지 못했습니다: %1 (%2)").arg(path, w.reason));
}

}  // namespace exporter
