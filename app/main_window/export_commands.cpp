// Export commands of the main window: PDF, print preview, CSV.
#include "app/main_window/main_window.h"
#include "app/db.h"
#include "app/errors.h"
#include "app/exporter.h"
#include "app/form_view/form_view.h"
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextDocument>


// The form's record as it stands, saved or not, with the id it is stored under.
static QVariantMap form_record(MainWindow &w, QVariantMap *tpl)
{
    QVariantMap r = w.form->collect();
    // current_id alone decides the id: an open record's id overrides whatever collect returned,
    // and an unsaved form carries none.
    if (w.current_id) r.insert(QStringLiteral("id"), *w.current_id);
    else r.remove(QStringLiteral("id"));
    // A record without a category, or with one that is not in tmap, leaves an empty template map,
    // since QMap::value returns a default-constructed value for an unknown key.
    const QVariant tid = r.value(QStringLiteral("template_id"));
    *tpl = (tid.isValid() && !tid.isNull()) ? w.tmap.value(tid.toLongLong()) : QVariantMap();
    return r;
}

// Both exports get their path here, so one hook replaces the file dialog for PDF and CSV alike.
static QString ask_save_path(MainWindow *w, const QString &title, const QString &suggested, const QString &filter)
{
    if (MainWindow::save_dialog_hook) return MainWindow::save_dialog_hook(w, title, suggested, filter);
    return QFileDialog::getSaveFileName(w, title, suggested, filter);
}

void MainWindow::export_pdf()
{
    QVariantMap tpl;
    const QVariantMap r = form_record(*this, &tpl);
    QString name = r.value(QStringLiteral("title")).toString();
    if (name.isEmpty()) name = QStringLiteral("5W2H");
    // A title such as A/B would otherwise be taken as a folder A with a file B.pdf in it; this way
    // the dialog suggests A_B.pdf.
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    const QString path = ask_save_path(this, QStringLiteral("PDF로 저장"), name + QStringLiteral(".pdf"),
                                       QStringLiteral("PDF 파일 (*.pdf)"));
    if (path.isEmpty()) return;
    try {
        exporter::export_pdf(r, tpl, path);
    } catch (const std::exception &e) {
        _save_failed(QStringLiteral("PDF 저장"), path, e);
        return;
    }
    statusBar()->showMessage(QStringLiteral("PDF 저장 완료: ") + path, 5000);
}

void MainWindow::print_preview()
{
    if (pages->currentIndex() != PAGE_RECORDS) return;
    QVariantMap tpl;
    const QVariantMap r = form_record(*this, &tpl);
    const auto doc = exporter::build_document(r, tpl);
    const auto printer = exporter::make_printer();
    // The dialog keeps a raw pointer to the printer, and the lambda below a reference to doc. Both
    // are declared before dlg and so are destroyed after it; keep that order.
    QPrintPreviewDialog dlg(printer.get(), this);
    dlg.setWindowTitle(QStringLiteral("인쇄 미리보기"));
    dlg.resize(900, 1000);
    // The preview may ask for painting more than once, for instance after a change of page setup.
    // The document is built once and printed again for each request.
    connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&doc](QPrinter *p) { doc->print(p); });
    dlg.exec();
}

void MainWindow::export_csv()
{
    QList<QVariantMap> rows;
    try {
        // On the records page the export uses the same category, status and search filters as
        // refresh_list, with 0 for no category. From another page it takes the records without
        // filters.
        if (pages->currentIndex() == PAGE_RECORDS)
            rows = db.records(filter_tid.value_or(0), status_filter->currentData().toString(),
                              search_box->text().trimmed());
        else
            rows = db.records();
    } catch (const std::exception &e) {
        _ask(QMessageBox::Warning, QStringLiteral("CSV 내보내기"), QStringLiteral("기록을 읽지 못했습니다.\n") + error_text(e));
        return;
    }
    // The rows are read before a path is asked for, so an empty result ends here without opening a
    // save dialog.
    if (rows.isEmpty()) {
        _ask(QMessageBox::Information, QStringLiteral("CSV 내보내기"), QStringLiteral("내보낼 기록이 없습니다."));
        return;
    }
    const QString path = ask_save_path(this, QStringLiteral("CSV로 내보내기"), QStringLiteral("5W2H_기록.csv"),
                                       QStringLiteral("CSV 파일 (*.csv)"));
    if (path.isEmpty()) return;
    try {
        exporter::export_csv(rows, tmap, path);
    } catch (const std::exception &e) {
        _save_failed(QStringLiteral("CSV 내보내기"), path, e);
        return;
    }
    // The path is filled in last, so a percent sign followed by a digit in a file name is not
    // taken for a placeholder.
    statusBar()->showMessage(QStringLiteral("%1건 CSV 내보내기 완료: %2").arg(rows.size()).arg(path), 5000);
}

// The callers catch by const reference, which keeps the exception's real type. The pointer cast
// here can then tell a denied write, which gets advice on what to do, from other errors, which
// show their own text.
void MainWindow::_save_failed(const QString &title, const QString &path, const std::exception &err)
{
    const QString reason = dynamic_cast<const AccessDeniedError *>(&err)
                               ? QStringLiteral("파일이 다른 프로그램(Excel, PDF 뷰어 등)에서 열려 있거나 이 폴더에 쓸 권한이 없습니다.\n"
                                                "파일을 닫거나 다른 위치·이름으로 다시 저장해 보세요.")
                               : error_text(err);
    _ask(QMessageBox::Warning, title, QStringLiteral("저장하지 못했습니다.\n") + path + QStringLiteral("\n\n") + reason);
}
