#pragma once
// A record's outside forms: the printed paper form (its HTML built by
// `records::record_html` in the base, laid out by Qt's rich-text engine, to a printer
// or an A4 PDF) and a list of records as CSV.
//
// A template map that is empty means "no category". Records are the store's maps;
// the form's record may lack id and stamps. `extra` may be in any form that
// `extra_from_variant` reads.
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <memory>

class QPrinter;
class QTextDocument;

namespace exporter {

// The default colour of a category that has none.
inline const QString DEFAULT_COLOR = QStringLiteral("#4A5568");

// The printed form's HTML (`records::record_html`).
QString record_html(const QVariantMap &record, const QVariantMap &tpl = {});
std::unique_ptr<QTextDocument> build_document(const QVariantMap &record, const QVariantMap &tpl = {});
// A4 portrait, margins 18/12/18/12 mm, high resolution; PDF into `pdf_path` when given.
std::unique_ptr<QPrinter> make_printer(const QString &pdf_path = {});

// Both write a temporary file beside the target, checked whole, then replace it through
// the one atomic replace: a failure leaves the old file as it was. Both throw
// AccessDeniedError when the target may not be opened for writing (held open by
// another program, no permission, a folder), FileError for other failures with the
// system's reason.
void export_pdf(const QVariantMap &record, const QVariantMap &tpl, const QString &path);
void export_csv(const QList<QVariantMap> &records, const QMap<qint64, QVariantMap> &templates, const QString &path);

}  // namespace exporter
