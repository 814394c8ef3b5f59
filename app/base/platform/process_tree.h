#pragma once
// A child process that can be ended together with everything it started: the
// Claude Code command line runs each shell command in a session of its own, and
// stopping a turn must not leave them running.
class QProcess;

namespace platform {

// Call before start(). On Linux the child leads a new session, carries a mark in
// its environment that its descendants inherit, and while it runs this program
// is a child subreaper, so a descendant whose parent ends is handed to us rather
// than to init. On Windows the child is put into a job object once it started.
void own_process_group(QProcess &process);
// Ends the process and every process it started, however it detached: its
// descendants, the members of its session and group, and every process that
// carries its mark. They are stopped first and collected again until no new one
// appears, then killed. Only while the process has not been waited for.
void kill_process_tree(QProcess &process);

} // namespace platform
