#pragma once
// From a process start to one running program per data folder.
#include "base/core/json.h"
#include <QString>
#include <QStringList>
#include <functional>

class MainWindow;
class QApplication;
class QObject;
class QWidget;

namespace startup {

int run(int argc, char **argv);
// The start-up steps after the application object exists.
int start(QApplication &app);

struct Args {
    bool tray = false;
    bool selftest = false;
    QString selftest_dir;  // the argument right after --selftest, else "."
};
Args parse_args(const QStringList &args);

// Damaged-store offer. `open` opens the store at a path and may throw
// DatabaseCorrupt or DatabaseBusy. `ask` answers a Yes/No question (true for
// Yes), `tell` shows a critical box. A store that another program holds locked
// is no damage: it is tried again for `busy_wait_ms` with the event loop
// running, then `retry` asks whether to try again (true) or to quit. Returns
// false when the process must end with status 1.
using OpenFn = std::function<void(const QString &path)>;
using AskFn = std::function<bool(const QString &title, const QString &text)>;
using TellFn = std::function<void(const QString &title, const QString &text)>;
using RetryFn = std::function<bool(const QString &title, const QString &text)>;
bool open_db(const QString &dbPath, const OpenFn &open, const AskFn &ask, const TellFn &tell, const RetryFn &retry = {},
             int busy_wait_ms = 5000);
// The Retry/Close box of a store held locked: true for Retry.
bool retry_box(const QString &title, const QString &text);

// What the self-test reports of the store and the components.
struct SelftestCounts {
    qint64 records = 0, items = 0, skills = 0, agents = 0, quests = 0, cash = 0;
};
struct SelftestProvider {
    std::function<SelftestCounts()> counts;
    std::function<QString()> theme_name;
    std::function<void()> open_skill_panel;
    std::function<QString()> check_anthropic, check_docx, check_xlsx;
};
ojson selftest_report(const SelftestProvider &p);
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

}  // namespace startup
