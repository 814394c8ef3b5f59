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
// How the program stores a local minute.
inline constexpr QStringView STAMP_FORMAT = u"yyyy-MM-dd HH:mm";
QString stamp();  // now in STAMP_FORMAT
}  // namespace clock_
