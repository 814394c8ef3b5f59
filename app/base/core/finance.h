#pragma once
// Reading amounts of won that the user types, and writing them in Korean units.
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

// The most won one entry may carry (1조 원): far above what a freelancer books, far
// below what a balance or a sum of many entries could not hold.
inline constexpr qint64 WON_LIMIT = 1'000'000'000'000;
// The sentence every field and the store give for an amount above WON_LIMIT.
QString won_limit_text();
inline bool over_won_limit(qint64 amount) { return amount > WON_LIMIT || amount < -WON_LIMIT; }

// The typed amount in whole won (an exact half to the even neighbour), or none when the
// text cannot be read. Amounts that a 64-bit integer cannot hold read as none too.
std::optional<qint64> parse_won(const QString &text);
// Whole won with thousands separators and "원": "1,250,000 원" (the balance, the
// dashboard) or, with WonGap::None, "1,250,000원"; below zero with "-".
enum class WonGap { Space, None };
QString won_text(qint64 amount, WonGap gap = WonGap::Space);
// "1,234,000" / "-50,000".
QString group_thousands(qint64 amount);
// "1억 2,000만 5 원", "-7,000 원", "0 원".
QString won_korean(qint64 amount);
// "1.5억", "10,000만", "7,500": for chart axes and labels.
QString won_short(qint64 amount);
// The n month keys "YYYY-MM" ending with today's month, oldest first.
QStringList recent_months(int n, const QDate &today = QDate());
