/*
 * Collects values in a vector and sorts it only when an order statistic is asked for. Adding
 * clears the sorted flag, and the next percentile() or max() sorts in place, so a run of queries
 * costs one sort. Because those const methods may reorder the vector, threads sharing a set need
 * their own locking.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

//==============================================================================
/** Measured values (durations in microseconds, usually) and their order statistics. */
class SampleSet
{
public:
    void reserve (size_t n) { values.reserve (n); }
    void add (double value)
    {
        values.push_back (value);
        sorted = false;
    }
    void addAll (const SampleSet& other)
    {
        values.insert (values.end(), other.values.begin(), other.values.end());
        sorted = false;
    }
    size_t size() const noexcept { return values.size(); }
    bool isEmpty() const noexcept { return values.empty(); }

    /** The nearest-rank percentile, p from 0 to 100; 0 when empty. */
    double percentile (double p) const
    {
        if (values.empty())
            return 0.0;

        sort();
        // Ranks count from 1: the median of 10 values has rank 5, index 4. For p = 0 the rank is
        // 0, which is taken as index 0, the smallest value.
        const auto rank = (size_t) std::ceil (p / 100.0 * (double) values.size());
        return values[std::min (values.size() - 1, rank > 0 ? rank - 1 : 0)];
    }

    double median() const { return percentile (50.0); }
    double max() const { return values.empty() ? 0.0 : (sort(), values.back()); }

    size_t countAtLeast (double threshold) const
    {
        return (size_t) std::count_if (values.begin(), values.end(), [=] (double v) { return v >= threshold; });
    }

private:
    void sort() const
    {
        if (! sorted)
            std::sort (values.begin(), values.end());

        sorted = true;
    }

    mutable std::vector<double> values;
    mutable bool sorted = true;
};
