#pragma once
// What file items show of their paths. A folder's walk can reach thousands of
// entries, so it runs on a Worker behind the progress dialog.
#include "base/world/file_items.h"
#include <QList>
#include <QStringList>
#include <functional>

using PathDescriber = std::function<PathSummary(const QString &path)>;

// `describe` of each path, in order, read off the interface thread while the windows
// draw; what it throws reaches the caller.
QList<PathSummary> describe_paths(const QStringList &paths, const PathDescriber &describe = describe_path);
