/*
 * Counts how often each duration came and finds a percentile by walking the ordered counts up to a
 * rank.
 */
#include "durationtally.h"

#include <algorithm>
#include <cmath>

void DurationTally::Add(qint64 ms) {
    ++m_counts[ms];
    ++m_count;
}

DurationTally& DurationTally::operator+=(const DurationTally& other) {
    for (const auto& [ms, count] : other.m_counts) {
        m_counts[ms] += count;
    }
    m_count += other.m_count;
    return *this;
}

std::optional<qint64> DurationTally::Percentile(double percent) const {
    if (m_count == 0) {
        return std::nullopt;
    }
    // Of 4 samples, 50 percent gives rank 2 and 99 percent ceil(3.96) = 4; the clamp turns 0
    // percent into rank 1.
    const qint64 rank = std::clamp<qint64>(qint64(std::ceil(percent / 100.0 * double(m_count))), 1, m_count);
    qint64 seen = 0;
    for (const auto& [ms, count] : m_counts) {
        seen += count;
        if (seen >= rank) {
            return ms;
        }
    }
    return m_counts.rbegin()->first;
}
