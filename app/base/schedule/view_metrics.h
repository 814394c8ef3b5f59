#pragma once
// Pixel measures of the calendar views: the first and last hour shown, the height of
// one hour, the time gutter and the top margin of the grid.
namespace schedule {

inline constexpr int H0 = 0;
inline constexpr int H1 = 24;
inline constexpr int HOUR_H = 48;
inline constexpr int GUTTER = 60;
inline constexpr int TOP = 8;

}  // namespace schedule
