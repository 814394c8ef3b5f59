#pragma once
// A child process that can be ended together with everything it started: the
// Claude Code command line runs each shell command in a session of its own, and
// stopping a turn must not leave them running.
class QProcess;

namespace platform {

// Call before start(), on the thread that lives as long as the program (a parent
// death is the death of the thread that started the child).
// On Linux the QProcess child is a small keeper, not the program itself: it
// leads a new session, is the subreaper of everything below it (so whatever
// detaches, clears its environment or starts a session of its own is handed to
// it, never to this program), reaps it all, and starts the program as its one
// child, whose exit status it passes on. When this program dies, even by
// SIGKILL, the keeper is told by a parent-death signal and ends the whole tree;
// the program itself gets a parent-death signal from the keeper. Every process
// carries a mark in its environment that its descendants inherit.
// On Windows the child is put into a job object once it started.
void own_process_group(QProcess &process);
// Ends the process and every process it started, however it detached: its
// descendants, the members of its session and group, and every process that
// carries its mark. They are stopped first and collected again until no new one
// appears, then killed. Only while the process has not been waited for.
void kill_process_tree(QProcess &process);

}  // namespace platform
