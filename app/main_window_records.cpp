// Records page and record flows of the main window.
#include "app/main_window.h"
#include "app/db.h"
#include <QLabel>
#include <QVBoxLayout>

QWidget *MainWindow::_build_records_page()
{
    auto *page = new QWidget;
    page->setObjectName("ContentArea");
    auto *lay = new QVBoxLayout(page);
    lay->setContentsMargins(16, 16, 16, 16);
    auto *hint = new QLabel(QStringLiteral("기록 목록"), page);
    hint->setObjectName("PanelTitle");
    lay->addWidget(hint);
    lay->addStretch(1);
    return page;
}

// Not built yet: each of these is a deliberate no-op until its screen exists.
bool MainWindow::maybe_save() { return true; }
void MainWindow::new_record(std::optional<qint64> tid, bool) { filter_tid = tid ? tid : filter_tid; }
void MainWindow::save_record() {}
void MainWindow::print_preview() {}
void MainWindow::export_csv() {}
void MainWindow::refresh_list() {}
void MainWindow::open_record(qint64) {}
void MainWindow::wm_insert(const QVariantMap &) {}
void MainWindow::wm_drag_hint(const QString &) {}
