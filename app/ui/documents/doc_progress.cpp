#include "ui/documents/doc_progress.h"
#include "base/core/worker.h"
#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <exception>
#include <memory>

namespace doc_tabs {

void run_with_progress(const QString &title, const QString &label, const std::function<void(const JobProgress &)> &job)
{
    // What the job shares with this thread outlives both of them.
    struct Shared {
        std::atomic<int> permille{0};
        std::exception_ptr error;
    };
    auto shared = std::make_shared<Shared>();

    QProgressDialog dlg(label, QString(), 0, 1000, QApplication::activeWindow());
    dlg.setWindowTitle(title);
    dlg.setWindowModality(Qt::ApplicationModal);
    dlg.setAutoClose(false);
    dlg.setAutoReset(false);
    dlg.setMinimumDuration(300);
    dlg.setValue(0);

    auto *worker = new Worker([shared, job](Worker &) -> QVariant {
        try {
            job([&shared](double done) { shared->permille = int(std::clamp(done, 0.0, 1.0) * 1000); });
        } catch (...) {
            shared->error = std::current_exception();
        }
        return {};
    });
    const QPointer<Worker> alive(worker);
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &dlg, [&] { dlg.setValue(shared->permille.load()); });
    tick.start(100);
    worker->start();
    loop.exec();
    // An application quit ends the loop early; the job still holds the caller's
    // variables, so it is waited for.
    if (alive) alive->wait();
    tick.stop();
    if (shared->error) std::rethrow_exception(shared->error);
}

} // namespace doc_tabs
