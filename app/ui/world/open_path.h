#pragma once
// Opening a file item's file or folder, or showing it in the file manager.
#include <QString>

class QWidget;

// Missing: a warning, nothing opened. `reveal`: the entry shown in its folder. Otherwise a
// folder opens at once, a file only after the risky-open question lets it through.
void open_path(QWidget *parent, const QString &path, bool reveal = false);
