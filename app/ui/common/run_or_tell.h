#pragma once
// Exceptions never cross a signal or slot: a slot runs its work that may fail
// (a store or settings write, a file write) through these, so that a failure is
// told where it happened and the event loop goes on.
#include <QString>
#include <functional>

class QWidget;

// Inside a catch block: shows the error being handled in a warning box over
// `where`, titled `title`, with `what` (a sentence such as "목표를 저장하지
// 못했습니다.") above the error's own text.
void tell_failure(QWidget *where, const QString &title, const QString &what);

// Runs `step`; a failure is told as above. Returns false when the step failed.
bool run_or_tell(QWidget *where, const QString &title, const QString &what, const std::function<void()> &step);
