#include "ui/records/exporter.h"
#include "base/core/errors.h"
#include "base/platform/fs_replace.h"
#include "base/records/record_csv.h"
#include "base/records/record_html.h"
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTextDocument>

namespace exporter {

namespace {

[[noreturn]] void raise_open(const platform::FsResult &r, const QString &path)
{
    const QString text = QStringLiteral("파일을 열 수 없습니다: %1 (%2)").arg(path, r.reason);
    if (r.kind == platform::FsFail::AccessDenied) throw AccessDeniedError(text);
    throw FileError(text);
}

}  // namespace

QString record_html(const QVariantMap &record, const QVariantMap &tpl) { return records::record_html(record, tpl); }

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
