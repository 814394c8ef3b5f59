/*
 * Runs a job on its own thread and hands its outcome to the thread that created the Worker. run()
 * and emit_chunk() emit the private signals, whose queued slots check the cancel flag and then
 * emit the public ones. A static registry lists started workers until the finished handler removes
 * and deletes them.
 */
#include "base/core/worker.h"
#include "base/core/errors.h"
#include <QCoreApplication>
#include <QTimer>
#include <typeinfo>
#if defined(__GNUG__)
#include <cxxabi.h>
#include <cstdlib>
#endif

namespace {
// Touched on the interface thread only.
QList<Worker *> &registry()
{
    static QList<Worker *> r;
    return r;
}

QString type_name_of(const std::exception &e)
{
    const char *raw = typeid(e).name();
#if defined(__GNUG__)
    int status = 0;
    // The demangled name is allocated with malloc, hence the free below.
    char *dem = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    if (status == 0 && dem) {
        QString s = QString::fromLatin1(dem);
        std::free(dem);
        return s;
    }
#endif
    return QString::fromLatin1(raw);
}
}  // namespace

Worker::Worker(Job job, QObject *, bool streaming) : QThread(nullptr), m_job(std::move(job)), m_streaming(streaming)
{
    // Queued events for one receiver keep their order, so chunks arrive before the result.
    connect(this, &Worker::_done_t, this, &Worker::_deliver_done, Qt::QueuedConnection);
    connect(this, &Worker::_failed_t, this, &Worker::_deliver_failed, Qt::QueuedConnection);
    connect(this, &Worker::_chunk_t, this, &Worker::_deliver_chunk, Qt::QueuedConnection);
    connect(this, &QThread::finished, this, &Worker::_on_thread_finished, Qt::QueuedConnection);
}

Worker::~Worker() { registry().removeAll(this); }

void Worker::start()
{
    // Entered before the thread starts, so alive() already lists the worker while its job runs.
    if (!registry().contains(this)) registry().append(this);
    QThread::start();
}

void Worker::cancel() { m_cancelled.store(true); }

void Worker::emit_chunk(const QString &text)
{
    // The exception unwinds the job back to run(), which ends quietly.
    if (m_cancelled.load()) throw Cancelled(QStringLiteral("요청을 중지했습니다."));
    emit _chunk_t(text);
}

QList<Worker *> Worker::alive() { return registry(); }

QString Worker::failure_text(std::exception_ptr e)
{
    // Rethrown so the handlers can sort it by type; the first match wins, so the specific types
    // stand before std::exception.
    try {
        std::rethrow_exception(e);
    } catch (const AIError &err) {
        return err.message();
    } catch (const CloudError &err) {
        return err.message();
    } catch (const AppError &err) {
        return QString::fromLatin1(err.typeName()) + ": " + err.message();
    } catch (const std::exception &err) {
        return type_name_of(err) + ": " + QString::fromUtf8(err.what());
    } catch (...) {
        return QStringLiteral("UnknownError: 알 수 없는 오류가 발생했습니다.");
    }
}

void Worker::run()
{
    try {
        QVariant result = m_job(*this);
        emit _done_t(result);
    } catch (const Cancelled &) {
        // a stopped request delivers nothing
#if defined(__GLIBC__)
    } catch (abi::__forced_unwind &) {
        throw;  // terminate() unwinds the thread; it must not be swallowed
#endif
    } catch (...) {
        emit _failed_t(failure_text(std::current_exception()));
    }
}

void Worker::_deliver_done(const QVariant &result)
{
    // Checked again here because cancel() may come after the signal was queued.
    if (!m_cancelled.load()) emit done(result);
}

void Worker::_deliver_failed(const QString &text)
{
    if (!m_cancelled.load()) emit failed(text);
}

void Worker::_deliver_chunk(const QString &text)
{
    if (!m_cancelled.load()) emit chunk(text);
}

void Worker::_on_thread_finished()
{
    if (!m_cancelled.load()) emit ended();
    // Never inside the finished notification itself: leave the registry on
    // the next turn, then go.
    QTimer::singleShot(0, this, [this] {
        registry().removeAll(this);
        // finished is emitted before the thread has fully ended, and a QThread must not be
        // destroyed while still running.
        wait();
        deleteLater();
    });
}
