#include "base/core/clock.h"
#include <mutex>

namespace clock_ {
namespace {
std::mutex g_mu;
NowFn g_now;
// The last stamp and the UTC minute it was made in: reading the local time asks
// the C library about the time zone each time, which a bulk save would pay per row.
qint64 g_stampMinute = -1;
QString g_stamp;
}  // namespace
QDateTime now()
{
    std::lock_guard lk(g_mu);
    return g_now ? g_now() : QDateTime::currentDateTime();
}
QDate today() { return now().date(); }
void set_now(NowFn fn)
{
    std::lock_guard lk(g_mu);
    g_now = std::move(fn);
}
QString stamp()
{
    std::lock_guard lk(g_mu);
    if (g_now) return g_now().toString(STAMP_FORMAT);
    // Zone offsets are whole minutes, so the local minute changes only with the UTC one.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 minute = ms >= 0 ? ms / 60000 : -1;
    if (minute < 0 || minute != g_stampMinute) {
        g_stamp = QDateTime::fromMSecsSinceEpoch(ms).toString(STAMP_FORMAT);
        g_stampMinute = minute;
    }
    return g_stamp;
}
}  // namespace clock_
