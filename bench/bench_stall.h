#pragma once
// How long a piece of work kept the event loop from turning: a timer ticks while it
// runs (the work's own event loops, such as a progress dialog's, let the ticks
// through), and the longest gap between ticks is the stall a user would feel.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>

struct Watched {
    double total = 0;  // ms until the work returned
    double stall = 0;  // ms of the longest gap between ticks
};

inline Watched watch_loop(const std::function<void()> &work, int tick_ms)
{
    QElapsedTimer clock;
    double last = 0, worst = 0;
    QTimer tick;
    tick.setInterval(tick_ms);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        worst = std::max(worst, now - last);
        last = now;
    });
    tick.start();
    clock.start();
    work();
    const double end = double(clock.nsecsElapsed()) / 1e6;
    worst = std::max(worst, end - last);
    tick.stop();
    QApplication::processEvents();
    return {end, worst};
}
