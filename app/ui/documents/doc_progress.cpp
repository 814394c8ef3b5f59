/*
 * Runs a document tab's job through a LongRead, with the job's progress calls writing its atomic
 * percentage; small work skips that and runs directly in the caller.
 */
#include "ui/documents/doc_progress.h"
#include "ui/common/editor_tab_base.h"
#include <algorithm>
#include <atomic>

namespace doc_tabs {

void run_with_progress(const QString &title, const QString &label, const std::function<void(const JobProgress &)> &job)
{
    LongRead read(title, label);
    // Clamped before the cast, so 0.378 stores 37 and 1.2 stores 100.
    read.run(
        [&job](std::atomic<int> &pct) { job([&pct](double done) { pct = int(std::clamp(done, 0.0, 1.0) * 100); }); });
}

void run_big_with_progress(bool big, const QString &title, const QString &label, const std::function<void()> &work)
{
    if (!big) return work();
    LongRead read(title, label);
    read.run([&work](std::atomic<int> &) { work(); });
}

}  // namespace doc_tabs
