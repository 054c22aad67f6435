#pragma once

#include <QtGlobal>

#include <map>
#include <optional>

// Durations in whole milliseconds, kept as how often each value came: the summary's exact median and p99
// in space that grows with the values seen, a few hundred on a card (send to "O" varies little), never
// with the number of texts, so a soak of a hundred thousand texts holds as little as one of ten.
class DurationTally {
public:
    void Add(qint64 ms);
    DurationTally& operator+=(const DurationTally& other);

    [[nodiscard]] qint64 Count() const { return m_count; }
    [[nodiscard]] bool IsEmpty() const { return m_count == 0; }
    // How many different values are kept.
    [[nodiscard]] qsizetype Distinct() const { return qsizetype(m_counts.size()); }
    // Nearest-rank percentile (0 to 100); nothing for no samples.
    [[nodiscard]] std::optional<qint64> Percentile(double percent) const;

private:
    std::map<qint64, qint64> m_counts;
    qint64 m_count = 0;
};
