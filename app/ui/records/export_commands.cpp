// Export commands of the records page: PDF, print preview, CSV.
#include "ui/records/records_page.h"
#include "base/store/db.h"
#include "base/core/errors.h"
#include "ui/records/exporter.h"
#include "ui/records/form_view.h"
#include "ui/common/hub.h"
#include "ui/common/prompts.h"
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

namespace {

// Where the save dialogs start: the folder of the last save in this session, else the
// user's documents folder, else home (never the folder the program was started from).
QString &last_save_dir()
{
    // One string for the whole run, handed out by reference so that remember_save() can assign to
    // it.
    static QString dir;
    return dir;
}

QString suggested_path(const QString &file)
{
    // A copy, so falling back to another folder leaves the remembered one as it is. The isDir()
    // test is there because that folder may be gone since the last save.
    QString dir = last_save_dir();
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = QDir::homePath();
    }
    return QDir(dir).filePath(file);
}

void remember_save(const QString &path) { last_save_dir() = QFileInfo(path).absolutePath(); }

}  // namespace

QVariantMap RecordsPage::_form_record(QVariantMap *tpl) const
{
    // collect() starts from the map last loaded into the form, so the id in it is replaced by
    // m_currentId, or taken out when there is none. A category id that m_tmap does not hold gives
    // the same empty map as no category.
    QVariantMap r = m_form->collect();
    if (m_currentId) r.insert(QStringLiteral("id"), *m_currentId);
    else r.remove(QStringLiteral("id"));
    const QVariant tid = r.value(QStringLiteral("template_id"));
    *tpl = (tid.isValid() && !tid.isNull()) ? m_tmap.value(tid.toLongLong()) : QVariantMap();
    return r;
}

void RecordsPage::export_pdf()
{
    QVariantMap tpl;
    // Read from the form's widgets and not from the store, so the PDF also shows edits that are
    // not saved yet.
    const QVariantMap r = _form_record(&tpl);
    QString name = r.value(QStringLiteral("title")).toString();
    if (name.isEmpty()) name = QStringLiteral("5W2H");
    // A title is free text: "A/B" becomes "A_B", as a slash would turn the suggested name into a
    // path through a folder "A".
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    const QString path = prompts().save_file(this, QStringLiteral("PDF로 저장"), suggested_path(name + QStringLiteral(".pdf")),
                                             QStringLiteral("PDF 파일 (*.pdf)"));
    if (path.isEmpty()) return;
    // Kept before the write is tried, so another attempt after a failure starts in the folder just
    // chosen.
    remember_save(path);
    try {
        exporter::export_pdf(r, tpl, path);
    } catch (const std::exception &e) {
        _save_failed(QStringLiteral("PDF 저장"), path, e);
        return;
    }
    m_hub.show_status(QStringLiteral("PDF 저장 완료: ") + path, 5000);
}

void RecordsPage::print_preview()
{
    if (!_is_current()) return;
    QVariantMap tpl;
    const QVariantMap r = _form_record(&tpl);
    // The lambda below holds doc by reference and runs each time the preview asks for its pages,
    // and the dialog does not own the printer passed to it. Both are declared before dlg, so they
    // outlive it.
    const auto doc = exporter::build_document(r, tpl);
    const auto printer = exporter::make_printer();
    QPrintPreviewDialog dlg(printer.get(), this);
    dlg.setWindowTitle(QStringLiteral("인쇄 미리보기"));
    dlg.resize(900, 1000);
    connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&doc](QPrinter *p) { doc->print(p); });
    prompts().exec(dlg);
}

void RecordsPage::export_csv()
{
    QList<QVariantMap> rows;
    try {
        // When _is_current() holds, the rows follow the category, status and search filters;
        // otherwise records() is called without a filter.
        if (_is_current())
            rows = m_db.records(m_filterTid.value_or(0), m_statusFilter->currentData().toString(),
                                m_hooks.search_text ? m_hooks.search_text().trimmed() : QString());
        else rows = m_db.records();
    } catch (const std::exception &e) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("CSV 내보내기"),
                         QStringLiteral("기록을 읽지 못했습니다.\n") + error_text(e));
        return;
    }
    if (rows.isEmpty()) {
        prompts().notice(this, QMessageBox::Information, QStringLiteral("CSV 내보내기"),
                         QStringLiteral("내보낼 기록이 없습니다."));
        return;
    }
    const QString path = prompts().save_file(this, QStringLiteral("CSV로 내보내기"), suggested_path(QStringLiteral("5W2H_기록.csv")),
                                             QStringLiteral("CSV 파일 (*.csv)"));
    if (path.isEmpty()) return;
    remember_save(path);
    try {
        exporter::export_csv(rows, m_tmap, path);
    } catch (const std::exception &e) {
        _save_failed(QStringLiteral("CSV 내보내기"), path, e);
        return;
    }
    m_hub.show_status(QStringLiteral("%1건 CSV 내보내기 완료: %2").arg(rows.size()).arg(path), 5000);
}

void RecordsPage::_save_failed(const QString &title, const QString &path, const std::exception &err)
{
    // The exception's type picks the text: a refused target gets advice on what to do, other
    // errors show their own message.
    const QString reason =
        dynamic_cast<const AccessDeniedError *>(&err)
            ? QStringLiteral("파일이 다른 프로그램(Excel, PDF 뷰어 등)에서 열려 있거나 이 폴더에 쓸 권한이 없습니다.\n"
                             "파일을 닫거나 다른 위치·이름으로 다시 저장해 보세요.")
            : error_text(err);
    prompts().notice(this, QMessageBox::Warning, title,
                     QStringLiteral("저장하지 못했습니다.\n") + path + QStringLiteral("\n\n") + reason);
}
