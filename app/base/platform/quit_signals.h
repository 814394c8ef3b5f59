#pragma once
// A desktop that logs out sends SIGTERM, a terminal Ctrl+C sends SIGINT: both
// end the program through its normal quit (workers stopped, runtime files
// removed) instead of killing it where it stands.
class QObject;

namespace platform {

// Makes SIGTERM and SIGINT call QCoreApplication::quit on the interface thread.
// Windows has no such signals for a windowed program: nothing is done there.
void quit_on_signals(QObject *owner);

} // namespace platform
