#pragma once
// A desktop that logs out sends SIGTERM, a terminal Ctrl+C sends SIGINT, a closed
// terminal or a dropped remote session SIGHUP: each ends the program through its
// normal quit (unsaved work asked about, workers stopped, child processes ended,
// runtime files removed) instead of killing it where it stands.
#include <functional>

class QObject;

namespace platform {

// Makes SIGTERM, SIGINT and SIGHUP call `quit` on the interface thread. The
// program's own quit, not QCoreApplication::quit: that one closes the windows, and
// a window that hides into the tray on close would turn the signal into hiding.
// A later call replaces `quit` and its owner.
// Windows has no such signals for a windowed program: nothing is done there.
void quit_on_signals(QObject *owner, std::function<void()> quit);

}  // namespace platform
