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

// The median of each round's ratio, page over peer measured back to back: a slow spell
// of the machine that spans a round slows both sides of it, where the two separate
// medians can fall on either side of such a spell.
inline double paired_ratio(const QList<double> &mine, const QList<double> &peer)
{
    QList<double> r;
    for (qsizetype i = 0; i < std::min(mine.size(), peer.size()); ++i)
        if (peer[i] > 0) r << mine[i] / peer[i];
    return stats_of(r).median;
}
