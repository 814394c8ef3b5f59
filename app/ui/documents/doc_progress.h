#pragma once
// Long reads and saves of the document tabs run on a worker thread behind a
// progress dialog, so every window keeps drawing while the tab waits for them.
#include <QString>
#include <functional>

namespace doc_tabs {

// Hears how far the job has come, from 0 to 1; called on the job's thread.
using JobProgress = std::function<void(double)>;

// Runs `job` on a Worker behind an application-modal progress dialog titled
// `title` that says `label`, with the event loop running; returns once the job
// has ended and rethrows what it threw. The dialog shows only when the job
// takes longer than a moment.
void run_with_progress(const QString &title, const QString &label, const std::function<void(const JobProgress &)> &job);

// Runs `work` here, or when it is `big` as above, with no progress told.
void run_big_with_progress(bool big, const QString &title, const QString &label, const std::function<void()> &work);

}  // namespace doc_tabs
