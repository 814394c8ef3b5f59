#pragma once
// A child process that can be ended together with everything it started: the
// Claude Code command line runs shell commands of its own, and stopping a turn
// must not leave them running.
class QProcess;

namespace platform {

// Call before start(): on Linux the child leads a new session and process group;
// on Windows the tree is found from the process id when it is ended.
void own_process_group(QProcess &process);
// Ends the process and every process of its group (its tree on Windows). Only
// while the process has not been waited for, so its id still names the group.
void kill_process_tree(QProcess &process);

} // namespace platform
