#pragma once
// One background job on its own thread. Results, failures and streamed
// fragments come back to the interface thread as queued signals; after
// cancel() nothing more is delivered.
#include <QThread>
#include <QVariant>
#include <QString>
#include <QList>
#include <atomic>
#include <functional>

class Worker : public QThread {
    Q_OBJECT
public:
    using Job = std::function<QVariant(Worker &self)>;
    // The parent is accepted and ignored: a closing window must never destroy
    // a running thread with it. Once started, the registry owns the worker
    // and deletes it on the turn after its thread finished: a starter that
    // keeps it for later (isRunning, cancel) holds it in a QPointer.
    explicit Worker(Job job, QObject *parent = nullptr, bool streaming = false);
    ~Worker() override;

    void start();   // enters the registry, then starts the thread
    void cancel();  // interface thread only; never waits
    bool cancelled() const { return m_cancelled.load(); }
    const std::atomic_bool &cancel_flag() const { return m_cancelled; }
    bool streaming() const { return m_streaming; }

    // Called by the job on the worker's thread: delivers `chunk` queued, or
    // throws Cancelled when the worker was cancelled.
    void emit_chunk(const QString &text);

    static QList<Worker *> alive();  // snapshot of the registry

    // The failure text of an error caught from a job.
    static QString failure_text(std::exception_ptr e);

signals:
    void done(const QVariant &result);
    void failed(const QString &text);
    void chunk(const QString &text);
    void ended();

    // Emitted on the worker's thread, delivered on the interface thread.
    void _done_t(const QVariant &result);
    void _failed_t(const QString &text);
    void _chunk_t(const QString &text);

protected:
    void run() override;

private slots:
    void _deliver_done(const QVariant &result);
    void _deliver_failed(const QString &text);
    void _deliver_chunk(const QString &text);
    void _on_thread_finished();

private:
    Job m_job;
    bool m_streaming;
    std::atomic_bool m_cancelled{false};
};
