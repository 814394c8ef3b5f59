#pragma once
// Median and spread of a benchmark's alternated runs.
#include <QList>
#include <algorithm>

struct Stats {
    double median = 0, low = 0, high = 0;
};

inline Stats stats_of(QList<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.isEmpty()) return {};
    return {v[v.size() / 2], v.first(), v.last()};
}
