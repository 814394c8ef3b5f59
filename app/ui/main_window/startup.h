#pragma once
// From a process start to one running program per data folder.
#include "base/startup/open_store.h"
#include "base/startup/selftest_report.h"
#include "base/startup/start_args.h"
#include <QString>
#include <functional>

class MainWindow;
class QApplication;
class QObject;
class QRect;
class QWidget;

namespace startup {

int run(int argc, char **argv);
// The start-up steps after the application object exists.
int start(QApplication &app);

// Opening the store at start (`open_store`), the Retry/Close question of a store held
// locked asked through `retry_box` unless `retry` is given.
bool open_db(const QString &dbPath, const OpenFn &open, const AskFn &ask, const TellFn &tell, const RetryFn &retry = {},
             int busy_wait_ms = 5000);
// The Retry/Close box of a store held locked: true for Retry.
bool retry_box(const QString &title, const QString &text);

// Writes the pictures and the report into `out`, then quits the application.
void selftest(QApplication &app, QWidget &win, const QString &out, const SelftestProvider &p);

// Makes a logout's SIGTERM, a Ctrl+C and a closed terminal's SIGHUP take the
// window's own quit, as the tray's "종료" does.
void quit_on_signals(QObject *owner, MainWindow &win);

// At quit: cancel every live worker; a thread still running after `wait_ms`
// is terminated and given `term_ms` more.
void stop_workers(int wait_ms = 3000, int term_ms = 1000);

// For the start-up benchmark: prints "first-paint" on standard output once the
// first frame of `win` has been painted (the turn after its first paint event),
// then calls `then`; before anything `after_first_paint` holds for the same frame.
// Started by QUENLAY_REPORT_FIRST_PAINT in the environment.
void report_first_paint(QWidget &win, std::function<void()> then);
// Runs `then` once, on the turn after the window's first paint.
void after_first_paint(QWidget &win, std::function<void()> then);

// A window larger than the screen's `available` area (a 1366 x 768 laptop) is made
// to fit it, frame included, and centred on it; one that fits is left as it is.
void fit_to_screen(QWidget &win, const QRect &available);

}  // namespace startup
