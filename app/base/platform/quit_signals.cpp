#include "base/platform/quit_signals.h"
#include <QCoreApplication>
#include <QObject>

#ifndef Q_OS_WIN
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_WIN

void quit_on_signals(QObject *, std::function<void()>) {}

#else

namespace {

int g_pipe[2] = {-1, -1};
pid_t g_owner = 0;

// Only a write to the pipe is safe inside a signal handler; the rest happens on
// the event loop. A child forked from here that has not executed its program yet
// still has this handler and the pipe: its signals are its own.
void on_signal(int)
{
    if (::getpid() != g_owner) return;
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
    errno = saved;
}

std::function<void()> &quit_call()
{
    static std::function<void()> call;
    return call;
}

}  // namespace

void quit_on_signals(QObject *owner, std::function<void()> quit)
{
    static QPointer<QSocketNotifier> notifier;
    if (g_pipe[0] < 0) {
        if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            g_pipe[0] = g_pipe[1] = -1;
            return;
        }
        g_owner = ::getpid();
        struct sigaction sa = {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    }
    quit_call() = std::move(quit);
    delete notifier;
    char stale[16];  // signals that came while nothing listened belonged to no one here
    while (::read(g_pipe[0], stale, sizeof stale) > 0) {}
    notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buf[16];
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {}
        // A copy: the call may replace itself.
        const std::function<void()> call = quit_call();
        if (call) call();
        else QCoreApplication::quit();
    });
}

#endif

}  // namespace platform
