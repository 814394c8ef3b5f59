/*
 * Gives editor tabs their title, path key and file time, the questions asked before a save, and a
 * progress dialog for long reads. A save question ends in SaveCancelled unless the user answers
 * Yes and the write check, when one is set, agrees. LongRead runs its job on a Worker while a
 * local event loop keeps the windows painting. The job reports through an atomic percentage, which
 * a timer on the caller's side copies into the dialog.
 */
#include "ui/common/editor_tab_base.h"
#include "base/core/worker.h"
#include "base/core/finance.h"
#include "ui/common/prompts.h"
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <chrono>
#include <filesystem>
#include <system_error>

QString EditorTabBase::title() const
{
    const QString name = QFileInfo(m_path).fileName();
    return dirty() ? QStringLiteral("● ") + name : name;
}

// A relative path is resolved against the working directory. Links are not followed, so two links
// to one file give two keys.
QString tab_path_key(const QString &path)
{
    if (path.isEmpty()) return {};
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
#ifdef Q_OS_WIN
    p = QDir::toNativeSeparators(p).toLower();
#endif
    return p;
}

std::optional<double> file_mtime(const QString &path)
{
    if (path.isEmpty()) return std::nullopt;
    std::error_code ec;
#ifdef Q_OS_WIN
    const std::filesystem::path p(path.toStdWString());
#else
    const std::filesystem::path p(QFile::encodeName(path).toStdString());
#endif
    // With `ec` given, a missing or unreadable file is reported there instead of by an exception.
    const auto t = std::filesystem::last_write_time(p, ec);
    if (ec) return std::nullopt;
    // Whole seconds and the rest apart, so a double keeps sub-microsecond steps.
    const auto since = std::chrono::file_clock::to_sys(t).time_since_epoch();
    // For 1700000000.25 s, secs is 1700000000 and ns is 250000000, which add up to the same value
    // again.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    return double(secs.count()) + double(ns.count()) / 1e9;
}

void EditorTabBase::confirm_save(const QString &question)
{
    if (prompts().ask(this, QMessageBox::Warning, QStringLiteral("저장"), question, QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::No)
        != QMessageBox::Yes)
        throw SaveCancelled(QStringLiteral("저장하지 않았습니다."));
    // Reached only after a Yes. A false here throws the same exception as a No, so a caller has
    // one kind of cancel to handle.
    if (m_writeCheck && !m_writeCheck()) throw SaveCancelled(QStringLiteral("저장하지 않았습니다."));
}

void EditorTabBase::confirm_lossy_save(const QString &target, qsizetype bad, qsizetype total)
{
    // 5 bad bytes of 10000 are 0.05 and read as under 0.1%; 50 of 1000 show as 5.0%, 250 of 1000
    // as 25%. A total of 0 falls into the first branch below, which words it as the whole file.
    const double pct = total > 0 ? 100.0 * double(bad) / double(total) : 0.0;
    QString share;
    if (bad >= total) share = QStringLiteral("전부");
    else if (pct < 0.1) share = QStringLiteral("0.1% 미만");
    else share = QString::number(pct, 'f', pct < 10 ? 1 : 0) + u'%';
    confirm_save(
        QStringLiteral("'%1'에는 읽을 때 해석하지 못한 바이트가 %2개(파일의 %3) 있어 '\uFFFD' 글자로 "
                       "바뀌어 있습니다.\n이대로 저장하면 원래 바이트는 되살릴 수 없습니다. 그래도 저장할까요?")
            .arg(QFileInfo(target).fileName(), group_thousands(bad), share));
}

namespace {

// A progress dialog without a way to close it: the read goes on regardless, and
// a closed dialog would hand the windows back their input halfway.
class ReadDialog : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;
    // QDialog answers Escape with reject, so the empty body keeps the dialog open.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent *e) override { e->ignore(); }
};

}  // namespace

// The delegated constructor has built m_dlg by the time the body runs, and m_name is set before
// now_showing reads it.
LongRead::LongRead(const QString &path, bool showing) : LongRead(QStringLiteral("열기"), QString())
{
    m_name = QFileInfo(path).fileName();
    if (showing) now_showing();
    else m_dlg->setLabelText(QStringLiteral("'%1' 읽는 중…").arg(m_name));
}

LongRead::LongRead(const QString &title, const QString &label)
    : m_dlg(std::make_unique<ReadDialog>(label, QString(), 0, 100, QApplication::activeWindow()))
{
    m_dlg->setWindowTitle(title);
    m_dlg->setWindowModality(Qt::ApplicationModal);
    m_dlg->setCancelButton(nullptr);
    // Reaching 100 neither hides nor resets the dialog, since display work may follow the read; it
    // goes with the LongRead.
    m_dlg->setAutoClose(false);
    m_dlg->setAutoReset(false);
    m_dlg->setMinimumDuration(300);
    m_dlg->setValue(0);
}

LongRead::~LongRead() = default;

// On a visible modal dialog setValue processes events itself, so timers and slots may run before
// this returns.
void LongRead::set(int pct) { m_dlg->setValue(std::clamp(pct, 0, 100)); }

void LongRead::step(int pct)
{
    set(pct);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void LongRead::now_showing() { m_dlg->setLabelText(QStringLiteral("'%1' 표시하는 중…").arg(m_name)); }

// The job's exception is caught on the worker's thread, kept in `err`, and thrown again here after
// the wait, when the worker no longer writes to it.
void LongRead::run(const std::function<void(std::atomic<int> &pct)> &job)
{
    std::atomic<int> pct{0};
    std::exception_ptr err;
    // The job holds this frame's variables: it is waited for before they go.
    auto *worker = new Worker([&](Worker &) -> QVariant {
        try {
            job(pct);
        } catch (...) {
            err = std::current_exception();
        }
        return {};
    });
    // Turns null if the worker is deleted while the loop runs, so that wait is not called on a
    // dead object.
    const QPointer<Worker> alive(worker);
    QEventLoop loop;
    // Queued and connected before the start: a worker that finishes before exec still ends the
    // loop, where a direct quit would be lost.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, m_dlg.get(), [&] { set(pct.load()); });
    tick.start(100);
    worker->start();
    // Painting and timers go on; clicks and keys wait for the end of the read.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (alive) alive->wait();  // an application quit ends the loop early
    tick.stop();
    set(pct.load());
    if (err) std::rethrow_exception(err);
}
