/*
 * Runs the describer over the paths in a long read and reports the progress.
 */
#include "ui/world/path_scan.h"
#include "ui/common/editor_tab_base.h"

QList<PathSummary> describe_paths(const QStringList &paths, const PathDescriber &describe)
{
    QList<PathSummary> out;
    if (paths.isEmpty()) return out;
    LongRead work(QStringLiteral("첨부"), QStringLiteral("파일 정보를 읽는 중…"));
    work.run([&](std::atomic<int> &pct) {
        for (qsizetype i = 0; i < paths.size(); ++i) {
            out << describe(paths.at(i));
            // Percent of paths finished: three paths give 33, 66 and 100.
            pct = int((i + 1) * 100 / paths.size());
        }
    });
    return out;
}
