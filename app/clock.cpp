/*
 * Supplies the current time through one replaceable function, guarded by a mutex.
 */
#include "app/clock.h"
#include <mutex>

namespace clock_ {
namespace {
std::mutex g_mu;
NowFn g_now;
}
QDateTime now()
{
    std::lock_guard lk(g_mu);
    // The replacement runs under the lock, so it must not call now() or set_now() itself.
    return g_now ? g_now() : QDateTime::currentDateTime();
}
QDate today() { return now().date(); }
void set_now(NowFn fn)
{
    std::lock_guard lk(g_mu);
    g_now = std::move(fn);
}
QString stamp() { return now().toString("yyyy-MM-dd HH:mm"); }
} // namespace clock_
