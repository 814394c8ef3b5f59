#pragma once
// Now and today, replaceable in tests.
#include <QDateTime>
#include <QDate>
#include <functional>

namespace clock_ {
using NowFn = std::function<QDateTime()>;
QDateTime now();
QDate today();
void set_now(NowFn fn);  // empty fn restores the system clock
QString stamp();         // "yyyy-MM-dd HH:mm" local
} // namespace clock_
